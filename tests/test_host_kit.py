"""The host kit starts the real updater: every argument arrives as the host meant it, the updater
waits for the host that started it, and it holds none of the host's streams. The stand-in host
(helpers/kit_host) reads its request from a UTF-8 file, so that hostile paths reach it intact."""

import os
import re
import signal
import subprocess
import time
import zipfile
from pathlib import Path

import pytest

from conftest import lines_of, wait_for
import json_documents

SUCCESS = "Successful apply new version"
FAILURE = "Failed to apply new version"

# Each one ends a program name, a new version file name and a package name; together they
# cover what a hand-built command line gets wrong.
HOSTILE = [
    "with space",
    "tab\there",
    "  padded  ",
    'say "hi"',
    '"',
    'back\\\\\\"quote',
    'a\\"b',
    "trailing\\",
    "trailing\\\\\\",
    "%PATH%",
    "^&|<>",
    "x&y z",
    "Grüße 日本 😀",
]


def file_name_allowed(platform, name):
    """Whether `name` can be one file name where the updater runs."""
    if not platform.windows:
        return True
    forbidden = set('"<>|*?:\\') | {chr(c) for c in range(32)}
    return not forbidden & set(name) and not name.endswith((" ", "."))


class KitHost:
    """Writes a request file for helpers/kit_host and starts it."""

    def __init__(self, platform, folder, name, **fields):
        self.platform = platform
        self.output = folder / (name + ".out")
        self.request = folder / (name + ".request")
        fields.setdefault("output", platform.path(self.output))
        # Linux file names that are not UTF-8 keep their bytes (Python holds them as U+DCxx).
        self.request.write_text("".join(f"{key}={value}\n" for key, value in fields.items()),
                                encoding="utf-8", errors="surrogateescape", newline="\n")

    def command(self):
        return self.platform.command(self.platform.helper("kit_host"),
                                     self.platform.path(self.request))

    def start(self, **options):
        return subprocess.Popen(self.command(), stdout=subprocess.PIPE, **options)

    def lines(self):
        """The updater's console lines so far."""
        return lines_of(self.output.read_bytes()) if self.output.exists() else []


def started_id(out):
    """The kit host's process id, once it reported that the updater runs."""
    lines = lines_of(out)
    assert lines[1:] == ["started"], lines
    return lines[0]


def test_every_hostile_argument_reaches_the_updater_unchanged(platform, updater, tmp_path):
    cases = []  # (kit host, expected console lines, new version file, package, moved)

    def add(name, program, new_version, package, create, unpack=False):
        fields = dict(updater=platform.path(updater), program=program,
                      new_version_file=new_version, package=package)
        if unpack:
            fields["unpack"] = "1"
        host = KitHost(platform, tmp_path, name, **fields)
        expected = ["Arguments: 6" if unpack else "Arguments: 5", None]
        if new_version:
            expected.append(f"Copy new version file {new_version} to {package}")
        if unpack:
            expected.append(f"Unzip update package {package}")
        expected += [SUCCESS] + ([f"Start launch {program}"] if program else []) if create \
            else [FAILURE]
        cases.append((host, expected))

    for index, hostile in enumerate(HOSTILE):
        folder = tmp_path / f"case {index}"
        folder.mkdir()
        new_version, package = folder / ("new " + hostile), folder / ("package " + hostile)
        create = file_name_allowed(platform, "new " + hostile)
        if create:
            new_version.write_bytes(hostile.encode())
        add(f"case{index}", platform.path(folder / ("missing " + hostile)),
            platform.path(new_version), platform.path(package), create)

    # Empty arguments keep their places: no program to start, no file to move.
    moved = tmp_path / "moved"
    moved.write_bytes(b"moved")
    add("no-program", "", platform.path(moved), platform.path(tmp_path / "moved to"), True)
    add("no-new-version", platform.path(tmp_path / "missing"), "",
        platform.path(tmp_path / "unused"), True)
    # A package path of 259 units, the longest a Windows path may be.
    long_folder = tmp_path / "long"
    long_folder.mkdir()
    prefix = platform.path(long_folder) + ("\\" if platform.windows else "/")
    long_package = long_folder / ("p" * (259 - len(prefix)))
    assert len(platform.path(long_package)) == 259
    long_new = long_folder / "new"
    long_new.write_bytes(b"long")
    add("long", "", platform.path(long_new), platform.path(long_package), True)
    # The unpack flag after a hostile package path.
    zipped = tmp_path / "update ^& %PATH% 😀.zip.download"
    with zipfile.ZipFile(zipped, "w") as archive:
        archive.writestr("unpacked.txt", "unpacked")
    add("unpack", "", platform.path(zipped), platform.path(tmp_path / "update ^& %PATH% 😀.zip"),
        True, unpack=True)

    # All at once: each run spends most of its time in the updater's pauses.
    running = [(host, expected, host.start(stdin=subprocess.DEVNULL)) for host, expected in cases]
    for host, expected, process in running:
        out, _ = process.communicate(timeout=60)
        expected[1] = "PID: " + started_id(out)
    for host, expected, _ in running:
        wait_for(lambda: host.lines() == expected or FAILURE in host.lines(), timeout=60)
        assert host.lines() == expected, host.request.read_text(encoding="utf-8")

    for index, hostile in enumerate(HOSTILE):
        if file_name_allowed(platform, "new " + hostile):
            package = tmp_path / f"case {index}" / ("package " + hostile)
            assert package.read_bytes() == hostile.encode()
            assert not (tmp_path / f"case {index}" / ("new " + hostile)).exists()
    assert (tmp_path / "moved to").read_bytes() == b"moved"
    assert long_package.read_bytes() == b"long"
    assert (updater.parent / "unpacked.txt").read_bytes() == b"unpacked"


