"""Runs whose command line an unprivileged user writes while the updater has rights the user
lacks: root through sudo, pkexec or a set-user-id start on Linux, an elevated token on Windows.
Nothing outside the release is moved, replaced, unpacked or removed; no program outside the
updater's folder runs, and one inside runs with the caller's rights; the report lands only inside
the folder, over an earlier report; one run at a time works in a folder; another product's
package is refused; the modes of what the updater creates do not follow the umask. Natively as
root against an unprivileged user; under Wine (no users, every process elevated) what it shows."""

import fcntl
import hashlib
import json
import os
import pwd
import shutil
import stat
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import pytest

import zip_cases
from conftest import lines_of, wait_for
from signing import KEY_FILE, Key
import json_documents

USER = "updater-caller"
SUCCESS = "Successful apply new version"
FAILURE = "Failed to apply new version"
RECORD = "updater.release"
OLD_FILES = {"app.dat": b"old data, version 1\n", "readme.txt": b"old readme\n"}
NEW_FILES = {"app.dat": b"new data, version 2\n", "readme.txt": b"new readme\n",
             "added.txt": b"added in version 2\n"}
RUN_TIMEOUT = 30


@pytest.fixture(scope="module")
def keys(tmp_path_factory):
    folder = tmp_path_factory.mktemp("keys")
    return Key(folder, "vendor"), Key(folder, "other")


@pytest.fixture(scope="module")
def caller(platform):
    """The unprivileged user on whose behalf root runs the updater (Linux, as root only)."""
    if platform.windows:
        pytest.skip("Wine has no users to cross")
    if not sys.platform.startswith("linux") or os.geteuid() != 0:
        pytest.skip("needs root on Linux to act for another user")
    try:
        entry = pwd.getpwnam(USER)
    except KeyError:
        subprocess.run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin",
                        USER], check=True)
        entry = pwd.getpwnam(USER)
    return entry


def record_text(version, files, product=None, since=None):
    lines = ["updater-release 1", "release " + version]
    if since:
        lines.append("since " + since)
    if product:
        lines.append("product " + product)
    for name, data in sorted(files.items()):
        lines.append(f"file {len(data)} {hashlib.sha256(data).hexdigest()} {name}")
    return "\n".join(lines) + "\n"


def write_package(path, files, version=None, product=None):
    """A full package of `files`; with `version` it carries its release record last."""
    entries = [zip_cases.file_entry(n, d) for n, d in files.items()]
    if version:
        entries.append(zip_cases.file_entry(RECORD, record_text(version, files, product).encode()))
    zip_cases.write_zip(path, entries)
    return path


def tree_of(folder):
    """Every name below `folder`: (kind, bytes or link target, owner, mode)."""
    found = {}
    for root, folders, names in os.walk(folder):
        for name in folders + names:
            path = os.path.join(root, name)
            info = os.lstat(path)
            content = None
            if stat.S_ISREG(info.st_mode):
                content = Path(path).read_bytes()
            elif stat.S_ISLNK(info.st_mode):
                content = os.readlink(path)
            found[os.path.relpath(path, folder)] = (stat.S_IFMT(info.st_mode), content,
                                                    info.st_uid, stat.S_IMODE(info.st_mode))
    return found


def read_report(path):
    try:
        return json_documents.loads(Path(path).read_bytes().decode("utf-8"), "report")
    except (OSError, ValueError):
        return None


class Installation:
    """An installed release 1.0 of product "App" (record, key, updater) in `app`; `downloads`
    is the caller's folder (theirs natively), `base` holds both."""

    def __init__(self, platform, keys, owner=None, product="App"):
        self.platform, self.keys = platform, keys
        self.base = Path(tempfile.mkdtemp(prefix="updater-elevated-"))
        os.chmod(self.base, 0o755)
        self.app = self.base / "app"
        self.app.mkdir(mode=0o755)
        self.updater = self.app / platform.updater.name
        shutil.copy2(platform.updater, self.updater)
        for name, data in OLD_FILES.items():
            (self.app / name).write_bytes(data)
        (self.app / RECORD).write_text(record_text("1.0", OLD_FILES, product))
        keys[0].install(self.app)
        self.downloads = self.base / "downloads"
        self.downloads.mkdir(mode=0o755)
        if owner is not None:
            os.chown(self.downloads, owner.pw_uid, owner.pw_gid)

    def close(self):
        shutil.rmtree(self.base, ignore_errors=True)

    def download(self, name, files, version="2.0", product="App", key=0):
        """A signed package in the downloads folder, as the caller put it there."""
        path = write_package(self.downloads / name, files, version, product)
        self.keys[key].sign(path)
        return path

    def run(self, *args, env=None, report=None, preexec=None, program=""):
        """One run: (exit code, console lines, report document or None)."""
        p = self.platform.path
        words = ["0", p(program) if program else "", *[p(a) if isinstance(a, Path) else a
                                                       for a in args]]
        if report is not None:
            while len(words) < 5:
                words.append("")
            if len(words) < 6:
                words.append("0")
            words.append("--report=" + p(report))
        done = subprocess.run(self.platform.command(self.updater, *words), env=env,
                              stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                              timeout=RUN_TIMEOUT, preexec_fn=preexec)
        return done.returncode, lines_of(done.stdout), read_report(report) if report else None


