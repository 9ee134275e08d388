"""updater-check predicts what extraction leaves: on the random hostile packages of the
differential test its JSON agrees with the real extraction (and so with the model), and on the
packages a packager meets it names what goes wrong and exits 0, 1 or 2."""

import calendar
import os
import time
from concurrent.futures import ThreadPoolExecutor

import pytest

import zip_model
from test_differential import SEED, actual_tree, cases, check_case, describe, differences
from zip_model import STORED, UNSUPPORTED, Entry
import json_documents


@pytest.fixture
def check(platform):
    if platform.check is None:
        pytest.skip("needs --check")

    def run(*args, env=None, cwd=None):
        code, lines = platform.run(platform.check, *args, env=env, cwd=cwd)
        return code, lines
    return run


def run_json(check, platform, package, into=None, **kwargs):
    args = [platform.path(package), "--json"]
    if into is not None:
        args += ["--into", platform.path(into)]
    code, lines = check(*args, **kwargs)
    assert len(lines) == 1, lines
    document = json_documents.loads(lines[0], "check")
    assert document["exit_code"] == code
    return code, document


def predicted_tree(document, entries):
    """The tree the check's JSON says extraction leaves, in the form of actual_tree."""
    tree = {folder: ("dir",) for folder in document["folders"]}
    for file in document["files"]:
        data = entries[file["entry"] - 1].data[:file["bytes"]]
        mtime = None
        if file["stamped"]:
            mtime = calendar.timegm(time.strptime(file["time"][:19], "%Y-%m-%dT%H:%M:%S"))
        tree[file["name"]] = ("file", data, mtime)
    return tree


def test_the_check_predicts_what_extraction_leaves(platform, check, tmp_path):
    count = 60 if platform.windows else 200
    seed = SEED + 2
    print(f"differential seed {SEED} (UPDATER_DIFF_SEED={SEED} replays it)")
    env = platform.env(TZ="UTC")
    driver = platform.helper("extract_driver")

    def one(index, case):
        folder = tmp_path / f"case{index}"
        documents = []

        def run(package, target):
            # Checked first, against the same empty folder that extraction then fills.
            code, document = run_json(check, platform, package, target, env=env)
            assert code in (0, 1, 2)
            assert document["into"] == platform.path(target)
            documents.append(document)
            # Under load Wine has been seen to end a program before it printed anything, with
            # exit code 1 and the folder untouched; only such a run that never got going is
            # repeated, a verdict never is.
            for _ in range(2):
                code, lines = platform.run(driver, platform.path(package),
                                           platform.path(target), env=env)
                if lines or not platform.windows or os.listdir(target):
                    break
            assert (code, lines) in ((0, ["extracted"]), (1, ["not extracted"])), (code, lines)
            return code == 0

        failure = check_case(platform, folder, case, run)
        document = documents[0]
        entries = case[0]
        actual = actual_tree(folder / "t")
        predicted = predicted_tree(document, entries)
        found = differences(predicted, actual)
        # A file said to be left unstamped holds the time of its writing, not an entry's date.
        found += [f"{key!r}: stamped, expected the time of writing" for key, want in
                  predicted.items() if want[0] == "file" and want[2] is None and key in actual
                  and abs(actual[key][2] - time.time()) > 600]
        if document["usable"] != (actual != {} or zip_model.predict(
                platform.name, platform.path(folder / "t"), entries, case[2])[0]):
            found.insert(0, f"usable {document['usable']}")
        if document["usable"] and len(document["entries"]) != len(entries):
            found.insert(0, f"{len(document['entries'])} entries reported of {len(entries)}")
        if not found:
            return failure
        return (failure or f"{folder.name}:\n{describe(entries)}") + "\n    check: " + \
            "\n    check: ".join(found)

    with ThreadPoolExecutor(max_workers=4) as pool:
        failures = [f for f in pool.map(one, *zip(*enumerate(cases(count, seed, platform)))) if f]
    assert not failures, f"seed {SEED}: {len(failures)} of {count} archives differ\n" + \
        "\n".join(failures[:5])


# Packages a packager meets --------------------------------------------------------------------

def write_package(tmp_path, entries, name="package.zip"):
    package = tmp_path / name
    package.write_bytes(zip_model.archive_bytes(entries))
    return package


def outcomes(document):
    return [(e["name"], e["outcome"], e["reason"], e["path"]) for e in document["entries"]]


