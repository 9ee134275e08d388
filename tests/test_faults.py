"""Faults around the update run: folders and files that cannot be written, a full disk, a slow
host, a package that changes under the updater and a package that is a folder. Each checks what
the run reports and that nothing it should keep is lost."""

import os
import shutil
import subprocess
import time
from contextlib import contextmanager

import pytest

import zip_model
from conftest import Host, lines_of, small_tmpfs, wait_for
from zip_model import DEFLATED, Entry

SUCCESS = "Successful apply new version"
FAILURE = "Failed to apply new version"
STAMP = (2019, 5, 6, 7, 8, 10)
ROOT = os.geteuid() == 0


def write_package(path, files):
    path.write_bytes(zip_model.archive_bytes(
        [Entry(name.encode(), data, DEFLATED, stamp=STAMP) for name, data in files.items()]))
    return path


def unpack(platform, updater, package, host_pid="0", timeout=60):
    """Runs the updater to unpack `package` into its own folder; (exit code, lines)."""
    return platform.run(updater, host_pid, "", "", platform.path(package), "1",
                        env=platform.env(TZ="UTC"), timeout=timeout)


@contextmanager
def unwritable(path):
    """Makes `path` (a file or folder) unwritable for this user, root included: root passes
    over permission bits, so as root the file system's immutable flag does it."""
    if ROOT:
        if subprocess.run(["chattr", "+i", str(path)], capture_output=True).returncode != 0:
            pytest.skip("running as root, and this file system has no immutable flag to stop "
                        "root from writing")
        try:
            yield
        finally:
            subprocess.run(["chattr", "-i", str(path)], check=True)
    else:
        mode = path.stat().st_mode
        path.chmod(mode & ~0o222)
        try:
            yield
        finally:
            path.chmod(mode)


def test_a_target_folder_that_cannot_be_written_keeps_its_files(platform, updater, app_folder,
                                                                 tmp_path):
    (app_folder / "settings.ini").write_bytes(b"mine")
    package = tmp_path / "update.zip"
    package.write_bytes(zip_model.archive_bytes([Entry(b"new.dll", b"N"),
                                                 Entry(b"plugins/", folder=True)]))
    before = sorted(p.name for p in app_folder.iterdir())
    with unwritable(app_folder):
        code, lines = unpack(platform, updater, package)
    # The walk over the entries began, so the run counts the package as applied, although no
    # entry could be written.
    assert (code, lines[-1]) == (0, SUCCESS), lines
    assert sorted(p.name for p in app_folder.iterdir()) == before
    assert (app_folder / "settings.ini").read_bytes() == b"mine"
    assert not package.exists()


def test_a_read_only_target_file_fails_alone(platform, updater, app_folder, tmp_path):
    kept = app_folder / "locked.dll"
    kept.write_bytes(b"old version")
    package = write_package(tmp_path / "update.zip",
                            {"first.txt": b"1", "locked.dll": b"new version", "last.txt": b"3"})
    with unwritable(kept):
        code, lines = unpack(platform, updater, package)
    assert (code, lines[-1]) == (0, SUCCESS), lines
    assert kept.read_bytes() == b"old version"
    assert (app_folder / "first.txt").read_bytes() == b"1"
    assert (app_folder / "last.txt").read_bytes() == b"3"
    assert not package.exists()


@pytest.fixture
def small_disk(tmp_path, platform):
    """An application folder on a file system with 256 KiB free beside the updater."""
    with small_tmpfs(tmp_path, platform, 256 * 1024) as mount:
        yield mount


