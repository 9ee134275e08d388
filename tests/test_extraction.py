"""Package extraction: what a package leaves in the target folder, driven through extract_driver
(the extraction without the update run's pauses) and, end to end, through the updater."""

import os
import subprocess
import time

import pytest

import zip_cases

FOLDER = object()  # stands for an expected folder in a tree


def make_package(maker, tmp_path):
    scratch = tmp_path / "scratch"
    scratch.mkdir()
    package = tmp_path / "update.zip"
    maker(package, scratch)
    return package


def extract(platform, package, target, **env):
    code, out = platform.run(platform.helper("extract_driver"), platform.path(package),
                             platform.path(target), env=platform.env(TZ=zip_cases.FIXED_TZ, **env))
    assert (code, out) in ((0, ["extracted"]), (1, ["not extracted"]))
    return code == 0


def tree(folder):
    """Everything below `folder`: relative path -> bytes for a file, FOLDER for a folder."""
    found = {}
    for root, folders, files in os.walk(folder):
        for name in folders:
            found[os.path.relpath(os.path.join(root, name), folder)] = FOLDER
        for name in files:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = f.read()
    return found


@pytest.fixture
def sandbox(tmp_path):
    """A folder that holds the target two levels down, so that escapes land inside it."""
    folder = tmp_path / "sandbox"
    folder.mkdir()
    return folder


def target_of(sandbox):
    return sandbox / "outer" / "target"


def within_target(entries):
    """A sandbox tree holding `entries` below the target folder."""
    expected = {"outer": FOLDER, "outer/target": FOLDER}
    expected.update({"outer/target/" + name: value for name, value in entries.items()})
    return expected


@pytest.mark.parametrize("maker, extracted, entries", [
    (zip_cases.flat_files_and_folders, True, {
        "a.txt": b"alpha", "b.txt": b"beta", "c.png": b"gamma", "d.txt": b"delta",
        "sub": FOLDER, "img": FOLDER, "img/icons": FOLDER}),
    (zip_cases.folder_name_without_folder_attribute, True, {"a.txt": b"a"}),
    (zip_cases.folder_attribute_without_trailing_slash, True, {"plain": FOLDER, "a.txt": b"a"}),
    (zip_cases.info_zip_tree, True, {
        "a.txt": b"alpha", "b.txt": b"beta", "sub": FOLDER, "empty": FOLDER}),
    (zip_cases.duplicate_names, True, {"readme.txt": b"second", "same.txt": b"two"}),
    (zip_cases.parent_steps_in_file_name, True, {"evil.dll": b"evil", "win.dll": b"w"}),
    (zip_cases.parent_steps_in_folder_name, True, {"fine": FOLDER, "a.txt": b"still here"}),
    (zip_cases.dot_names, True, {"ok": b"z"}),
    (zip_cases.drive_prefix, True, {"name.txt": b"drive", "other.txt": b"o"}),
    (zip_cases.zero_length, True, {"empty.txt": b"", "stored.txt": b""}),
    (zip_cases.zip64_info_zip, True, {"a.txt": b"alpha" * 100, "b.txt": b"beta", "sub": FOLDER}),
    (zip_cases.zip64_damaged_classic_end, True, {
        "a.txt": b"alpha" * 100, "b.txt": b"beta", "sub": FOLDER}),
    (zip_cases.zip64_sizes_in_extra, True, {"big.bin": b"zip64 sizes " * 300,
                                            "small.txt": b"stored"}),
    (zip_cases.bytes_in_front, True, {"a.txt": b"alpha", "sub": FOLDER}),
    (zip_cases.utf8_names, True, {
        "café.txt": b"cafe", "日本語.txt": b"nihongo", "папка": FOLDER}),
    (zip_cases.utf8_names_info_zip, True, {"naïve.txt": b"naive", "文件夹": FOLDER}),
    (zip_cases.legacy_single_byte_name, True, {"caf\ufffd.txt": b"legacy"}),
], ids=lambda value: value.__name__ if callable(value) else None)
def test_package_lands_flat_in_the_target(platform, tmp_path, sandbox, maker, extracted, entries):
    package = make_package(maker, tmp_path)
    assert extract(platform, package, target_of(sandbox)) == extracted
    assert tree(sandbox) == within_target(entries)
    # A file whose entry failed after its data was written shows only as a missing stamp.
    unstamped = [name for name, value in entries.items() if value is not FOLDER and
                 os.stat(target_of(sandbox) / name).st_mtime != zip_cases.STAMP_UTC_AT_PLUS_2]
    assert not unstamped


