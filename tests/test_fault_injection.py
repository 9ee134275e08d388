"""Every file call of the extraction made to fail in turn (faulty_extract, the extraction over
file calls that fail on purpose): whichever call fails, the package still counts as applied,
every file holds either its old bytes and time or its whole new bytes, only the entry the fault
hit is not new, and no temporary file is left behind."""

import math
import os
import time

import pytest

import zip_cases

FOLDER = object()  # stands for a folder in a snapshot
OLD_TIME = 1000000000  # 2001-09-09: the installed files' time, long before the entries' time
CHUNK = 64 * 1024  # the most the extraction writes in one call (kEntryPieceSize)
ERROR = "999 injected fault"

# The package's entries in order, each with what the target holds before (None for nothing).
ENTRIES = [
    ("a.txt", b"alpha, new", b"alpha, as installed"),
    ("docs", FOLDER, None),
    ("big.bin", bytes(i * 7 % 251 for i in range(3 * CHUNK + 500)), b"big, as installed"),
    ("new.txt", b"a file the package adds", None),
    ("empty.txt", b"", None),
]
UNTOUCHED = {"settings.ini": b"the user's own"}
ALL = ("create", "open", "write", "rename", "remove", "folder", "stamp")

# What the entry a fault hits reports, by the kind of call that failed.
HIT_OUTCOME = {
    "create": "failed create " + ERROR,
    "open": "failed replace " + ERROR,
    "write": "failed write " + ERROR,
    "rename": "failed replace " + ERROR,
    "folder": "failed folder " + ERROR,
    "stamp": "written unstamped",
}
# The calls after which the temporary file, made already, is removed.
LEAVES_PARTIAL = ("write", "rename")


def named_while_written(platform, old):
    """A file that replaces one is written under a temporary name, as every file is on Windows;
    elsewhere a new file has no name until it is whole, and nothing of it is left to remove."""
    return platform.windows or old is not None


def calls_of(new, old):
    """The file calls a faultless extraction makes for one entry, in order."""
    if new is FOLDER:
        return ["folder"]
    return ((["open"] if old is not None else []) + ["create"] +
            ["write"] * math.ceil(len(new) / CHUNK) + ["stamp", "rename"])


def is_partial(name):
    return name.startswith(".updater-") and name.endswith(".partial")


def snapshot(folder):
    """name -> FOLDER, or (bytes, modification time) for a file."""
    found = {}
    for name in os.listdir(folder):
        path = folder / name
        if path.is_dir():
            found[name] = FOLDER
        else:
            found[name] = (path.read_bytes(), path.stat().st_mtime)
    return found


def install(folder):
    folder.mkdir()
    for name, data in list(UNTOUCHED.items()) + [(n, old) for n, _, old in ENTRIES if old]:
        (folder / name).write_bytes(data)
        os.utime(folder / name, (OLD_TIME, OLD_TIME))


@pytest.mark.parametrize("kinds, always", [
    ("create", ""), ("open", ""), ("write", ""), ("rename", ""), ("folder", ""), ("stamp", ""),
    ("all", ""),
    # A temporary file that cannot be removed either: the one case that may leave one.
    ("all", "remove"),
])
def test_any_failing_file_call_costs_only_the_entry_it_hits(platform, tmp_path, kinds, always):
    package = tmp_path / "update.zip"
    zip_cases.write_zip(package, [
        zip_cases.folder_entry(name + "/") if new is FOLDER else zip_cases.file_entry(name, new)
        for name, new, _ in ENTRIES])
    counted = ALL if kinds == "all" else kinds.split(",")
    # (entry number, kind) of every counted call, in the order a faultless run makes them.
    expected_calls = [(number, kind) for number, (_, new, old) in enumerate(ENTRIES, 1)
                      for kind in calls_of(new, old) if kind in counted]
    k = 0
    while True:
        k += 1
        target = tmp_path / str(k)
        install(target)
        started = time.time()
        code, out = platform.run(
            platform.helper("faulty_extract"), platform.path(package), platform.path(target), k,
            kinds, *([always] if always else []), env=platform.env(TZ=zip_cases.FIXED_TZ))
        assert code == 0 and out[:1] == ["extracted"], (k, out)
        assert out[1].startswith("calls: "), out
        faults = out[2:]
        after = snapshot(target)

        hit, kind = expected_calls[k - 1] if k <= len(expected_calls) else (None, None)
        if hit is None:
            # Past the last call: nothing failed, and every counted call was foreseen.
            assert faults == [] and int(out[1][len("calls: "):]) == len(expected_calls), out
        leaves_partial = (hit is not None and "remove" in always and kind in LEAVES_PARTIAL and
                          named_while_written(platform, ENTRIES[hit - 1][2]))
        if hit is not None:
            failed = kind + (",remove" if leaves_partial else "")
            assert faults == ["fault: %d %s %s" % (hit, failed, HIT_OUTCOME[kind])], (k, out)

        expected = {name: (data, OLD_TIME) for name, data in UNTOUCHED.items()}
        for number, (name, new, old) in enumerate(ENTRIES, 1):
            if number != hit:
                expected[name] = FOLDER if new is FOLDER else (new, zip_cases.STAMP_UTC_AT_PLUS_2)
            elif kind == "stamp":
                # Whole, with the time it was written at rather than the entry's.
                data, mtime = after.get(name, (None, None))
                assert data == new and mtime >= started - 2, (k, name, mtime)
                expected[name] = after[name]
            elif old is not None:
                expected[name] = (old, OLD_TIME)
        partials = {name: value for name, value in after.items() if is_partial(name)}
        if leaves_partial:
            # The temporary file of the entry hit, with the part of its data written before.
            assert len(partials) == 1, (k, sorted(after))
            (data, _), = partials.values()
            new = ENTRIES[hit - 1][1]
            assert new.startswith(data) and (data == new) == (kind == "rename"), (k, len(data))
            expected.update(partials)
        assert after == expected, (k, out)
        if hit is None:
            break
