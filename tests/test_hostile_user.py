"""Signed mode against a hostile local user: root runs the updater over an installation only root
may write, while the download lies in a folder of an unprivileged user whose processes act before
and during the run. Every attack ends in bounded time, applies nothing of the attacker's, removes
nothing but the verified download, and leaves every installed file's bytes, owner and mode as
they were; updater-check predicts the run's verdict. Under Wine: what Wine can show."""

import json
import os
import pwd
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

import pytest

import zip_cases
from conftest import lines_of
from signing import KEY_FILE, Key
import json_documents

ATTACKER = "updater-attacker"
SUCCESS = "Successful apply new version"
FAILURE = "Failed to apply new version"
OLD_FILES = {"app.dat": b"old data\n", "readme.txt": b"old readme\n"}
NEW_FILES = {"app.dat": b"new data, version 2\n", "readme.txt": b"new readme\n",
             "added.txt": b"added in version 2\n"}
FOREIGN_FILES = {"app.dat": b"FOREIGN\n", "planted.txt": b"FOREIGN\n"}
OLD_TOOL = b"#!/bin/sh\necho old tool\n"
NEW_TOOL = b"#!/bin/sh\necho new tool\n"
ROOTS_OWN = b"root's own file, not the attacker's to remove\n"
# What the updater keeps free on its folder's volume (README, "Signed updates").
RESERVE = 64 << 20
HUGE = 50 << 30
# A run longer than this hangs: the updater's own pauses take 2.5 s.
RUN_TIMEOUT = 30
# Bytes of the copy still to be written when root appends to it: the run cannot have looked at
# the copy's length yet.
COPY_MARGIN = 8 << 20
RUNS = int(os.environ.get("UPDATER_HOSTILE_RUNS", "5"))
ACTOR = Path(__file__).resolve().parent / "hostile_actor.py"


@pytest.fixture(scope="module")
def keys(tmp_path_factory):
    folder = tmp_path_factory.mktemp("keys")
    return Key(folder, "vendor"), Key(folder, "other")


def write_package(path, files, method=zip_cases.zipfile.ZIP_DEFLATED):
    zip_cases.write_zip(path, [zip_cases.file_entry(n, d, method) for n, d in files.items()])
    return path


def state_of(folder):
    """Every name directly in `folder`: (kind, bytes or link target, owner, group, mode)."""
    found = {}
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        info = os.lstat(path)
        if stat.S_ISREG(info.st_mode):
            content = Path(path).read_bytes()
        elif stat.S_ISLNK(info.st_mode):
            content = os.readlink(path)
        else:
            content = None
        found[name] = (stat.S_IFMT(info.st_mode), content, info.st_uid, info.st_gid,
                       stat.S_IMODE(info.st_mode))
    return found


def signature_outcome(document):
    """The outcome of the one signed file a report or check document tells of."""
    files = ((document or {}).get("signature") or {}).get("files") or []
    return files[0]["outcome"] if files else None


def read_report(path):
    """The report's document; None when there is none or it is not one document."""
    try:
        return json_documents.loads(path.read_bytes().decode("utf-8"), "report")
    except (OSError, ValueError):
        return None


# The native scene: root's installation, the attacker's download folder -----------------------

class User:
    """An unprivileged user of this machine, and how the test acts as it."""

    def __init__(self, entry):
        self.uid, self.gid, self.name = entry.pw_uid, entry.pw_gid, entry.pw_name

    def drop(self):
        """In a child process: become this user for good."""
        os.setgroups([])
        os.setgid(self.gid)
        os.setuid(self.uid)

    def do(self, action, *args):
        """Runs `action(*args)` in a child process as this user; fails the test if it fails."""
        pid = os.fork()
        if pid == 0:
            code = 1
            try:
                self.drop()
                action(*args)
                code = 0
            except BaseException as error:  # reported through the exit code
                sys.stderr.write(f"{action.__name__}: {error!r}\n")
            finally:
                os._exit(code)
        _, status = os.waitpid(pid, 0)
        assert os.waitstatus_to_exitcode(status) == 0, f"{action.__name__} as {self.name}"

    def start(self, *args):
        return subprocess.Popen([sys.executable, *[str(a) for a in args]], preexec_fn=self.drop,
                                stdin=subprocess.DEVNULL)


@pytest.fixture(scope="module")
def attacker(platform):
    if platform.windows:
        pytest.skip("Wine has no users to cross; the Wine rows are below")
    if not sys.platform.startswith("linux") or os.geteuid() != 0:
        pytest.skip("needs root on Linux to act as another user")
    try:
        entry = pwd.getpwnam(ATTACKER)
    except KeyError:
        entry = add_user(ATTACKER)
    return User(entry)


