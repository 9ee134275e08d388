"""scripts/wine-gtest runs once more a Windows unit test that printed its pass and was then ended
by Wine's loader failure, and says so; any other failure stays a failure. Its Wine is a stand-in
here (a scripts/wine-run beside a copy of it), so that every case can be made at will."""

import shutil
import subprocess
from pathlib import Path

import pytest

SCRIPT = Path(__file__).resolve().parent.parent / "scripts" / "wine-gtest"
PASSED = "[  PASSED  ] 1 test."
FAILED = "[  FAILED  ] 1 test, listed below:"
LOADER = "Inconsistency detected by ld.so: dl-fini.c: 87: _dl_fini: Assertion failed!"
RERUN = ("wine-gtest: the test passed, then Wine's loader failed as the program ended "
         "(exit code 127); running it once more")

# (what each run prints on stdout, on stderr and its exit code; the runs made, exit code, rerun)
CASES = {
    "a pass ended by the loader is run again": (
        [(PASSED, LOADER, 127), (PASSED, "", 0)], 2, 0, True),
    "the run again fails too": ([(PASSED, LOADER, 127), (PASSED, LOADER, 127)], 2, 127, True),
    "a failed test stays failed": ([(FAILED, LOADER, 127)], 1, 127, False),
    "a failure without the loader's line stays": ([(PASSED, "", 1)], 1, 1, False),
    "a crash before any pass stays": ([("", LOADER, 127)], 1, 127, False),
    "a pass is a pass": ([(PASSED, "", 0)], 1, 0, False),
}


@pytest.mark.parametrize("runs,made,code,rerun", CASES.values(), ids=CASES.keys())
def test_only_a_pass_ended_by_the_loader_is_run_once_more(platform, tmp_path, runs, made, code,
                                                         rerun):
    if platform.windows:
        pytest.skip("the script runs on the Linux side; the native run tests it")
    shutil.copy(SCRIPT, tmp_path / "wine-gtest")
    count = tmp_path / "count"
    count.write_text("0")
    # The stand-in answers each call with the next run of the table.
    cases = "\n".join(f"  {i + 1}) printf '%s\\n' '{out}'; printf '%s\\n' '{err}' >&2; exit {status};;"
                      for i, (out, err, status) in enumerate(runs))
    (tmp_path / "wine-run").write_text(f"""#!/usr/bin/env bash
n=$(( $(cat "{count}") + 1 )); echo "$n" > "{count}"
case "$n" in
{cases}
esac
exit 99
""")
    (tmp_path / "wine-run").chmod(0o755)
    done = subprocess.run([str(tmp_path / "wine-gtest"), "updater_tests.exe", "--gtest_filter=X"],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    assert (int(count.read_text()), done.returncode) == (made, code)
    assert (RERUN in done.stdout.decode().splitlines()) == rerun
