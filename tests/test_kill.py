"""An update killed at any moment of its unpack leaves every file whole: each holds its old bytes
or its new ones (or is absent where it had no old version), at most one temporary file
(".updater-<16 hex digits>.partial") is left, and the same update started again as a host starts
it, through the host kit, completes it. The kit first puts back an updater that a run killed while
it replaced itself left set aside as "<name>.old" (Windows): what a host without the kit is left
with then, a folder without "<name>" until "<name>.old" is moved back, is printed on its own.
A package that names its release (updater.release) lands as one transaction: the folder is then
looked at once the next run of the updater, with no arguments, has completed or put back what
the killed run began, and must hold the old release or the new one whole.
Kill moments are random (the seed is printed; UPDATER_KILL_SEED replays a run) and spread
across the unpack window measured on an uninterrupted run; UPDATER_KILL_RUNS asks for more."""

import os
import random
import re
import shutil
import signal
import stat
import subprocess
import threading
import time
import zipfile


import zip_cases
from conftest import lines_of, wait_for
from signing import KEY_FILE, Key

SEED = int(os.environ.get("UPDATER_KILL_SEED", str(time.time_ns() % 1_000_000_007)))
RUNS = int(os.environ.get("UPDATER_KILL_RUNS", "0"))
TEMP_NAME = re.compile(r"\.updater-[0-9a-f]{16}\.partial\Z")
OLD_TIME = 1000000000  # the installed files' modification time
KEPT = {"settings.ini": b"a file of the installation that no entry writes\n"}
LAST = "zz-last.txt"  # the package's last entry, a name new in it: its file ends the unpack
RECORD = "updater.release"
OLD_RECORD = b"updater-release 1\nrelease 2.0\n"
NEW_RECORD = b"updater-release 1\nrelease 2.1\nsince 2.0\n"


def runs(native, wine, platform):
    return RUNS or (wine if platform.windows else native)