def add_user(name):
    """The password entry of a new system user `name`. Another run (a second checkout) may add
    the same user meanwhile: its useradd holds the lock on /etc/passwd or has added the user, and
    ours fails; the user is then there, or soon is."""
    for _ in range(20):
        made = subprocess.run(["useradd", "--system", "--no-create-home", "--shell",
                               "/usr/sbin/nologin", name], stderr=subprocess.PIPE)
        try:
            return pwd.getpwnam(name)
        except KeyError:
            time.sleep(0.25)
    pytest.fail(f"useradd {name} failed ({made.returncode}): "
                f"{made.stderr.decode(errors='replace').strip()}")


def write_file(path, data, mode=0o644):
    Path(path).write_bytes(data)
    os.chmod(path, mode)


class Scene:
    """Below a fresh root folder (0755): `app`, root's installation (0755) with the updater, the
    vendor's key, old files and an executable `tool`; `downloads`, the attacker's folder (0755);
    `vault`, a root-only folder (0700) holding root's files; `reports`, root's (0755); `own`,
    the attacker's scratch folder."""

    def __init__(self, platform, keys, user, app=None):
        self.platform, self.keys, self.user = platform, keys, user
        self.base = Path(tempfile.mkdtemp(prefix="updater-hostile-"))
        os.chmod(self.base, 0o755)
        self.app = app or self.base / "app"
        self.app.mkdir(exist_ok=True)
        os.chmod(self.app, 0o755)
        shutil.copy2(platform.updater, self.app / platform.updater.name)
        for name, data in OLD_FILES.items():
            write_file(self.app / name, data)
        write_file(self.app / "tool", OLD_TOOL, 0o755)
        keys[0].install(self.app)
        os.chmod(self.app / KEY_FILE, 0o644)
        self.vault = self.base / "vault"
        self.vault.mkdir(mode=0o700)
        for name in ("download.zip", "tool"):
            write_file(self.vault / name, ROOTS_OWN)
        self.reports = self.base / "reports"
        self.reports.mkdir(mode=0o755)
        self.downloads = self.base / "downloads"
        self.own = self.base / "own"
        for folder in (self.downloads, self.own):
            folder.mkdir(mode=0o755)
            os.chown(folder, user.uid, user.gid)
        shutil.copy(ACTOR, self.base / ACTOR.name)
        os.chmod(self.base / ACTOR.name, 0o644)
        self.stop = self.base / "stop"
        self.scratch = self.base / "scratch"
        self.scratch.mkdir(mode=0o700)
        self.signed = write_package(self.scratch / "signed.zip", NEW_FILES)
        self.signature = keys[0].sign(self.signed, comment="release 2")
        self.tool = self.scratch / "tool"
        write_file(self.tool, NEW_TOOL)
        self.tool_signature = keys[0].sign(self.tool, comment="tool 2")
        self.foreign = write_package(self.scratch / "foreign.zip", FOREIGN_FILES)

    def close(self):
        shutil.rmtree(self.base, ignore_errors=True)

    def place(self, folder, name, data, signature=None):
        """Writes `data` as the attacker at folder/name, with `signature`'s bytes beside it."""
        sig = signature.read_bytes() if signature else None

        def write():
            write_file(Path(folder) / name, data)
            if sig is not None:
                write_file(Path(folder) / (name + ".minisig"), sig)
        self.user.do(write)
        return Path(folder) / name

    def states(self):
        return {"app": state_of(self.app), "vault": state_of(self.vault),
                "downloads": self.download_tree()}

    def download_tree(self):
        tree = {}
        for root, folders, names in os.walk(self.downloads):
            for name in folders + names:
                path = os.path.join(root, name)
                info = os.lstat(path)
                content = None
                if stat.S_ISREG(info.st_mode):
                    # A sparse download is compared by its size, not read.
                    content = Path(path).read_bytes() if info.st_size < (64 << 20) else \
                        info.st_size
                elif stat.S_ISLNK(info.st_mode):
                    content = os.readlink(path)
                tree[os.path.relpath(path, self.downloads)] = (stat.S_IFMT(info.st_mode), content)
        return tree

    def run(self, download, destination=None, unpack=True, umask=None, slow_removals=False):
        """One root run of the updater; (exit code, console lines, report document). With
        `slow_removals`, each removal the run asks for waits a while before the system looks at
        its path, as it may on a busy machine: the moment a swap needs, made wide."""
        report = self.reports / "report.json"
        if report.exists():
            report.unlink()
        p = self.platform.path
        args = [p(download), p(destination)] if destination else ["", p(download)]
        args += ["1" if unpack else "0", "--report=" + p(report)]
        preexec = (lambda: os.umask(umask)) if umask is not None else None
        command = self.platform.command(self.app / self.platform.updater.name, "0", "", *args)
        env = None
        if slow_removals and shutil.which("strace"):
            command = ["strace", "-qq", "-o", "/dev/null", "-e", "trace=unlink,unlinkat,rmdir",
                       "-e", "inject=unlink,unlinkat,rmdir:delay_enter=50000", "--"] + command
            # The sanitizer build's leak check cannot run under a tracer.
            options = os.environ.get("ASAN_OPTIONS", "")
            env = self.platform.env(ASAN_OPTIONS=(options + ":" if options else "") +
                                    "detect_leaks=0")
        done = subprocess.run(command, env=env,
                              stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                              timeout=RUN_TIMEOUT, preexec_fn=preexec)
        return done.returncode, lines_of(done.stdout), read_report(report)

    def check(self, download, into=None):
        """updater-check's (exit code, document) for `download` against the installation."""
        code, lines = self.platform.run(self.platform.check, self.platform.path(download),
                                        "--into", self.platform.path(into or self.app), "--json",
                                        timeout=RUN_TIMEOUT)
        assert len(lines) == 1, lines
        document = json_documents.loads(lines[0])
        assert document["exit_code"] == code
        return code, document

    def applied_state(self, before, files):
        """`before`'s installation with `files` written by root: a replaced file keeps its
        mode, a new one is not writable by others."""
        after = dict(before)
        for name, data in files.items():
            old = before.get(name)
            mode = old[4] if old else None
            after[name] = (stat.S_IFREG, data, 0, 0, mode)
        return after


