"""Releases that land whole: a package that names its release (updater.release) keeps its
folders, removes what the new release dropped and lands as one transaction. Whatever stops it
(a held file, a full disk, a folder in the way, damaged data, a killed run) leaves exactly the old
release or exactly the new one, and the same command again applies the new one."""

import hashlib
import os
import random
import shutil
import stat
import subprocess
import time
import zipfile

import pytest

import json_documents
from conftest import small_tmpfs

SUCCESS = "Successful apply new version"
FAILURE = "Failed to apply new version"
RECORD = "updater.release"
# Randomized runs: a modest default, more on request.
RUNS = int(os.environ.get("UPDATER_TRANSACTION_RUNS", "3"))
OWN = {RECORD, "updater.journal", "updater.transaction"}

NAMES = ["app.dat", "lib.dll", "readme.txt", "données.bin", "日本語.txt", "Ünïcode name.cfg",
         "plugins", "imageformats", "qjpeg.dll", "x", "deep", "a b", "ñ"]


def record_text(version, files, since=None):
    lines = ["updater-release 2", "release " + version]
    if since:
        lines.append("since " + since)
    for name in sorted(files):
        data = files[name][0]
        lines.append(f"file {len(data)} {hashlib.sha256(data).hexdigest()} {name}")
    return ("\n".join(lines) + "\n").encode()


