"""updater-check and updater-pack agree on the basics: --help and -h print the usage on standard
output (exit 0), --version the version the update report carries (exit 0), an unknown option, a
missing or extra argument one line naming it and then the usage on standard error (exit 2);
results go to standard output, errors to standard error."""

import re
import subprocess
from pathlib import Path

import pytest

import zip_model
from zip_model import Entry

ROOT = Path(__file__).resolve().parent.parent


def version():
    """The version written once in the sources, which the update report carries."""
    text = (ROOT / "updater" / "resources" / "version.h").read_text()
    parts = [re.search(rf"UPDATER_VERSION_{part} (\d+)", text).group(1)
             for part in ("MAJOR", "MINOR", "PATCH")]
    return ".".join(parts)


def streams(platform, program, *args, cwd=None):
    """(exit code, stdout lines, stderr lines) of one run."""
    done = subprocess.run(platform.command(program, *args), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=120, cwd=cwd)
    out, err = (raw.decode("utf-8").replace("\r\n", "\n").splitlines()
                for raw in (done.stdout, done.stderr))
    return done.returncode, out, err


def tool(platform, name):
    program = getattr(platform, name)
    if program is None:
        pytest.skip("needs --" + name)
    return program


# (tool, arguments, exit code, the line naming the problem; None: the usage on standard output)
CASES = [
    ("check", ["--help"], 0, None),
    ("check", ["-h"], 0, None),
    ("check", ["a.zip", "--help"], 0, None),
    ("check", ["--frobnicate"], 2, 'updater-check: unknown option "--frobnicate"'),
    ("check", ["a.zip", "--into"], 2, "updater-check: --into needs FOLDER after it"),
    ("check", ["a.zip", "--key", ""], 2, "updater-check: --key needs FILE after it"),
    ("check", ["a.zip", "--into", "x", "--into", "y"], 2, "updater-check: --into is given twice"),
    ("check", [], 2, "updater-check: no PACKAGE given"),
    ("check", ["a.zip", "b.zip"], 2, 'updater-check: one argument too many: "b.zip"'),
    ("check", ["a.zip", "--json", "--problems"], 2,
     "updater-check: --json and --problems do not go together"),
    ("pack", ["--help"], 0, None),
    ("pack", ["-h"], 0, None),
    ("pack", ["--frobnicate", "new"], 2, 'updater-pack: unknown option "--frobnicate"'),
    ("pack", ["new", "--out"], 2, "updater-pack: --out needs PACKAGE after it"),
    ("pack", ["new", "--out", "p.zip", "--since"], 2,
     "updater-pack: --since needs INSTALLED_RELEASE after it"),
    ("pack", ["new"], 2, "updater-pack: no --out PACKAGE given"),
    ("pack", ["--out", "p.zip"], 2, "updater-pack: no NEW_RELEASE given"),
    ("pack", ["new", "old", "--out", "p.zip"], 2, 'updater-pack: one argument too many: "old"'),
]


@pytest.mark.parametrize("name,args,code,problem", CASES,
                         ids=[f"{c[0]} {' '.join(c[1]) or '(nothing)'}" for c in CASES])
def test_help_and_bad_arguments_use_the_right_stream_and_exit_code(
        platform, tmp_path, name, args, code, problem):
    program = tool(platform, name)
    usage_code, usage, usage_err = streams(platform, program, "--help")
    assert (usage_code, usage_err) == (0, [])
    assert usage[0].startswith(f"Usage: updater-{name} ")
    assert f"       updater-{name} --help | --version" in usage
    # Run where nothing of the names given exists: no argument is ever used.
    assert streams(platform, program, *args, cwd=tmp_path) == (
        (code, usage, []) if problem is None else (code, [], [problem] + usage))


@pytest.mark.parametrize("name", ["check", "pack"])
def test_version_prints_the_version_the_report_carries(platform, name):
    assert streams(platform, tool(platform, name), "--version") == (
        0, [f"updater-{name} {version()}"], [])


def test_the_check_writes_its_findings_on_standard_output_even_for_an_unusable_package(
        platform, tmp_path):
    check = tool(platform, "check")
    package = tmp_path / "package.zip"
    package.write_bytes(zip_model.archive_bytes([Entry(b"a.txt", b"a")]))
    code, out, err = streams(platform, check, platform.path(package), cwd=tmp_path)
    assert (code, out[-1], err) == (0, "Every entry will be applied.", [])
    code, out, err = streams(platform, check, platform.path(tmp_path / "missing.zip"),
                             cwd=tmp_path)
    assert (code, err) == (2, []) and out[-1].endswith('"Failed to apply new version".'), out


def test_the_pack_tool_writes_its_lines_on_standard_output_and_a_failure_on_standard_error(
        platform, tmp_path):
    pack = tool(platform, "pack")
    new = tmp_path / "new"
    new.mkdir()
    (new / "a.txt").write_bytes(b"a")
    package = tmp_path / "update.zip"
    code, out, err = streams(platform, pack, platform.path(new), "--out", platform.path(package))
    assert (code, err) == (0, []) and out[-1].startswith("Package: " + platform.path(package))
    code, out, err = streams(platform, pack, platform.path(tmp_path / "missing"), "--out",
                             platform.path(package))
    assert (code, out) == (2, []) and err[-1].startswith("Failed: the new release is no folder"), err
    (new / "a.txt").unlink()
    code, out, err = streams(platform, pack, platform.path(new), "--out",
                             platform.path(tmp_path / "empty.zip"))
    assert (code, out) == (1, []) and err[-1] == "Refused: 1 reason; no package written.", err
    # Asked for, the JSON document is the result and goes to standard output, whatever it says.
    code, out, err = streams(platform, pack, platform.path(new), "--out",
                             platform.path(tmp_path / "empty.zip"), "--json")
    assert (code, len(out), err) == (1, 1, [])
