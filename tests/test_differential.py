"""Random hostile archives, extracted for real, must leave exactly the tree that the reference
model (zip_model.py) predicts. The seed is printed; set UPDATER_DIFF_SEED to replay a run."""

import os
import random
import time
from concurrent.futures import ThreadPoolExecutor

import pytest

import zip_model
from zip_model import DEFLATED, STORED, UNSUPPORTED, Entry

SEED = int(os.environ.get("UPDATER_DIFF_SEED", str(time.time_ns() % 1_000_000_007)))

# Name pieces chosen to hurt: parent steps, drive prefixes, control characters, trailing dots
# and spaces, reserved device names, letters in both cases, characters outside ASCII.
PIECES = ["a", "b.txt", "A", "B.TXT", "Dd.bin", "é", "日本", "..", ".", "", "\t", "\x01", "\x1f",
          "\x7f", ":", "X:", "q:r", "CON", "nul.txt", "aux"]
# Trailing dots and spaces: Windows trims them from the last name of a path but keeps them in
# the folders before it, where its own path resolution treats them in ways of its own; they are
# drawn for folder names only on Linux.
TRIMMED_PIECES = [" ", "x ", "y.", "...", "z. ."]


def random_name(rng, pieces):
    if rng.random() < 0.08:
        # Near the 259-byte limit of a stored name, on both sides of it.
        size = rng.randint(250, 262)
        head = rng.choice(["", "dir/", "../"])
        return (head + "L" * (size - len(head))).encode()
    parts = []
    for _ in range(rng.randint(1, 4)):
        piece = rng.choice(pieces).encode()
        if rng.random() < 0.04:
            piece += b"\xe9"  # a lone byte from a legacy code page: not UTF-8
        parts.append(piece)
    name = parts[0]
    for part in parts[1:]:
        name += rng.choice([b"/", b"\\"]) + part
    if rng.random() < 0.15:
        name = b"X:" + name
    elif rng.random() < 0.05:
        name = b"/" + name
    if rng.random() < 0.2:
        name += rng.choice([b"/", b"\\"])
    elif rng.random() < 0.15:
        name += rng.choice(TRIMMED_PIECES).encode()
    return name


def random_stamp(rng):
    if rng.random() < 0.05:
        return (2001, rng.choice([0, 13]), 1, 0, 0, 0)  # no such month: never stamped
    return (rng.randint(1981, 2030), rng.randint(1, 12), rng.randint(1, 28), rng.randint(0, 23),
            rng.randint(0, 59), rng.randrange(0, 60, 2))


