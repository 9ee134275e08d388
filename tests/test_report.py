"""The update report: with UPDATER_REPORT naming a file, a run leaves one JSON document there
that tells each step and every entry in the words of updater-check, and changes nothing else.
On the random hostile packages of the differential test the report agrees with the check run just
before it, field by field, and the folder holds what the check predicted."""

import calendar
import os
import random
import re
import shutil
import subprocess
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest

import zip_model
from conftest import Host, lines_of
from test_check import (broken_central_directory, check,  # noqa: F401 (check is a fixture)
                        predicted_tree, run_json)
from test_differential import SEED, actual_tree, cases, describe, differences
from zip_model import DEFLATED, RESERVED, Entry
import json_documents

SUCCESS = "Successful apply new version"
FAILURE = "Failed to apply new version"
STAMP = (2019, 5, 6, 7, 8, 10)
ROOT = os.geteuid() == 0
# An unpack with no release record on either side.
NO_RELEASE = {"package": None, "installed": None, "refusal": None}
TOP_FIELDS = {"updater_version", "platform", "started", "ended", "arguments", "applied",
              "exit_code", "signature", "recovery", "steps", "entries", "summary"}
STEP_FIELDS = {
    "wait": {"outcome", "error", "host_process_id"},
    "move": {"outcome", "error", "from", "to"},
    "unpack": {"outcome", "error", "package", "into", "problem", "message", "declared_entries",
               "walked_entries", "release", "transaction"},
    "delete_package": {"outcome", "error"},
    "relaunch": {"outcome", "error", "program"},
}


def write_package(path, files):
    path.write_bytes(zip_model.archive_bytes(
        [Entry(name.encode(), data, DEFLATED, stamp=STAMP) for name, data in files.items()]))
    return path


def read_report(path):
    """The report as a dict, after checking that it has every field and nothing beside it."""
    document = json_documents.loads(path.read_text(encoding="utf-8"), "report")
    assert set(document) == TOP_FIELDS
    # Signed mode is off without a key beside the updater.
    assert document["signature"] is None
    assert {name: set(step) for name, step in document["steps"].items()} == STEP_FIELDS
    assert not path.with_name(path.name + ".partial").exists()
    return document


def run(platform, updater, *args, report=None, env=None, **kwargs):
    """Runs the updater; with `report`, UPDATER_REPORT names it, or on Windows the option after
    the fifth position: an elevated updater never reads the variable, and under Wine every
    process is elevated. (exit code, console lines)."""
    env = dict(env or platform.env(TZ="UTC"))
    if report is not None and platform.windows:
        if len(args) < 5:
            pytest.skip("on Windows only the option names the report, after the fifth position")
        args = (*args, "--report=" + platform.path(report))
    elif report is not None:
        env["UPDATER_REPORT"] = platform.path(report)
    return platform.run(updater, *args, env=env, **kwargs)


def same_run(with_report, plain):
    """True when a run with a report said what the plain run said: on Windows its option is one
    argument more."""
    (code, lines), (plain_code, plain_lines) = with_report, plain
    return code == plain_code and lines[1:] == plain_lines[1:]


def system_error(error, code):
    """True for a report's error object holding `code` and a message."""
    return error is not None and error["code"] == code and error["message"].strip() != ""


def listing(folder):
    return sorted(str(p.relative_to(folder)) for p in folder.rglob("*"))


# A whole run, step by step ----------------------------------------------------------------------