def test_a_tree_with_subfolders_is_flattened_and_each_file_listed(platform, check, tmp_path):
    package = write_package(tmp_path, [
        Entry(b"App.exe", b"program"),
        Entry(b"plugins/", folder=True),
        Entry(b"plugins/audio.dll", b"audio" * 10),
        Entry(b"plugins/video/codec.dll", b"codec", method=STORED),
    ])
    code, document = run_json(check, platform, package)
    sep = "\\" if platform.windows else "/"
    # Every entry is applied, so the exit code is 0: the flattening is for the packager to see.
    assert code == 0
    assert outcomes(document) == [
        ("App.exe", "written", None, "App.exe"),
        ("plugins" + sep, "folder_made", None, "plugins"),
        (f"plugins{sep}audio.dll", "written", None, "audio.dll"),
        (f"plugins{sep}video{sep}codec.dll", "written", None, "codec.dll"),
    ]
    assert [e["flattened"] for e in document["entries"]] == [False, False, True, True]
    summary = document["summary"]
    assert (summary["files"], summary["folders"], summary["skipped"],
            summary["flattened"], summary["bytes"]) == (3, 1, 0, 2, 7 + 50 + 5)
    assert sorted(f["name"] for f in document["files"]) == ["App.exe", "audio.dll", "codec.dll"]

    code, lines = check(platform.path(package))
    assert code == 0
    assert lines[4] == f'entry 3 "plugins{sep}audio.dll": writes audio.dll (50 bytes); ' \
                       "flattened"
    assert lines[-2].startswith("Summary: 3 files written (62 bytes), 1 folder made, "
                                "0 entries skipped or failed, 2 files flattened")


def test_two_entries_with_the_same_last_name_name_the_later_as_winner(platform, check, tmp_path):
    package = write_package(tmp_path, [
        Entry(b"x86/native.dll", b"32-bit"),
        Entry(b"readme.txt", b"read me"),
        Entry(b"x64/native.dll", b"64-bit!!"),
    ])
    code, document = run_json(check, platform, package)
    assert code == 1
    assert document["summary"]["written_more_than_once"] == [
        {"name": "native.dll", "entries": [1, 3], "winner": 3}]
    assert document["entries"][2]["replaces"] == 1
    assert [(f["name"], f["entry"], f["bytes"]) for f in document["files"]] == [
        ("native.dll", 3, 8), ("readme.txt", 2, 7)]
    code, lines = check(platform.path(package))
    assert "Written more than once: native.dll by entries 1, 3; entry 3 wins" in lines


# Marks a name that this platform writes, where the other refuses it.
WRITTEN_HERE = "written on this platform"


@pytest.mark.parametrize("entry, outcome, reason", [
    (Entry(b"data.bin", b"x" * 50, method=UNSUPPORTED), "skipped", "method"),
    (Entry(b"secret.txt", b"x" * 50, encrypted=True), "skipped", "encrypted"),
    (Entry(b"bad.txt", b"x" * 50, wrong_crc=True), "damaged", None),
    (Entry(b"lib/..", b"x"), "skipped", "unsafe_name"),
    (Entry(b"../../outside/", folder=True), "skipped", "unsafe_folder"),
    (Entry(b"n" * 260, b"x"), "skipped", "name_too_long"),
    # 256 bytes in 128 characters: too long for a Linux file system; NTFS takes 255 characters.
    (Entry(("é" * 128).encode(), b"x"), "skipped", ("refused_name", WRITTEN_HERE)),
    # Windows meets its path limit first, in any folder.
    (Entry(b"d/" + b"n" * 256, b"x"), "skipped", ("refused_name", "path_too_long")),
])
def test_an_entry_the_updater_refuses_is_named_with_its_reason(platform, check, tmp_path,
                                                               entry, outcome, reason):
    if isinstance(reason, tuple):
        reason = reason[platform.windows]
    if reason is WRITTEN_HERE:
        pytest.skip("written on this platform")
    package = write_package(tmp_path, [Entry(b"ok.txt", b"fine"), entry])
    code, document = run_json(check, platform, package)
    assert code == 1
    assert [(e["outcome"], e["reason"]) for e in document["entries"]] == [
        ("written", None), (outcome, reason)]
    assert document["summary"]["skipped"] == 1
    if outcome == "damaged":
        # The bytes that arrived are counted, and none of them is left as a file.
        assert (document["entries"][1]["bytes"], document["entries"][1]["stamped"]) == (50, False)
    assert [f["name"] for f in document["files"]] == ["ok.txt"]


REFUSED_ON_WINDOWS = [b"a<b.txt", b"q?.txt", b"app.exe:x", b"lib/app.exe::$DATA",
                      b"cache::$INDEX_ALLOCATION", b"X:q:r.txt"]