@pytest.mark.parametrize("installed", [True, False], ids=["over-an-old-file", "no-old-file"])
def test_a_disk_that_fills_up_fails_the_file_alone_and_leaves_no_part_of_it(
        platform, small_disk, tmp_path, installed):
    updater = small_disk / platform.updater.name
    shutil.copy2(platform.updater, updater)
    (small_disk / "user.cfg").write_bytes(b"keep me")
    if installed:
        (small_disk / "big.bin").write_bytes(b"old big")
        os.utime(small_disk / "big.bin", (1_000_000_000, 1_000_000_000))
    big = os.urandom(1024 * 1024)
    package = write_package(tmp_path / "update.zip",
                            {"small.txt": b"fits", "big.bin": big, "last.txt": b"last"})
    code, lines = unpack(platform, updater, package)
    assert (code, lines[-1]) == (0, SUCCESS), lines
    assert (small_disk / "user.cfg").read_bytes() == b"keep me"
    assert (small_disk / "small.txt").read_bytes() == b"fits"
    assert (small_disk / "last.txt").exists(), lines
    assert (small_disk / "last.txt").read_bytes() == b"last"
    expected = {updater.name, "user.cfg", "small.txt", "last.txt"}
    if installed:
        expected.add("big.bin")
        assert (small_disk / "big.bin").read_bytes() == b"old big"
        assert os.stat(small_disk / "big.bin").st_mtime == 1_000_000_000
    # The part that did fit is removed: nothing but whole files is left.
    assert {p.name for p in small_disk.iterdir()} == expected
    assert not package.exists()


def test_a_host_that_takes_long_to_end_is_waited_for(platform, updater, app_folder, tmp_path):
    package = write_package(tmp_path / "update.zip", {"new.dll": b"N"})
    host = Host(platform)
    try:
        run = platform.start(updater, str(host.pid), "", "", platform.path(package), "1",
                             env=platform.env(TZ="UTC"))
        first = [run.stdout.readline(), run.stdout.readline()]
        assert lines_of(b"".join(first))[1] == f"PID: {host.pid}"
        time.sleep(3)
        assert run.poll() is None, "the updater must still wait for the host"
        assert package.exists() and not (app_folder / "new.dll").exists()
    finally:
        host.end()
    rest, _ = run.communicate(timeout=60)
    assert run.returncode == 0
    assert lines_of(rest)[-1] == SUCCESS
    assert (app_folder / "new.dll").read_bytes() == b"N"


@pytest.mark.parametrize("change", ["deleted", "replaced"])
def test_a_package_changed_between_the_move_and_the_unpack(platform, updater, app_folder,
                                                           tmp_path, change):
    """The move step's pause is the window: whatever lies at the package path when the unpack
    starts is what is unpacked, and it is deleted afterwards."""
    new_version = write_package(tmp_path / "new-version.zip", {"moved.dll": b"M"})
    package = tmp_path / "update.zip"
    run = platform.start(updater, "0", "", platform.path(new_version), platform.path(package), "1",
                         env=platform.env(TZ="UTC"))
    assert wait_for(lambda: package.exists() and not new_version.exists(), timeout=20)
    if change == "deleted":
        package.unlink()
    else:
        write_package(tmp_path / "other.zip", {"other.dll": b"O"}).replace(package)
    out, _ = run.communicate(timeout=60)
    lines = lines_of(out)
    assert lines[2].startswith("Copy new version file"), lines
    assert not (app_folder / "moved.dll").exists()
    if change == "deleted":
        assert (run.returncode, lines[-1]) == (1, FAILURE), lines
    else:
        assert (run.returncode, lines[-1]) == (0, SUCCESS), lines
        assert (app_folder / "other.dll").read_bytes() == b"O"
    assert not package.exists()


def test_a_package_that_is_a_folder_is_not_applied_and_kept(platform, updater, app_folder,
                                                             tmp_path):
    package = tmp_path / "update.zip"
    package.mkdir()
    (package / "inside.txt").write_bytes(b"inside")
    code, lines = unpack(platform, updater, package)
    assert (code, lines[-1]) == (1, FAILURE), lines
    assert lines[-2] == f"Unzip update package {platform.path(package)}"
    assert (package / "inside.txt").read_bytes() == b"inside"
    assert sorted(p.name for p in app_folder.iterdir()) == [platform.updater.name]
