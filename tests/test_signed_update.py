"""Signed updates end to end: with a public key installed beside the updater, only what that key
signed is applied, exactly as checked, whatever happens to the download meanwhile."""

import base64
import os
import pwd
import random
import re
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

import pytest

import zip_cases
from conftest import Host, lines_of, wait_for
from signing import KEY_FILE, Key
import json_documents

SUCCESS = "Successful apply new version"
FAILURE = "Failed to apply new version"
OLD_FILES = {"app.dat": b"old data\n", "readme.txt": b"old readme\n"}
NEW_FILES = {"app.dat": b"new data, version 2\n", "readme.txt": b"new readme\n",
             "added.txt": b"added in version 2\n"}
FOREIGN_FILES = {"app.dat": b"FOREIGN\n", "planted.txt": b"FOREIGN\n"}
SWAP_RUNS = int(os.environ.get("UPDATER_SWAP_RUNS", "2"))


@pytest.fixture(scope="module")
def keys(tmp_path_factory):
    folder = tmp_path_factory.mktemp("keys")
    return Key(folder, "vendor"), Key(folder, "other")


@pytest.fixture
def installed(app_folder, keys):
    """The application folder with the old release and the vendor's key."""
    for name, data in OLD_FILES.items():
        (app_folder / name).write_bytes(data)
    keys[0].install(app_folder)
    return app_folder


def write_package(path, files, method=zip_cases.zipfile.ZIP_DEFLATED):
    zip_cases.write_zip(path, [zip_cases.file_entry(n, d, method) for n, d in files.items()])
    return path


def snapshot(folder):
    """Every file below `folder`: its bytes and modification time."""
    found = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = Path(root) / name
            found[str(path.relative_to(folder))] = (path.read_bytes(), path.stat().st_mtime_ns)
    return found


def files_of(folder):
    return {k: v[0] for k, v in snapshot(folder).items()}


def run_updater(platform, updater, *args, report=None, **kwargs):
    args = ["0", "", *[platform.path(a) for a in args]]
    if report and platform.windows:
        # An elevated updater reads no variable, and under Wine every process is elevated.
        return platform.run(updater, *args, "--report=" + platform.path(report), **kwargs)
    env = platform.env(UPDATER_REPORT=platform.path(report)) if report else None
    return platform.run(updater, *args, env=env, **kwargs)


def temporary_files(folder):
    return [n for n in os.listdir(folder) if n.startswith(".updater-")]


def test_signed_download_is_moved_as_the_updaters_own_copy_and_unpacked(
        platform, installed, updater, keys, tmp_path):
    download = write_package(tmp_path / "download.zip", NEW_FILES)
    keys[0].sign(download, comment="release 2")
    signed_bytes = download.read_bytes()
    report = tmp_path / "report.json"
    code, out = run_updater(platform, updater, download, installed / "update.zip", "1",
                            report=report)
    assert code == 0 and out[-1] == SUCCESS
    after = files_of(installed)
    assert {n: after[n] for n in NEW_FILES} == NEW_FILES
    assert not download.exists() and not (installed / "update.zip").exists()
    assert temporary_files(installed) == []
    document = json_documents.loads(report.read_text(encoding="utf-8"), "report")
    assert document["signature"]["key_id"] == keys[0].id
    [check] = document["signature"]["files"]
    assert (check["outcome"], check["signed_by"], check["trusted_comment"]) == (
        "verified", keys[0].id, "release 2")
    assert document["steps"]["move"]["outcome"] == "done"
    assert document["steps"]["unpack"]["walked_entries"] == len(NEW_FILES)
    assert len(signed_bytes) > 0


def test_signed_package_outside_the_folder_is_unpacked_from_a_copy_and_then_removed(
        platform, installed, updater, keys, tmp_path):
    download = write_package(tmp_path / "download.zip", NEW_FILES)
    keys[0].sign(download)
    code, out = run_updater(platform, updater, "", download, "1")
    assert (code, out[-2:]) == (0, ["Unzip update package " + platform.path(download), SUCCESS])
    assert {n: files_of(installed)[n] for n in NEW_FILES} == NEW_FILES
    assert not download.exists()
    assert temporary_files(installed) == []


