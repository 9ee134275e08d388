"""Releases that know their version: a package's updater.release against the installed one. No
older release replaces a newer one (also signed, also swapped in during the wait), a package made
since one release is applied over that release alone, and updater-check predicts each verdict and
verifies an installation against its record."""

import shutil
import time
import zipfile
from pathlib import Path

import pytest

from conftest import Host, lines_of
from signing import Key
import json_documents

SUCCESS = "Successful apply new version"
FAILURE = "Failed to apply new version"
RECORD = "updater.release"

# The files of each release; each changes some, adds some, and keeps others.
RELEASES = {
    "1.0": {"app.dat": b"app 1.0\n", "lib.dll": b"lib 1.0\n", "readme.txt": b"readme\n"},
    "2.0": {"app.dat": b"app 2.0\n", "lib.dll": b"lib 2.0, changed since 1.0\n",
            "readme.txt": b"readme\n"},
    "2.1": {"app.dat": b"app 2.1\n", "lib.dll": b"lib 2.0, changed since 1.0\n",
            "readme.txt": b"readme\n", "new.txt": b"new in 2.1\n"},
    "2.2": {"app.dat": b"app 2.2\n", "lib.dll": b"lib 2.2\n", "readme.txt": b"readme\n",
            "new.txt": b"new in 2.1\n"},
}


@pytest.fixture
def releases(platform, tmp_path):
    """Release folders by version, and a packer: (code, JSON document) of updater-pack."""
    if platform.pack is None:
        pytest.skip("needs --pack")
    folders = {}
    for version, files in RELEASES.items():
        folder = tmp_path / ("release-" + version)
        folder.mkdir()
        for name, data in files.items():
            (folder / name).write_bytes(data)
        folders[version] = folder

    def pack(version, out, *extra):
        args = [platform.path(folders[version]), "--out", platform.path(out), "--json"]
        for value in extra:
            args.append(platform.path(value) if isinstance(value, Path) else value)
        code, lines = platform.run(platform.pack, *args, timeout=120)
        assert len(lines) == 1, lines
        return code, json_documents.loads(lines[0], "pack")
    return folders, pack


def install(folder, release_folder, platform, record=None):
    """`folder` holding the release's files and the updater; the record from `record`."""
    shutil.copytree(release_folder, folder)
    shutil.copy2(platform.updater, folder / platform.updater.name)
    if record is not None:
        shutil.copyfile(record, folder / RECORD)
    return folder


def files_of(folder):
    return {p.name: p.read_bytes() for p in folder.iterdir() if p.is_file()}


def run_updater(platform, updater, package, report=None):
    # The option names the report everywhere: an elevated updater (every process under Wine)
    # never reads the variable.
    option = ["--report=" + platform.path(report)] if report else []
    return platform.run(updater, "0", "", "", platform.path(package), "1", *option)


def check(platform, package, into):
    code, lines = platform.run(platform.check, platform.path(package), "--into",
                               platform.path(into), "--json")
    return code, json_documents.loads(lines[0], "check")


@pytest.fixture
def packages(releases, tmp_path):
    """Full packages of each release, and 2.1 made since 2.0, all with their records."""
    folders, pack = releases
    made = {}
    for version in RELEASES:
        made[version] = tmp_path / f"full-{version}.zip"
        code, document = pack(version, made[version], "--release", version)
        assert code == 0, document
    made["2.1-since-2.0"] = tmp_path / "since.zip"
    code, document = pack("2.1", made["2.1-since-2.0"], "--since", folders["2.0"],
                          "--since-release", "2.0", "--release", "2.1")
    assert code == 0, document
    assert document["release_record"] == {"version": "2.1", "since": "2.0", "readable": True}
    # A package made since leaves out what is unchanged, but its record lists every file.
    assert sorted(e["name"] for e in document["entries"]) == ["app.dat", "new.txt", RECORD]
    return made


def record_of(package, tmp_path):
    """The record a package carries, extracted as a file."""
    with zipfile.ZipFile(package) as archive:
        data = archive.read(RECORD)
    path = tmp_path / ("record-" + package.stem)
    path.write_bytes(data)
    return path