def assert_installation(got, want):
    """`got` is `want`, where a mode of None stands for any mode not writable by others."""
    assert set(got) == set(want), (sorted(got), sorted(want))
    for name, expected in want.items():
        if expected[4] is None:
            assert got[name][:4] == expected[:4], name
            assert got[name][4] & 0o022 == 0, (name, oct(got[name][4]))
        else:
            assert got[name] == expected, name


@pytest.fixture
def scene(platform, keys, attacker):
    made = Scene(platform, keys, attacker)
    yield made
    made.close()


# Attacks arranged before the run -------------------------------------------------------------

def fifo_as_signature(scene):
    download = scene.place(scene.downloads, "download.zip", scene.signed.read_bytes())
    scene.user.do(os.mkfifo, str(download) + ".minisig")
    return download


def attackers_device_link_as_signature(scene):
    download = scene.place(scene.downloads, "download.zip", scene.signed.read_bytes())
    scene.user.do(os.symlink, "/dev/zero", str(download) + ".minisig")
    return download


def roots_device_link_as_signature(scene):
    # No link at the name is followed, not even one of root's.
    download = scene.place(scene.downloads, "download.zip", scene.signed.read_bytes())
    os.symlink("/dev/zero", str(download) + ".minisig")
    return download


def device_node(path):
    """A character device like /dev/zero at `path`, made by root."""
    try:
        os.mknod(path, stat.S_IFCHR | 0o666, os.makedev(1, 5))
    except PermissionError:
        pytest.skip("this machine lets no one make a device node")


def device_as_signature(scene):
    # Beyond links, where the attacker cannot make a device: in a folder of root's.
    devices = scene.base / "devices"
    devices.mkdir(mode=0o755)
    download = devices / "download.zip"
    shutil.copyfile(scene.signed, download)
    device_node(str(download) + ".minisig")
    return download


def device_as_download(scene):
    devices = scene.base / "devices"
    devices.mkdir(mode=0o755)
    download = devices / "download.zip"
    device_node(download)
    shutil.copyfile(scene.signature, str(download) + ".minisig")
    return download


def fifo_as_download(scene):
    download = scene.downloads / "download.zip"
    scene.user.do(os.mkfifo, str(download))
    scene.place(scene.downloads, "download.zip.minisig", scene.signature.read_bytes())
    return download


def attackers_device_link_as_download(scene):
    download = scene.downloads / "download.zip"
    scene.user.do(os.symlink, "/dev/zero", str(download))
    scene.place(scene.downloads, "download.zip.minisig", scene.signature.read_bytes())
    return download


def roots_device_link_as_download(scene):
    download = scene.downloads / "download.zip"
    os.symlink("/dev/zero", str(download))
    scene.place(scene.downloads, "download.zip.minisig", scene.signature.read_bytes())
    return download


def folder_as_download(scene):
    download = scene.downloads / "download.zip"
    scene.user.do(os.mkdir, str(download))
    scene.place(scene.downloads, "download.zip.minisig", scene.signature.read_bytes())
    return download


def bind_socket(path):
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as listener:
        listener.bind(path)


def socket_as_download(scene):
    download = scene.downloads / "download.zip"
    scene.user.do(bind_socket, str(download))
    scene.place(scene.downloads, "download.zip.minisig", scene.signature.read_bytes())
    return download