@pytest.fixture
def installation(platform, keys):
    made = Installation(platform, keys)
    yield made
    made.close()


def sudo_env(platform, user, **extra):
    """The environment sudo gives root's process started by `user`."""
    return platform.env(SUDO_UID=user.pw_uid, SUDO_GID=user.pw_gid, SUDO_USER=user.pw_name,
                        **extra)


# The command line names the updater's own files -----------------------------------------------

OWN_FILES = [KEY_FILE, RECORD, "UPDATER", ".updater-0123456789abcdef.partial"]


@pytest.mark.parametrize("own", OWN_FILES)
@pytest.mark.parametrize("how", ["signed move and unpack", "signed move", "unpack in place"])
def test_no_command_line_moves_unpacks_or_removes_the_updaters_own_files(
        platform, installation, how, own, tmp_path):
    app = installation.app
    name = installation.updater.name if own == "UPDATER" else own
    target = app / name
    held = None
    if not target.exists():
        # A live run's temporary file, which it holds locked (clean-up removes only others).
        target.write_bytes(b"a run's temporary file\n")
        if not platform.windows:
            held = os.open(target, os.O_RDONLY)
            fcntl.flock(held, fcntl.LOCK_EX)
    download = installation.download("update.zip", NEW_FILES)
    if held is None and own.endswith(".partial"):
        pytest.skip("Wine's locks are not a Linux process's")
    if how == "unpack in place":
        # Without a key: the unsigned unpack would delete what it was handed.
        (app / KEY_FILE).unlink()
        before = tree_of(app)
        code, out, document = installation.run("", target, "1", report=tmp_path / "r.json")
    else:
        before = tree_of(app)
        code, out, document = installation.run(download, target,
                                                "1" if how != "signed move" else "0",
                                                report=tmp_path / "r.json")
    if held is not None:
        os.close(held)
    assert (code, out[-1]) == (1, FAILURE)
    assert tree_of(app) == before
    assert download.exists()
    assert document["refusal"] == "updater_file"
    step = "unpack" if how == "unpack in place" else "move"
    assert document["steps"][step]["outcome"] == "refused"
    # The check says so beforehand.
    code, checked = check(platform, target, app)
    assert (code, checked["problem"]) == (1, "updater_file")


def test_the_opposite_a_signed_download_moved_to_the_package_path_applies(
        platform, installation, tmp_path):
    download = installation.download("update.zip", NEW_FILES)
    code, out, document = installation.run(download, installation.app / "update.zip", "1",
                                            report=tmp_path / "r.json")
    assert (code, out[-1]) == (0, SUCCESS)
    assert {n: (installation.app / n).read_bytes() for n in NEW_FILES} == NEW_FILES
    assert "refusal" not in document
    assert (installation.app / KEY_FILE).exists()
    assert "release 2.0" in (installation.app / RECORD).read_text()


def test_a_signed_single_file_never_replaces_a_file_of_the_installed_release(
        platform, installation, tmp_path):
    # The vendor's signed 1.0 file, kept by anyone, moved over 2.0's: a move carries no release.
    app = installation.app
    old = installation.downloads / "app.dat"
    old.write_bytes(b"the vendor's signed 1.0 data\n")
    installation.keys[0].sign(old)
    before = tree_of(app)
    code, out, document = installation.run(old, app / "app.dat", report=tmp_path / "r.json")
    assert (code, out[-1]) == (1, FAILURE)
    assert tree_of(app) == before and old.exists()
    assert [f["outcome"] for f in document["signature"]["files"]] == ["installed_file"]
    # The opposite: a signed file for a name the release does not list is moved there.
    code, out, _ = installation.run(old, app / "extra.dat")
    assert (code, out[-1]) == (0, SUCCESS)
    assert (app / "extra.dat").read_bytes() == b"the vendor's signed 1.0 data\n"