def test_linux_paths_that_are_not_utf8_reach_the_updater_as_bytes(platform, updater, tmp_path):
    if platform.windows:
        pytest.skip("Windows paths are UTF-16")
    folder = tmp_path / os.fsdecode(b"Caf\xe9 \xff")
    folder.mkdir()
    new_version = folder / os.fsdecode(b"t\xe9l\xe9charg\xe9")
    new_version.write_bytes(b"new")
    package = folder / "package"
    host = KitHost(platform, tmp_path, "host", updater=platform.path(updater),
                   new_version_file=str(new_version), package=str(package))
    process = host.start(stdin=subprocess.DEVNULL)
    started_id(process.communicate(timeout=60)[0])
    assert wait_for(lambda: host.output.exists() and
                    host.output.read_bytes().endswith(b"version\n"))
    assert host.output.read_bytes().split(b"\n")[2:] == [
        b"Copy new version file " + os.fsencode(new_version) + b" to " + os.fsencode(package),
        SUCCESS.encode(), b""]
    assert package.read_bytes() == b"new"


def test_updater_waits_for_the_host_that_started_it(platform, updater, tmp_path):
    new_version = tmp_path / "update.zip.download"
    new_version.write_bytes(b"new")
    package = updater.parent / "update.zip"
    host = KitHost(platform, tmp_path, "host", updater=platform.path(updater),
                   new_version_file=platform.path(new_version), package=platform.path(package),
                   linger="input")
    process = host.start(stdin=subprocess.PIPE)
    try:
        host_id = process.stdout.readline().decode().strip()
        assert process.stdout.readline().decode().strip() == "started"
        # Longer than the updater's pause and move take once it stops waiting.
        time.sleep(2.5)
        assert host.lines() == ["Arguments: 5", "PID: " + host_id]
        assert new_version.exists() and not package.exists()
    finally:
        process.stdin.close()
        process.wait(timeout=30)
    assert wait_for(lambda: host.lines()[-1:] == [SUCCESS])
    assert package.read_bytes() == b"new" and not new_version.exists()


@pytest.mark.parametrize("console", ["hidden", "visible"])
def test_updater_holds_none_of_the_hosts_streams(platform, updater, tmp_path, host, console):
    # The updater waits for another process, so it outlives the kit host; the kit host's output
    # (and, natively, an extra inheritable descriptor) must still reach their end when it exits.
    new_version = tmp_path / "new"
    new_version.write_bytes(b"new")
    package = tmp_path / "package"
    kit_host = KitHost(platform, tmp_path, "host", updater=platform.path(updater),
                       host_id=host.pid, new_version_file=platform.path(new_version),
                       package=platform.path(package), output="", console=console)
    extra_read, extra_write = os.pipe()
    try:
        done = subprocess.run(kit_host.command(), stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=30,
                              pass_fds=() if platform.windows else (extra_write,))
        os.close(extra_write)
        extra_write = None
        started_id(done.stdout)
        os.set_blocking(extra_read, False)
        assert os.read(extra_read, 1) == b""  # end of file: no other process holds it open
        assert new_version.exists() and not package.exists()
    finally:
        os.close(extra_read)
        if extra_write is not None:
            os.close(extra_write)
    host.end()
    assert wait_for(package.exists)
    assert package.read_bytes() == b"new"