def test_a_full_update_is_reported_step_by_step(platform, updater, app_folder, relaunch,
                                                tmp_path):
    new_version = write_package(tmp_path / "update.zip.download",
                                {"app.dll": b"new dll", "readme.txt": b"read me"})
    package = tmp_path / "update.zip"
    (app_folder / "app.dll").write_bytes(b"old dll")
    report = tmp_path / "report.json"
    args = [platform.path(relaunch.program), platform.path(new_version), platform.path(package),
            "1"]
    host = Host(platform)
    try:
        # Five hours east of UTC: a time written in local time would show.
        env = relaunch.env(TZ="Etc/GMT-5", UPDATER_REPORT=platform.path(report))
        if platform.windows:
            args.append("--report=" + platform.path(report))  # see run()
        started = time.time()
        running = platform.start(updater, str(host.pid), *args, env=env)
        time.sleep(0.5)
        assert not report.exists(), "the report is written at the end of the run"
    finally:
        host.end()
    out, _ = running.communicate(timeout=60)
    assert running.returncode == 0
    assert lines_of(out)[-2:] == [SUCCESS, "Start launch " + args[0]]
    document = read_report(report)
    assert re.fullmatch(r"\d+\.\d+\.\d+", document["updater_version"])
    assert (document["platform"], document["arguments"], document["applied"],
            document["exit_code"]) == (platform.name, len(args) + 2, True, 0)
    for moment in ("started", "ended"):
        seconds = calendar.timegm(time.strptime(document[moment], "%Y-%m-%dT%H:%M:%SZ"))
        assert started - 120 < seconds < time.time() + 120, (moment, document[moment])
    assert document["started"] <= document["ended"]
    into = platform.path(os.path.realpath(app_folder))
    assert document["steps"] == {
        "wait": {"outcome": "waited", "error": None, "host_process_id": host.pid},
        "move": {"outcome": "done", "error": None, "from": args[1], "to": args[2]},
        "unpack": {"outcome": "done", "error": None, "package": args[2], "into": into,
                   "problem": None, "message": None, "declared_entries": 2,
                   "walked_entries": 2,
                   "release": NO_RELEASE, "transaction": None},
        "delete_package": {"outcome": "done", "error": None},
        "relaunch": {"outcome": "started", "error": None, "program": args[0]},
    }
    # The moment the updater stamps: the entry's local time with the offset TZ puts in force.
    stamped = "2019-05-06T07:08:10+05:00"
    assert [(e["index"], e["name"], e["outcome"], e["path"], e["bytes"], e["replaces"],
             e["time"], e["error"]) for e in document["entries"]] == [
        (1, "app.dll", "written", "app.dll", 7, "installed", stamped, None),
        (2, "readme.txt", "written", "readme.txt", 7, None, stamped, None)]
    assert (document["summary"]["files"], document["summary"]["bytes"]) == (2, 14)
    assert relaunch.seen() == relaunch.expected()


def test_the_relaunched_program_finds_the_report_but_not_the_variable(platform, updater,
                                                                      relaunch, tmp_path):
    report = tmp_path / "report.json"
    program = platform.path(relaunch.program)
    env = relaunch.env(UPDATER_TEST_READ=platform.path(report))
    if platform.windows:
        # Elevated (Wine says every process is), the updater takes the report's path from its
        # command line alone: a variable from the user's environment names nothing.
        code, lines = platform.run(updater, "0", program,
                                   env={**env, "UPDATER_REPORT": platform.path(report)})
        assert (code, lines) == (0, ["Arguments: 3", "PID: 0", SUCCESS, "Start launch " + program])
        assert relaunch.inherited_report() == "no UPDATER_REPORT"
        assert not report.exists()
        return
    code, lines = run(platform, updater, "0", program, report=report, env=env)
    assert (code, lines) == (0, ["Arguments: 3", "PID: 0", SUCCESS, "Start launch " + program])
    assert relaunch.inherited_report() == "no UPDATER_REPORT"
    # Written whole before the relaunch: the program finds it at its start, already saying that
    # the update was applied (the updater may have rewritten it with the start's outcome first).
    found = json_documents.loads(relaunch.marker.with_name(relaunch.marker.name + ".read").read_bytes())
    assert found["applied"] is True
    assert found["steps"]["relaunch"]["outcome"] in ("requested", "started")
    final = read_report(report)
    assert final["steps"]["relaunch"] == {"outcome": "started", "error": None, "program": program}
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(
        ["app", "relaunched.txt", "relaunched.txt.read", "report.json"])


def test_without_the_variable_no_report_appears(platform, updater, app_folder, relaunch,
                                                tmp_path):
    package = write_package(tmp_path / "update.zip", {"new.dll": b"N"})
    before = listing(tmp_path)
    program = platform.path(relaunch.program)
    code, lines = platform.run(updater, "0", program, "", platform.path(package), "1",
                               env=relaunch.env())
    assert (code, lines[-1]) == (0, "Start launch " + program)
    relaunch.seen()
    before.remove("update.zip")
    assert listing(tmp_path) == sorted(before + ["app/new.dll", "relaunched.txt"])


# The report named on the command line ------------------------------------------------------------