@pytest.mark.parametrize("installed,expected", [
    ("1.0", "wrong_release"),
    ("2.2", "downgrade"),
    (None, "wrong_release"),
])
def test_a_package_made_since_2_0_is_refused_over_any_other_release(
        platform, releases, packages, tmp_path, installed, expected):
    folders, _ = releases
    base = installed or "1.0"
    record = record_of(packages[installed], tmp_path) if installed else None
    app = install(tmp_path / "app", folders[base], platform, record)
    before = files_of(app)
    code, document = check(platform, packages["2.1-since-2.0"], app)
    assert (code, document["release"]["refusal"]) == (1, expected)
    report = tmp_path / "report.json"
    code, out = run_updater(platform, app / platform.updater.name, packages["2.1-since-2.0"],
                            report=report)
    assert (code, out[-1]) == (1, FAILURE)
    assert files_of(app) == before
    assert packages["2.1-since-2.0"].exists()
    unpack = json_documents.loads(report.read_text(encoding="utf-8"), "report")["steps"]["unpack"]
    assert unpack["outcome"] == "refused"
    assert unpack["walked_entries"] == 0
    assert unpack["release"] == document["release"]
    assert unpack["release"]["package"] == {"version": "2.1", "since": "2.0", "readable": True}


def test_a_package_made_since_2_0_applies_over_2_0_and_again_over_its_own_result(
        platform, releases, packages, tmp_path):
    folders, _ = releases
    app = install(tmp_path / "app", folders["2.0"], platform, record_of(packages["2.0"], tmp_path))
    package = packages["2.1-since-2.0"]
    for round_ in range(2):
        code, document = check(platform, package, app)
        assert (code, document["release"]["refusal"]) == (0, None), round_
        copy = tmp_path / "update.zip"
        shutil.copyfile(package, copy)
        code, out = run_updater(platform, app / platform.updater.name, copy)
        assert (code, out[-1]) == (0, SUCCESS), round_
        after = files_of(app)
        assert {n: after[n] for n in RELEASES["2.1"]} == RELEASES["2.1"]
        assert after[RECORD] == record_of(package, tmp_path).read_bytes()
    code, lines = platform.run(platform.check, "--installed", platform.path(app))
    assert (code, lines[-1]) == (0, "Intact: all 4 files of the release are as released.")


@pytest.mark.parametrize("package,installed,refusal", [
    ("1.0", "2.0", "downgrade"),
    ("2.0", "2.0", None),
    ("2.2", "2.0", None),
    ("none", "2.0", "no_release"),
    ("none", None, None),
    ("1.0", None, None),
])
def test_full_packages_against_the_installed_release(
        platform, releases, packages, tmp_path, package, installed, refusal):
    folders, pack = releases
    if package == "none":
        path = tmp_path / "plain.zip"
        code, _ = pack("2.2", path)
        assert code == 0
        files = RELEASES["2.2"]
    else:
        path = packages[package]
        files = RELEASES[package]
    record = record_of(packages[installed], tmp_path) if installed else None
    app = install(tmp_path / "app", folders[installed or "1.0"], platform, record)
    before = files_of(app)
    code, document = check(platform, path, app)
    assert (code, document["release"]["refusal"]) == (0 if refusal is None else 1, refusal)
    copy = tmp_path / "update.zip"
    shutil.copyfile(path, copy)
    code, out = run_updater(platform, app / platform.updater.name, copy)
    after = files_of(app)
    if refusal is not None:
        assert (code, out[-1], after) == (1, FAILURE, before)
        return
    assert (code, out[-1]) == (0, SUCCESS)
    assert {n: after[n] for n in files} == files
    if package != "none":
        assert after[RECORD] == record_of(path, tmp_path).read_bytes()


def test_a_damaged_installed_record_refuses_every_package(platform, releases, packages, tmp_path):
    folders, _ = releases
    app = install(tmp_path / "app", folders["2.0"], platform)
    (app / RECORD).write_bytes(b"updater-release 1\nrelease two\n")
    before = files_of(app)
    code, document = check(platform, packages["2.2"], app)
    assert (code, document["release"]["refusal"]) == (1, "unreadable_release")
    assert document["release"]["installed"] == {"version": None, "since": None, "readable": False}
    code, out = run_updater(platform, app / platform.updater.name, packages["2.2"])
    assert (code, out[-1], files_of(app)) == (1, FAILURE, before)


def test_the_check_names_the_packages_release_and_what_it_needs(platform, packages):
    code, lines = platform.run(platform.check, platform.path(packages["2.1-since-2.0"]))
    assert code == 0
    assert "Release: 2.1, made to be applied over release 2.0" in lines


