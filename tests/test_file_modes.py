"""Executable bits on Linux: updater-pack records each file's Unix mode (entries made by Unix),
the updater gives a file its entry's execute bits (never setuid, setgid, sticky, nor write for
group or others), an entry without a mode gives a new file the ordinary mode and leaves a replaced
file's as it was, whatever the umask, and updater-check predicts the mode. Windows ignores the
bits: its build packs entries made by MS-DOS and predicts no mode."""

import os
import shutil
import stat
import subprocess
import zipfile

import pytest

import zip_model
from zip_model import Entry
import json_documents

# Mode 0644 for every file made is what a umask of 022 gives anyway; 000 shows that nothing
# made by the updater relies on the umask to keep group and others from writing.
UMASK = 0o000


def mode_of(path):
    return stat.S_IMODE(os.stat(path).st_mode)


def make(path, data, mode):
    path.write_bytes(data)
    os.chmod(path, mode)


def run_updater(platform, app, package):
    """The real updater unpacking `package` into `app`, under UMASK."""
    updater = app / platform.updater.name
    shutil.copy2(platform.updater, updater)
    done = subprocess.run(platform.command(updater, "0", "", "", platform.path(package), "1"),
                          stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=120,
                          umask=UMASK)
    lines = done.stdout.decode().splitlines()
    assert (done.returncode, lines[-1].strip()) == (0, "Successful apply new version"), lines
    updater.unlink()


def predicted_modes(platform, package, into):
    done = subprocess.run(platform.command(platform.check, platform.path(package), "--into",
                                           platform.path(into), "--json"),
                          stdout=subprocess.PIPE, timeout=120, check=True)
    document = json_documents.loads(done.stdout, "check")
    return {e["path"]: e["mode"] for e in document["entries"] if e["outcome"] == "written"}


@pytest.fixture
def tools(platform):
    if platform.check is None or platform.pack is None:
        pytest.skip("needs --check and --pack")


def test_packed_modes_reach_new_and_replaced_files_as_the_check_predicts(
        platform, tools, tmp_path):
    installed, new = tmp_path / "installed", tmp_path / "new"
    installed.mkdir()
    new.mkdir()
    make(installed / "tool", b"tool 1", 0o644)       # becomes a program
    make(installed / "runs", b"same bytes", 0o644)   # same bytes, made executable
    make(installed / "data.txt", b"data 1", 0o664)   # group may write: no longer
    make(installed / "script", b"script 1", 0o755)   # stops being a program
    make(new / "tool", b"tool 2", 0o755)
    make(new / "runs", b"same bytes", 0o755)
    make(new / "data.txt", b"data 2", 0o644)
    make(new / "script", b"script 2", 0o644)
    make(new / "new-tool", b"new tool", 0o4755)      # setuid never travels
    make(new / "notes.txt", b"notes", 0o600)         # only execute bits travel
    (new / "docs").mkdir()
    package = tmp_path / "update.zip"
    done = subprocess.run(platform.command(platform.pack, platform.path(new), "--out",
                                           platform.path(package), "--since",
                                           platform.path(installed), "--json"),
                          stdout=subprocess.PIPE, timeout=120)
    document = json_documents.loads(done.stdout, "pack")
    assert done.returncode == 0, document
    changes = {f["name"]: f["change"] for f in document["files"]}
    assert changes["runs"] == ("same" if platform.windows else "changed")

    with zipfile.ZipFile(package) as archive:
        made = {i.filename: (i.create_system, i.external_attr >> 16) for i in archive.infolist()}
    if platform.windows:
        assert set(made.values()) == {(0, 0)}
    else:
        assert made == {"docs/": (3, 0o40755), "data.txt": (3, 0o100644),
                        "new-tool": (3, 0o104755), "notes.txt": (3, 0o100600),
                        "runs": (3, 0o100755), "script": (3, 0o100644), "tool": (3, 0o100755)}

    app = tmp_path / "app"
    shutil.copytree(installed, app)
    predicted = predicted_modes(platform, package, app)
    code, lines = platform.run(platform.check, platform.path(package), "--into",
                               platform.path(app))
    written = {line.split('"')[1]: line.split(": ", 1)[1] for line in lines
               if line.startswith("entry ") and ": writes " in line}
    run_updater(platform, app, package)
    if platform.windows:
        assert set(predicted.values()) == {None}
        assert written["script"] == "writes script (8 bytes), replacing the installed file"
        return
    # A line shows a mode that is not the ordinary one, and one that changes.
    assert (code, written["script"], written["new-tool"], written["notes.txt"]) == (
        0, "writes script (8 bytes, mode 0644, was 0755), replacing the installed file",
        "writes new-tool (8 bytes, mode 0755)", "writes notes.txt (5 bytes)")
    actual = {name: mode_of(app / name) for name in predicted}
    assert actual == {"data.txt": 0o644, "new-tool": 0o755, "notes.txt": 0o644, "runs": 0o755,
                      "script": 0o644, "tool": 0o755}
    assert predicted == {name: f"{mode:04o}" for name, mode in actual.items()}


def test_an_entry_without_a_mode_gives_the_ordinary_mode_or_leaves_the_replaced_one(
        platform, tools, tmp_path):
    app = tmp_path / "app"
    app.mkdir()
    make(app / "private", b"old", 0o700)
    make(app / "shared", b"old", 0o664)
    package = tmp_path / "update.zip"
    package.write_bytes(zip_model.archive_bytes([
        Entry(b"private", b"new", mode=None),
        Entry(b"shared", b"new", mode=None),
        Entry(b"fresh", b"new", mode=None),
        Entry(b"program", b"new", mode=0o755),
    ]))
    predicted = predicted_modes(platform, package, app)
    run_updater(platform, app, package)
    if platform.windows:
        assert set(predicted.values()) == {None}
        return
    actual = {name: mode_of(app / name) for name in predicted}
    # The new files were made with the umask at 000: never writable by group or others.
    assert actual == {"private": 0o700, "shared": 0o664, "fresh": 0o644, "program": 0o755}
    assert predicted == {name: f"{mode:04o}" for name, mode in actual.items()}