@pytest.mark.parametrize("name", [b"CON", b"nul.txt", b"lib/aux", b"..."] + REFUSED_ON_WINDOWS)
def test_windows_device_dot_and_refused_names_are_skipped(platform, check, tmp_path, name):
    if not platform.windows:
        pytest.skip("names that only Windows refuses")
    package = write_package(tmp_path, [Entry(name, b"data")])
    code, document = run_json(check, platform, package)
    assert code == 1
    expected = "refused_name" if name in REFUSED_ON_WINDOWS else "unsafe_name"
    assert [(e["outcome"], e["reason"]) for e in document["entries"]] == [("skipped", expected)]
    assert document["files"] == []


def test_a_package_that_cannot_be_used_exits_2(platform, check, tmp_path):
    not_zip = tmp_path / "notes.zip"
    not_zip.write_bytes(b"just text, not an archive\n" * 10)
    empty = write_package(tmp_path, [], "empty.zip")
    # minizip opens no archive without entries.
    for package, problem, message in [
            (not_zip, "package_unreadable", "not a zip archive"),
            (empty, "package_unreadable", "not a zip archive"),
            (tmp_path / "missing.zip", "package_missing", "does not exist")]:
        code, document = run_json(check, platform, package)
        assert (code, document["usable"], document["problem"]) == (2, False, problem)
        assert message in document["message"]
        code, lines = check(platform.path(package))
        assert code == 2 and lines[-1].endswith('print "Failed to apply new version".'), lines
    # A target that is a file: the updater cannot make its folder, so nothing is applied.
    good = write_package(tmp_path, [Entry(b"a.txt", b"a")], "good.zip")
    code, document = run_json(check, platform, good, not_zip)
    assert (code, document["usable"], document["problem"], document["message"]) == (
        2, False, "target_unusable", "the target folder cannot be used")
    # Bad arguments (exit 2, named on standard error) are test_tool_basics.py's.


def test_into_an_installed_folder_names_replaced_files_and_folders_in_the_way(
        platform, check, tmp_path):
    installed = tmp_path / "app"
    (installed / "Settings.ini").mkdir(parents=True)
    (installed / "app.dll").write_bytes(b"old")
    (installed / "kept.txt").write_bytes(b"stays")
    package = write_package(tmp_path, [
        Entry(b"app.dll", b"new dll"),
        Entry(b"config/Settings.ini", b"[new]"),
        Entry(b"fresh.txt", b"new file"),
    ])
    code, document = run_json(check, platform, package, installed)
    assert code == 1
    assert [(e["outcome"], e["path"], e["replaces"], e["blocked_by"])
            for e in document["entries"]] == [
        ("written", "app.dll", "installed", None),
        ("folder_in_the_way", "Settings.ini", None, "installed"),
        ("written", "fresh.txt", None, None),
    ]
    assert document["kept"] == ["kept.txt"]
    code, lines = check(platform.path(package), "--into", platform.path(installed))
    assert lines[2] == 'entry 1 "app.dll": writes app.dll (7 bytes), replacing the installed file'
    assert lines[3].endswith("SKIPPED: Settings.ini is a folder (present in the installed folder)")
    assert "Installed files left as they are (1): kept.txt" in lines
    # The check writes nothing, into the folder or beside it.
    assert sorted(p.name for p in installed.iterdir()) == ["Settings.ini", "app.dll", "kept.txt"]
    assert (installed / "app.dll").read_bytes() == b"old"


def test_a_clean_flat_package_exits_0(platform, check, tmp_path):
    package = write_package(tmp_path, [Entry(b"app.exe", b"p"), Entry(b"docs/", folder=True),
                                       Entry("ünïcode.txt".encode(), b"u")])
    code, lines = check(platform.path(package), cwd=tmp_path)
    assert code == 0
    assert lines[1] == "Into: " + platform.path(os.path.realpath(tmp_path)) + \
        " (taken as empty; --into checks an installed folder)"
    assert lines[4] == 'entry 3 "ünïcode.txt": writes ünïcode.txt (1 byte)'
    assert lines[-1] == "Every entry will be applied."
    assert sorted(p.name for p in tmp_path.iterdir()) == ["package.zip"]


