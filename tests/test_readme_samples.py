"""README.md's samples of the host kit are the files the build compiles, so that none can rot:
each code block of the host section equals the marked part of its file in examples/."""

import re
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent


def marked_part(path, marker):
    """The lines between the two `marker` lines of `path`."""
    parts = re.split(rf"^{re.escape(marker)}\n", path.read_text(encoding="utf-8"), flags=re.M)
    assert len(parts) == 3, f"{path} needs exactly two {marker!r} lines"
    return parts[1]


def readme_blocks(language):
    """The `language` code blocks of the README's section on starting the updater."""
    readme = (ROOT / "README.md").read_text(encoding="utf-8")
    section = readme.split("## The host kit: starting the updater from your application\n", 1)[1].split("\n## ", 1)[0]
    return re.findall(rf"^```{language}\n(.*?)^```$", section, flags=re.M | re.S)


@pytest.mark.parametrize("language, source, marker", [
    ("cpp", "examples/host_app.cpp", "// [readme]"),
    ("cmake", "examples/CMakeLists.txt", "# [readme]"),
])
def test_readme_quotes_the_compiled_sample_verbatim(language, source, marker):
    assert readme_blocks(language) == [marked_part(ROOT / source, marker)]
