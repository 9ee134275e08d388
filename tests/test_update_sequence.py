"""The update run end to end: arguments, the wait for the host, the move, the relaunch."""

import os
import shutil
import subprocess
import time

import pytest

import zip_cases

from conftest import lines_of

SUCCESS = "Successful apply new version"
FAILURE = "Failed to apply new version"


@pytest.mark.parametrize("args, lines", [
    ([], ["Arguments: 1"]),
    (["123"], ["Arguments: 2"]),
])
def test_too_few_arguments_print_the_count_and_fail(platform, updater, args, lines):
    code, out = platform.run(updater, *args)
    assert (code, out) == (1, lines)


# Ids that name no process on either side: Linux pids stay below 4194304, and Windows ids are
# multiples of 4.
@pytest.mark.parametrize("host_id, shown", [
    ("-1", "4294967295"),
    ("4194305abc", "4194305"),
    ("abc", "0"),
    ("  +4194309", "4194309"),
])
def test_host_id_is_read_as_leading_decimal_digits(platform, updater, host_id, shown):
    code, out = platform.run(updater, host_id, "")
    assert (code, out) == (0, ["Arguments: 3", "PID: " + shown, SUCCESS])


def test_running_host_holds_the_run_back_until_it_ends(platform, updater, host, relaunch, tmp_path):
    new_version = tmp_path / "new.bin"
    new_version.write_bytes(b"new")
    package = tmp_path / "package.bin"
    args = [str(host.pid), platform.path(relaunch.program), platform.path(new_version),
            platform.path(package)]
    run = platform.start(updater, *args, env=relaunch.env())
    try:
        assert lines_of(run.stdout.readline() + run.stdout.readline()) == [
            "Arguments: 5", "PID: " + str(host.pid)]
        time.sleep(2)
        assert run.poll() is None
        assert new_version.exists() and not package.exists() and not relaunch.marker.exists()
        host.end()
        ended = time.monotonic()
        rest, _ = run.communicate(timeout=30)
        # The pauses after the wait and after the move (0.5 s + 1 s), less what the two ends differ by.
        assert time.monotonic() - ended >= 1.2
    finally:
        if run.poll() is None:
            run.kill()
    assert (run.returncode, lines_of(rest)) == (0, [
        f"Copy new version file {args[2]} to {args[3]}", SUCCESS, f"Start launch {args[1]}"])
    assert package.read_bytes() == b"new" and not new_version.exists()
    assert relaunch.seen() == relaunch.expected()


@pytest.mark.parametrize("old_package", [None, b"the old package, longer than the new one"],
                         ids=["new target", "existing target"])
def test_move_puts_the_new_version_at_the_package_path(platform, updater, tmp_path, old_package):
    new_version = tmp_path / "new.bin"
    new_version.write_bytes(b"new version")
    package = tmp_path / "package.bin"
    if old_package is not None:
        package.write_bytes(old_package)
    args = ["0", "", platform.path(new_version), platform.path(package)]
    code, out = platform.run(updater, *args)
    assert (code, out) == (0, [
        "Arguments: 5", "PID: 0", f"Copy new version file {args[2]} to {args[3]}", SUCCESS])
    assert not new_version.exists()
    assert package.read_bytes() == b"new version"


def test_missing_new_version_fails_without_relaunch(platform, updater, relaunch, tmp_path):
    package = tmp_path / "package.bin"
    package.write_bytes(b"old")
    args = ["0", platform.path(relaunch.program), platform.path(tmp_path / "missing.bin"),
            platform.path(package)]
    code, out = platform.run(updater, *args, env=relaunch.env())
    assert (code, out) == (1, [
        "Arguments: 5", "PID: 0", f"Copy new version file {args[2]} to {args[3]}", FAILURE])
    assert package.read_bytes() == b"old"
    assert relaunch.never_seen()


def test_relaunch_starts_the_program_without_arguments_in_the_updater_folder(
        platform, updater, relaunch, tmp_path):
    program = platform.path(relaunch.program)
    # Started from elsewhere, so that an inherited working folder would show.
    code, out = platform.run(updater, "0", program, env=relaunch.env(), cwd=tmp_path)
    assert (code, out) == (0, ["Arguments: 3", "PID: 0", SUCCESS, "Start launch " + program])
    assert relaunch.seen() == relaunch.expected()