@pytest.mark.parametrize("console", ["hidden", "visible"])
def test_updater_starts_with_a_hidden_or_visible_console(platform, updater, tmp_path, console):
    new_version = tmp_path / "new"
    new_version.write_bytes(b"new")
    package = tmp_path / "package"
    host = KitHost(platform, tmp_path, "host", updater=platform.path(updater),
                   new_version_file=platform.path(new_version), package=platform.path(package),
                   console=console)
    started_id(host.start(stdin=subprocess.DEVNULL).communicate(timeout=30)[0])
    assert wait_for(lambda: host.lines()[-1:] == [SUCCESS])
    assert package.read_bytes() == b"new"


def test_elevated_start_passes_the_same_arguments(platform, updater, tmp_path):
    # No prompt to answer here: Wine grants the request, Linux has none and ignores it. The
    # hostile names make the move depend on the arguments arriving whole.
    name = "a b^&%PATH% 😀"
    new_version = tmp_path / ("new " + name)
    new_version.write_bytes(b"new")
    package = tmp_path / ("package " + name)
    host = KitHost(platform, tmp_path, "host", updater=platform.path(updater), program="",
                   new_version_file=platform.path(new_version), package=platform.path(package),
                   elevated="1", output="")
    started_id(host.start(stdin=subprocess.DEVNULL).communicate(timeout=30)[0])
    assert wait_for(package.exists)
    assert package.read_bytes() == b"new"


def not_started(platform, tmp_path, name, **fields):
    """The kit host's exit code and its line after its process id, for a start that fails."""
    host = KitHost(platform, tmp_path, name, **fields)
    done = subprocess.run(host.command(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          timeout=30)
    return done.returncode, lines_of(done.stdout)[1:]


def test_a_start_that_fails_says_why_with_the_systems_error(platform, tmp_path):
    # The system's error number is ENOENT or ERROR_FILE_NOT_FOUND, both 2; its text is the
    # system's own, so only its presence is asserted.
    system_error = r" \(error (\d+): [^)]+\)$"
    not_a_program = tmp_path / ("notes" + platform.exe_suffix)
    not_a_program.write_text("not a program\n")
    cases = [  # (fields, what the kit answers, the error number or None for any, None for no error)
        (dict(updater=platform.path(tmp_path / ("missing" + platform.exe_suffix))),
         "the updater program was not found", "2"),
        (dict(updater=platform.path(tmp_path / "no folder" / ("updater" + platform.exe_suffix))),
         "the updater program was not found", None),
        (dict(updater=platform.path(not_a_program)),
         "the system refused to start the updater", None),
        (dict(updater=""), "no updater program was named", ""),
        (dict(updater=platform.path(not_a_program), elevated="1"),
         "an elevated updater cannot be given an output file", ""),
    ]
    for index, (fields, why, number) in enumerate(cases):
        code, lines = not_started(platform, tmp_path, f"case{index}", **fields)
        assert code == 1 and len(lines) == 1, (fields, lines)
        assert lines[0].startswith("not started: " + why), (fields, lines)
        found = re.search(system_error, lines[0])
        if number == "":
            assert found is None and lines[0] == "not started: " + why, lines
        else:
            assert found, lines
            assert number is None or found.group(1) == number, lines


def test_an_output_file_that_cannot_be_made_is_told_from_a_missing_updater(platform, updater,
                                                                           tmp_path):
    output = tmp_path / "no such folder" / "updater.log"
    code, lines = not_started(platform, tmp_path, "host", updater=platform.path(updater),
                              output=platform.path(output))
    assert code == 1 and lines[0].startswith("not started: the output file cannot be created"
                                             " (error "), lines
    assert not output.parent.exists()


def test_relative_paths_are_read_against_the_hosts_working_folder(platform, updater, tmp_path):
    # Every field the same way, the updater's own path included, although the updater runs in
    # its own folder.
    caller = tmp_path / "caller"
    (caller / "download").mkdir(parents=True)
    (caller / "download" / "new").write_bytes(b"new")
    relative_updater = os.path.relpath(updater, caller)
    sep = "\\" if platform.windows else "/"
    host = KitHost(platform, tmp_path, "host", updater=relative_updater.replace("/", sep),
                   new_version_file=f"download{sep}new", package="package",
                   output="console.log")
    process = host.start(stdin=subprocess.DEVNULL, cwd=caller)
    started_id(process.communicate(timeout=60)[0])
    log = caller / "console.log"
    assert wait_for(lambda: log.exists() and lines_of(log.read_bytes())[-1:] == [SUCCESS])
    assert (caller / "package").read_bytes() == b"new"
    assert lines_of(log.read_bytes())[2] == "Copy new version file %s to %s" % (
        platform.path(caller / "download" / "new"), platform.path(caller / "package"))


def updater_processes(package):
    """/proc/PID/status of the running processes whose arguments name `package`."""
    found = []
    for entry in Path("/proc").iterdir():
        try:
            if os.fsencode(package) in (entry / "cmdline").read_bytes().split(b"\0"):
                found.append((entry / "status").read_text())
        except OSError:
            continue  # not a process, or one that ended meanwhile
    return found


def signal_sets(status):
    """The blocked and the ignored signals of a /proc/PID/status text, as bit masks."""
    return {field: int(re.search(rf"^{field}:\s*([0-9a-f]+)$", status, re.M).group(1), 16)
            for field in ("SigBlk", "SigIgn")}


def test_the_updater_starts_with_no_signal_blocked_or_ignored(platform, updater, tmp_path):
    if platform.windows:
        pytest.skip("Windows processes have no signal mask")

    def block_and_ignore():
        signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM})
        signal.signal(signal.SIGINT, signal.SIG_IGN)

    package = tmp_path / "package"
    host = KitHost(platform, tmp_path, "host", updater=str(updater), package=str(package),
                   linger="input")
    process = subprocess.Popen(host.command(), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               preexec_fn=block_and_ignore)
    try:
        process.stdout.readline()
        assert process.stdout.readline().strip() == b"started"
        own = signal_sets(Path(f"/proc/{process.pid}/status").read_text())
        assert own["SigBlk"] & 1 << (signal.SIGTERM - 1), own  # what the host hands on
        assert own["SigIgn"] & 1 << (signal.SIGINT - 1), own
        assert wait_for(lambda: updater_processes(package))
        (status,) = updater_processes(package)
        # Signals 32 and 33 are the C library's own, below SIGRTMIN: it sets them itself.
        library = sum(1 << (n - 1) for n in range(32, signal.SIGRTMIN))
        sets = {field: mask & ~library for field, mask in signal_sets(status).items()}
        assert sets == {"SigBlk": 0, "SigIgn": 0}, status
    finally:
        process.stdin.close()
        process.wait(timeout=30)