@pytest.mark.parametrize("maker", [
    zip_cases.empty_archive, zip_cases.not_a_zip, zip_cases.missing_package,
], ids=lambda maker: maker.__name__)
def test_package_that_cannot_be_walked_is_not_extracted(platform, tmp_path, sandbox, maker):
    package = make_package(maker, tmp_path)
    assert not extract(platform, package, target_of(sandbox))
    assert not [path for path, kind in tree(sandbox).items() if kind is not FOLDER]


def test_device_names_never_open_a_device(platform, tmp_path, sandbox):
    # extract() also requires the driver's output to be its one line: nothing reached a console.
    package = make_package(zip_cases.device_names, tmp_path)
    assert extract(platform, package, target_of(sandbox))
    expected = {"ok.txt": b"ok"}
    if not platform.windows:  # ordinary names there
        expected.update({"CON": b"to the console", "nul.txt": b"to nowhere", "AUX.dat": b"to a port"})
    assert tree(sandbox) == within_target(expected)


def test_existing_target_file_is_replaced_whole_and_keeps_its_permissions(platform, tmp_path):
    package = make_package(zip_cases.replaces_existing, tmp_path)
    target = tmp_path / "target"
    target.mkdir()
    (target / "a.txt").write_bytes(b"an older and much longer content")
    if not platform.windows:
        os.chmod(target / "a.txt", 0o751)
    assert extract(platform, package, target)
    assert tree(target) == {"a.txt": b"new"}
    if not platform.windows:
        assert os.stat(target / "a.txt").st_mode & 0o7777 == 0o751


def test_entries_that_cannot_be_decoded_leave_the_target_alone(platform, tmp_path):
    package = make_package(zip_cases.undecodable_entries, tmp_path)
    target = tmp_path / "target"
    target.mkdir()
    before = {}
    for kind in zip_cases.UNDECODABLE:
        old = target / f"old-{kind}.txt"
        old.write_bytes(b"the working file of " + kind.encode())
        os.utime(old, (1000000000, 1000000000))
        before[old.name] = old.read_bytes()
    assert extract(platform, package, target)
    assert tree(target) == {**before, "first.txt": b"first", "last.txt": b"last"}
    for name in before:
        assert os.stat(target / name).st_mtime == 1000000000, name
    for name in ("first.txt", "last.txt"):
        assert os.stat(target / name).st_mtime == zip_cases.STAMP_UTC_AT_PLUS_2, name


def test_target_held_by_another_process_fails_alone(platform, tmp_path):
    package = make_package(zip_cases.held_target, tmp_path)
    target = tmp_path / "target"
    target.mkdir()
    holder = platform.start(platform.helper("file_holder"), platform.path(target / "held.txt"),
                            stdin=subprocess.PIPE)
    try:
        assert holder.stdout.readline().strip() == b"ready"
        assert extract(platform, package, target)
        assert tree(target) == {"before.txt": b"before", "held.txt": b"held", "after.txt": b"after"}
    finally:
        holder.stdin.close()
        holder.wait(timeout=30)


# An entry whose data cannot be had whole: the name it would write, and an entry that still works.
BROKEN_ENTRIES = [
    pytest.param(zip_cases.damaged_deflate, "broken.bin", "after.txt", id="damaged-deflate"),
    pytest.param(zip_cases.crc_mismatch, "bad.txt", "good.txt", id="checksum-mismatch"),
    pytest.param(zip_cases.length_mismatch, "short.txt", "good.txt", id="length-mismatch"),
]
OLD_TIME = 1_000_000_000  # 2001-09-09, far from the entries' time


@pytest.mark.parametrize("installed", [True, False], ids=["over-an-old-file", "no-old-file"])
@pytest.mark.parametrize("maker, broken, good", BROKEN_ENTRIES)
def test_data_that_is_not_whole_leaves_the_target_as_it_was(platform, tmp_path, maker, broken,
                                                             good, installed):
    package = make_package(maker, tmp_path)
    target = tmp_path / "target"
    target.mkdir()
    if installed:
        (target / broken).write_bytes(b"the old version")
        os.utime(target / broken, (OLD_TIME, OLD_TIME))
    assert extract(platform, package, target)
    expected = {good: (target / good).read_bytes()} if (target / good).exists() else {}
    assert expected, f"{good} must still be extracted"
    if installed:
        expected[broken] = b"the old version"
        assert os.stat(target / broken).st_mtime == OLD_TIME
    # No temporary file is left behind either.
    assert tree(target) == expected
    assert os.stat(target / good).st_mtime == zip_cases.STAMP_UTC_AT_PLUS_2