def test_signed_file_moved_alone_is_a_new_file_with_exactly_the_signed_bytes(
        platform, installed, updater, keys, tmp_path):
    download = tmp_path / "tool.bin"
    download.write_bytes(b"signed tool bytes\x00\x01" * 1000)
    os.chmod(download, 0o666)
    keys[0].sign(download)
    destination = installed / "bin" / "tool.bin"
    destination.parent.mkdir()
    code, out = run_updater(platform, updater, download, destination)
    assert (code, out[-1]) == (0, SUCCESS)
    assert destination.read_bytes() == b"signed tool bytes\x00\x01" * 1000
    assert not download.exists()
    if not platform.windows:
        # A file of the updater's making: the folder's defaults, not the download's mode.
        assert stat.S_IMODE(destination.stat().st_mode) & 0o022 == 0


def flip_signature_byte(signature):
    lines = signature.read_text().splitlines()
    raw = bytearray(base64.b64decode(lines[1]))
    raw[40] ^= 0x01
    lines[1] = base64.b64encode(bytes(raw)).decode()
    signature.write_text("\n".join(lines) + "\n")


def change_trusted_comment(signature):
    lines = signature.read_text().splitlines()
    lines[2] = "trusted comment: release 9"
    signature.write_text("\n".join(lines) + "\n")