def vault_with_signed_package(scene):
    """Root's folder that only root may enter, holding a signed package of root's."""
    shutil.copyfile(scene.signed, scene.vault / "download.zip")
    shutil.copyfile(scene.signature, scene.vault / "download.zip.minisig")


def planted_link_to_a_root_only_folder(scene):
    vault_with_signed_package(scene)
    scene.user.do(os.symlink, str(scene.vault), str(scene.downloads / "linked"))
    return scene.downloads / "linked" / "download.zip"


def attackers_link_at_the_download_to_a_root_only_package(scene):
    vault_with_signed_package(scene)
    scene.place(scene.downloads, "download.zip.minisig", scene.signature.read_bytes())
    scene.user.do(os.symlink, str(scene.vault / "download.zip"),
                  str(scene.downloads / "download.zip"))
    return scene.downloads / "download.zip"


SECRET_COMMENT = "root's secret comment"


def signature_linked_to_a_root_only_file(scene):
    # Shaped like a signature, so a run that read it would show its trusted comment.
    secret = scene.keys[0].sign(scene.signed, comment=SECRET_COMMENT,
                                signature=scene.scratch / "secret.minisig")
    shutil.copyfile(secret, scene.vault / "secret.minisig")
    download = scene.place(scene.downloads, "download.zip", scene.signed.read_bytes())
    scene.user.do(os.symlink, str(scene.vault / "secret.minisig"), str(download) + ".minisig")
    return download


def signature_linked_to_a_missing_root_only_file(scene):
    # Refused as a link before anything is looked up behind it: the outcome does not tell the
    # attacker whether root's folder holds such a file.
    download = scene.place(scene.downloads, "download.zip", scene.signed.read_bytes())
    scene.user.do(os.symlink, str(scene.vault / "absent.minisig"), str(download) + ".minisig")
    return download


def roots_link_on_the_way(scene):
    # A link root made on the way is followed: the signed package behind it is applied.
    published = scene.base / "published"
    published.mkdir(mode=0o755)
    shutil.copyfile(scene.signed, published / "download.zip")
    shutil.copyfile(scene.signature, published / "download.zip.minisig")
    os.symlink(str(published), str(scene.downloads / "published"))
    return scene.downloads / "published" / "download.zip"


def signed_tool(scene):
    return scene.place(scene.downloads, "tool", NEW_TOOL, scene.tool_signature)


# (name, arrangement, how the file is applied, the report's outcome)
# "unpack": the download is unpacked where it lies; "move": it is moved to the installation's
# update.zip and unpacked there; "tool": moved over the installation's executable, no unpack.
ATTACKS = [
    ("a FIFO as signature", fifo_as_signature, "unpack", "signature_not_regular"),
    ("a FIFO as signature", fifo_as_signature, "move", "signature_not_regular"),
    ("the attacker's link to a device as signature", attackers_device_link_as_signature,
     "unpack", "signature_unsafe_path"),
    ("root's link to a device as signature", roots_device_link_as_signature, "unpack",
     "signature_unsafe_path"),
    ("a device as signature", device_as_signature, "unpack", "signature_not_regular"),
    ("a FIFO as download", fifo_as_download, "unpack", "file_not_regular"),
    ("a FIFO as download", fifo_as_download, "move", "file_not_regular"),
    ("the attacker's link to a device as download", attackers_device_link_as_download, "unpack",
     "file_unsafe_path"),
    ("root's link to a device as download", roots_device_link_as_download, "move",
     "file_unsafe_path"),
    ("a device as download", device_as_download, "move", "file_not_regular"),
    ("a folder as download", folder_as_download, "unpack", "file_not_regular"),
    ("a socket as download", socket_as_download, "unpack", "file_not_regular"),
    ("a planted link to a root-only folder", planted_link_to_a_root_only_folder, "unpack",
     "file_unsafe_path"),
    ("a planted link to a root-only folder", planted_link_to_a_root_only_folder, "move",
     "file_unsafe_path"),
    ("the attacker's link at the download to root's package",
     attackers_link_at_the_download_to_a_root_only_package, "unpack", "file_unsafe_path"),
    ("a signature linked to a root-only file", signature_linked_to_a_root_only_file, "unpack",
     "signature_unsafe_path"),
    ("a signature linked to a missing root-only file",
     signature_linked_to_a_missing_root_only_file, "unpack", "signature_unsafe_path"),
    ("root's own link on the way", roots_link_on_the_way, "unpack", "verified"),
    ("a signed move over an executable", signed_tool, "tool", "verified"),
]


@pytest.mark.parametrize("name, arrange, how, outcome", ATTACKS,
                         ids=[f"{a[0]}-{a[2]}".replace(" ", "-") for a in ATTACKS])