def make_package(path, version, files, since=None, record=None, entries=None):
    """A package of `files` (path -> (bytes, mode)) whose last entry is the release record."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name in sorted(entries if entries is not None else files):
            data, mode = files[name]
            info = zipfile.ZipInfo(name, date_time=(2024, 5, 6, 7, 8, 10))
            info.create_system = 3
            info.external_attr = (stat.S_IFREG | mode) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data)
        info = zipfile.ZipInfo(RECORD, date_time=(2024, 5, 6, 7, 8, 10))
        archive.writestr(info, record if record is not None else record_text(version, files, since))
    return path


def random_release(rng, depth=3):
    """path -> (bytes, mode): nested folders, non-ASCII names, some executables."""
    files = {}
    for _ in range(rng.randint(3, 12)):
        parts = [rng.choice(NAMES) for _ in range(rng.randint(1, depth))]
        name = "/".join(parts)
        # No file where another one needs a folder, in either direction.
        if any(name.startswith(other + "/") or other.startswith(name + "/") for other in files):
            continue
        data = bytes(rng.getrandbits(8) for _ in range(rng.randint(0, 3000)))
        files[name] = (data, rng.choice([0o644, 0o755]))
    return files


def tree(folder):
    """Every file below `folder` but the updater and its own, with its bytes; and every folder."""
    files, folders = {}, set()
    for path in folder.rglob("*"):
        relative = path.relative_to(folder).as_posix()
        if relative.split("/")[0] in OWN or path.name.startswith("updater"):
            continue
        if path.is_dir():
            folders.add(relative)
        else:
            files[relative] = path.read_bytes()
    return files, folders


def expected_tree(files):
    folders = set()
    for name in files:
        parts = name.split("/")
        for i in range(1, len(parts)):
            folders.add("/".join(parts[:i]))
    return {name: data for name, (data, _) in files.items()}, folders


def assert_release(folder, files, version, platform):
    assert tree(folder) == expected_tree(files)
    record = (folder / RECORD).read_text()
    assert f"release {version}\n" in record
    assert not (folder / "updater.journal").exists()
    assert not (folder / "updater.transaction").exists()
    if not platform.windows:
        for name, (_, mode) in files.items():
            assert stat.S_IMODE((folder / name).stat().st_mode) == mode, name


def run_updater(platform, updater, package, report=None, timeout=60):
    option = ["--report=" + platform.path(report)] if report else []
    return platform.run(updater, "0", "", "", platform.path(package), "1", *option,
                        timeout=timeout)


def install(platform, app_folder, updater, tmp_path, version, files):
    package = make_package(tmp_path / f"install-{version}.zip", version, files)
    code, lines = run_updater(platform, updater, package)
    assert (code, lines[-1]) == (0, SUCCESS), lines
    assert_release(app_folder, files, version, platform)


class Holder:
    """Another process holding a file of the release as it is: natively flock, under Wine a
    process that opened it for writing and shares it with nobody."""

    def __init__(self, platform, path):
        self.process = platform.start(platform.helper("file_holder"), "--keep",
                                      platform.path(path), stdin=subprocess.PIPE)
        assert self.process.stdout.readline().strip() == b"ready"

    def release(self):
        self.process.stdin.close()
        self.process.wait(timeout=30)


def test_random_nested_release_pairs_land_byte_for_byte(platform, app_folder, updater, tmp_path):
    rng = random.Random(int(os.environ.get("UPDATER_TRANSACTION_SEED", "33")))
    for run in range(RUNS):
        old, new = random_release(rng), random_release(rng)
        # A folder replaced by a file, and a file by a folder.
        old["swap/inner.txt"] = (b"inner", 0o644)
        new["swap"] = (b"now a file", 0o644)
        new["became/folder.txt"] = (b"in a folder", 0o755)
        old["became"] = (b"was a file", 0o644)
        install(platform, app_folder, updater, tmp_path, f"1.{run}", old)
        install(platform, app_folder, updater, tmp_path, f"2.{run}", new)
        # And back again: the old release over the new one.
        install(platform, app_folder, updater, tmp_path, f"3.{run}", old)
        empty(app_folder, updater)


def empty(app_folder, updater):
    """The folder as shipped: the updater alone."""
    for path in list(app_folder.iterdir()):
        if path.name != updater.name:
            shutil.rmtree(path) if path.is_dir() else path.unlink()


OLD = {"app.dat": (b"app 1.0\n", 0o755), "plugins/spell.so": (b"spell 1.0\n", 0o644),
       "plugins/dropped.so": (b"dropped in 2.0\n", 0o644), "docs/guide.txt": (b"guide\n", 0o644)}
NEW = {"app.dat": (b"app 2.0\n", 0o755), "plugins/spell.so": (b"spell 2.0\n", 0o644),
       "platforms/qwindows.dll": (b"platform plugin\n", 0o644),
       "locales/fr/app.mo": (b"bonjour\n", 0o644)}


@pytest.mark.parametrize("held", ["app.dat", "plugins/spell.so", "plugins/dropped.so", RECORD],
                         ids=["replaced-first", "replaced-nested", "dropped", "the-record"])
def test_a_held_file_puts_the_old_release_back_and_the_same_command_then_applies(
        platform, app_folder, updater, tmp_path, held):
    install(platform, app_folder, updater, tmp_path, "1.0", OLD)
    package = make_package(tmp_path / "new.zip", "2.0", NEW)
    report = tmp_path / "report.json"
    holder = Holder(platform, app_folder / held)
    try:
        code, lines = run_updater(platform, updater, package, report)
        assert (code, lines[-1]) == (1, FAILURE), lines
        assert_release(app_folder, OLD, "1.0", platform)
        assert package.exists()
        document = json_documents.loads(report.read_text(), "report")
        unpack = document["steps"]["unpack"]
        if platform.windows and held == RECORD:
            # Held without sharing, the installed record cannot even be read: the package is
            # refused before anything is staged.
            assert (unpack["problem"], unpack["transaction"]) == ("release_refused", None)
        else:
            transaction = unpack["transaction"]
            assert transaction["outcome"] == "put_back"
            assert transaction["failed_path"] == platform.path(app_folder / held)
            assert transaction["error"] is not None and transaction["error"]["code"] != 0
        assert document["steps"]["delete_package"]["outcome"] == "not_requested"
    finally:
        holder.release()
    code, lines = run_updater(platform, updater, package)
    assert (code, lines[-1]) == (0, SUCCESS), lines
    assert_release(app_folder, NEW, "2.0", platform)
    assert not package.exists()


def test_a_long_release_put_back_from_its_last_step_and_then_applied(platform, app_folder,
                                                                     updater, tmp_path):
    # Far more steps than the journal is read by at a time; the held file is the last placed
    # before the record, so every step before it is undone, the last first.
    old = {f"lib/module{i:04d}/a-component-with-a-longer-name-{i:04d}.dat":
           (f"old {i}\n".encode(), 0o644) for i in range(1500)}
    old["zz/last.dat"] = (b"old last\n", 0o644)
    new = {name: (data.replace(b"old", b"new"), mode) for name, (data, mode) in old.items()
           if not name.startswith("lib/module00")}
    new.update({f"added/file{i:03d}.txt": (b"added %d\n" % i, 0o755) for i in range(200)})
    install(platform, app_folder, updater, tmp_path, "1.0", old)
    package = make_package(tmp_path / "new.zip", "2.0", new)
    holder = Holder(platform, app_folder / "zz" / "last.dat")
    try:
        code, lines = run_updater(platform, updater, package, timeout=300)
        assert (code, lines[-1]) == (1, FAILURE), lines
        assert_release(app_folder, old, "1.0", platform)
    finally:
        holder.release()
    code, lines = run_updater(platform, updater, package, timeout=300)
    assert (code, lines[-1]) == (0, SUCCESS), lines
    assert_release(app_folder, new, "2.0", platform)


def test_a_folder_in_the_way_puts_the_old_release_back(platform, app_folder, updater, tmp_path):
    install(platform, app_folder, updater, tmp_path, "1.0", OLD)
    # Something no release knows of stands where the new release puts a file.
    (app_folder / "platforms" / "qwindows.dll").mkdir(parents=True)
    (app_folder / "platforms" / "qwindows.dll" / "mine.txt").write_bytes(b"mine")
    package = make_package(tmp_path / "new.zip", "2.0", NEW)
    code, lines = run_updater(platform, updater, package)
    assert (code, lines[-1]) == (1, FAILURE), lines
    files, folders = tree(app_folder)
    assert files == {**expected_tree(OLD)[0], "platforms/qwindows.dll/mine.txt": b"mine"}
    assert (app_folder / RECORD).read_text().count("release 1.0\n") == 1
    assert package.exists()


def test_damaged_data_changes_nothing_and_keeps_the_package(platform, app_folder, updater,
                                                            tmp_path):
    install(platform, app_folder, updater, tmp_path, "1.0", OLD)
    package = make_package(tmp_path / "new.zip", "2.0", NEW)
    raw = bytearray(package.read_bytes())
    # The deflated data of the first entry, just past its local header.
    name_length = int.from_bytes(raw[26:28], "little")
    extra_length = int.from_bytes(raw[28:30], "little")
    start = 30 + name_length + extra_length
    for i in range(start, start + 6):
        raw[i] ^= 0xFF
    package.write_bytes(bytes(raw))
    code, lines = run_updater(platform, updater, package)
    assert (code, lines[-1]) == (1, FAILURE), lines
    assert_release(app_folder, OLD, "1.0", platform)
    assert package.exists()


UNSAFE = ["../outside.txt", "/absolute.txt", "C:drive.txt", "plugins/../../escape.txt",
          "a//b.txt", "./dot.txt"]


@pytest.mark.parametrize("name", UNSAFE)
def test_a_name_that_lands_elsewhere_is_refused_and_nothing_changes(platform, app_folder,
                                                                    updater, tmp_path, name):
    install(platform, app_folder, updater, tmp_path, "1.0", OLD)
    files = dict(NEW)
    files[name] = (b"where?", 0o644)
    entries = list(files)
    record = record_text("2.0", NEW)
    package = make_package(tmp_path / "new.zip", "2.0", files, record=record, entries=entries)
    code, lines = run_updater(platform, updater, package)
    assert (code, lines[-1]) == (1, FAILURE), lines
    assert_release(app_folder, OLD, "1.0", platform)
    assert not (tmp_path / "outside.txt").exists() and not (tmp_path / "escape.txt").exists()
    assert package.exists()


@pytest.mark.parametrize("name", ["../up.txt", "/abs.txt", "C:/drive.txt", "a\\b.txt", "a//b"])
def test_a_record_naming_a_path_outside_the_folder_cannot_be_read(platform, app_folder, updater,
                                                                  tmp_path, name):
    install(platform, app_folder, updater, tmp_path, "1.0", OLD)
    record = record_text("2.0", {**NEW, name: (b"x", 0o644)})
    package = make_package(tmp_path / "new.zip", "2.0", NEW, record=record)
    code, lines = run_updater(platform, updater, package)
    assert (code, lines[-1]) == (1, FAILURE), lines
    assert_release(app_folder, OLD, "1.0", platform)


def test_a_record_of_an_unknown_format_is_refused(platform, app_folder, updater, tmp_path):
    install(platform, app_folder, updater, tmp_path, "1.0", OLD)
    record = record_text("2.0", NEW).replace(b"updater-release 2", b"updater-release 3")
    package = make_package(tmp_path / "new.zip", "2.0", NEW, record=record)
    code, lines = run_updater(platform, updater, package)
    assert (code, lines[-1]) == (1, FAILURE), lines
    assert_release(app_folder, OLD, "1.0", platform)


def test_the_updaters_own_file_keeps_its_execute_bit(platform, app_folder, updater, tmp_path):
    if platform.windows:
        pytest.skip("Windows keeps no execute bit")
    files = dict(NEW)
    files[updater.name] = (platform.updater.read_bytes(), 0o644)
    package = make_package(tmp_path / "own.zip", "2.0", files)
    code, lines = run_updater(platform, updater, package)
    assert (code, lines[-1]) == (0, SUCCESS), lines
    assert os.access(updater, os.X_OK)
    assert stat.S_IMODE(updater.stat().st_mode) == 0o755
    code, lines = platform.run(updater)
    assert lines[0] == "Arguments: 1"


@pytest.fixture
def small_disk(tmp_path, platform):
    if platform.windows:
        pytest.skip("the tmpfs is mounted for the Linux build")
    with small_tmpfs(tmp_path, platform, 512 * 1024) as mount:
        yield mount


def test_a_disk_without_room_for_the_release_leaves_the_old_release(platform, small_disk,
                                                                    tmp_path):
    updater = small_disk / platform.updater.name
    shutil.copy2(platform.updater, updater)
    install(platform, small_disk, updater, tmp_path, "1.0", OLD)
    big = dict(NEW)
    big["platforms/big.dat"] = (os.urandom(700 * 1024), 0o644)
    package = make_package(tmp_path / "big.zip", "2.0", big)
    report = tmp_path / "report.json"
    code, lines = run_updater(platform, updater, package, report)
    assert (code, lines[-1]) == (1, FAILURE), lines
    assert_release(small_disk, OLD, "1.0", platform)
    assert package.exists()
    transaction = json_documents.loads(report.read_text(), "report")["steps"]["unpack"][
        "transaction"]
    assert (transaction["outcome"], transaction["failed_step"]) == ("not_started", "room")
    # The check says so before.
    code, lines = platform.run(platform.check, package, "--into", small_disk, "--json")
    checked = json_documents.loads(lines[0], "check")
    assert code == 1
    assert checked["transaction"]["room_free"] < checked["transaction"]["room_needed"]


def many_files(tag, count=400):
    files = {f"data/{i % 7}/file-{i}.bin": (f"{tag} {i}\n".encode() * 40, 0o644)
             for i in range(count)}
    files["app.dat"] = (tag.encode(), 0o755)
    return files


def kill_while_unpacking(platform, updater, package, rng, delay):
    process = platform.start(updater, "0", "", "", platform.path(package), "1")
    while True:
        line = process.stdout.readline()
        if not line or line.startswith(b"Unzip update package"):
            break
    time.sleep(rng.uniform(0, delay))
    process.kill()
    process.wait(timeout=30)


def test_a_run_killed_at_any_moment_leaves_one_release_whole(platform, app_folder, updater,
                                                             tmp_path):
    rng = random.Random(int(os.environ.get("UPDATER_TRANSACTION_SEED", "33")))
    old, new = many_files("old"), many_files("new")
    del new["data/3/file-3.bin"]
    new["data/3"] = (b"a file where a folder was", 0o644)
    for name in [n for n in new if n.startswith("data/3/")]:
        del new[name]
    install(platform, app_folder, updater, tmp_path, "1.0", old)
    package = make_package(tmp_path / "new.zip", "2.0", new)
    for _ in range(RUNS * 2):
        kill_while_unpacking(platform, updater, package, rng, 0.1)
        # Any command line first finishes or puts back what the killed run began.
        code, lines = platform.run(updater)
        assert lines[0] == "Arguments: 1"
        record = (app_folder / RECORD).read_text()
        if "release 2.0\n" in record:
            assert_release(app_folder, new, "2.0", platform)
            empty(app_folder, updater)
            install(platform, app_folder, updater, tmp_path, "1.0", old)
        else:
            assert_release(app_folder, old, "1.0", platform)
    code, lines = run_updater(platform, updater, package)
    assert (code, lines[-1]) == (0, SUCCESS), lines
    assert_release(app_folder, new, "2.0", platform)


def test_a_run_killed_while_putting_back_leaves_the_old_release(platform, app_folder, updater,
                                                                tmp_path):
    rng = random.Random(int(os.environ.get("UPDATER_TRANSACTION_SEED", "33")) + 1)
    old, new = many_files("old"), many_files("new")
    install(platform, app_folder, updater, tmp_path, "1.0", old)
    package = make_package(tmp_path / "new.zip", "2.0", new)
    # The last file in the package's order lands just before the record: held, every other step
    # is done and then undone.
    holder = Holder(platform, app_folder / max(new))
    try:
        for _ in range(RUNS * 2):
            kill_while_unpacking(platform, updater, package, rng, 0.1)
            code, lines = platform.run(updater)
            assert lines[0] == "Arguments: 1"
            assert_release(app_folder, old, "1.0", platform)
    finally:
        holder.release()
    code, lines = run_updater(platform, updater, package)
    assert (code, lines[-1]) == (0, SUCCESS), lines
    assert_release(app_folder, new, "2.0", platform)


def write_release(folder, files):
    for name, (data, mode) in files.items():
        path = folder / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        path.chmod(mode)
    return folder


def test_a_release_packed_with_its_folders_lands_as_the_check_predicts(platform, app_folder,
                                                                        updater, tmp_path):
    if platform.pack is None or platform.check is None:
        pytest.skip("needs --pack and --check")
    old = write_release(tmp_path / "release-1.0", OLD)
    new = write_release(tmp_path / "release-2.0", NEW)
    first = tmp_path / "first.zip"
    code, _ = platform.run(platform.pack, platform.path(old), "--out", platform.path(first),
                           "--release", "1.0", timeout=120)
    assert code == 0
    code, lines = run_updater(platform, updater, first)
    assert (code, lines[-1]) == (0, SUCCESS), lines
    assert_release(app_folder, OLD, "1.0", platform)

    package = tmp_path / "update.zip"
    code, lines = platform.run(platform.pack, platform.path(new), "--out", platform.path(package),
                               "--release", "2.0", "--since", platform.path(app_folder),
                               "--json", timeout=120)
    assert code == 0, lines
    packed = json_documents.loads(lines[0], "pack")
    assert {f["name"]: f["change"] for f in packed["files"] if f["name"] in NEW} == {
        "app.dat": "changed", "plugins/spell.so": "changed",
        "platforms/qwindows.dll": "added", "locales/fr/app.mo": "added"}
    code, lines = platform.run(platform.check, platform.path(package), "--into",
                               platform.path(app_folder), "--json")
    checked = json_documents.loads(lines[0], "check")
    assert code == 0
    transaction = checked["transaction"]
    assert sorted(transaction["removes"]) == ["docs/guide.txt", "plugins/dropped.so"]
    assert transaction["folders_removed"] == ["docs"]
    made = transaction["folders_made"]
    assert sorted(made) == ["locales", "locales/fr", "platforms"]
    assert made.index("locales") < made.index("locales/fr")
    assert transaction["places"][-1] == RECORD
    assert sorted(transaction["places"][:-1]) == sorted(NEW)
    # Every file's bytes, and the journal's line for each entry.
    assert transaction["room_needed"] > sum(f["bytes"] for f in checked["files"])
    assert transaction["room_free"] > transaction["room_needed"]

    code, lines = run_updater(platform, updater, package)
    assert (code, lines[-1]) == (0, SUCCESS), lines
    assert_release(app_folder, NEW, "2.0", platform)


def test_a_journal_is_left_to_the_run_that_holds_the_folder(platform, app_folder, updater,
                                                             tmp_path):
    if platform.name != "posix":
        pytest.skip("the run's lock is taken on the folder itself on Linux alone")
    import fcntl
    rng = random.Random(34)
    old, new = many_files("old"), many_files("new")
    install(platform, app_folder, updater, tmp_path, "1.0", old)
    package = make_package(tmp_path / "new.zip", "2.0", new)
    for _ in range(40):
        kill_while_unpacking(platform, updater, package, rng, 0.1)
        if (app_folder / "updater.journal").exists():
            break
        platform.run(updater)  # whatever the kill left is put back or completed
    else:
        pytest.skip("no kill landed while the journal was there")
    before = tree(app_folder)
    # Another run that still works in the folder holds its lock: its journal is its own.
    held = os.open(app_folder, os.O_RDONLY | os.O_DIRECTORY)
    try:
        fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
        code, lines = platform.run(updater)
        assert (code, lines) == (1, ["Arguments: 1"])
        assert tree(app_folder) == before
    finally:
        os.close(held)
    code, lines = platform.run(updater)
    assert lines == ["Arguments: 1"]
    assert not (app_folder / "updater.journal").exists()
    record = (app_folder / RECORD).read_text()
    if "release 2.0\n" in record:
        assert_release(app_folder, new, "2.0", platform)
    else:
        assert_release(app_folder, old, "1.0", platform)