def bare_environment(platform):
    """No variable at all natively; under Wine only what Wine needs to find its prefix."""
    if not platform.windows:
        return {}
    return {k: v for k, v in os.environ.items()
            if k in ("PATH", "HOME", "WINEPREFIX", "UPDATER_WINEPREFIX")}


def test_the_option_names_the_report_without_environment_or_working_folder(
        platform, updater, app_folder, tmp_path):
    """As an elevated updater starts: none of the caller's variables, a working folder of
    its own."""
    package = write_package(tmp_path / "update.zip", {"new.dll": b"N"})
    report = tmp_path / "report.json"
    args = ["0", "", "", platform.path(package), "1", "--report=" + platform.path(report)]
    code, lines = platform.run(updater, *args, env=bare_environment(platform), cwd="/")
    assert (code, lines) == (0, ["Arguments: 7", "PID: 0",
                                 "Unzip update package " + args[3], SUCCESS])
    document = read_report(report)
    assert (document["arguments"], document["applied"], document["steps"]["unpack"]["outcome"]) \
        == (7, True, "done")
    assert [(e["name"], e["outcome"]) for e in document["entries"]] == [("new.dll", "written")]
    assert (app_folder / "new.dll").read_bytes() == b"N"


def test_the_option_wins_over_the_variable_which_the_relaunch_still_does_not_inherit(
        platform, updater, relaunch, tmp_path):
    by_option, by_variable = tmp_path / "option.json", tmp_path / "variable.json"
    program = platform.path(relaunch.program)
    code, lines = platform.run(updater, "0", program, "", "", "0",
                               "--report=" + platform.path(by_option),
                               env=relaunch.env(UPDATER_REPORT=platform.path(by_variable)))
    assert (code, lines[-1]) == (0, "Start launch " + program)
    assert relaunch.inherited_report() == "no UPDATER_REPORT"
    assert read_report(by_option)["steps"]["relaunch"]["outcome"] == "started"
    assert not by_variable.exists()


@pytest.mark.parametrize("sixth", ["--report", "--report=", "--REPORT={report}", " --report={report}",
                                   "-report={report}", "{report}", "report={report}"])
def test_other_text_after_the_fifth_position_writes_no_report(platform, updater, tmp_path,
                                                              sixth):
    report = tmp_path / "report.json"
    sixth = sixth.format(report=platform.path(report))
    arguments = ["0", "", "", platform.path(tmp_path / "update.zip"), "0"]
    plain = platform.run(updater, *arguments, "other")
    assert platform.run(updater, *arguments, sixth) == plain
    # Nor does the option in the unpack flag's place.
    assert platform.run(updater, *arguments[:4], "--report=" + platform.path(report), sixth) == \
        (0, ["Arguments: 7", "PID: 0", "Unzip update package " + arguments[3], SUCCESS])
    assert sorted(p.name for p in tmp_path.iterdir()) == ["app"]


# A report written as root into a folder that another user can write -------------------------

PLANTER = "updater-planter"


@pytest.fixture
def planter():
    """An unprivileged user of its own, made once on this machine, to plant links as."""
    if subprocess.run(["id", "-u", PLANTER], capture_output=True).returncode != 0:
        subprocess.run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin",
                        PLANTER], check=True, capture_output=True)
    return PLANTER


def as_user(user, *command):
    subprocess.run(["runuser", "-u", user, "--", *command], check=True)