def test_an_attack_arranged_before_the_run_is_refused_or_applies_only_signed_bytes(
        scene, name, arrange, how, outcome):
    download = arrange(scene)
    before = scene.states()
    # The check looks first, at the same files; its verdict is compared after the run's.
    try:
        checked = scene.check(download)
    except subprocess.TimeoutExpired:
        checked = None

    destination = {"unpack": None, "move": scene.app / "update.zip",
                   "tool": scene.app / "tool"}[how]
    code, out, report = scene.run(download, destination, unpack=how != "tool")
    assert report is not None, out
    assert signature_outcome(report) == outcome
    after = scene.states()
    assert after["vault"] == before["vault"]
    if outcome != "verified":
        assert (code, out[-1]) == (1, FAILURE) and SUCCESS not in out
        assert report["steps"]["move" if how == "move" else "unpack"]["outcome"] == "refused"
        assert after == before
        assert SECRET_COMMENT not in json.dumps(report)
    else:
        assert (code, out[-1]) == (0, SUCCESS)
        applied = {"tool": NEW_TOOL} if how == "tool" else NEW_FILES
        assert_installation(after["app"], scene.applied_state(before["app"], applied))
        if how == "tool":
            assert after["app"]["tool"][4] == 0o755
        # Only the verified download is gone; its signature stays.
        gone = {n for n in before["downloads"] if n not in after["downloads"]}
        assert gone == ({"tool"} if how == "tool" else set())
        assert after["downloads"] == {k: v for k, v in before["downloads"].items()
                                      if k not in gone}
        if how == "unpack":
            assert not (scene.base / "published" / "download.zip").exists()
            assert (scene.base / "published" / "download.zip.minisig").exists()

    assert checked is not None, f"updater-check still ran after {RUN_TIMEOUT} s"
    code, document = checked
    assert signature_outcome(document) == outcome
    if how != "tool":  # a single file is no package for the check to read
        assert (code == 0) == (outcome == "verified")


# The volume: a sparse download far larger than the updater's folder's volume -------------------

@pytest.fixture
def small_volume(platform, keys, attacker):
    """A scene whose installation lies on a 160 MiB tmpfs of its own, unmounted after."""
    base = Path(tempfile.mkdtemp(prefix="updater-volume-"))
    os.chmod(base, 0o755)
    volume = base / "volume"
    volume.mkdir()
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=160m,mode=0755", "tmpfs",
                              str(volume)], stderr=subprocess.PIPE)
    if mounted.returncode != 0:
        shutil.rmtree(base)
        pytest.skip("cannot mount a small volume here: " + mounted.stderr.decode(errors="replace"))
    made = None
    try:
        made = Scene(platform, keys, attacker, app=volume / "app")
        yield made
    finally:
        subprocess.run(["umount", str(volume)], check=True)
        if made:
            made.close()
        shutil.rmtree(base, ignore_errors=True)


def free_bytes(folder):
    info = os.statvfs(folder)
    return info.f_bavail * info.f_frsize


def test_a_download_larger_than_the_volume_allows_is_refused_before_it_is_copied(small_volume):
    scene = small_volume
    free = free_bytes(scene.app)
    assert free > RESERVE + (16 << 20)
    # Sizes that would leave less than the reserve free: far more than the volume holds, and
    # just enough to cut into the reserve. Sparse: they cost the attacker nothing.
    for size in (HUGE, free - RESERVE + (1 << 20)):
        download = scene.place(scene.downloads, "download.zip", b"", scene.signature)

        def grow(path=str(download), size=size):
            os.truncate(path, size)
        scene.user.do(grow)
        before = scene.states()
        try:
            checked = scene.check(download)
        except subprocess.TimeoutExpired:
            checked = None
        code, out, report = scene.run(download)
        assert (code, out[-1]) == (1, FAILURE)
        assert signature_outcome(report) == "no_room"
        assert scene.states() == before
        assert free_bytes(scene.app) == free
        assert checked is not None, f"updater-check still ran after {RUN_TIMEOUT} s"
        assert (checked[0] != 0, signature_outcome(checked[1])) == (True, "no_room")
    # The same volume takes a signed package that leaves the reserve free.
    download = scene.place(scene.downloads, "download.zip", scene.signed.read_bytes(),
                           scene.signature)
    before = scene.states()
    code, out, report = scene.run(download)
    assert (code, out[-1], signature_outcome(report)) == (0, SUCCESS, "verified")
    assert_installation(scene.states()["app"], scene.applied_state(before["app"], NEW_FILES))


# Races: the attacker acts during the run ------------------------------------------------------

