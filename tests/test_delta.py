"""Packages made with --delta: a changed file travels as a patch against the installed one. Every
patch's base is weighed before anything changes, each result is checked against the record, and
whatever goes wrong leaves the old release as it was."""

import hashlib
import os
import random
import shutil
import stat
import time
import zipfile

import pytest

import json_documents

SUCCESS = "Successful apply new version"
FAILURE = "Failed to apply new version"
RECORD = "updater.release"
OWN = {RECORD, "updater.journal", "updater.transaction"}
# Randomized runs: a modest default, more on request.
RUNS = int(os.environ.get("UPDATER_DELTA_RUNS", "2"))


@pytest.fixture
def pack(platform):
    if platform.pack is None or platform.check is None:
        pytest.skip("needs --pack and --check")

    def run(release, out, *args):
        code, lines = platform.run(platform.pack, platform.path(release), "--out",
                                   platform.path(out), "--json", *args, timeout=120)
        assert len(lines) == 1, lines
        return code, json_documents.loads(lines[0], "pack")
    return run


def edited(rng, data, edits=6):
    """`data` with a few bytes changed and a few inserted, as a rebuilt binary differs."""
    data = bytearray(data)
    for _ in range(edits):
        at = rng.randrange(len(data))
        data[at] = (data[at] + 1) % 256
        data[at:at] = bytes(rng.getrandbits(8) for _ in range(rng.randint(1, 40)))
    return bytes(data)


def releases(rng, updater_bytes=None):
    """An old and a new release (path -> bytes): big files that change a little, a small one
    replaced outright (its patch is larger than the file), one that stays, one added."""
    old, new = {}, {}
    for name in ["app.bin", "lib/core.so", "plugins/x/ünï.dat"]:
        old[name] = bytes(rng.getrandbits(8) for _ in range(rng.randint(20000, 60000)))
        new[name] = edited(rng, old[name])
    old["small.txt"] = bytes(rng.getrandbits(8) for _ in range(64))
    new["small.txt"] = bytes(rng.getrandbits(8) for _ in range(64))
    old["same.txt"] = new["same.txt"] = b"unchanged\n"
    new["added.txt"] = b"new in 2.0\n"
    if updater_bytes is not None:
        old["updater"] = updater_bytes
        new["updater"] = updater_bytes + b"\0" * 4096 + b"trailer of 2.0"
    return old, new


def lay(folder, files, updater_name=None):
    folder.mkdir()
    for name, data in files.items():
        path = folder / (updater_name if name == "updater" and updater_name else name)
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        if name == "updater":
            path.chmod(0o755)
    return folder


def tree(folder, updater_name=None):
    """Every file below `folder` but the updater's own (and the updater, unless named)."""
    files = {}
    for path in folder.rglob("*"):
        relative = path.relative_to(folder).as_posix()
        if relative.split("/")[0] in OWN or path.is_dir():
            continue
        if path.name.startswith("updater") and relative != updater_name:
            continue
        files[relative] = path.read_bytes()
    return files


def run_updater(platform, updater, package, report=None):
    option = ["--report=" + platform.path(report)] if report else []
    return platform.run(updater, "0", "", "", platform.path(package), "1", *option)


def check(platform, package, into):
    code, lines = platform.run(platform.check, platform.path(package), "--into",
                               platform.path(into), "--json")
    return code, json_documents.loads(lines[0], "check")


def record_of(package):
    with zipfile.ZipFile(package) as archive:
        return archive.read(RECORD).decode()


def patched_names(record):
    return sorted(line.split(" ", 3)[3] for line in record.splitlines()
                  if line.startswith("patch "))


class Setup:
    """The old release installed in the app folder, and a --delta package of the new one."""

    def __init__(self, platform, app_folder, updater, tmp_path, pack, seed, own=False):
        rng = random.Random(seed)
        self.updater_name = updater.name
        self.old, self.new = releases(rng, updater.read_bytes() if own else None)
        self.old_folder = lay(tmp_path / f"old-{seed}", self.old, self.updater_name)
        self.new_folder = lay(tmp_path / f"new-{seed}", self.new, self.updater_name)
        full = tmp_path / f"full-{seed}.zip"
        code, document = pack(self.old_folder, full, "--release", "1.0")
        assert code == 0, document
        code, lines = run_updater(platform, updater, full)
        assert (code, lines[-1]) == (0, SUCCESS), lines
        assert tree(app_folder, self.updater_name if own else None) == self.installed(self.old)
        self.package = tmp_path / f"delta-{seed}.zip"
        code, document = pack(self.new_folder, self.package, "--release", "2.0", "--since",
                              self.old_folder, "--since-release", "1.0", "--delta")
        assert code == 0, document
        self.record = record_of(self.package)
        with zipfile.ZipFile(self.package) as archive:
            sizes = {info.filename: info.file_size for info in archive.infolist()}
        assert {f["name"]: f["patch_bytes"] for f in document["files"] if "patch_bytes" in f} \
            == {name: sizes[name] for name in patched_names(self.record)}

    def installed(self, files):
        return {(self.updater_name if name == "updater" else name): data
                for name, data in files.items()}