# The product ---------------------------------------------------------------------------------

def test_another_products_package_signed_by_the_same_key_is_refused(
        platform, installation, tmp_path):
    app = installation.app
    other = installation.download("other.zip", {"app.dat": b"ANOTHER PRODUCT\n"}, "3.0", "Other")
    before = tree_of(app)
    code, document = check(platform, other, app)
    assert code == 1 and document["release"]["refusal"] == "wrong_product"
    code, out, report = installation.run("", other, "1", report=tmp_path / "r.json")
    assert (code, out[-1]) == (1, FAILURE)
    assert tree_of(app) == before and other.exists()
    assert report["steps"]["unpack"]["outcome"] == "refused"
    assert report["steps"]["unpack"]["release"]["refusal"] == "wrong_product"
    assert report["steps"]["unpack"]["release"]["installed"]["product"] == "App"
    assert report["steps"]["unpack"]["release"]["package"]["product"] == "Other"
    # The product's own 2.0 is not refused afterwards.
    own = installation.download("own.zip", NEW_FILES, "2.0", "App")
    assert check(platform, own, app)[0] == 0
    code, out, _ = installation.run("", own, "1")
    assert (code, out[-1]) == (0, SUCCESS)
    assert (app / "app.dat").read_bytes() == NEW_FILES["app.dat"]


def test_an_installed_record_without_a_product_accepts_any_products_package(
        platform, keys, tmp_path):
    installation = Installation(platform, keys, product=None)
    try:
        package = installation.download("other.zip", NEW_FILES, "2.0", "Other")
        code, out, _ = installation.run("", package, "1")
        assert (code, out[-1]) == (0, SUCCESS)
        # From then on the installation is the product's.
        assert "product Other" in (installation.app / RECORD).read_text()
    finally:
        installation.close()


def check(platform, package, into):
    code, lines = platform.run(platform.check, platform.path(package), "--into",
                               platform.path(into), "--json", timeout=RUN_TIMEOUT)
    assert len(lines) == 1, lines
    return code, json.loads(lines[0])


# One run at a time ---------------------------------------------------------------------------