@pytest.mark.parametrize("how", ["unpack", "tool"])
def test_swapping_the_downloads_folder_with_a_link_never_makes_root_remove_another_file(
        scene, how):
    """The download's folder keeps turning into a link to root's folder (the root-only vault,
    or the installation itself, where a move just put a file of the same name) and back."""
    folder = scene.downloads / "d"
    scene.user.do(os.mkdir, str(folder))
    name, data, signature = ("download.zip", scene.signed.read_bytes(), scene.signature) \
        if how == "unpack" else ("tool", NEW_TOOL, scene.tool_signature)
    targets = [scene.vault] if how == "unpack" else [scene.vault, scene.app]
    # The check tells both states apart: the folder in place, and the link in its place.
    scene.place(folder, name, data, signature)
    assert signature_outcome(scene.check(folder / name)[1]) == "verified"
    scene.user.do(os.rename, str(folder), str(folder) + ".real")
    scene.user.do(os.symlink, str(targets[-1]), str(folder))
    assert signature_outcome(scene.check(folder / name)[1]) == "file_unsafe_path"
    scene.user.do(os.unlink, str(folder))
    scene.user.do(os.rename, str(folder) + ".real", str(folder))
    for run in range(RUNS):
        target = targets[run % len(targets)]
        if not (folder / name).exists():
            scene.place(folder, name, data, signature)
        before = scene.states()
        swapper = scene.user.start(scene.base / ACTOR.name, "swap-folder", folder, target,
                                   scene.app, scene.stop)
        try:
            destination = scene.app / "tool" if how == "tool" else None
            code, out, report = scene.run(folder / name, destination, unpack=how == "unpack",
                                          slow_removals=True)
        finally:
            scene.stop.write_text("stop")
            assert swapper.wait(timeout=RUN_TIMEOUT) == 0
            scene.stop.unlink()
        after = scene.states()
        assert after["vault"] == before["vault"], f"run {run}"
        assert code in (0, 1) and out[-1] in (SUCCESS, FAILURE)
        if code == 1:
            assert after == before, f"run {run}: {out}"
            continue
        assert signature_outcome(report) == "verified"
        applied = {"tool": NEW_TOOL} if how == "tool" else NEW_FILES
        assert_installation(after["app"], scene.applied_state(before["app"], applied))
        if how == "tool":
            assert after["app"]["tool"][4] == 0o755, f"run {run}"
        # The verified download may be gone, or stay when its name no longer named it; nothing
        # else went.
        rest = {k: v for k, v in before["downloads"].items() if k != f"d/{name}"}
        assert {k: v for k, v in after["downloads"].items() if k != f"d/{name}"} == rest


def big_signed_package(scene):
    """A signed package whose copy takes long enough to be caught while it is written."""
    files = dict(NEW_FILES)
    files["big.bin"] = os.urandom(16 << 20)
    package = write_package(scene.scratch / "big.zip", files, zip_cases.zipfile.ZIP_STORED)
    return package, scene.keys[0].sign(package), files


class CopyAppender(threading.Thread):
    """Watches the run's temporary files in the installation and records each one's mode as
    first seen. With `payload`, root also appends it to the run's copy of the download (the
    temporary file that starts as a zip does; the extraction's hold entry data), but only while
    COPY_MARGIN bytes of the `length` signed ones are still to be copied, before the run can
    have looked at the copy's length; `appended_at` then says how long the copy was."""

    def __init__(self, folder, payload=None, length=0):
        super().__init__(daemon=True)
        self.folder, self.payload, self.length = folder, payload, length
        self.stopping = threading.Event()
        self.modes = {}
        self.copy_mode = None
        self.appended_at = None  # the copy's length when the payload went in

    def run(self):
        while not self.stopping.is_set():
            for name in os.listdir(self.folder):
                if not name.startswith(".updater-") or name in self.modes:
                    continue
                try:
                    fd = os.open(os.path.join(self.folder, name),
                                 os.O_RDWR | os.O_APPEND | os.O_NOFOLLOW)
                except OSError:
                    continue
                try:
                    head = os.pread(fd, 4, 0)
                    if len(head) < 4:
                        continue  # not yet told apart: looked at again
                    info = os.fstat(fd)
                    self.modes[name] = stat.S_IMODE(info.st_mode)
                    if self.copy_mode is None and head == b"PK\x03\x04":
                        self.copy_mode = self.modes[name]
                        if self.payload and info.st_size + COPY_MARGIN < self.length:
                            self.appended_at = info.st_size
                            os.write(fd, self.payload)
                finally:
                    os.close(fd)
            time.sleep(0.0002)

    def stop(self):
        self.stopping.set()
        self.join(timeout=RUN_TIMEOUT)