@pytest.mark.parametrize("planted", ["report", "partial", "folder"])
def test_links_another_user_planted_never_lead_roots_report_elsewhere(platform, updater, planter,
                                                                        planted):
    if platform.windows or not ROOT:
        pytest.skip("a privilege boundary: natively, as root, against an unprivileged user")
    base = Path(tempfile.mkdtemp(prefix="updater-links-"))
    try:
        base.chmod(0o755)
        guarded = base / "root only"  # what only root may write
        guarded.mkdir(mode=0o755)
        secret = guarded / "report.json"
        secret.write_bytes(b"root's own")
        secret.chmod(0o644)
        stamp = secret.stat().st_mtime_ns
        users = base / "user's"
        users.mkdir(mode=0o755)
        shutil.chown(users, user=planter)
        if planted == "folder":
            as_user(planter, "ln", "-s", str(guarded), str(users / "reports"))
            report = users / "reports" / "report.json"
        else:
            report = users / "report.json"
            as_user(planter, "ln", "-s", str(secret),
                    str(report if planted == "report" else users / "report.json.partial"))
        arguments = ["0", "", "", "", "0"]
        plain = platform.run(updater, *arguments, "other")
        assert platform.run(updater, *arguments, "--report=" + str(report)) == plain
        assert (secret.read_bytes(), secret.stat().st_mtime_ns) == (b"root's own", stamp)
        assert sorted(p.name for p in guarded.iterdir()) == ["report.json"]
        if planted == "folder":
            # Reached through the user's link: not written at all.
            assert sorted(p.name for p in users.iterdir()) == ["reports"]
        else:
            # The link is replaced as a name, by the report.
            assert not report.is_symlink() and read_report(report)["exit_code"] == 0
            assert sorted(p.name for p in users.iterdir()) == ["report.json"]
    finally:
        shutil.rmtree(base)


# Steps that fail or are not run -----------------------------------------------------------------

NOT_RUN = {"outcome": "not_run", "error": None}


@pytest.mark.parametrize("arguments, code, steps", [
    pytest.param([], 1, {
        "wait": {**NOT_RUN, "host_process_id": None},
        "move": {**NOT_RUN, "from": None, "to": None},
        "unpack": {**NOT_RUN, "package": None, "into": None, "problem": None, "message": None,
                   "declared_entries": 0, "walked_entries": 0, "release": None,
                   "transaction": None},
        "delete_package": NOT_RUN,
        "relaunch": {**NOT_RUN, "program": None},
    }, id="too-few-arguments"),
    pytest.param(["0", "", "{missing}", "{package}"], 1, {
        "wait": {"outcome": "skipped", "error": None, "host_process_id": 0},
        "move": {"outcome": "failed", "error": ("system", 2), "from": "{missing}",
                 "to": "{package}"},
        "unpack": {"outcome": "not_requested", "error": None, "package": None, "into": None,
                   "problem": None, "message": None, "declared_entries": 0,
                   "walked_entries": 0,
                   "release": None, "transaction": None},
        "delete_package": {"outcome": "not_requested", "error": None},
        "relaunch": {**NOT_RUN, "program": None},
    }, id="new-version-missing"),
    pytest.param(["0", "", "", "{missing}", "1"], 1, {
        "wait": {"outcome": "skipped", "error": None, "host_process_id": 0},
        "move": {"outcome": "not_requested", "error": None, "from": None, "to": None},
        # The problem says why; a system error is given for a target folder alone.
        "unpack": {"outcome": "failed", "error": None, "package": "{missing}",
                   "into": "{app}", "problem": "package_missing",
                   "message": "the package does not exist",
                   "declared_entries": 0, "walked_entries": 0, "release": NO_RELEASE,
                   "transaction": None},
        "delete_package": {"outcome": "failed", "error": ("system", 2)},
        "relaunch": {**NOT_RUN, "program": None},
    }, id="package-missing"),
    pytest.param(["0", "", "", "{package}", "0"], 0, {
        "wait": {"outcome": "skipped", "error": None, "host_process_id": 0},
        "move": {"outcome": "not_requested", "error": None, "from": None, "to": None},
        "unpack": {"outcome": "not_requested", "error": None, "package": None, "into": None,
                   "problem": None, "message": None, "declared_entries": 0,
                   "walked_entries": 0,
                   "release": None, "transaction": None},
        "delete_package": {"outcome": "not_requested", "error": None},
        "relaunch": {"outcome": "not_requested", "error": None, "program": None},
    }, id="nothing-asked"),
])
def test_each_step_is_reported_with_the_system_error_that_stopped_it(
        platform, updater, app_folder, tmp_path, arguments, code, steps):
    names = {"missing": platform.path(tmp_path / "missing.zip"),
             "package": platform.path(tmp_path / "update.zip"),
             "app": platform.path(os.path.realpath(app_folder))}
    arguments = [a.format(**names) for a in arguments]
    report = tmp_path / "report.json"
    # The console says the same with the report as without it.
    plain = run(platform, updater, *arguments)
    assert plain[0] == code
    assert same_run(run(platform, updater, *arguments, report=report), plain)
    document = read_report(report)
    assert (document["arguments"], document["applied"], document["exit_code"],
            document["entries"]) == (len(arguments) + 1 + platform.windows, code == 0, code, [])
    for name, expected in steps.items():
        got = dict(document["steps"][name])
        want = {k: v.format(**names) if isinstance(v, str) else v for k, v in expected.items()}
        if isinstance(want["error"], tuple):
            assert system_error(got["error"], want["error"][1]), (name, got)
            got["error"] = want["error"]
        assert got == want, name