def flip_package_byte(package):
    data = bytearray(package.read_bytes())
    data[len(data) // 3] ^= 0x20
    package.write_bytes(bytes(data))


def truncate(package):
    package.write_bytes(package.read_bytes()[: package.stat().st_size // 2])


# (name, what makes the download or the key wrong, the outcome the report names)
REFUSALS = [
    ("no signature", lambda k, p, app: None, "signature_missing"),
    ("another key's signature", lambda k, p, app: k[1].sign(p), "other_key"),
    ("a corrupted signature", lambda k, p, app: flip_signature_byte(k[0].sign(p)),
     "bad_signature"),
    ("a changed trusted comment", lambda k, p, app: change_trusted_comment(k[0].sign(p)),
     "bad_trusted_comment"),
    ("a byte changed after signing", lambda k, p, app: (k[0].sign(p), flip_package_byte(p)),
     "bad_signature"),
    ("a package cut short after signing", lambda k, p, app: (k[0].sign(p), truncate(p)),
     "bad_signature"),
    ("a signature of the whole-file form", lambda k, p, app: k[0].sign(p, legacy=True),
     "whole_file_signature"),
    ("an empty signature file", lambda k, p, app: Path(str(p) + ".minisig").write_text(""),
     "signature_unusable"),
    ("a key file that is no key",
     lambda k, p, app: (k[0].sign(p), (app / KEY_FILE).write_text("not a key\n")),
     "key_unusable"),
]


@pytest.mark.parametrize("moved", [True, False], ids=["moved", "unpacked"])
@pytest.mark.parametrize("name, spoil, outcome", REFUSALS, ids=[r[0] for r in REFUSALS])
def test_refused_file_is_neither_applied_nor_moved_nor_deleted(
        platform, installed, updater, keys, tmp_path, name, spoil, outcome, moved):
    download = write_package(tmp_path / "download.zip", NEW_FILES, zip_cases.zipfile.ZIP_STORED)
    spoil(keys, download, installed)
    download_bytes = download.read_bytes()
    before = snapshot(installed)
    report = tmp_path / "report.json"
    move_args = [download, installed / "update.zip"] if moved else ["", download]
    code, out = run_updater(platform, updater, *move_args, "1", report=report)
    assert code == 1 and out[-1] == FAILURE and SUCCESS not in out
    # A refused move ends the run before the package is announced.
    assert any(line.startswith("Unzip update package") for line in out) == (not moved)
    assert snapshot(installed) == before
    assert download.read_bytes() == download_bytes
    document = json_documents.loads(report.read_text(encoding="utf-8"), "report")
    assert [f["outcome"] for f in document["signature"]["files"]] == [outcome]
    step = document["steps"]["move" if moved else "unpack"]
    assert step["outcome"] == "refused"


def test_move_to_a_path_outside_the_updaters_folder_is_refused(
        platform, installed, updater, keys, tmp_path):
    download = write_package(tmp_path / "download.zip", NEW_FILES)
    keys[0].sign(download)
    elsewhere = tmp_path / "elsewhere" / "victim.dat"
    elsewhere.parent.mkdir()
    elsewhere.write_bytes(b"not the updater's\n")
    before = snapshot(installed)
    for destination in (elsewhere, Path(str(installed) + "/../elsewhere/victim.dat")):
        code, out = run_updater(platform, updater, download, destination, "1")
        assert (code, out[-1]) == (1, FAILURE)
        assert elsewhere.read_bytes() == b"not the updater's\n"
        assert download.exists() and snapshot(installed) == before


def test_unsigned_runs_are_unchanged_without_a_key(platform, app_folder, updater, tmp_path):
    download = write_package(tmp_path / "download.zip", NEW_FILES)
    code, out = run_updater(platform, updater, download, app_folder / "update.zip", "1")
    assert (code, out[-1]) == (0, SUCCESS)
    assert {n: files_of(app_folder)[n] for n in NEW_FILES} == NEW_FILES


def test_a_package_carrying_a_new_key_rotates_it(platform, installed, updater, keys, tmp_path):
    new_key = Key(tmp_path / "rotated", "next")
    first = write_package(tmp_path / "first.zip",
                          {"app.dat": b"v2\n", KEY_FILE: new_key.public.read_bytes()})
    keys[0].sign(first)
    assert run_updater(platform, updater, "", first, "1")[0] == 0
    assert (installed / KEY_FILE).read_bytes() == new_key.public.read_bytes()
    # The old key no longer counts; the new one does.
    old_signed = write_package(tmp_path / "old.zip", {"app.dat": b"v3 by the old key\n"})
    keys[0].sign(old_signed)
    assert run_updater(platform, updater, "", old_signed, "1")[0] == 1
    assert (installed / "app.dat").read_bytes() == b"v2\n"
    new_signed = write_package(tmp_path / "new.zip", {"app.dat": b"v3\n"})
    new_key.sign(new_signed)
    assert run_updater(platform, updater, "", new_signed, "1")[0] == 0
    assert (installed / "app.dat").read_bytes() == b"v3\n"


def test_a_signed_package_may_replace_the_updater(platform, installed, updater, keys, tmp_path):
    replacement = updater.read_bytes() + b"\0" * 16  # still the same program
    package = write_package(tmp_path / "self.zip", {updater.name: replacement})
    keys[0].sign(package)
    code, out = run_updater(platform, updater, "", package, "1")
    assert (code, out[-1]) == (0, SUCCESS)
    assert updater.read_bytes() == replacement


def run_against_attacker(platform, updater, app_folder, download, signed, foreign, stop,
                         attacker_command, moved):
    """One update while an attacker keeps swapping the download; returns the updater's result."""
    attacker = subprocess.Popen(attacker_command + [str(download), str(signed), str(foreign),
                                                    str(stop)])
    host = Host(platform)
    try:
        args = [download, app_folder / "update.zip", "1"] if moved else ["", download, "1"]
        run = platform.start(updater, str(host.pid), "",
                             *[platform.path(a) for a in args])
        time.sleep(0.8)  # the attacker works during the wait too
        host.end()
        out, _ = run.communicate(timeout=120)
        return run.returncode, lines_of(out)
    finally:
        stop.write_text("stop")
        attacker.wait(timeout=30)
        stop.unlink()
        host.end()


def assert_signed_or_old(folder, signed_files):
    after = files_of(folder)
    old = {n: after.get(n) for n in OLD_FILES}
    new = {n: after.get(n) for n in signed_files}
    assert old == OLD_FILES or new == signed_files, after
    assert all(b"FOREIGN" not in data for data in after.values())
    assert "planted.txt" not in after


def prepare_swap(folder, keys):
    """The signed package, a foreign one, and the signature beside the download."""
    signed = write_package(folder / "signed.zip", NEW_FILES)
    keys[0].sign(signed, signature=folder / "download.zip.minisig")
    foreign = write_package(folder / "foreign.zip", FOREIGN_FILES)
    download = folder / "download.zip"
    shutil.copyfile(signed, download)
    return download, signed, foreign


@pytest.mark.parametrize("moved", [True, False], ids=["moved", "unpacked"])
def test_a_swapping_attacker_never_gets_its_files_applied(
        platform, installed, updater, keys, tmp_path, moved):
    download, signed, foreign = prepare_swap(tmp_path, keys)
    attacker = [sys.executable, str(Path(__file__).parent / "swap_attacker.py")]
    for _ in range(SWAP_RUNS):
        run_against_attacker(platform, updater, installed, download, signed, foreign,
                             tmp_path / "stop", attacker, moved)
        assert_signed_or_old(installed, NEW_FILES)
        if moved and (installed / "update.zip").exists():
            assert (installed / "update.zip").read_bytes() == signed.read_bytes()


@pytest.mark.skipif(os.geteuid() != 0, reason="needs root to act as another user")
def test_an_unprivileged_attacker_cannot_swap_what_root_applies(platform, keys):
    if platform.windows:
        pytest.skip("Wine has no users to cross; the native build shows the boundary")
    user = pwd.getpwnam("nobody")
    shared = Path(tempfile.mkdtemp(prefix="updater-swap-"))
    try:
        os.chmod(shared, 0o755)
        app = shared / "app"
        app.mkdir()
        shutil.copy2(platform.updater, app / platform.updater.name)
        for name, data in OLD_FILES.items():
            (app / name).write_bytes(data)
        keys[0].install(app)
        downloads = shared / "downloads"
        downloads.mkdir()
        download, signed, foreign = prepare_swap(downloads, keys)
        shutil.copy(Path(__file__).parent / "swap_attacker.py", shared / "swap_attacker.py")
        for path in [downloads] + list(downloads.iterdir()):
            os.chown(path, user.pw_uid, user.pw_gid)
        attacker = ["runuser", "-u", "nobody", "--", sys.executable,
                    str(shared / "swap_attacker.py")]
        stop = downloads / "stop"
        for moved in [True, False] * SWAP_RUNS:
            run_against_attacker(platform, app / platform.updater.name, app, download, signed,
                                 foreign, stop, attacker, moved)
            assert_signed_or_old(app, NEW_FILES)
            for name in os.listdir(app):
                assert (app / name).stat().st_uid == 0, name
    finally:
        shutil.rmtree(shared)


# (how the key is given, who signs, the exit code, the outcome in the JSON)
CHECKS = [
    ("installed", "vendor", 0, "verified"),
    ("installed", "other", 1, "other_key"),
    ("named", "vendor", 0, "verified"),
    ("named", None, 1, "signature_missing"),
    ("missing", "vendor", 1, "key_unusable"),
    ("none", None, 0, None),
]


@pytest.mark.parametrize("given, signer, code, outcome", CHECKS)
def test_check_says_whether_the_signature_holds_as_the_updater_would(
        platform, keys, tmp_path, given, signer, code, outcome):
    if platform.check is None:
        pytest.skip("no package check built")
    folder = tmp_path / "installed"
    folder.mkdir()
    package = write_package(tmp_path / "package.zip", NEW_FILES)
    if signer:
        keys[0 if signer == "vendor" else 1].sign(package, comment="release 2")
    args = [platform.path(package), "--into", platform.path(folder)]
    if given == "installed":
        keys[0].install(folder)
    elif given == "named":
        args = [platform.path(package), "--key", platform.path(keys[0].public)]
    elif given == "missing":
        args += ["--key", platform.path(tmp_path / "absent.pub")]
    got, out = platform.run(platform.check, *args, "--json")
    document = json_documents.loads("\n".join(out), "check")
    assert got == code == document["exit_code"]
    if outcome is None:
        assert document["signature"] is None
        return
    assert [f["outcome"] for f in document["signature"]["files"]] == [outcome]
    got, lines = platform.run(platform.check, *args)
    assert got == code
    [signature_line] = [line for line in lines if line.startswith("Signature: ")]
    if outcome == "verified":
        assert signature_line.startswith("Signature: holds, by key " + keys[0].id)
        assert lines[-1] == "Every entry will be applied."
    else:
        assert signature_line.startswith("Signature: refused, ")
        assert lines[-1] == "Nothing will be applied: the signature does not hold."


def test_a_release_packed_with_updater_pack_and_signed_is_applied_in_signed_mode(
        platform, keys, tmp_path):
    if platform.pack is None:
        pytest.skip("needs --pack")
    old, new = tmp_path / "release-1", tmp_path / "release-2"
    for folder, files in ((old, OLD_FILES), (new, NEW_FILES)):
        folder.mkdir()
        for name, data in files.items():
            (folder / name).write_bytes(data)
        shutil.copyfile(keys[0].public, folder / KEY_FILE)
    package = tmp_path / "update.zip"
    code, lines = platform.run(platform.pack, platform.path(new), "--out", platform.path(package),
                               "--since", platform.path(old), timeout=120)
    assert code == 0, lines
    keys[0].sign(package, comment="release 2")
    app = tmp_path / "app"
    shutil.copytree(old, app)
    updater = app / platform.updater.name
    shutil.copy2(platform.updater, updater)
    code, out = run_updater(platform, updater, "", package, "1")
    assert (code, out[-1]) == (0, SUCCESS)
    updater.unlink()
    assert files_of(app) == files_of(new)


# The unpack reads the updater's copy while it is made and checked: whatever the walk staged by
# the time the signature is found not to hold goes, and nothing installed has moved.
RECORD = "updater.release"
OLD_RECORD = b"updater-release 1\nrelease 2.0\n"
NEW_RECORD = b"updater-release 1\nrelease 2.1\nsince 2.0\n"


def large_files(seed):
    """New files large enough that the walk is well on its way while the copy is made."""
    rng = random.Random(seed)
    files = {f"part-{i}.bin": rng.randbytes(12 << 20) for i in range(4)}
    files.update(NEW_FILES)
    return files


def central_directory(data):
    end = data.rfind(b"PK\x05\x06")
    return struct.unpack_from("<I", data, end + 16)[0]


def flip_last_entry_byte(package):
    data = bytearray(package.read_bytes())
    data[central_directory(data) - 100] ^= 0x01
    package.write_bytes(bytes(data))


def rename_in_central_directory(package):
    """The first entry's name in the central directory, one letter changed: an entry that was
    never signed."""
    data = bytearray(package.read_bytes())
    data[central_directory(data) + 46] ^= 0x01
    package.write_bytes(bytes(data))


def append_bytes(package):
    with open(package, "ab") as f:
        f.write(b"\0" * 4096)


SPOILED_TAILS = [("a byte of the last entry", flip_last_entry_byte),
                 ("a name in the central directory", rename_in_central_directory),
                 ("bytes appended", append_bytes)]


def assert_refused_untouched(platform, installed, out, before, document, outcome):
    assert out[-1] == FAILURE and SUCCESS not in out
    assert any(line.startswith("Unzip update package") for line in out)
    assert snapshot(installed) == before
    assert not (installed / "updater.transaction").exists()
    assert not (installed / "updater.journal").exists()
    assert temporary_files(installed) == []
    assert [f["outcome"] for f in document["signature"]["files"]] == [outcome]
    assert document["steps"]["unpack"]["outcome"] == "refused"
    assert document["entries"] == []


@pytest.mark.parametrize("versioned", [True, False], ids=["release", "plain"])
@pytest.mark.parametrize("name, spoil", SPOILED_TAILS, ids=[s[0] for s in SPOILED_TAILS])
def test_a_signature_that_fails_once_the_walk_is_under_way_leaves_the_installed_files_as_they_were(
        platform, installed, updater, keys, tmp_path, name, spoil, versioned):
    files = large_files(1)
    if versioned:
        (installed / RECORD).write_bytes(OLD_RECORD)
        files[RECORD] = NEW_RECORD
    download = write_package(tmp_path / "download.zip", files, zip_cases.zipfile.ZIP_STORED)
    keys[0].sign(download)
    spoil(download)
    download_bytes = download.read_bytes()
    before = snapshot(installed)
    report = tmp_path / "report.json"
    code, out = run_updater(platform, updater, "", download, "1", report=report)
    assert code == 1
    document = json_documents.loads(report.read_text(encoding="utf-8"), "report")
    assert_refused_untouched(platform, installed, out, before, document, "bad_signature")
    assert download.read_bytes() == download_bytes


def test_files_written_ahead_while_the_signature_is_checked_land_as_their_entries_say(
        platform, installed, updater, keys, tmp_path):
    """A package written in place waits for its signature before its first change (a folder
    here); meanwhile its largest files are written aside, and land once their entries come."""
    rng = random.Random(7)
    entries = [zip_cases.folder_entry("plugins/"), zip_cases.file_entry("readme.txt", b"new\n")]
    expected = {"readme.txt": b"new\n"}
    for i in range(20):
        data = rng.randbytes(rng.randint(300 << 10, 3 << 20))
        entries.append(zip_cases.file_entry(f"part-{i}.bin", data, zip_cases.zipfile.ZIP_STORED))
        expected[f"part-{i}.bin"] = data
    # The installed file replaced by a large one, and a large file written twice: the later wins.
    for name in ("app.dat", "part-3.bin"):
        data = rng.randbytes(4 << 20)
        entries.append(zip_cases.file_entry(name, data, zip_cases.zipfile.ZIP_STORED))
        expected[name] = data
    download = tmp_path / "download.zip"
    zip_cases.write_zip(download, entries)
    keys[0].sign(download)
    report = tmp_path / "report.json"
    code, out = run_updater(platform, updater, "", download, "1", report=report)
    assert (code, out[-1]) == (0, SUCCESS)
    after = snapshot(installed)
    assert {n: after[n][0] for n in expected} == expected
    # Every file has its entry's date, the one written ahead as the one written in turn.
    assert {after[n][1] for n in expected} == {after["readme.txt"][1]}
    assert (installed / "plugins").is_dir()
    assert temporary_files(installed) == []
    document = json_documents.loads(report.read_text(encoding="utf-8"), "report")
    outcomes = [(e["name"].rstrip("/\\"), e["outcome"]) for e in document["entries"]]
    assert outcomes == [(info.filename.rstrip("/"), "folder_made" if info.is_dir() else "written")
                        for info, _ in entries]
    written = [e for e in document["entries"] if e["outcome"] == "written"]
    assert all(e["stamped"] for e in written)
    assert [e["bytes"] for e in written] == [len(data) for info, data in entries
                                             if not info.is_dir()]


def rewrite_tail(download, stop):
    with open(download, "r+b") as f:
        f.seek(-4096, os.SEEK_END)
        f.write(b"\xff" * 4096)


def cut_short(download, stop):
    os.truncate(download, download.stat().st_size // 2)


def append_once(download, stop):
    append_bytes(download)


def keep_appending(download, stop):
    with open(download, "ab") as f:
        for _ in range(256):
            if stop.is_set():
                return
            f.write(b"\0" * (1 << 20))
            f.flush()


def replace_with_foreign(download, stop):
    foreign = download.with_name("foreign.zip")
    write_package(foreign, FOREIGN_FILES)
    os.replace(foreign, download)


COPY_NAME = re.compile(r"\.updater-[0-9a-f]{16}\.partial\Z")


# (what the user does once the copy has begun, the outcomes a refusal may name)
CHANGES_DURING_COPY = [
    ("rewrites the central directory", rewrite_tail, {"bad_signature"}),
    ("cuts it short", cut_short, {"file_changed"}),
    ("appends to it", append_once, {"file_changed"}),
    ("keeps appending", keep_appending, {"file_changed"}),
    ("replaces it with a foreign package", replace_with_foreign, set()),
]


@pytest.mark.parametrize("versioned", [True, False], ids=["release", "plain"])
@pytest.mark.parametrize("name, change, refusals", CHANGES_DURING_COPY,
                         ids=[c[0] for c in CHANGES_DURING_COPY])
def test_a_download_changed_while_it_is_copied_is_applied_as_signed_or_not_at_all(
        platform, installed, updater, keys, tmp_path, name, change, refusals, versioned):
    files = large_files(2)
    if versioned:
        (installed / RECORD).write_bytes(OLD_RECORD)
        files[RECORD] = NEW_RECORD
    download = write_package(tmp_path / "download.zip", files, zip_cases.zipfile.ZIP_STORED)
    keys[0].sign(download)
    size = download.stat().st_size
    before = snapshot(installed)
    stop = threading.Event()

    def user():
        # The updater's copy appears in its folder once the download's size is taken.
        while not stop.is_set() and not any(COPY_NAME.match(n) for n in os.listdir(installed)):
            time.sleep(0.0002)
        if not stop.is_set():
            change(download, stop)

    acting = threading.Thread(target=user)
    acting.start()
    report = tmp_path / "report.json"
    try:
        code, out = run_updater(platform, updater, "", download, "1", report=report,
                                timeout=120)
    finally:
        stop.set()
        acting.join()
    document = json_documents.loads(report.read_text(encoding="utf-8"), "report")
    [check] = document["signature"]["files"]
    if code == 0:
        # The change came too late to matter, or never reached the bytes the updater had
        # opened: the signed files, exactly.
        assert check["outcome"] == "verified" and out[-1] == SUCCESS
        after = files_of(installed)
        assert {n: after[n] for n in files} == files
        assert "planted.txt" not in after
        assert temporary_files(installed) == []
        return
    assert check["outcome"] in refusals
    assert_refused_untouched(platform, installed, out, before, document, check["outcome"])
    if name == "keeps appending":
        assert download.stat().st_size > size  # it grew, and the copy stopped at its size