class Release:
    """The installed version (`old`: name -> bytes) and the package's (`new`, in entry order)."""

    def __init__(self, rng, updater=None, updater_bytes=b"", versioned=False, key=None):
        self.new = {}
        self.old = {}
        if key is not None:
            # The installed key, which the package carries unchanged: signed mode.
            self.new[KEY_FILE] = self.old[KEY_FILE] = key.public.read_bytes()
        large = [("big-%d.bin" % i, rng.randint(4, 6) << 20) for i in range(3)]
        small = [("file-%02d.%s" % (i, rng.choice(["txt", "dll", "dat", "png"])),
                  rng.choice([0, rng.randint(1, 2000), rng.randint(2000, 64 << 10),
                              rng.randint(64 << 10, 1 << 20)])) for i in range(36)]
        order = small[:8] + large[:1] + small[8:20] + large[1:] + small[20:]
        if updater is not None:
            # Right after a large entry, so that kills aimed at it find the unpack there.
            order = large[:1] + [(updater, None)] + small[:12]
        order.append((LAST, 1000))
        if versioned:
            # Early in the package: the updater applies it last wherever it stands, so that
            # most kills find it written in order if it were.
            order.insert(rng.randint(0, len(order) // 4), (RECORD, None))
        for index, (name, size) in enumerate(order):
            if name == RECORD:
                self.new[name], self.old[name] = NEW_RECORD, OLD_RECORD
                continue
            if size is None:
                self.new[name], self.old[name] = updater_bytes[1], updater_bytes[0]
                continue
            self.new[name] = rng.randbytes(size)
            if index % 7 != 3 and name != LAST:  # the others are names this version adds
                # Shorter or longer than the new bytes, so that a cut or a leftover tail shows.
                self.old[name] = rng.randbytes(max(0, size + rng.randint(-size // 2, 4096)))
        self.methods = {name: zipfile.ZIP_STORED if i % 3 == 0 else zipfile.ZIP_DEFLATED
                        for i, name in enumerate(self.new)}

    def write_package(self, path, program=None):
        """The package; `program`'s entry carries an executable's mode, as updater-pack packs
        it, since on Linux an entry's mode decides whether its file runs."""
        with zipfile.ZipFile(path, "w", compresslevel=1) as archive:
            for name, data in self.new.items():
                info, _ = zip_cases.file_entry(name, data, self.methods[name])
                if name == program:
                    info.external_attr = (stat.S_IFREG | 0o755) << 16
                archive.writestr(info, data)

    def install(self, folder):
        """`folder` as the installed old version (the updater not yet in it)."""
        folder.mkdir(parents=True)
        for name, data in list(self.old.items()) + list(KEPT.items()):
            (folder / name).write_bytes(data)
            os.utime(folder / name, (OLD_TIME, OLD_TIME))
        return folder


def describe(data, old, new):
    """How `data` differs from both versions, for a file that holds neither."""
    def first_difference(a, b):
        return next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
    text = f"{len(data)} bytes"
    if new is not None and len(data) < len(new) and new.startswith(data):
        text += f", the new version cut at {len(data)} of its {len(new)} bytes"
        if old is not None and old[:len(data)] != data:
            return text
    if new is not None:
        text += f"; new version {len(new)} bytes, first difference at {first_difference(data, new)}"
    if old is not None:
        text += f"; old version {len(old)} bytes, first difference at {first_difference(data, old)}"
    return text


def problems_after_kill(folder, release, updater, aside_allowed):
    """What the folder shows that an interrupted update must never leave."""
    found = []
    for name, new in release.new.items():
        old = release.old.get(name)
        path = folder / name
        if not path.exists():
            # The updater set aside and not yet back is the state the kit repairs: see
            # Updates.updater_left.
            set_aside = aside_allowed and name == updater and (folder / (name + ".old")).exists()
            if old is not None and not set_aside:
                found.append(f"{name}: missing, though it had an old version")
            continue
        data = path.read_bytes()
        if data == new:
            continue
        if data == old:
            if name != updater and os.stat(path).st_mtime != OLD_TIME:
                found.append(f"{name}: holds its old bytes but its time changed")
            continue
        found.append(f"{name}: broken, holds neither its old nor its new bytes: "
                     f"{describe(data, old, new)}")
    for name, data in KEPT.items():
        if (folder / name).read_bytes() != data:
            found.append(f"{name}: an installed file no entry writes changed")
    if RECORD in release.new and (folder / RECORD).read_bytes() == release.new[RECORD]:
        behind = sorted(n for n, new in release.new.items()
                        if not (folder / n).exists() or (folder / n).read_bytes() != new)
        if behind:
            found.append(f"the record names the new release, but these are not new yet: {behind}")
    elif RECORD in release.new:
        # Not yet the new release: then wholly the old one, never a mix.
        ahead = sorted(n for n, new in release.new.items()
                       if n != RECORD and release.old.get(n) != new and (folder / n).exists()
                       and (folder / n).read_bytes() == new)
        if ahead:
            found.append(f"the record names the old release, but these are new already: {ahead}")
    temps = sorted(name for name in os.listdir(folder) if TEMP_NAME.match(name))
    if len(temps) > 1:
        found.append(f"{len(temps)} temporary files left: {temps}")
    allowed = set(release.new) | set(KEPT) | {updater} | set(temps)
    if aside_allowed:
        allowed.add(updater + ".old")
    others = sorted(set(os.listdir(folder)) - allowed)
    if others:
        found.append(f"unexpected names appeared: {others}")
    return found


def problems_after_rerun(folder, release, updater, windows, code, lines):
    found = []
    if (code, lines[-1:]) != (0, ["Successful apply new version"]):
        found.append(f"the rerun ended with {code}: {lines}")
    for name, new in release.new.items():
        path = folder / name
        if not path.exists():
            found.append(f"{name}: missing after the rerun")
        elif path.read_bytes() != new:
            found.append(f"{name}: after the rerun {describe(path.read_bytes(), None, new)}")
        elif os.stat(path).st_mtime != zip_cases.STAMP_UTC_AT_PLUS_2:
            found.append(f"{name}: new bytes, but not stamped with its entry's time")
    temps = [name for name in os.listdir(folder) if TEMP_NAME.match(name)]
    if temps:
        found.append(f"temporary files left after the rerun: {temps}")
    allowed = set(release.new) | set(KEPT) | {updater}
    if windows and updater in release.new:
        allowed.add(updater + ".old")  # the copy that ran last, moved aside
    others = sorted(set(os.listdir(folder)) - allowed)
    if others:
        found.append(f"unexpected names after the rerun: {others}")
    return found


class Watch:
    """Polls the sizes under some names while a run goes on, noting when each first reaches the
    size it is to end with."""

    def __init__(self, folder, sizes):
        self.folder = folder
        self.sizes = sizes
        self.reached = {}
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.poll, daemon=True)

    def poll(self):
        while not self.stop.is_set():
            now = time.monotonic()
            for name, size in self.sizes.items():
                if name in self.reached:
                    continue
                try:
                    if os.stat(self.folder / name).st_size == size:
                        self.reached[name] = now
                except OSError:
                    pass
            time.sleep(0.0002)


class Updates:
    """Runs of the updater in fresh installed folders below `root`."""

    def __init__(self, platform, root, release, updater_name):
        self.platform = platform
        self.root = root
        self.release = release
        self.updater_name = updater_name
        self.program = platform.updater.read_bytes()
        self.package_bytes = None
        self.count = 0
        # What a host that starts the updater without the kit would have found after a kill.
        self.without_kit = []

    def prepare(self):
        self.count += 1
        base = self.root / f"run{self.count}"
        folder = self.release.install(base / "app")
        updater = folder / self.updater_name
        updater.write_bytes(self.program)
        updater.chmod(0o755)
        package = base / "update.zip"
        if self.package_bytes is None:
            self.release.write_package(package, program=self.updater_name)
            self.package_bytes = package.read_bytes()
        else:
            package.write_bytes(self.package_bytes)
        return base, folder, updater, package

    def command(self, updater, package):
        return updater, "0", "", "", self.platform.path(package), "1"

    def start(self, updater, package):
        process = self.platform.start(*self.command(updater, package),
                                      env=self.platform.env(TZ=zip_cases.FIXED_TZ))
        while True:
            line = process.stdout.readline().decode("utf-8").rstrip("\r\n")
            if line.startswith("Unzip update package") or not line:
                return process, time.monotonic()

    def rerun(self, base, updater, package):
        """The update started again as a host starts it: through the kit (helpers/kit_host),
        which then exits; (exit code, console lines) of the updater once it has ended."""
        output = base / "rerun.log"
        request = base / "rerun.request"
        fields = dict(updater=self.platform.path(updater), package=self.platform.path(package),
                      unpack="1", output=self.platform.path(output))
        request.write_text("".join(f"{key}={value}\n" for key, value in fields.items()),
                           encoding="utf-8", newline="\n")
        host = subprocess.run(self.platform.command(self.platform.helper("kit_host"),
                                                    self.platform.path(request)),
                              stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=120,
                              env=self.platform.env(TZ=zip_cases.FIXED_TZ))
        started = lines_of(host.stdout)[1:]
        if started != ["started"]:
            return None, [f"the kit did not start it: {started}"]

        def ended():
            lines = lines_of(output.read_bytes()) if output.exists() else []
            return lines if lines[-1:] in (["Successful apply new version"],
                                           ["Failed to apply new version"]) else None
        lines = wait_for(ended, timeout=120)
        if lines is None:
            return None, ["the updater did not end: " + repr(output.read_bytes()
                                                             if output.exists() else b"")]
        # Its exit code is the kit's to discard; the last line tells it.
        return (0 if lines[-1] == "Successful apply new version" else 1), lines

    def updater_left(self, folder, updater, label):
        """What the killed run left under the updater's name: a program that runs, or (Windows,
        killed while it replaced itself) none, with the whole old or new one set aside."""
        aside = folder / (self.updater_name + ".old")
        builds = (self.release.old[self.updater_name], self.release.new[self.updater_name])
        if not updater.exists() and aside.exists():
            if aside.read_bytes() not in builds:
                return [f"{aside.name}: the copy set aside is not whole"]
            self.without_kit.append(f"{label}: {self.updater_name} missing, {aside.name} holds "
                                    f"the {'old' if aside.read_bytes() == builds[0] else 'new'} "
                                    "build")
            return []
        try:
            code, lines = self.platform.run(updater)
        except OSError as error:
            code, lines = None, [str(error)]
        if (code, lines) != (1, ["Arguments: 1"]):
            return [f"the file under the updater's name does not run: {code} {lines}"]
        return []

    def calibrate(self, watched=()):
        """(seconds from the unpack's line to its last file, when each watched name was
        complete), from an uninterrupted run."""
        base, folder, updater, package = self.prepare()
        watch = Watch(folder, {name: len(self.release.new[name]) for name in watched + (LAST,)})
        watch.thread.start()
        process, begun = self.start(updater, package)
        rest = process.stdout.read()
        process.wait(timeout=120)
        ended = time.monotonic()
        watch.stop.set()
        watch.thread.join()
        found = problems_after_rerun(folder, self.release, self.updater_name,
                                     self.platform.windows, process.returncode, lines_of(rest))
        assert not found, "an uninterrupted run went wrong: " + "; ".join(found)
        shutil.rmtree(base)
        reached = {name: at - begun for name, at in watch.reached.items()}
        # Else the end of the run less the second's pause between the unpack and deleting the
        # package (a little more under Wine, whose programs take longer to end).
        window = reached.get(LAST, ended - begun - 1.0)
        print(f"unpack window {window * 1000:.1f} ms; complete at (ms): " +
              ", ".join(f"{name} {at * 1000:.1f}" for name, at in reached.items()))
        return max(window, 0.005), reached

    def kill_and_rerun(self, delay, aside_allowed):
        """Kills a run `delay` seconds after its unpack began; returns the problems seen."""
        base, folder, updater, package = self.prepare()
        process, begun = self.start(updater, package)
        # Slept to near the moment, then waited out: a short sleep may overshoot.
        time.sleep(max(0.0, begun + delay - time.monotonic() - 0.002))
        while time.monotonic() < begun + delay:
            pass
        process.send_signal(signal.SIGKILL)
        process.wait(timeout=30)
        process.stdout.close()
        if self.platform.windows:
            time.sleep(0.2)  # lets the wineserver notice the end and close the process's handles
        label = f"run {self.count}, killed {delay * 1000:.1f} ms into the unpack"
        if RECORD in self.release.new:
            # A package that names its release lands as one transaction: what a killed run
            # left, the next run of the updater, whatever its command line, first completes or
            # puts back. Only then is the folder one release or the other.
            self.platform.run(updater, timeout=60)
        found = problems_after_kill(folder, self.release, self.updater_name, aside_allowed)
        if not package.exists() or package.read_bytes() != self.package_bytes:
            found.append("the package was deleted or changed by the killed run")
        if self.updater_name in self.release.new:
            found += self.updater_left(folder, updater, label)
        # The same update again, whatever the killed run left.
        code, lines = self.rerun(base, updater, package)
        found += problems_after_rerun(folder, self.release, self.updater_name,
                                      self.platform.windows, code, lines)
        if package.exists():
            found.append("the rerun left the package")
        if found:
            return [f"{label}:"] + ["    " + text for text in found]
        shutil.rmtree(base)
        return []


def spread(rng, count, start, end):
    """`count` moments between `start` and `end`, one in each equal slice, in random order."""
    moments = [start + (end - start) * (i + rng.random()) / count for i in range(count)]
    rng.shuffle(moments)
    return moments


def report(failures, rounds):
    return f"seed {SEED} (UPDATER_KILL_SEED={SEED} replays it): {len(failures)} of {rounds} " \
           "killed runs went wrong\n" + "\n".join(line for f in failures for line in f)


def test_a_killed_unpack_leaves_each_file_old_or_new_and_the_same_command_completes_it(
        platform, tmp_path):
    print(f"kill seed {SEED} (UPDATER_KILL_SEED={SEED} replays it)")
    rng = random.Random(SEED)
    release = Release(rng)
    updates = Updates(platform, tmp_path, release, platform.updater.name)
    window, _ = updates.calibrate()
    rounds = runs(16, 10, platform)
    failures = [f for f in (updates.kill_and_rerun(delay, aside_allowed=False)
                            for delay in spread(rng, rounds, 0.0, window * 1.1)) if f]
    assert not failures, report(failures, rounds)


def test_a_killed_unpack_that_replaces_the_updater_leaves_a_whole_updater_that_runs(
        platform, tmp_path):
    print(f"kill seed {SEED} (UPDATER_KILL_SEED={SEED} replays it)")
    rng = random.Random(SEED + 1)
    name = platform.updater.name
    old = platform.updater.read_bytes()
    # Bytes appended: it still runs, and can be told apart from the old one.
    release = Release(rng, updater=name, updater_bytes=(old, old + b"\0another build\0" * 64))
    updates = Updates(platform, tmp_path, release, name)
    window, reached = updates.calibrate(watched=("big-0.bin", name))
    rounds = runs(12, 8, platform)
    # Half the kills where the updater's own entry is written and put in place (between the
    # moments the large entry before it and the updater's file were complete), half anywhere.
    start, end = reached.get("big-0.bin", 0.0), reached.get(name, window)
    width = max(end - start, 0.002)
    moments = spread(rng, rounds - rounds // 2, max(0.0, start - width / 4), end + width / 4)
    moments += spread(rng, rounds // 2, 0.0, window * 1.1)
    failures = [f for f in (updates.kill_and_rerun(delay, aside_allowed=platform.windows)
                            for delay in moments) if f]
    # Not a fault: the state the kit repairs, and README tells a host without the kit to repair.
    print(f"{len(updates.without_kit)} of {rounds} killed runs left a host without the kit no "
          f"{name} until it moves {name}.old back" +
          "".join("\n    " + text for text in updates.without_kit))
    assert not failures, report(failures, rounds)


def test_a_killed_unpack_of_a_versioned_package_names_the_new_release_only_once_it_is_whole(
        platform, tmp_path):
    print(f"kill seed {SEED} (UPDATER_KILL_SEED={SEED} replays it)")
    rng = random.Random(SEED + 2)
    release = Release(rng, versioned=True)
    updates = Updates(platform, tmp_path, release, platform.updater.name)
    window, _ = updates.calibrate()
    rounds = runs(12, 8, platform)
    # Past the window too: the record lands after the last entry in the package's order.
    failures = [f for f in (updates.kill_and_rerun(delay, aside_allowed=False)
                            for delay in spread(rng, rounds, 0.0, window * 1.2)) if f]
    assert not failures, report(failures, rounds)


def test_an_updater_left_set_aside_is_put_back_by_the_kit_and_the_update_completes(
        platform, tmp_path):
    """The state a run cut off between its two renames leaves (Windows): nothing under the
    updater's name, the working copy as "<name>.old". Made here directly, since a random kill
    rarely lands in that instant."""
    name = platform.updater.name
    old = platform.updater.read_bytes()
    release = Release(random.Random(SEED + 2), updater=name,
                      updater_bytes=(old, old + b"\0another build\0" * 64))
    updates = Updates(platform, tmp_path, release, name)
    base, folder, updater, package = updates.prepare()
    updater.rename(folder / (name + ".old"))
    found = problems_after_kill(folder, release, name, aside_allowed=True)
    found += updates.updater_left(folder, updater, "set aside")
    assert updates.without_kit == [f"set aside: {name} missing, {name}.old holds the old build"]
    code, lines = updates.rerun(base, updater, package)
    found += problems_after_rerun(folder, release, name, platform.windows, code, lines)
    assert not found, found


class SignedUpdates(Updates):
    """Updates in signed mode: the package is signed, its signature lies beside it."""

    def __init__(self, platform, root, release, updater_name, key):
        super().__init__(platform, root, release, updater_name)
        self.key = key
        self.signature = None

    def prepare(self):
        base, folder, updater, package = super().prepare()
        signature = package.with_name(package.name + ".minisig")
        if self.signature is None:
            self.key.sign(package)
            self.signature = signature.read_bytes()
        else:
            signature.write_bytes(self.signature)
        return base, folder, updater, package


def test_a_killed_signed_unpack_read_while_its_copy_is_checked_leaves_one_release_whole(
        platform, tmp_path):
    print(f"kill seed {SEED} (UPDATER_KILL_SEED={SEED} replays it)")
    rng = random.Random(SEED + 3)
    key = Key(tmp_path / "keys", "vendor")
    release = Release(rng, versioned=True, key=key)
    updates = SignedUpdates(platform, tmp_path, release, platform.updater.name, key)
    window, _ = updates.calibrate()
    rounds = runs(12, 8, platform)
    failures = [f for f in (updates.kill_and_rerun(delay, aside_allowed=False)
                            for delay in spread(rng, rounds, 0.0, window * 1.2)) if f]
    assert not failures, report(failures, rounds)