def test_names_are_shown_whole_each_on_its_line_and_json_escapes_undecodable_bytes(
        platform, check, tmp_path):
    package = write_package(tmp_path, [Entry(b"tab\there.txt", b"t"), Entry(b"new\nline", b"n")])
    code, lines = check(platform.path(package))
    assert lines[2].startswith('entry 1 "tab\\x09here.txt": ')
    assert lines[3].startswith('entry 2 "new\\x0aline": ')
    # Windows refuses both names; Linux writes them. Either way two entry lines, no more.
    assert (code, len(lines)) == (1 if platform.windows else 0, 6), lines
    code, document = run_json(check, platform, package)
    assert [e["name"] for e in document["entries"]] == ["tab\there.txt", "new\nline"]
    if platform.windows:
        return
    # A Linux folder whose name is not UTF-8: its bytes come back as \udcXX escapes, which
    # Python reads as the same surrogates that os.fsdecode makes of them.
    odd = tmp_path / os.fsdecode(b"caf\xe9")
    odd.mkdir()
    code, document = run_json(check, platform, package, odd)
    assert document["into"] == str(odd)


def test_windows_compares_installed_names_without_regard_to_case(platform, check, tmp_path):
    installed = tmp_path / "app"
    installed.mkdir()
    (installed / "App.DLL").write_bytes(b"old")
    package = write_package(tmp_path, [Entry(b"app.dll", b"new"), Entry(b"APP.dll", b"newer")])
    code, document = run_json(check, platform, package, installed)
    if platform.windows:
        assert [e["replaces"] for e in document["entries"]] == ["installed", 1]
        assert document["kept"] == []
        [twice] = document["summary"]["written_more_than_once"]
        assert (twice["name"].lower(), twice["entries"], twice["winner"]) == ("app.dll", [1, 2], 2)
    else:
        assert [e["replaces"] for e in document["entries"]] == [None, None]
        assert document["kept"] == ["App.DLL"]
        assert document["summary"]["written_more_than_once"] == []


def broken_central_directory():
    """Three entries in the end record, and a central directory whose second record is
    damaged: minizip reads the first and stops there."""
    entries = [Entry(b"first.txt", b"one"), Entry(b"second.txt", b"two"),
               Entry(b"third.txt", b"three")]
    data = bytearray(zip_model.archive_bytes(entries))
    first = data.find(b"PK\x01\x02")
    second = data.find(b"PK\x01\x02", first + 4)
    data[second:second + 4] = b"XX\x01\x02"
    return bytes(data)


def test_entries_the_central_directory_loses_are_counted_and_exit_1(platform, check, tmp_path):
    package = tmp_path / "package.zip"
    package.write_bytes(broken_central_directory())
    code, document = run_json(check, platform, package)
    assert (code, document["usable"]) == (1, True)
    assert [(e["name"], e["outcome"]) for e in document["entries"]] == [("first.txt", "written")]
    summary = document["summary"]
    assert (summary["entries"], summary["declared_entries"], summary["unread_entries"],
            summary["skipped"]) == (1, 3, 2, 0)
    code, lines = check(platform.path(package))
    assert code == 1
    assert lines[2:] == [
        'entry 1 "first.txt": writes first.txt (3 bytes)',
        "Summary: 1 file written (3 bytes), 0 folders made, 0 entries skipped or failed, "
        "0 files flattened",
        "Entries lost: the archive declares 3 entries, but only 1 can be read (its central "
        "directory is damaged); the updater applies those alone",
        "Not every entry will be applied as packed: see the lines above."]


@pytest.mark.parametrize("entry, reason, method, text", [
    # A folder entry as some jar and bsdtar versions write it: the name ends with a separator,
    # the folder attribute is left out.
    (Entry(b"docs/", folder=False), "unmarked_folder", 8,
     "a folder entry not marked as a folder (its name ends with a separator, but the zip tool "
     "left out the folder attribute): no folder is made"),
    (Entry(b"data.bin", b"x" * 50, method=14), "method", 14,
     "compressed with LZMA (method 14), which the updater does not read (only stored or "
     "deflated)"),
    (Entry(b"data.bin", b"x" * 50, method=12), "method", 12,
     "compressed with bzip2 (method 12), which the updater does not read (only stored or "
     "deflated)"),
    (Entry(b"data.bin", b"x" * 50, method=77), "method", 77,
     "compressed with method 77, which the updater does not read (only stored or deflated)"),
], ids=["unmarked-folder", "lzma", "bzip2", "unnamed-method"])
def test_a_skipped_entry_says_why_in_words_and_fields(platform, check, tmp_path, entry, reason,
                                                      method, text):
    package = write_package(tmp_path, [Entry(b"ok.txt", b"fine"), entry])
    code, document = run_json(check, platform, package)
    assert code == 1
    assert [(e["outcome"], e["reason"], e["method"]) for e in document["entries"]] == [
        ("written", None, 8), ("skipped", reason, method)]
    assert document["folders"] == [] and [f["name"] for f in document["files"]] == ["ok.txt"]
    code, lines = check(platform.path(package))
    name = entry.name.decode().replace("/", "\\" if platform.windows else "/")
    assert code == 1
    assert lines[3] == f'entry 2 "{name}": SKIPPED: {text}'


