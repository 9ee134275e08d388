"""A package that carries a new updater: the running program's own file is replaced (on Windows,
which cannot rename over a running program, the old one stays beside it as "<name>.old" until
the next run), and a damaged copy never costs the folder its working updater."""

import os
import stat
import zipfile

import pytest

import zip_cases


def new_build(updater):
    """The program with bytes appended: it still runs, and can be told apart from the old one."""
    return updater.read_bytes() + b"\0another build of the updater\0"


def run_unpack(platform, updater, package):
    code, out = platform.run(updater, "0", "", "", platform.path(package), "1",
                             env=platform.env(TZ=zip_cases.FIXED_TZ))
    assert not package.exists()
    return code, out[-1]


def write_package(path, entries):
    """The package; an updater's entry carries an executable's mode, as updater-pack packs it,
    since on Linux an entry's mode decides whether its file runs."""
    infos = []
    for name, data in entries:
        info, _ = zip_cases.file_entry(name, data)
        if os.path.basename(name).lower().startswith("updater"):
            info.external_attr = (stat.S_IFREG | 0o755) << 16
        infos.append((info, data))
    zip_cases.write_zip(path, infos)


def aside(updater):
    return updater.with_name(updater.name + ".old")


def test_package_replaces_the_running_updater_and_the_next_run_clears_the_old_one(
        platform, app_folder, updater, tmp_path):
    old = updater.read_bytes()
    new = new_build(updater)
    package = tmp_path / "update.zip"
    write_package(package, [("bin/" + updater.name, new), ("other.txt", b"other")])

    assert run_unpack(platform, updater, package) == (0, "Successful apply new version")
    assert updater.read_bytes() == new
    assert os.stat(updater).st_mtime == zip_cases.STAMP_UTC_AT_PLUS_2
    if platform.windows:
        assert aside(updater).read_bytes() == old
    else:
        assert not aside(updater).exists()
    assert (app_folder / "other.txt").read_bytes() == b"other"

    # The new program runs (on Linux: its entry's execute bits) and removes the leftover of the
    # replacement.
    write_package(package, [("second.txt", b"second")])
    assert run_unpack(platform, updater, package) == (0, "Successful apply new version")
    assert not aside(updater).exists()
    assert (app_folder / "second.txt").read_bytes() == b"second"
    assert updater.read_bytes() == new


def test_damaged_copy_of_the_updater_leaves_the_working_one_in_place(
        platform, app_folder, updater, tmp_path):
    old = updater.read_bytes()
    package = tmp_path / "update.zip"
    write_package(package, [("before.txt", b"before"), (updater.name, new_build(updater)),
                            ("after.txt", b"after")])
    zip_cases.patch_entry(package, updater.name, crc=0x12345678)

    assert run_unpack(platform, updater, package) == (0, "Successful apply new version")
    assert updater.read_bytes() == old
    assert not aside(updater).exists()
    assert (app_folder / "before.txt").read_bytes() == b"before"
    assert (app_folder / "after.txt").read_bytes() == b"after"
    code, out = platform.run(updater)
    assert (code, out) == (1, ["Arguments: 1"])


def test_names_that_differ_only_in_case_replace_the_updater_on_windows(
        platform, app_folder, updater, tmp_path):
    if not platform.windows:
        pytest.skip("Linux names are case-sensitive: UPDATER is another file there")
    new = new_build(updater)
    package = tmp_path / "update.zip"
    write_package(package, [(updater.name.upper(), new)])

    assert run_unpack(platform, updater, package) == (0, "Successful apply new version")
    # The file keeps its spelling, so the host finds it where it always was.
    assert sorted(os.listdir(app_folder)) == sorted([updater.name, aside(updater).name])
    assert updater.read_bytes() == new