def test_check_installed_finds_a_changed_and_a_missing_file(
        platform, releases, packages, tmp_path):
    folders, _ = releases
    app = install(tmp_path / "app", folders["2.2"], platform, record_of(packages["2.2"], tmp_path))
    code, lines = platform.run(platform.check, "--installed", platform.path(app))
    assert (code, lines[-1]) == (0, "Intact: all 4 files of the release are as released.")
    (app / "lib.dll").write_bytes(b"lib 2.X\n")  # the same size, other bytes
    (app / "new.txt").unlink()
    (app / "extra.log").write_bytes(b"not part of the release\n")
    before = files_of(app)
    code, lines = platform.run(platform.check, "--installed", platform.path(app))
    assert code == 1
    assert lines[1:] == ["Release: 2.2", "differs: lib.dll (other bytes of the same size)",
                         "missing: new.txt",
                         "2 of 4 files of the release are missing or differ."]
    code, lines = platform.run(platform.check, "--installed", platform.path(app), "--json")
    document = json_documents.loads(lines[0], "installed")
    assert (code, document["exit_code"]) == (1, 1)
    assert [(f["name"], f["finding"]) for f in document["files"]] == [
        ("lib.dll", "differs"), ("new.txt", "missing")]
    assert files_of(app) == before
    (app / RECORD).unlink()
    code, _ = platform.run(platform.check, "--installed", platform.path(app))
    assert code == 2


@pytest.mark.parametrize("args,record,problem,why", [
    (["--release", "2.x"], False, "bad_release_version", "--release is no version"),
    (["--release", "2.1", "--since", "OLD"], False, "since_release_unusable",
     "name its version with --since-release"),
    (["--release", "2.1", "--since", "OLD", "--since-release", "1.9"], True,
     "since_release_unusable", "differs"),
    (["--since", "OLD", "--since-release", "2.0"], False, "since_release_alone",
     "--since-release needs --release"),
])
def test_updater_pack_refuses_a_release_record_it_cannot_make_right(
        platform, releases, packages, tmp_path, args, record, problem, why):
    folders, pack = releases
    if record:
        shutil.copyfile(record_of(packages["2.0"], tmp_path), folders["2.0"] / RECORD)
    args = [folders["2.0"] if a == "OLD" else a for a in args]
    code, document = pack("2.1", tmp_path / "refused.zip", *args)
    assert (code, document["problem"], document["written"]) == (2, problem, False)
    assert why in document["message"]
    assert not (tmp_path / "refused.zip").exists()


def test_the_installed_releases_record_gives_the_version_a_package_is_made_since(
        platform, releases, packages, tmp_path):
    folders, pack = releases
    old = install(tmp_path / "installed", folders["2.0"], platform,
                  record_of(packages["2.0"], tmp_path))
    code, document = pack("2.1", tmp_path / "since.zip", "--since", old, "--release", "2.1")
    assert code == 0, document
    assert document["release_record"]["since"] == "2.0"
    # The installed record is no file the new release lacks: the package carries its own.
    assert [f["name"] for f in document["files"] if f["change"] == "removed"] == [
        platform.updater.name]


@pytest.fixture
def vendor_key(tmp_path):
    return Key(tmp_path / "keys", "vendor")


@pytest.mark.parametrize("during_wait", [False, True], ids=["replayed", "swapped_during_wait"])
def test_a_replayed_older_signed_package_is_refused_over_a_newer_installation(
        platform, releases, packages, vendor_key, tmp_path, during_wait):
    folders, _ = releases
    app = install(tmp_path / "app", folders["2.0"], platform, record_of(packages["2.0"], tmp_path))
    vendor_key.install(app)
    # Last year's signed 1.0, kept by the attacker, and this year's signed 2.2.
    old, new = packages["1.0"], packages["2.2"]
    vendor_key.sign(old)
    vendor_key.sign(new)
    download = tmp_path / "download.zip"
    shutil.copyfile(old if not during_wait else new, download)
    shutil.copyfile(str(old if not during_wait else new) + ".minisig", str(download) + ".minisig")
    before = files_of(app)
    host = Host(platform)
    try:
        run = platform.start(app / platform.updater.name, str(host.pid), "",
                             platform.path(download), platform.path(app / "update.zip"), "1")
        if during_wait:
            time.sleep(0.5)
            # The user's process puts the old signed pair where the download was.
            shutil.copyfile(str(old) + ".minisig", str(download) + ".minisig")
            shutil.copyfile(old, download)
        host.end()
        out, _ = run.communicate(timeout=120)
    finally:
        host.end()
    assert (run.returncode, lines_of(out)[-1]) == (1, FAILURE)
    after = files_of(app)
    after.pop("update.zip", None)  # the refused package, kept as the updater's checked copy
    assert after == before