def test_problems_lists_only_the_entries_not_applied_as_packed(platform, check, tmp_path):
    good = [Entry(b"file%d.txt" % i, b"data %d" % i) for i in range(12)]
    package = write_package(tmp_path, good[:4] + [Entry(b"lzma.bin", b"z" * 9, method=14)] +
                            good[4:8] + [Entry(b"docs/", folder=True),
                                         Entry(b"bad.txt", b"b" * 9, wrong_crc=True)] + good[8:])
    code, full = check(platform.path(package))
    problems_code, problems = check(platform.path(package), "--problems")
    assert (code, problems_code) == (1, 1)
    assert [line.split(":")[0] for line in problems[2:4]] == ['entry 5 "lzma.bin"',
                                                              'entry 11 "bad.txt"']
    # The same lines as in the full listing, and every line that is not an entry's.
    assert problems == [line for line in full if not line.startswith("entry ") or
                        line.startswith(('entry 5 "', 'entry 11 "'))]
    assert len(problems) == 6 and len(full) == 19


def test_an_entry_that_replaces_the_updater_says_so(platform, check, tmp_path):
    installed = tmp_path / "app"
    installed.mkdir()
    updater = "updater" + platform.exe_suffix
    (installed / updater).write_bytes(b"the running updater")
    names = [updater, updater.upper()] if platform.windows else [updater, "Updater"]
    package = write_package(tmp_path, [Entry(name.encode(), b"new updater") for name in names])
    code, document = run_json(check, platform, package, installed)
    # On Windows the second entry writes over the first.
    assert code == (1 if platform.windows else 0)
    replaces = [(e["path"], e["replaces_updater"], e["replaces"]) for e in document["entries"]]
    if platform.windows:
        # One file, whatever the case of the name; it keeps the spelling it has.
        assert replaces == [(updater, True, "installed"), (updater, True, 1)]
    else:
        assert replaces == [(updater, True, "installed"), ("Updater", False, None)]
    code, lines = check(platform.path(package), "--into", platform.path(installed))
    assert lines[2] == (
        f'entry 1 "{updater}": writes {updater} (11 bytes), replacing the updater itself (where '
        "the system cannot replace a running program, the running copy is set aside as "
        f"{updater}.old until the next run), replacing the installed file")


def test_windows_reports_a_replaced_file_under_its_installed_spelling(platform, check, tmp_path):
    if not platform.windows:
        pytest.skip("Linux names differ by case")
    installed = tmp_path / "app"
    installed.mkdir()
    (installed / "App.DLL").write_bytes(b"old")
    package = write_package(tmp_path, [Entry(b"lib/app.dll", b"new")])
    code, document = run_json(check, platform, package, installed)
    assert [(e["name"], e["path"], e["replaces"]) for e in document["entries"]] == [
        ("lib\\app.dll", "App.DLL", "installed")]
    assert [(f["name"], f["bytes"]) for f in document["files"]] == [("App.DLL", 3)]
    assert document["kept"] == []
    code, lines = check(platform.path(package), "--into", platform.path(installed))
    assert lines[2] == ('entry 1 "lib\\app.dll": writes App.DLL (3 bytes), replacing the '
                        "installed file; flattened")


def test_strict_fails_a_package_whose_files_are_taken_out_of_their_folders(
        platform, check, tmp_path):
    # As `zip -r` makes it from an application folder with a subfolder.
    package = write_package(tmp_path, [
        Entry(b"app.exe", b"program"),
        Entry(b"lib/", folder=True),
        Entry(b"lib/one.dll", b"1"),
        Entry(b"lib/two.dll", b"2"),
    ])
    code, document = run_json(check, platform, package)
    assert (code, document["summary"]["flattened"]) == (0, 2)
    code, lines = check(platform.path(package), "--strict", "--json")
    assert (code, json_documents.loads(lines[0], "check")["exit_code"]) == (1, 1)
    separator = "\\" if platform.windows else "/"
    for strict in ([], ["--strict"]):
        code, lines = check(platform.path(package), "--problems", *strict)
        assert code == (1 if strict else 0)
        assert [line for line in lines if line.startswith("entry ")] == [
            f'entry 3 "lib{separator}one.dll": writes one.dll (1 byte); flattened',
            f'entry 4 "lib{separator}two.dll": writes two.dll (1 byte); flattened',
        ]
        assert lines[-1] == ("Not every entry will be applied as packed: see the lines above."
                             if strict else "Every entry will be applied.")