@pytest.mark.parametrize("unpack", ["1", "0"])
def test_the_report_reaches_the_updater_on_its_command_line(platform, updater, app_folder,
                                                            tmp_path, unpack):
    """A relative report path is read against the host's working folder, as every other field,
    and handed on as an option, which wins over a variable of the host's own; without an
    unpack the kit fills that position with "0", which the console lines show."""
    package = tmp_path / "update.zip"
    with zipfile.ZipFile(package, "w") as archive:
        archive.writestr("new.txt", b"new")
    caller = tmp_path / "caller"
    caller.mkdir()
    host = KitHost(platform, tmp_path, "host", updater=platform.path(updater), program="",
                   new_version_file="", package=platform.path(package), unpack=unpack,
                   report="reports/update.json")
    (caller / "reports").mkdir()
    env = platform.env(UPDATER_REPORT=platform.path(caller / "host.json"))
    pid = started_id(
        host.start(stdin=subprocess.DEVNULL, cwd=caller, env=env).communicate(timeout=30)[0])
    report = caller / "reports" / "update.json"
    assert wait_for(lambda: SUCCESS in host.lines() and report.exists(), timeout=30)
    assert host.lines() == ["Arguments: 7", "PID: " + pid,
                            "Unzip update package " + platform.path(package), SUCCESS]
    document = json_documents.loads(report.read_text(encoding="utf-8"), "report")
    assert (document["applied"], document["exit_code"], document["arguments"]) == (True, 0, 7)
    assert document["steps"]["unpack"]["outcome"] == ("done" if unpack == "1" else "not_requested")
    assert [(e["name"], e["outcome"]) for e in document["entries"]] == \
        ([("new.txt", "written")] if unpack == "1" else [])
    assert (app_folder / "new.txt").exists() == (unpack == "1")
    assert sorted(p.name for p in caller.iterdir()) == ["reports"]


def test_an_updater_left_set_aside_is_put_back_before_the_start(platform, updater, tmp_path):
    """A run cut off between moving the running updater aside and renaming its new copy in
    leaves only "<name>.old": the kit puts it back and starts it."""
    aside = updater.with_name(updater.name + ".old")
    updater.rename(aside)
    new_version = tmp_path / "new"
    new_version.write_bytes(b"new")
    package = tmp_path / "moved"
    host = KitHost(platform, tmp_path, "host", updater=platform.path(updater), program="",
                   new_version_file=platform.path(new_version), package=platform.path(package))
    started_id(host.start(stdin=subprocess.DEVNULL).communicate(timeout=30)[0])
    assert updater.is_file()
    assert wait_for(package.exists, timeout=30)
    assert package.read_bytes() == b"new"
    assert wait_for(lambda: not aside.exists(), timeout=30)