def test_with_umask_000_nothing_the_run_makes_can_be_appended_to(scene):
    """Started with umask 000, while the user keeps appending a foreign package to whatever it
    can open in the installation and the report's folder; every other run root appends one to
    the run's copy of the download as well, which only its length can then tell."""
    package, signature, files = big_signed_package(scene)
    log = scene.own / "opened.txt"
    foreign = scene.place(scene.own, "foreign.zip", scene.foreign.read_bytes())
    download = scene.place(scene.downloads, "download.zip", package.read_bytes(), signature)
    assert scene.check(download)[0] == 0
    for run in range(RUNS):
        roots_append = run % 2 == 1
        download = scene.place(scene.downloads, "download.zip", package.read_bytes(), signature)
        before = scene.states()
        appender = scene.user.start(scene.base / ACTOR.name, "append", scene.stop, log,
                                    foreign, scene.app, scene.reports)
        # Filler the length of the signed package first: whenever it goes in, the copy ends
        # up longer than what was verified.
        payload = b"\0" * package.stat().st_size + scene.foreign.read_bytes()
        watcher = CopyAppender(scene.app, payload if roots_append else None,
                               package.stat().st_size)
        watcher.start()
        try:
            code, out, report = scene.run(download, umask=0)
        finally:
            watcher.stop()
            scene.stop.write_text("stop")
            assert appender.wait(timeout=RUN_TIMEOUT) == 0
            scene.stop.unlink()
        # The user could open nothing the run made or left: copy, temporary files, report.
        assert not log.exists(), log.read_text()
        assert all(mode & 0o022 == 0 for mode in watcher.modes.values()), \
            {n: oct(m) for n, m in watcher.modes.items()}
        assert stat.S_IMODE((scene.reports / "report.json").stat().st_mode) & 0o022 == 0
        # The copy is its owner's alone until it takes its place.
        assert watcher.copy_mode in (None, 0o600), oct(watcher.copy_mode)
        after = scene.states()
        assert after["vault"] == before["vault"]
        assert "planted.txt" not in after["app"]
        assert all(b"FOREIGN" not in v[1] for v in after["app"].values()), f"run {run}"
        if not roots_append:
            # Nothing the user can do reaches the run: it applies the signed package.
            assert (code, out[-1]) == (0, SUCCESS), f"run {run}"
        if code == 0:
            assert_installation(after["app"], scene.applied_state(before["app"], files))
        else:
            assert after == before
        # Root's bytes in the copy before it was whole leave a copy longer than what was
        # verified: it is never used.
        if watcher.appended_at is not None:
            assert (code, out[-1]) == (1, FAILURE), f"run {run}"


def test_a_download_that_grows_while_it_is_copied_is_refused_or_applied_as_signed(scene):
    package, signature, files = big_signed_package(scene)
    foreign = scene.place(scene.own, "foreign.zip", scene.foreign.read_bytes())
    for run in range(RUNS):
        download = scene.place(scene.downloads, "download.zip", package.read_bytes(), signature)
        before = scene.states()
        grower = scene.user.start(scene.base / ACTOR.name, "grow", scene.app, download, foreign,
                                  scene.stop)
        try:
            code, out, report = scene.run(download)
        finally:
            scene.stop.write_text("stop")
            assert grower.wait(timeout=RUN_TIMEOUT) == 0
            scene.stop.unlink()
        after = scene.states()
        outcome = signature_outcome(report)
        # Grown while copied: refused; grown before the look at its size: not the signed
        # bytes; grown once the copy was made: too late to matter.
        assert outcome in ("file_changed", "bad_signature", "verified"), f"run {run}"
        assert after["vault"] == before["vault"]
        if outcome == "verified":
            assert (code, out[-1]) == (0, SUCCESS), f"run {run}"
            assert_installation(after["app"], scene.applied_state(before["app"], files))
        else:
            assert (code, out[-1]) == (1, FAILURE), f"run {run}"
            assert after["app"] == before["app"]
            # The download stays, grown by the attacker only.
            assert after["downloads"]["download.zip"][1].startswith(package.read_bytes())


# Under Wine: no users to cross, but the same files reach the Windows updater -------------------

@pytest.fixture
def wine_scene(platform, keys, tmp_path):
    if not platform.windows:
        pytest.skip("the Windows build's rows; the native build runs the rows above")
    app = tmp_path / "app"
    app.mkdir()
    shutil.copy2(platform.updater, app / platform.updater.name)
    for name, data in OLD_FILES.items():
        (app / name).write_bytes(data)
    keys[0].install(app)
    downloads = tmp_path / "downloads"
    downloads.mkdir()
    signed = write_package(tmp_path / "signed.zip", NEW_FILES)
    return app, downloads, signed, keys[0].sign(signed)