def test_a_delta_package_lands_the_new_release_and_check_predicts_it(platform, app_folder, updater,
                                                                      tmp_path, pack):
    for run in range(RUNS):
        setup = Setup(platform, app_folder, updater, tmp_path, pack, 100 + run)
        # The big files travel as patches; the small one replaced outright travels whole.
        assert patched_names(setup.record) == ["app.bin", "lib/core.so", "plugins/x/ünï.dat"]
        for name in ["app.bin", "lib/core.so"]:
            base = hashlib.sha256(setup.old[name]).hexdigest()
            result = hashlib.sha256(setup.new[name]).hexdigest()
            assert (f"patch {len(setup.old[name])} {base} {name}\n"
                    f"file {len(setup.new[name])} {result} {name}\n") in setup.record
        with zipfile.ZipFile(setup.package) as archive:
            sizes = {info.filename: info.file_size for info in archive.infolist()}
        assert sizes["app.bin"] < len(setup.new["app.bin"]) // 4
        assert sizes["small.txt"] == len(setup.new["small.txt"])
        code, document = check(platform, setup.package, app_folder)
        assert code == 0, document
        assert document["release"]["patched"] == patched_names(setup.record)
        assert "base_differs" not in document["release"]
        # The staged results are whole files, longer than the patches that carry them.
        staged = sum(len(setup.new[name]) for name in patched_names(setup.record))
        assert document["transaction"]["room_needed"] >= staged
        predicted = sorted((e["name"], e["bytes"], e.get("patched", False))
                           for e in document["entries"])
        code, lines = platform.run(platform.check, platform.path(setup.package), "--into",
                                   platform.path(app_folder))
        made = [line for line in lines if line.endswith("; made from the installed file and the "
                                                        "entry's patch")]
        assert len(made) == 3 and all("replacing the installed file" in line for line in made)
        # The check of an empty folder takes the record's word for each result.
        code, lines = platform.run(platform.check, platform.path(setup.package), "--json")
        document = json_documents.loads(lines[0], "check")
        assert code == 0 and document["release"]["patched"] == patched_names(setup.record)
        assert sorted((e["name"], e["bytes"], e.get("patched", False))
                      for e in document["entries"]) == predicted
        report = tmp_path / f"report-{run}.json"
        code, lines = run_updater(platform, updater, setup.package, report)
        assert (code, lines[-1]) == (0, SUCCESS), lines
        assert tree(app_folder) == setup.installed(setup.new)
        document = json_documents.loads(report.read_text(), "report")
        assert document["steps"]["unpack"]["release"]["patched"] == patched_names(setup.record)
        # Entry names as the platform spells them: '\\' between parts on Windows.
        assert sorted(e["name"].replace("\\", "/") for e in document["entries"]
                      if e.get("patched")) == patched_names(setup.record)
        assert sorted((e["name"], e["bytes"], e.get("patched", False))
                      for e in document["entries"]) == predicted
        for path in list(app_folder.iterdir()):
            if path.name != updater.name:
                shutil.rmtree(path) if path.is_dir() else path.unlink()