def test_a_file_held_open_fails_alone_with_the_system_error(platform, updater, app_folder,
                                                             tmp_path):
    if not platform.windows:
        pytest.skip("Linux lets a file held open be replaced")
    package = write_package(tmp_path / "update.zip",
                            {"first.txt": b"1", "held.dll": b"new version", "last.txt": b"3"})
    report = tmp_path / "report.json"
    holder = platform.start(platform.helper("file_holder"), platform.path(app_folder / "held.dll"),
                            stdin=subprocess.PIPE)
    try:
        assert holder.stdout.readline().strip() == b"ready"
        code, lines = run(platform, updater, "0", "", "", platform.path(package), "1",
                          report=report)
        assert (app_folder / "held.dll").read_bytes() == b"held"
    finally:
        holder.stdin.close()
        holder.wait(timeout=30)
    assert (code, lines[-1]) == (0, SUCCESS)
    document = read_report(report)
    assert (document["applied"], document["exit_code"]) == (True, 0)
    entries = document["entries"]
    assert [(e["name"], e["outcome"], e["step"]) for e in entries] == [
        ("first.txt", "written", None), ("held.dll", "failed", "replace"),
        ("last.txt", "written", None)]
    # Held without sharing: a sharing violation, or access denied from the replacing move.
    assert entries[1]["error"]["code"] in (5, 32) and entries[1]["error"]["message"].strip()
    assert (entries[1]["path"], entries[1]["replaces"], entries[1]["keeps"]) == (
        "held.dll", None, "installed")
    assert sorted(p.name for p in app_folder.iterdir()) == sorted(
        [updater.name, "first.txt", "held.dll", "last.txt"])


@pytest.mark.parametrize("locked, outcomes", [
    ("folder", [("new.dll", "failed", "create"), ("plugins" + os.sep, "failed", "make_folder")]),
    ("file", [("new.dll", "written", None), ("plugins" + os.sep, "folder_made", None),
              ("locked.dll", "failed", "replace")]),
])
def test_what_cannot_be_written_is_reported_with_the_system_error(
        platform, updater, app_folder, tmp_path, locked, outcomes):
    if platform.windows:
        pytest.skip("Linux permissions; Wine maps them onto the same calls")
    (app_folder / "locked.dll").write_bytes(b"old")
    package = tmp_path / "update.zip"
    entries = [Entry(b"new.dll", b"N"), Entry(b"plugins/", folder=True)]
    if locked == "file":
        entries.append(Entry(b"locked.dll", b"new"))
    package.write_bytes(zip_model.archive_bytes(entries))
    report = tmp_path / "report.json"
    path = app_folder if locked == "folder" else app_folder / "locked.dll"
    if ROOT:
        if subprocess.run(["chattr", "+i", str(path)], capture_output=True).returncode != 0:
            pytest.skip("running as root on a file system without an immutable flag")
        undo = ["chattr", "-i", str(path)]
    else:
        path.chmod(0o555 if locked == "folder" else 0o444)
        undo = ["chmod", "755", str(path)]
    try:
        code, lines = run(platform, updater, "0", "", "", platform.path(package), "1",
                          report=report)
    finally:
        subprocess.run(undo, check=True)
    # The walk began, so the update counts as applied, whatever its entries met.
    assert (code, lines[-1]) == (0, SUCCESS)
    document = read_report(report)
    assert (document["applied"], document["exit_code"]) == (True, 0)
    assert [(e["name"], e["outcome"], e["step"]) for e in document["entries"]] == outcomes
    for entry in document["entries"]:
        if entry["outcome"] == "failed":
            # EPERM for the immutable flag, EACCES for permission bits.
            assert entry["error"]["code"] in (1, 13), entry
            assert entry["error"]["message"].strip(), entry
        else:
            assert entry["error"] is None, entry
    # The locked file stays, as installed; where the folder is locked no file appears.
    assert [e["keeps"] for e in document["entries"]] == (
        [None, None] if locked == "folder" else [None, None, "installed"])
    assert (app_folder / "locked.dll").read_bytes() == b"old"


