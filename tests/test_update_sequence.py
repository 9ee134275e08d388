"""The update run end to end: arguments, the wait for the host, the move, the relaunch."""

import pytest


@pytest.mark.parametrize("args, lines", [
    ([], ["Arguments: 1"]),
    (["123"], ["Arguments: 2"]),
])
def test_too_few_arguments_print_the_count_and_fail(platform, updater, args, lines):
    code, out = platform.run(updater, *args)
    assert (code, out) == (1, lines)