def test_a_second_run_waits_for_the_run_that_holds_the_folder(platform, installation, tmp_path):
    if platform.windows:
        pytest.skip("the lock of a Windows run is a file that Wine keeps from Linux processes")
    app = installation.app
    download = installation.download("update.zip", NEW_FILES)
    before = tree_of(app)
    held = os.open(app, os.O_RDONLY | os.O_DIRECTORY)
    fcntl.flock(held, fcntl.LOCK_EX)  # as a run in the folder holds it
    run = subprocess.Popen(platform.command(installation.updater, "0", "", platform.path(download),
                                            platform.path(app / "update.zip"), "1"),
                           stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
    try:
        time.sleep(2.5)
        # Nothing is touched while the other run works.
        assert run.poll() is None
        assert tree_of(app) == before and download.exists()
    finally:
        os.close(held)
    assert run.wait(timeout=RUN_TIMEOUT) == 0
    assert lines_of(run.stdout.read())[-1] == SUCCESS
    assert {n: (app / n).read_bytes() for n in NEW_FILES} == NEW_FILES


def test_two_runs_started_together_apply_one_after_the_other(platform, installation):
    app = installation.app
    downloads = [installation.download(name, NEW_FILES) for name in ("first.zip", "second.zip")]
    p = platform.path
    runs = [subprocess.Popen(platform.command(installation.updater, "0", "", p(download),
                                              p(app / ("update-" + download.name)), "1"),
                             stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
            for download in downloads]
    results = [(run.wait(timeout=RUN_TIMEOUT), lines_of(run.stdout.read())[-1]) for run in runs]
    # Each works alone: neither removes the other's copy nor renames it into place, and the
    # second finds the first one's release whole (the same release again: a repair).
    assert results == [(0, SUCCESS), (0, SUCCESS)]
    assert {n: (app / n).read_bytes() for n in NEW_FILES} == NEW_FILES
    assert [n for n in os.listdir(app) if n.startswith(".updater-") or n.startswith("update-")] \
        == []
    assert not any(download.exists() for download in downloads)


def test_start_up_clean_up_leaves_a_temporary_file_that_a_live_process_holds(
        platform, installation):
    if platform.windows:
        pytest.skip("a Linux process's lock means nothing to Wine")
    app = installation.app
    live = app / ".updater-00000000000000aa.partial"
    left = app / ".updater-00000000000000bb.partial"
    live.write_bytes(b"a live run's copy\n")
    left.write_bytes(b"left by a run that was killed\n")
    held = os.open(live, os.O_RDONLY)
    try:
        fcntl.flock(held, fcntl.LOCK_EX)
        code, out, _ = installation.run()
        assert (code, out[-1]) == (0, SUCCESS)
        assert live.read_bytes() == b"a live run's copy\n"
        assert not left.exists()
    finally:
        os.close(held)


# Modes whatever the umask --------------------------------------------------------------------

def program_entry(name, data):
    info, data = zip_cases.file_entry(name, data)
    info.create_system = 3
    info.external_attr = 0o100755 << 16
    return info, data

@pytest.mark.parametrize("umask", [0o000, 0o077])
def test_what_the_updater_creates_has_fixed_modes_whatever_the_umask(
        platform, installation, umask):
    if platform.windows:
        pytest.skip("Windows keeps no modes")
    app = installation.app
    entries = [zip_cases.folder_entry("data/"), zip_cases.folder_entry("data/deep/"),
               zip_cases.file_entry("data/deep/new.txt", b"new\n"),
               program_entry("tool", b"#!/bin/sh\n"),
               zip_cases.file_entry("plain.txt", b"plain\n")]
    package = installation.downloads / "modes.zip"
    zip_cases.write_zip(package, entries)
    installation.keys[0].sign(package)
    (app / RECORD).unlink()
    code, out, _ = installation.run("", package, "1", preexec=lambda: os.umask(umask))
    assert (code, out[-1]) == (0, SUCCESS)
    modes = {n: stat.S_IMODE(os.lstat(app / n).st_mode)
             for n in ("data", "data/deep", "new.txt", "tool", "plain.txt")}
    # Files land flat, by their last name part; folders come from folder entries.
    assert modes == {"data": 0o755, "data/deep": 0o755, "new.txt": 0o644,
                     "tool": 0o755, "plain.txt": 0o644}


# A run for a caller with fewer rights: the relaunch and the report ------------------------------

class CallerScene:
    """Root's installation; the caller's folder `own`; a marker program that writes the id of
    the user it runs as into `own`/ran."""

    def __init__(self, platform, keys, user):
        self.user = user
        self.installation = Installation(platform, keys, owner=user)
        self.own = self.installation.base / "own"
        self.own.mkdir(mode=0o755)
        os.chown(self.own, user.pw_uid, user.pw_gid)
        self.marker = self.own / "ran"
        script = f"#!/bin/sh\necho \"$HOME\" > {self.marker}.home\nid -u > {self.marker}\n".encode()
        self.inside = self.installation.app / "app"
        self.inside.write_bytes(script)
        os.chmod(self.inside, 0o755)
        self.outside = self.own / "prog"
        self.outside.write_bytes(script)
        os.chmod(self.outside, 0o755)
        os.chown(self.outside, user.pw_uid, user.pw_gid)
        self.reports = self.installation.app / "reports"
        self.reports.mkdir(mode=0o755)

    def ran_as(self):
        """The uid the marker program ran as; None when it did not run."""
        if not wait_for(self.marker.exists, timeout=3):
            return None
        wait_for(lambda: self.marker.read_text().strip() != "", timeout=3)
        return int(self.marker.read_text())

    def close(self):
        self.installation.close()


@pytest.fixture
def scene(platform, keys, caller):
    made = CallerScene(platform, keys, caller)
    yield made
    made.close()


def setuid_copy(scene):
    """The updater as a set-user-id root program, which the caller starts itself."""
    updater = scene.installation.updater
    os.chown(updater, 0, 0)
    os.chmod(updater, 0o4755)
    user = scene.user

    def drop():
        os.setgroups([])
        os.setgid(user.pw_gid)
        os.setuid(user.pw_uid)
    return drop


STARTS = ["sudo", "pkexec", "setuid"]


def start_as(platform, scene, how):
    """(env, preexec) of a root run that `scene.user` started through `how`."""
    user = scene.user
    if how == "sudo":
        return sudo_env(platform, user), None
    if how == "pkexec":
        return platform.env(PKEXEC_UID=user.pw_uid), None
    return platform.env(), setuid_copy(scene)


@pytest.mark.parametrize("how", STARTS)
def test_a_run_for_a_lesser_caller_starts_no_program_outside_its_folder(
        platform, scene, how):
    env, preexec = start_as(platform, scene, how)
    report = scene.reports / "report.json"
    code, out, document = scene.installation.run(env=env, preexec=preexec, report=report,
                                                  program=scene.outside)
    # The update stands; the program did not run, and the report says why.
    assert (code, out[-2:]) == (0, [SUCCESS, "Start launch " + str(scene.outside)])
    assert scene.ran_as() is None
    assert document["steps"]["relaunch"]["outcome"] == "refused"
    assert document["steps"]["relaunch"]["refusal"] == "outside_folder"


@pytest.mark.parametrize("how", STARTS)
def test_a_run_for_a_lesser_caller_starts_its_folders_program_as_the_caller(
        platform, scene, how):
    env, preexec = start_as(platform, scene, how)
    code, out, document = scene.installation.run(env=env, preexec=preexec,
                                                  report=scene.reports / "report.json",
                                                  program=scene.inside)
    assert (code, out[-1]) == (0, "Start launch " + str(scene.inside))
    assert scene.ran_as() == scene.user.pw_uid
    assert document["steps"]["relaunch"]["outcome"] == "started"
    # With the caller's home, not root's.
    assert Path(str(scene.marker) + ".home").read_text().strip() == scene.user.pw_dir


def test_roots_own_run_starts_the_program_it_is_given_as_before(platform, scene):
    code, out, _ = scene.installation.run(program=scene.outside)
    assert (code, out[-1]) == (0, "Start launch " + str(scene.outside))
    assert scene.ran_as() == 0


def test_a_lesser_callers_report_lands_only_inside_the_folder_over_an_earlier_report(
        platform, scene):
    app = scene.installation.app
    env = sudo_env(platform, scene.user)
    vault = scene.installation.base / "vault"
    vault.mkdir(mode=0o700)
    victim = vault / "roots-file"
    victim.write_bytes(b"root's own file\n")
    planted = vault / "roots-file.partial"
    planted.write_bytes(b"root's other file\n")
    notes = scene.reports / "notes.txt"
    notes.write_bytes(b"not a report\n")
    before = {"vault": tree_of(vault), "app": tree_of(app)}
    for target in (victim, app / RECORD, app / KEY_FILE, app / "app.dat", notes,
                   scene.own / "report.json"):
        code, out, _ = scene.installation.run(env=env, report=target)
        assert (code, out[-1]) == (0, SUCCESS), target
    assert {"vault": tree_of(vault), "app": tree_of(app)} == before
    assert not (scene.own / "report.json").exists()
    # Inside the folder: written, and the next run replaces its own earlier report.
    report = scene.reports / "report.json"
    code, _, first = scene.installation.run(env=env, report=report)
    assert code == 0 and first is not None and first["exit_code"] == 0
    assert first["steps"]["relaunch"]["outcome"] == "not_requested"
    code, _, second = scene.installation.run(env=env, report=report, program=scene.outside)
    assert code == 0 and second["steps"]["relaunch"]["refusal"] == "outside_folder"
    assert stat.S_IMODE(report.stat().st_mode) == 0o644


def test_outside_such_runs_the_report_goes_where_it_is_named(platform, scene):
    # Root's own run: a report in the caller's folder is written as before.
    code, _, document = scene.installation.run(report=scene.own / "report.json")
    assert code == 0 and document is not None


def test_updater_pack_names_the_product_in_the_record_it_packs(platform, keys, tmp_path):
    if platform.pack is None:
        pytest.skip("needs updater-pack")
    release = tmp_path / "release-2.0"
    release.mkdir()
    for name, data in NEW_FILES.items():
        (release / name).write_bytes(data)
    package = tmp_path / "update.zip"
    code, lines = platform.run(platform.pack, platform.path(release), "--out",
                               platform.path(package), "--release", "2.0", "--product", "App",
                               "--json")
    assert code == 0
    document = json_documents.loads(lines[0], "pack")
    assert document["release_record"]["product"] == "App"
    with zip_cases.zipfile.ZipFile(package) as archive:
        assert "product App\n" in archive.read(RECORD).decode()
    # Without --release there is no record to name it in.
    code, lines = platform.run(platform.pack, platform.path(release), "--out",
                               platform.path(tmp_path / "bare.zip"), "--product", "App", "--json")
    assert code == 2 and json.loads(lines[0])["problem"] == "product_alone"