def test_relaunched_program_does_not_hold_the_updater_output(platform, updater, relaunch):
    program = platform.path(relaunch.program)
    run = platform.start(updater, "0", program,
                         env=relaunch.env(UPDATER_TEST_RELEASE=platform.path(relaunch.release)))
    try:
        # The relaunched program keeps running until released, so reading to the end of the
        # output only finishes if that program does not hold it.
        out, _ = run.communicate(timeout=20)
        assert lines_of(out) == ["Arguments: 3", "PID: 0", SUCCESS, "Start launch " + program]
        assert relaunch.seen() == relaunch.expected()
    finally:
        relaunch.release.write_bytes(b"")
        if run.poll() is None:
            run.kill()


@pytest.mark.parametrize("extra, lines", [
    # argc 4: position 3 alone asks for no move.
    ([], ["Arguments: 4", "PID: 0", SUCCESS]),
    # argc 5 with an empty new version file: no move.
    (["{package}"], ["Arguments: 5", "PID: 0", SUCCESS]),
], ids=["argc 4", "empty new version"])
def test_new_version_without_both_paths_is_not_moved(platform, updater, tmp_path, extra, lines):
    new_version = tmp_path / "new.bin"
    new_version.write_bytes(b"new")
    package = tmp_path / "package.bin"
    first = "" if extra else platform.path(new_version)
    args = ["0", "", first] + [e.format(package=platform.path(package)) for e in extra]
    code, out = platform.run(updater, *args)
    assert (code, out) == (0, lines)
    assert new_version.exists() and not package.exists()


def test_arguments_beyond_the_fifth_change_nothing(platform, updater, tmp_path):
    new_version = tmp_path / "new.bin"
    new_version.write_bytes(b"new")
    package = tmp_path / "package.bin"
    # Position 5 is "0", so no unpack; the "1" after it must not request one either.
    args = ["0", "", platform.path(new_version), platform.path(package), "0", "1", "more"]
    code, out = platform.run(updater, *args)
    assert (code, out) == (0, [
        "Arguments: 8", "PID: 0", f"Copy new version file {args[2]} to {args[3]}",
        f"Unzip update package {args[3]}", SUCCESS])
    assert package.read_bytes() == b"new" and not new_version.exists()


def test_non_ascii_paths_keep_every_later_line(platform, updater, relaunch, tmp_path):
    program = relaunch.install(relaunch.app_folder / ("プログラム é" + platform.exe_suffix))
    folder = tmp_path / "更新 ü"
    folder.mkdir()
    new_version = folder / "nouvelle version 新.bin"
    new_version.write_bytes(b"new")
    package = folder / "paquet 包.bin"
    args = ["0", platform.path(program), platform.path(new_version), platform.path(package)]
    code, out = platform.run(updater, *args, env=relaunch.env())
    assert (code, out) == (0, [
        "Arguments: 5", "PID: 0", f"Copy new version file {args[2]} to {args[3]}", SUCCESS,
        f"Start launch {args[1]}"])
    assert package.read_bytes() == b"new"
    assert relaunch.seen() == relaunch.expected()


def test_linux_paths_in_a_legacy_encoding_work_and_are_echoed_as_bytes(platform, tmp_path):
    if platform.windows:
        pytest.skip("Windows hands the program its arguments as UTF-16")
    # "Café" in Latin-1: the byte E9 alone is no UTF-8.
    folder = os.fsencode(tmp_path) + b"/Caf\xe9 \xff app"
    os.mkdir(folder)
    updater = folder + b"/" + os.fsencode(platform.updater.name)
    shutil.copy2(platform.updater, updater)
    new_version = folder + b"/update.zip.t\xe9l\xe9charg\xe9"
    package = folder + b"/update.zip"
    zip_cases.write_zip(os.fsdecode(new_version), [zip_cases.file_entry("n\xe9w.txt", b"new")])
    done = subprocess.run([updater, b"0", b"", new_version, package, b"1"], stdout=subprocess.PIPE,
                          stdin=subprocess.DEVNULL, timeout=60)
    assert done.returncode == 0
    assert done.stdout.split(b"\n") == [
        b"Arguments: 6", b"PID: 0",
        b"Copy new version file " + new_version + b" to " + package,
        b"Unzip update package " + package,
        b"Successful apply new version", b""]
    assert sorted(os.listdir(folder)) == sorted([os.fsencode(platform.updater.name),
                                                 "néw.txt".encode()])