def random_archive(rng, platform):
    """(entries, archive bytes, whether the archive can be opened at all)."""
    entries = []
    for _ in range(0 if rng.random() < 0.03 else rng.randint(1, 8)):
        if entries and rng.random() < 0.25:
            name = rng.choice(entries).name
            if rng.random() < 0.5:
                name = name.swapcase()  # the same name to a case-blind file system
        else:
            name = random_name(rng, PIECES if platform.windows else PIECES + TRIMMED_PIECES)
        size = rng.choice([0, rng.randint(1, 100), rng.randint(2000, 5000)])
        method = rng.choice([STORED, DEFLATED])
        if rng.random() < 0.05:
            method = UNSUPPORTED
        entries.append(Entry(name=name, data=rng.randbytes(size) if rng.random() < 0.5
                             else (b"text %d " % size) * (size // 8),
                             method=method, folder=rng.random() < 0.3, stamp=random_stamp(rng),
                             wrong_crc=rng.random() < 0.05, encrypted=rng.random() < 0.04))
    prefix = b"#!stub\n" * rng.randint(1, 4) if rng.random() < 0.1 else b""
    data = zip_model.archive_bytes(entries, prefix)
    if rng.random() < 0.04:
        return entries, data[:-22], False  # no end record: not an archive any more
    return entries, data, True


def actual_tree(root):
    tree = {}
    for folder, folders, files in os.walk(root):
        relative = os.path.relpath(folder, root)
        for name in folders:
            tree[os.path.normpath(os.path.join(relative, name))] = ("dir",)
        for name in files:
            path = os.path.join(folder, name)
            with open(path, "rb") as stream:
                tree[os.path.normpath(os.path.join(relative, name))] = (
                    "file", stream.read(), int(os.stat(path).st_mtime))
    return tree


def differences(expected, actual):
    """Readable differences between a predicted and an actual tree; empty when they agree."""
    found = []
    for key in sorted(set(expected) | set(actual)):
        want, got = expected.get(key), actual.get(key)
        if want is None or got is None:
            found.append(f"{key!r}: expected {want and want[0]}, found {got and got[0]}")
        elif want[0] != got[0]:
            found.append(f"{key!r}: expected a {want[0]}, found a {got[0]}")
        elif want[0] == "file" and want[1] != got[1]:
            found.append(f"{key!r}: {len(got[1])} bytes, expected {len(want[1])}")
        elif want[0] == "file" and want[2] is not None and want[2] != got[2]:
            found.append(f"{key!r}: stamped {got[2]}, expected {want[2]}")
    return found


def describe(entries):
    return "\n".join(f"  {e.name!r} folder={e.folder} method={e.method} size={len(e.data)} "
                     f"crc_wrong={e.wrong_crc} encrypted={e.encrypted} stamp={e.stamp}"
                     for e in entries)


def cases(count, seed, platform):
    rng = random.Random(seed)
    return [random_archive(rng, platform) for _ in range(count)]


def check_case(platform, folder, case, run):
    """Runs one case through `run(package, target)`; returns a failure text or None."""
    entries, data, openable = case
    folder.mkdir()
    package = folder / "package.zip"
    package.write_bytes(data)
    target = folder / "t"
    target.mkdir()
    result_seen = run(package, target)
    result, expected = zip_model.predict(platform.name, platform.path(target), entries, openable)
    found = differences(expected, actual_tree(target))
    if result_seen != result:
        found.insert(0, f"result {result_seen}, expected {result}")
    if not found:
        return None
    return f"{folder.name}:\n{describe(entries)}\n" + "\n".join("    " + f for f in found)


def test_extraction_matches_the_model(platform, tmp_path):
    count = 120 if platform.windows else 300
    print(f"differential seed {SEED} (UPDATER_DIFF_SEED={SEED} replays it)")
    env = platform.env(TZ="UTC")
    driver = platform.helper("extract_driver")

    def one(index, case):
        said = []

        def run(package, target):
            code, lines = platform.run(driver, platform.path(package), platform.path(target),
                                       env=env)
            assert code in (0, 1), lines
            said.extend(lines)
            return code == 0
        failure = check_case(platform, tmp_path / f"case{index}", case, run)
        # What the driver printed says which entry failed, and with which system error.
        return failure and failure + "\n    the driver said:\n" + \
            "\n".join("      " + line for line in said[-12:])

    with ThreadPoolExecutor(max_workers=4) as pool:
        failures = [f for f in pool.map(one, *zip(*enumerate(cases(count, SEED, platform)))) if f]
    assert not failures, f"seed {SEED}: {len(failures)} of {count} archives differ\n" + \
        "\n".join(failures[:5])


def test_the_whole_update_matches_the_model(platform, tmp_path):
    """The real program, unpacking into its own folder, agrees with the model too, reports the
    result on its last line and deletes the package."""
    count = 24
    seed = SEED + 1
    print(f"differential seed {SEED} (UPDATER_DIFF_SEED={SEED} replays it)")
    env = platform.env(TZ="UTC")

    def one(index, case):
        folder = tmp_path / f"run{index}"

        def run(package, target):
            program = target / platform.updater.name
            program.write_bytes(platform.updater.read_bytes())
            program.chmod(0o755)
            code, lines = platform.run(program, "0", "", "", platform.path(package), "1",
                                       env=env)
            assert not package.exists(), "the package is deleted after the unpack"
            assert lines[-1] == ("Successful apply new version" if code == 0
                                 else "Failed to apply new version"), lines
            program.unlink()
            return code == 0

        return check_case(platform, folder, case, run)

    with ThreadPoolExecutor(max_workers=6) as pool:
        failures = [f for f in pool.map(one, *zip(*enumerate(cases(count, seed, platform)))) if f]
    assert not failures, f"seed {SEED}: {len(failures)} of {count} runs differ\n" + \
        "\n".join(failures[:5])