def test_an_entry_not_written_names_the_file_that_stays(platform, check, updater, app_folder,
                                                        tmp_path):
    """Predicted by the check and told by the report alike: the installed file, the file of an
    earlier entry, or none."""
    (app_folder / "old.txt").write_bytes(b"old")
    entries = [Entry(b"old.txt", b"x" * 50, wrong_crc=True),
               Entry(b"twice.txt", b"first"),
               Entry(b"twice.txt", b"y" * 50, wrong_crc=True),
               Entry(b"fresh.txt", b"z" * 50, wrong_crc=True)]
    package = tmp_path / "update.zip"
    package.write_bytes(zip_model.archive_bytes(entries))
    expected = [("damaged", None, "installed"), ("written", None, None), ("damaged", None, 2),
                ("damaged", None, None)]
    _, checked = run_json(check, platform, package, app_folder)
    assert [(e["outcome"], e["replaces"], e["keeps"]) for e in checked["entries"]] == expected
    _, lines = check(platform.path(package), "--into", platform.path(app_folder))
    assert [line.split("; ")[-1] for line in lines[2:6]] == [
        "old.txt keeps its installed bytes and time",
        'entry 2 "twice.txt": writes twice.txt (5 bytes)',
        "twice.txt keeps the bytes and time of entry 2", "no file fresh.txt is written"]
    report = tmp_path / "report.json"
    assert run(platform, updater, "0", "", "", platform.path(package), "1", report=report)[0] == 0
    reported = read_report(report)["entries"]
    assert [(e["outcome"], e["replaces"], e["keeps"]) for e in reported] == expected
    assert (app_folder / "old.txt").read_bytes() == b"old"
    assert (app_folder / "twice.txt").read_bytes() == b"first"
    assert not (app_folder / "fresh.txt").exists()


def test_a_report_that_cannot_be_written_changes_nothing(platform, updater, app_folder, relaunch,
                                                         tmp_path):
    report = tmp_path / "no such folder" / "report.json"
    program = platform.path(relaunch.program)

    def once(report_path):
        package = write_package(tmp_path / "update.zip", {"new.dll": b"N"})
        return run(platform, updater, "0", program, "", platform.path(package), "1",
                   report=report_path, env=relaunch.env(TZ="UTC"))

    plain = once(None)
    assert plain[0] == 0 and plain[1][-1] == "Start launch " + program
    assert same_run(once(report), plain)
    assert not report.parent.exists()
    assert (app_folder / "new.dll").read_bytes() == b"N"


def test_a_central_directory_that_breaks_off_is_counted(platform, updater, app_folder, tmp_path):
    package = tmp_path / "update.zip"
    package.write_bytes(broken_central_directory())
    report = tmp_path / "report.json"
    code, lines = run(platform, updater, "0", "", "", platform.path(package), "1", report=report)
    assert (code, lines[-1]) == (0, SUCCESS)
    document = read_report(report)
    unpack = document["steps"]["unpack"]
    assert (unpack["outcome"], unpack["declared_entries"], unpack["walked_entries"]) == (
        "done", 3, 1)
    assert [(e["name"], e["outcome"]) for e in document["entries"]] == [("first.txt", "written")]
    assert sorted(p.name for p in app_folder.iterdir()) == sorted([updater.name, "first.txt"])


# The report against the check, on random hostile packages ----------------------------------------

# Installed names that both file systems hold as they are, so that an installed folder or file
# stands in the way of an entry, or is replaced by one.
INSTALLABLE = re.compile(r"[A-Za-z0-9éü日本 ._-]{1,60}")


def installed_names(entries):
    """Names in the target that the entries' names reach: last parts and first folders."""
    names = []
    for entry in entries:
        try:
            parts = [p for p in re.split(r"[/\\]", entry.name.decode("utf-8")) if p]
        except UnicodeDecodeError:
            continue
        for part in parts[-1:] + parts[:1]:
            if (INSTALLABLE.fullmatch(part) and part.strip(". ") == part and part != ".."
                    and part.split(".")[0].lower() not in RESERVED):
                names.append(part)
    return names


