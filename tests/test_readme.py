"""README.md's quick start runs as written: its commands, in an empty folder with the built
programs on the PATH, succeed and print what README shows. Only the native build runs it (the
commands are a Linux shell's), and only where minisign and jq are installed."""

import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent
# The folder README's outputs were made in; the test's own folder stands for it.
README_FOLDER = "/tmp/try"
MARKER = "<!-- quick start -->"


def quick_start(readme_text):
    """[(command, [expected output lines])] of the marked console blocks, in order."""
    blocks = re.findall(rf"^{re.escape(MARKER)}\n```console\n(.*?)^```$", readme_text,
                        flags=re.M | re.S)
    steps = []
    for block in blocks:
        for line in block.splitlines():
            if line.startswith("$ "):
                steps.append((line[2:], []))
            else:
                assert steps, f"output before the first command: {line!r}"
                steps[-1][1].append(line)
    return steps


def stable(lines, folder):
    """`lines` with what differs from run to run made alike: the folder, keys and digests."""
    out = []
    for line in lines:
        line = line.replace(str(folder), README_FOLDER)
        line = re.sub(r"\b[0-9a-f]{64}\b", "<sha256>", line)
        line = re.sub(r"\bkey [0-9A-F]{1,16}\b", "key <key id>", line)
        out.append(line)
    return out


def run_quick_start(steps, bin_folder, folder):
    """Runs each command in `folder` with `bin_folder` first on the PATH; yields (command,
    exit code, output lines)."""
    env = dict(os.environ, PATH=f"{bin_folder}{os.pathsep}{os.environ.get('PATH', '')}")
    env.pop("UPDATER_REPORT", None)
    for command, _ in steps:
        # The usual umask, which README's modes assume.
        done = subprocess.run(["bash", "-c", command], cwd=folder, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              timeout=60, preexec_fn=lambda: os.umask(0o022))
        yield command, done.returncode, done.stdout.splitlines()


@pytest.fixture
def programs(platform, tmp_path):
    """A folder holding the built updater, updater-check and updater-pack under their names."""
    if platform.windows:
        pytest.skip("the quick start is a Linux shell's")
    if platform.check is None or platform.pack is None:
        pytest.skip("needs --check and --pack")
    for tool in ("minisign", "jq"):
        if shutil.which(tool) is None:
            pytest.skip(f"{tool} is not installed")
    bin_folder = tmp_path / "bin"
    bin_folder.mkdir()
    for name, program in (("updater", platform.updater), ("updater-check", platform.check),
                          ("updater-pack", platform.pack)):
        (bin_folder / name).symlink_to(program)
    return bin_folder


def test_readme_quick_start_runs_as_written(programs, tmp_path):
    steps = quick_start((ROOT / "README.md").read_text(encoding="utf-8"))
    assert any(command.startswith("updater-pack ") for command, _ in steps)
    folder = tmp_path / "try"
    folder.mkdir()
    for (command, code, output), (_, expected) in zip(
            run_quick_start(steps, programs, folder), steps):
        assert code == 0, f"{command}\n" + "\n".join(output)
        assert stable(output, folder) == stable(expected, folder), command