def test_files_get_the_entry_time_read_in_the_local_zone_and_keep_their_access_time(
        platform, tmp_path):
    started = time.time()
    package = make_package(zip_cases.time_stamps, tmp_path)
    target = tmp_path / "target"
    assert extract(platform, package, target)
    for name in ("stamped.txt", "empty.txt", "stored.txt"):
        status = os.stat(target / name)
        assert status.st_mtime == zip_cases.STAMP_UTC_AT_PLUS_2, name
        # Stamping leaves the access time of the file's writing alone.
        assert status.st_atime >= started - 2, name


# ---- through the updater -------------------------------------------------------------------

def test_one_run_moves_unpacks_deletes_and_relaunches(platform, app_folder, updater, relaunch,
                                                      tmp_path):
    program = relaunch.program
    downloads = tmp_path / "téléchargements 更新"
    downloads.mkdir()
    new_version = downloads / "update.zip.part"
    zip_cases.flat_files_and_folders(new_version, tmp_path)
    package = downloads / "update.zip"
    package.write_bytes(b"the previous package")
    args = ["0", platform.path(program), platform.path(new_version), platform.path(package), "1"]
    code, out = platform.run(updater, *args, env=relaunch.env(), cwd=tmp_path)
    assert (code, out) == (0, [
        "Arguments: 6", "PID: 0",
        f"Copy new version file {args[2]} to {args[3]}",
        f"Unzip update package {args[3]}",
        "Successful apply new version",
        f"Start launch {args[1]}",
    ])
    assert not new_version.exists() and not package.exists()
    assert relaunch.seen() == relaunch.expected()
    assert tree(app_folder) == {
        updater.name: updater.read_bytes(), program.name: program.read_bytes(),
        "a.txt": b"alpha", "b.txt": b"beta", "c.png": b"gamma", "d.txt": b"delta",
        "sub": FOLDER, "img": FOLDER, "img/icons": FOLDER}


def test_a_run_removes_what_an_interrupted_one_left_and_nothing_else(platform, app_folder,
                                                                      updater, tmp_path):
    leftovers = [".updater-0000000000000000.partial", ".updater-00000000deadbeef.partial"]
    kept = [".updater-0000000000000000.partial.txt", ".updater-DEADBEEF00000000.partial",
            ".updater-123.partial", "updater-0000000000000000.partial", "mine.partial"]
    for name in leftovers + kept:
        (app_folder / name).write_bytes(b"left")
    package = tmp_path / "update.zip"
    zip_cases.write_zip(package, [zip_cases.file_entry("new.txt", b"new")])
    code, out = platform.run(updater, "0", "", "", platform.path(package), "1",
                             env=platform.env(TZ=zip_cases.FIXED_TZ))
    assert (code, out[-1]) == (0, "Successful apply new version")
    assert set(os.listdir(app_folder)) == {updater.name, "new.txt"} | set(kept)


def test_failed_extraction_deletes_the_package_and_fails_the_run(platform, app_folder, updater,
                                                                 relaunch, tmp_path):
    program = relaunch.program
    package = tmp_path / "update.zip"
    zip_cases.not_a_zip(package, tmp_path)
    args = ["0", platform.path(program), "", platform.path(package), "1"]
    code, out = platform.run(updater, *args, env=relaunch.env())
    assert (code, out) == (1, [
        "Arguments: 6", "PID: 0", f"Unzip update package {args[3]}",
        "Failed to apply new version"])
    assert not package.exists()
    assert sorted(os.listdir(app_folder)) == sorted([updater.name, program.name])
    assert relaunch.never_seen()


def test_a_colon_in_a_windows_name_skips_the_entry_and_touches_nothing(platform, app_folder,
                                                                       updater, tmp_path):
    # Wine takes ":" as an ordinary character; NTFS would write a stream of app.exe, make a
    # folder of a file entry or replace app.exe itself. The updater refuses such names.
    installed = app_folder / "app.exe"
    installed.write_bytes(b"the installed program")
    os.utime(installed, (1000000000, 1000000000))
    package = make_package(zip_cases.colon_names, tmp_path)
    code, out = platform.run(updater, "0", "", "", platform.path(package), "1",
                             env=platform.env(TZ=zip_cases.FIXED_TZ))
    assert (code, out[-1]) == (0, "Successful apply new version")
    assert not package.exists()
    expected = {updater.name: updater.read_bytes(), "app.exe": b"the installed program",
                "before.txt": b"before", "name.txt": b"drive", "after.txt": b"after"}
    if not platform.windows:  # ordinary names there
        expected.update({"app.exe:x": b"a stream of app.exe",
                         "cache::$INDEX_ALLOCATION": b"a folder made of a file entry",
                         "app.exe::$DATA": b"app.exe itself", "q:r": FOLDER})
    assert tree(app_folder) == expected
    assert os.stat(installed).st_mtime == 1000000000