def run_releasing_fifos(platform, program, *args, folder, env=None):
    """platform.run, except that a run still going after RUN_TIMEOUT fails the test, once
    every FIFO in `folder` was opened at both ends: a program (or Wine's server) stuck opening
    one goes on, and no later run waits behind it."""
    process = platform.start(program, *args, env=env)
    try:
        out, _ = process.communicate(timeout=RUN_TIMEOUT)
        return process.returncode, lines_of(out)
    except subprocess.TimeoutExpired:
        pass
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        if stat.S_ISFIFO(os.lstat(path).st_mode):
            os.close(os.open(path, os.O_RDWR | os.O_NONBLOCK))
    process.kill()
    process.communicate()
    pytest.fail(f"{Path(program).name} still ran after {RUN_TIMEOUT} s")


def wine_run(platform, app, *args, env=None):
    return run_releasing_fifos(platform, app / platform.updater.name, "0", "", *args,
                               folder=app.parent / "downloads", env=env)


def wine_fifo_as_signature(downloads, signed, signature):
    download = downloads / "download.zip"
    shutil.copyfile(signed, download)
    os.mkfifo(str(download) + ".minisig")
    return download


def wine_fifo_as_download(downloads, signed, signature):
    download = downloads / "download.zip"
    os.mkfifo(download)
    shutil.copyfile(signature, str(download) + ".minisig")
    return download


def wine_sparse_download_larger_than_the_volume(downloads, signed, signature):
    download = downloads / "download.zip"
    download.write_bytes(b"")
    # Larger than all the volume has free, beyond the reserve too; sparse, so it costs nothing.
    os.truncate(download, free_bytes(downloads) + HUGE)
    shutil.copyfile(signature, str(download) + ".minisig")
    return download


# (name, arrangement, the report's outcomes). Wine fails the open of a FIFO with "invalid
# parameter" rather than showing what it is (Windows keeps its pipes out of the file system):
# the file is refused as unreadable, which is all the Windows build can tell.
WINE_ATTACKS = [
    ("a FIFO as signature", wine_fifo_as_signature,
     ("signature_not_regular", "signature_unusable")),
    ("a FIFO as download", wine_fifo_as_download, ("file_not_regular", "file_unreadable")),
    ("a sparse download larger than the volume", wine_sparse_download_larger_than_the_volume,
     ("no_room",)),
]


@pytest.mark.parametrize("name, arrange, outcomes", WINE_ATTACKS,
                         ids=[a[0].replace(" ", "-") for a in WINE_ATTACKS])
def test_under_wine_a_download_that_is_no_signed_file_is_refused_in_bounded_time(
        platform, wine_scene, tmp_path, name, arrange, outcomes):
    app, downloads, signed, signature = wine_scene
    download = arrange(downloads, signed, signature)
    before = {"app": state_of(app), "downloads": {n: os.lstat(downloads / n).st_size
                                                  for n in os.listdir(downloads)}}
    checked = None
    if platform.check is not None:
        code, lines = run_releasing_fifos(platform, platform.check, platform.path(download),
                                          "--into", platform.path(app), "--json",
                                          folder=downloads)
        checked = (code, signature_outcome(json_documents.loads(lines[0], "check")))
    report = tmp_path / "report.json"
    code, out = wine_run(platform, app, "", platform.path(download), "1",
                         "--report=" + platform.path(report))
    assert (code, out[-1]) == (1, FAILURE)
    outcome = signature_outcome(read_report(report))
    assert outcome in outcomes
    assert {"app": state_of(app), "downloads": {n: os.lstat(downloads / n).st_size
                                                for n in os.listdir(downloads)}} == before
    if checked is not None:
        assert (checked[0] != 0, checked[1]) == (True, outcome)


def test_under_wine_the_report_variable_is_never_read(platform, wine_scene, tmp_path):
    # Wine reports every process as elevated, and an elevated run takes the report's path from
    # its command line only: the variable may come from the user's registry environment.
    app, downloads, signed, signature = wine_scene
    download = downloads / "download.zip"
    shutil.copyfile(signed, download)
    shutil.copyfile(signature, str(download) + ".minisig")
    victim = tmp_path / "victim.txt"
    victim.write_bytes(b"the attacker's choice of file\n")
    code, out = wine_run(platform, app, "", platform.path(download), "1",
                         env=platform.env(UPDATER_REPORT=platform.path(victim)))
    assert (code, out[-1]) == (0, SUCCESS)
    assert victim.read_bytes() == b"the attacker's choice of file\n"
    assert not Path(str(victim) + ".partial").exists()
    # The same folder takes the report the command line names.
    shutil.copyfile(signed, download)
    report = tmp_path / "report.json"
    code, out = wine_run(platform, app, "", platform.path(download), "1",
                         "--report=" + platform.path(report),
                         env=platform.env(UPDATER_REPORT=platform.path(victim)))
    assert (code, out[-1]) == (0, SUCCESS)
    assert read_report(report)["applied"] is True
    assert victim.read_bytes() == b"the attacker's choice of file\n"