def install(rng, target, entries, platform):
    """Fills `target` with a file no entry names and, for some of the names the entries reach,
    an installed file or folder of that name."""
    (target / "settings.ini").write_bytes(b"the user's settings")
    taken = {"settings.ini", platform.updater.name.lower()}
    for name in installed_names(entries):
        key = name.lower() if platform.windows else name
        if key in taken or rng.random() < 0.5:
            continue
        taken.add(key)
        if rng.random() < 0.5:
            (target / name).mkdir()
        else:
            (target / name).write_bytes(b"installed " + name.encode())
            os.utime(target / name, (1_000_000_000, 1_000_000_000))


def entry_differences(reported, checked):
    found = []
    if len(reported) != len(checked):
        found.append(f"{len(reported)} entries reported, the check has {len(checked)}")
    for got, want in zip(reported, checked):
        for field in sorted(set(got) | set(want)):
            if got.get(field) != want.get(field):
                found.append(f"entry {want['index']} {field}: report {got.get(field)!r}, "
                             f"check {want.get(field)!r}")
    return found


def test_the_report_tells_what_the_check_predicted(platform, check, tmp_path):
    count = int(os.environ.get("UPDATER_REPORT_DIFF_COUNT", "64" if platform.windows else "96"))
    seed = SEED + 3
    print(f"differential seed {SEED} (UPDATER_DIFF_SEED={SEED} replays it)")
    env = platform.env(TZ="UTC")
    ignored = {platform.updater.name, platform.updater.name + ".old"}

    def one(index, case):
        entries, data, _ = case
        folder = tmp_path / f"case{index}"
        app = folder / "app"
        app.mkdir(parents=True)
        program = app / platform.updater.name
        shutil.copy2(platform.updater, program)
        install(random.Random(f"{seed}/{index}"), app, entries, platform)
        package = folder / "update.zip"
        package.write_bytes(data)
        report = folder / "report.json"
        before = {k: v for k, v in actual_tree(app).items() if k not in ignored}

        checked_code, checked = run_json(check, platform, package, app, env=env)
        # Under load Wine has been seen to end a program before it printed anything; only such
        # a run that never got going is repeated, a verdict never is.
        for _ in range(2):
            code, lines = run(platform, program, "0", "", "", platform.path(package), "1",
                              report=report, env=env)
            if lines or not platform.windows or not package.exists():
                break
        found = []
        if not report.exists():
            found.append(f"no report (exit code {code}, {lines})")
        else:
            reported = read_report(report)
            unpack = reported["steps"]["unpack"]
            found += entry_differences(reported["entries"], checked["entries"])
            for what, got, want in [
                    ("applied", reported["applied"], checked["usable"]),
                    ("exit code", (code, reported["exit_code"]), (1 - checked["usable"],) * 2),
                    ("into", unpack["into"], checked["into"]),
                    ("problem", unpack["problem"], checked["problem"]),
                    ("message", unpack["message"], checked["message"]),
                    ("summary", reported["summary"], {k: v for k, v in checked["summary"].items()
                                                      if k != "written_more_than_once"}),
                    ("declared entries", unpack["declared_entries"],
                     checked["summary"]["declared_entries"] if checked["usable"] else 0),
                    ("walked entries", unpack["walked_entries"], len(checked["entries"])),
                    ("package deleted", package.exists(), False)]:
                if got != want:
                    found.append(f"{what}: report {got!r}, check {want!r}")
        expected = dict(before)
        expected.update({os.path.normpath(k): v
                         for k, v in predicted_tree(checked, entries).items()})
        actual = {k: v for k, v in actual_tree(app).items() if k not in ignored}
        found += differences(expected, actual)
        if not found:
            return None
        return f"{folder.name} (check exit code {checked_code}):\n{describe(entries)}\n" + \
            "\n".join(f"  installed {k!r}: {v[0]}" for k, v in sorted(before.items())) + \
            "\n    " + "\n    ".join(found)

    with ThreadPoolExecutor(max_workers=4) as pool:
        failures = [f for f in pool.map(one, *zip(*enumerate(cases(count, seed, platform)))) if f]
    assert not failures, f"seed {SEED}: {len(failures)} of {count} runs differ\n" + \
        "\n".join(failures[:5])