def test_a_base_changed_by_one_byte_refuses_the_package_with_nothing_changed(
        platform, app_folder, updater, tmp_path, pack):
    setup = Setup(platform, app_folder, updater, tmp_path, pack, 7)
    changed = bytearray(setup.old["lib/core.so"])
    changed[len(changed) // 2] ^= 0x01
    (app_folder / "lib" / "core.so").write_bytes(bytes(changed))
    (app_folder / "app.bin").unlink()
    before = tree(app_folder)
    code, document = check(platform, setup.package, app_folder)
    assert code == 1
    assert document["release"]["refusal"] == "delta_base_mismatch"
    assert document["release"]["base_differs"] == ["app.bin", "lib/core.so"]
    code, lines = platform.run(platform.check, platform.path(setup.package), "--into",
                               platform.path(app_folder))
    assert code == 1
    assert [line for line in lines if line.startswith("Base differs: ")] == [
        "Base differs: app.bin (the host sends the whole file: a package made without --delta)",
        "Base differs: lib/core.so (the host sends the whole file: a package made without --delta)"]
    assert "Patched (3, each made from the installed file): app.bin lib/core.so plugins/x/ünï.dat" \
        in lines
    report = tmp_path / "report.json"
    code, lines = run_updater(platform, updater, setup.package, report)
    assert (code, lines[-1]) == (1, FAILURE), lines
    assert tree(app_folder) == before
    assert "release 1.0\n" in (app_folder / RECORD).read_text()
    assert not (app_folder / "updater.transaction").exists()
    unpack = json_documents.loads(report.read_text(), "report")["steps"]["unpack"]
    assert unpack["problem"] == "release_refused"
    assert unpack["release"]["refusal"] == "delta_base_mismatch"
    assert unpack["release"]["base_differs"] == ["app.bin", "lib/core.so"]
    assert setup.package.exists()


def test_a_flipped_patch_byte_fails_its_result_and_the_old_release_stays(
        platform, app_folder, updater, tmp_path, pack):
    setup = Setup(platform, app_folder, updater, tmp_path, pack, 8)
    damaged = tmp_path / "damaged.zip"
    with zipfile.ZipFile(setup.package) as source, \
            zipfile.ZipFile(damaged, "w", zipfile.ZIP_DEFLATED) as target:
        for info in source.infolist():
            data = source.read(info)
            if info.filename == "lib/core.so":
                data = bytearray(data)
                data[len(data) - 3] ^= 0x40  # in the patch's last block, past its header
                data = bytes(data)
            target.writestr(info, data)
    code, lines = run_updater(platform, updater, damaged)
    assert (code, lines[-1]) == (1, FAILURE), lines
    assert tree(app_folder) == setup.installed(setup.old)
    assert "release 1.0\n" in (app_folder / RECORD).read_text()
    # The sound package still lands.
    code, lines = run_updater(platform, updater, setup.package)
    assert (code, lines[-1]) == (0, SUCCESS), lines
    assert tree(app_folder) == setup.installed(setup.new)


def test_a_run_killed_while_unpacking_completes_when_run_again(platform, app_folder, updater,
                                                               tmp_path, pack):
    rng = random.Random(int(os.environ.get("UPDATER_DELTA_SEED", "35")))
    setup = Setup(platform, app_folder, updater, tmp_path, pack, 9)
    package = tmp_path / "update.zip"  # the updater deletes the package it applied
    for _ in range(RUNS * 2):
        shutil.copyfile(setup.package, package)
        process = platform.start(updater, "0", "", "", platform.path(package), "1")
        while True:
            line = process.stdout.readline()
            if not line or line.startswith(b"Unzip update package"):
                break
        time.sleep(rng.uniform(0, 0.1))
        process.kill()
        process.wait(timeout=30)
        # Whatever the kill left is finished or put back; the same package then lands, over
        # the old release or over its own results.
        platform.run(updater)
        assert tree(app_folder) in (setup.installed(setup.old), setup.installed(setup.new))
        shutil.copyfile(setup.package, package)
        code, lines = run_updater(platform, updater, package)
        assert (code, lines[-1]) == (0, SUCCESS), lines
        assert tree(app_folder) == setup.installed(setup.new)
    # Over the new release, with its results in place, the same package lands again.
    shutil.copyfile(setup.package, package)
    code, lines = run_updater(platform, updater, package)
    assert (code, lines[-1]) == (0, SUCCESS), lines
    assert tree(app_folder) == setup.installed(setup.new)


def test_the_updaters_own_file_may_be_patched(platform, app_folder, updater, tmp_path, pack):
    setup = Setup(platform, app_folder, updater, tmp_path, pack, 10, own=True)
    assert updater.name in patched_names(setup.record)
    code, lines = run_updater(platform, updater, setup.package)
    assert (code, lines[-1]) == (0, SUCCESS), lines
    assert updater.read_bytes() == setup.new["updater"]
    assert tree(app_folder, updater.name) == setup.installed(setup.new)


def test_an_installed_file_that_is_the_result_already_is_left_as_it_is(platform, app_folder,
                                                                        updater, tmp_path, pack):
    setup = Setup(platform, app_folder, updater, tmp_path, pack, 11)
    package = tmp_path / "update.zip"  # the updater deletes the package it applied
    # A run cut off once app.bin had landed left it as the new release has it.
    kept = app_folder / "app.bin"
    kept.write_bytes(setup.new["app.bin"])
    os.utime(kept, (1500000000, 1500000000))
    before = kept.stat()
    size = len(setup.new["app.bin"])
    code, lines = platform.run(platform.check, platform.path(setup.package), "--into",
                               platform.path(app_folder))
    assert code == 0, lines
    assert [line.split(": ", 1)[1] for line in lines if line.startswith("entry ")
            and '"app.bin"' in line] == [f"keeps app.bin ({size} bytes): the installed file is "
                                         "the patch's result already, left as it is"]
    left = [line.split("): ", 1)[1].split(", ") for line in lines
            if line.startswith("Installed files left as they are (")]
    assert len(left) == 1 and "app.bin" in left[0] and "lib/core.so" not in left[0], lines
    code, document = check(platform, setup.package, app_folder)
    assert code == 0, document
    entry = [e for e in document["entries"] if e["name"] == "app.bin"][0]
    assert (entry["outcome"], entry["bytes"], entry["patched"], entry["in_place"]) == (
        "written", size, True, True)
    places = document["transaction"]["places"]
    assert "app.bin" not in places and "lib/core.so" in places
    report = tmp_path / "report.json"
    shutil.copyfile(setup.package, package)
    code, lines = run_updater(platform, updater, package, report)
    assert (code, lines[-1]) == (0, SUCCESS), lines
    assert tree(app_folder) == setup.installed(setup.new)
    after = kept.stat()
    assert (after.st_ino, after.st_mtime_ns) == (before.st_ino, before.st_mtime_ns)
    document = json_documents.loads(report.read_text(), "report")
    entry = [e for e in document["entries"] if e["name"] == "app.bin"][0]
    assert (entry["outcome"], entry["bytes"], entry.get("in_place")) == ("written", size, True)
    assert document["steps"]["unpack"]["transaction"]["placed"] == len(places)
    # Over the whole new release, every patched file is its result already and stays as it is.
    patched = {name: (app_folder / name).stat() for name in patched_names(setup.record)}
    shutil.copyfile(setup.package, package)
    code, lines = run_updater(platform, updater, package, report)
    assert (code, lines[-1]) == (0, SUCCESS), lines
    assert tree(app_folder) == setup.installed(setup.new)
    assert {name: ((app_folder / name).stat().st_ino, (app_folder / name).stat().st_mtime_ns)
            for name in patched} == {name: (s.st_ino, s.st_mtime_ns) for name, s in patched.items()}
    document = json_documents.loads(report.read_text(), "report")
    assert sorted(e["name"].replace("\\", "/") for e in document["entries"]
                  if e.get("in_place")) == sorted(patched)
    assert document["steps"]["unpack"]["transaction"]["placed"] == len(places) - len(patched) + 1


def test_a_file_that_is_the_result_but_whose_mode_the_entry_changes_is_written_again(
        platform, app_folder, updater, tmp_path, pack):
    if platform.windows:
        pytest.skip("Windows files keep no Unix mode")
    setup = Setup(platform, app_folder, updater, tmp_path, pack, 13)
    kept = app_folder / "app.bin"
    kept.write_bytes(setup.new["app.bin"])
    # The entry carries no execute bits, so the file it makes has none.
    kept.chmod(0o755)
    report = tmp_path / "report.json"
    code, lines = run_updater(platform, updater, setup.package, report)
    assert (code, lines[-1]) == (0, SUCCESS), lines
    assert tree(app_folder) == setup.installed(setup.new)
    assert stat.S_IMODE(kept.stat().st_mode) == 0o644
    document = json_documents.loads(report.read_text(), "report")
    entry = [e for e in document["entries"] if e["name"] == "app.bin"][0]
    assert (entry["outcome"], entry["patched"], entry.get("in_place", False)) == (
        "written", True, False)


def test_a_damaged_patch_fails_even_where_the_installed_file_is_the_result_already(
        platform, app_folder, updater, tmp_path, pack):
    setup = Setup(platform, app_folder, updater, tmp_path, pack, 12)
    (app_folder / "app.bin").write_bytes(setup.new["app.bin"])
    before = tree(app_folder)
    damaged = tmp_path / "damaged.zip"
    with zipfile.ZipFile(setup.package) as source, \
            zipfile.ZipFile(damaged, "w", zipfile.ZIP_DEFLATED) as target:
        for info in source.infolist():
            target.writestr(info, source.read(info))
    # The entry's CRC-32 in its local header and in the central directory, changed alike.
    data = bytearray(damaged.read_bytes())
    with zipfile.ZipFile(damaged) as archive:
        info = archive.getinfo("app.bin")
    crc = info.CRC.to_bytes(4, "little")
    wrong = (info.CRC ^ 1).to_bytes(4, "little")
    assert data.count(crc) == 2
    damaged.write_bytes(bytes(data).replace(crc, wrong))
    code, lines = platform.run(platform.check, platform.path(damaged), "--into",
                               platform.path(app_folder))
    assert code == 1
    assert any(line.startswith('entry ') and '"app.bin": FAILS: damaged data' in line
               for line in lines), lines
    code, lines = run_updater(platform, updater, damaged)
    assert (code, lines[-1]) == (1, FAILURE), lines
    assert tree(app_folder) == before
    assert "release 1.0\n" in (app_folder / RECORD).read_text()
