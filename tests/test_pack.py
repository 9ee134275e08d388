"""updater-pack: random release pairs packed with --since and applied by the real updater over a
copy of the installed release give the new release (bytes and times); the same folders give the
same package, a changed byte or time another; a refused release lists every reason.

UPDATER_PACK_ROUNDS sets the number of random release pairs (default 6, 3 under Wine)."""

import os
import random
import shutil
import subprocess

import pytest
import json_documents

SEED = 20261215
# A zone with a half-hour offset and no daylight saving: the entries' local times must come
# back as the same moments.
ZONE = "Asia/Kolkata"


@pytest.fixture
def pack(platform):
    if platform.pack is None:
        pytest.skip("needs --pack")

    def run(release, out, since=None, json_output=True):
        args = [platform.path(release), "--out", platform.path(out)]
        if since is not None:
            args += ["--since", platform.path(since)]
        if json_output:
            args.append("--json")
        code, lines = platform.run(platform.pack, *args, timeout=120,
                                   env=platform.env(TZ=ZONE))
        if not json_output:
            return code, lines
        assert len(lines) == 1, lines
        document = json_documents.loads(lines[0], "pack")
        assert document["exit_code"] == code
        return code, document
    return run


def write(path, data, mtime):
    path.write_bytes(data)
    os.utime(path, ns=(mtime, mtime))


def random_time(rng):
    # Odd seconds and fractions too: the package keeps 2-second steps.
    return rng.randint(946684800, 1893456000) * 10**9 + rng.randint(0, 10**9 - 1)


def random_data(rng):
    kind = rng.random()
    if kind < 0.1:
        return b""
    if kind < 0.5:
        return rng.randbytes(rng.randint(1, 70000))
    words = [b"alpha", b"beta", b"gamma", b"delta\n", b"0123456789"]
    return b" ".join(rng.choice(words) for _ in range(rng.randint(1, 20000)))


def make_pair(rng, root):
    """An installed release and a new one made from it: unchanged, changed (bytes, or the time
    alone), added and removed files, and empty folders."""
    installed, new = root / "installed", root / "new"
    installed.mkdir()
    names = sorted({f"file{rng.randint(0, 999):03d}{rng.choice(['.dll', '.txt', '', '.bin'])}"
                    for _ in range(rng.randint(1, 25))})
    for name in names:
        write(installed / name, random_data(rng), random_time(rng))
    shutil.copytree(installed, new, copy_function=shutil.copy2)
    for name in names:
        roll = rng.random()
        if roll < 0.25:
            write(new / name, random_data(rng), random_time(rng))
        elif roll < 0.35:
            data = bytearray((new / name).read_bytes() or b"x")
            data[rng.randrange(len(data))] ^= 0x01
            write(new / name, bytes(data), (new / name).stat().st_mtime_ns)
        elif roll < 0.45:
            os.utime(new / name, ns=(random_time(rng),) * 2)
        elif roll < 0.55:
            (new / name).unlink()
    for i in range(rng.randint(0, 4)):
        write(new / f"added{i}.dat", random_data(rng), random_time(rng))
    for i in range(rng.randint(0, 2)):
        (new / f"folder{i}" / "inner").mkdir(parents=True)
    return installed, new


def tree(folder):
    """{relative path: (kind, bytes, mtime in seconds)} below `folder`."""
    found = {}
    for base, folders, files in os.walk(folder):
        for name in folders:
            found[os.path.relpath(os.path.join(base, name), folder)] = ("dir",)
        for name in files:
            path = os.path.join(base, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = ("file", f.read(),
                                                        os.stat(path).st_mtime_ns // 10**9)
    return found


def apply(platform, installed, package, work):
    """The real updater over a copy of `installed`; the folder it leaves, without the updater."""
    app = work / "app"
    shutil.copytree(installed, app, copy_function=shutil.copy2)
    updater = app / platform.updater.name
    shutil.copy2(platform.updater, updater)
    copy = work / "apply.zip"
    shutil.copyfile(package, copy)
    code, lines = platform.run(updater, "0", "", "", platform.path(copy), "1",
                               env=platform.env(TZ=ZONE))
    assert (code, lines[-1]) == (0, "Successful apply new version"), lines
    updater.unlink()
    return tree(app)


def expected_after(installed, new, document):
    """The new release as the updater leaves it: packed files in 2-second steps, files left out
    with their installed times, removed files still there."""
    old, wanted = tree(installed), tree(new)
    changes = {f["name"]: f["change"] for f in document["files"]}
    for name, item in list(wanted.items()):
        if item[0] != "file":
            continue
        if changes[name] == "same":
            wanted[name] = old[name]
        else:
            wanted[name] = ("file", item[1], item[2] // 2 * 2)
    for name, item in old.items():
        if changes.get(name) == "removed":
            wanted[name] = item
    return wanted


def rounds(platform):
    return int(os.environ.get("UPDATER_PACK_ROUNDS", "3" if platform.windows else "6"))


def test_random_release_pairs_packed_since_the_installed_one_apply_to_the_new_one(
        platform, pack, tmp_path):
    count = rounds(platform)
    print(f"seed {SEED}, {count} rounds (UPDATER_PACK_ROUNDS sets more)")
    for index in range(count):
        rng = random.Random(f"{SEED}-{index}")
        root = tmp_path / f"round{index}"
        root.mkdir()
        installed, new = make_pair(rng, root)
        package = root / "update.zip"
        code, document = pack(new, package, since=installed)
        if code == 1 and document["refused"][0]["reason"] == "nothing_to_pack":
            continue
        assert code == 0, document
        changes = {f["name"]: f["change"] for f in document["files"]}
        old, wanted = tree(installed), tree(new)
        for name, item in wanted.items():
            if item[0] == "file":
                assert changes[name] == ("added" if name not in old else
                                         "same" if old[name][1] == item[1] else "changed"), name
        assert sorted(n for n, c in changes.items() if c == "removed") == \
            sorted(n for n in old if n not in wanted)
        assert document["summary"]["removed"] == len(old.keys() - wanted.keys())
        packed = sorted(e["name"].replace("\\", "/") for e in document["entries"]
                        if e["outcome"] == "written")
        assert packed == sorted(n for n, c in changes.items() if c in ("added", "changed"))
        assert apply(platform, installed, package, root) == \
            expected_after(installed, new, document), f"round {index}"


def test_a_package_without_since_unpacks_into_an_empty_folder_as_the_release(
        platform, pack, tmp_path):
    rng = random.Random(SEED)
    _, new = make_pair(rng, tmp_path)
    empty = tmp_path / "empty"
    empty.mkdir()
    code, document = pack(new, tmp_path / "full.zip")
    assert code == 0, document
    assert {f["change"] for f in document["files"]} == {"added"}
    after = apply(platform, empty, tmp_path / "full.zip", tmp_path)
    assert after == {name: (item if item[0] == "dir" else ("file", item[1], item[2] // 2 * 2))
                     for name, item in tree(new).items()}


def test_the_same_folders_give_the_same_package_and_a_byte_or_a_time_another(
        platform, pack, tmp_path):
    rng = random.Random(SEED + 1)
    installed, new = make_pair(rng, tmp_path)
    write(new / "changing.bin", b"version 2" * 1000, 1700000000 * 10**9)
    packages = []
    for i in range(2):
        code, document = pack(new, tmp_path / f"same{i}.zip", since=installed)
        assert code == 0, document
        packages.append((tmp_path / f"same{i}.zip").read_bytes())
    assert packages[0] == packages[1]
    os.utime(new / "changing.bin", ns=(1700000002 * 10**9,) * 2)
    code, _ = pack(new, tmp_path / "time.zip", since=installed)
    assert code == 0
    retimed = (tmp_path / "time.zip").read_bytes()
    write(new / "changing.bin", b"version 3" * 1000, 1700000002 * 10**9)
    code, _ = pack(new, tmp_path / "byte.zip", since=installed)
    assert code == 0
    rebyted = (tmp_path / "byte.zip").read_bytes()
    assert len({packages[0], retimed, rebyted}) == 3


def test_the_lines_give_each_file_the_summary_and_the_package_digest(platform, pack, tmp_path):
    installed, new = tmp_path / "installed", tmp_path / "new"
    for folder in (installed, new):
        folder.mkdir()
    for name, data in (("same.txt", b"same"), ("changed.txt", b"old"), ("removed.txt", b"gone")):
        write(installed / name, data, 1600000000 * 10**9)
    write(new / "same.txt", b"same", 1600000000 * 10**9)
    write(new / "changed.txt", b"new!", 1600000000 * 10**9)
    write(new / "added.txt", b"added", 1600000000 * 10**9)
    (new / "docs").mkdir()
    package = tmp_path / "update.zip"
    code, lines = pack(new, package, since=installed, json_output=False)
    digest = subprocess.run(["sha256sum", str(package)], stdout=subprocess.PIPE,
                            check=True).stdout.split()[0].decode()
    assert code == 0
    assert lines == [
        "Release: " + platform.path(new),
        "Since: " + platform.path(installed),
        "Package: " + platform.path(package),
        "folder docs/",
        "added added.txt (5 bytes)",
        "changed changed.txt (4 bytes)",
        "removed removed.txt: stays installed (the updater never deletes)",
        "same same.txt: left out",
        "Summary: 1 added, 1 changed, 1 same and left out, 1 removed but staying installed; "
        "2 files (9 bytes) and 1 folders packed",
        "Proof: the updater's walk over a copy of " + platform.path(installed) +
        " leaves the new release's 3 files with their bytes and times",
        f"Package: {platform.path(package)}, {package.stat().st_size} bytes, SHA-256 {digest}",
    ]


def test_a_refused_release_lists_every_reason_and_writes_no_package(platform, pack, tmp_path):
    installed, new = tmp_path / "installed", tmp_path / "new"
    installed.mkdir()
    (new / "bin").mkdir(parents=True)
    write(new / "bin" / "app.dll", b"nested", 1600000000 * 10**9)
    write(new / ".updater-0123456789abcdef.partial", b"temp", 1600000000 * 10**9)
    write(new / "old.txt", b"old", 300000000 * 10**9)  # 1979
    write(new / "plugins", b"a file", 1600000000 * 10**9)
    (installed / "plugins").mkdir()
    expected = [
        {"name": ".updater-0123456789abcdef.partial", "reason": "temporary_name", "other": None},
        {"name": "bin/app.dll", "reason": "in_subfolder", "other": None},
        {"name": "old.txt", "reason": "time_out_of_range", "other": None},
        {"name": "plugins", "reason": "folder_installed", "other": None},
    ]
    if platform.windows:
        write(new / "Readme.TXT", b"one", 1600000000 * 10**9)
        write(new / "readme.txt", b"two", 1600000000 * 10**9)
        write(new / "con.txt", b"device", 1600000000 * 10**9)
        write(new / "trailing.", b"dot", 1600000000 * 10**9)
        expected += [
            {"name": "Readme.TXT", "reason": "same_name", "other": "readme.txt"},
            {"name": "con.txt", "reason": "unsafe_name", "other": None},
            {"name": "trailing.", "reason": "renamed", "other": "trailing"},
        ]
    else:
        with open(os.fsencode(new) + b"/latin-\xe9", "wb") as f:
            f.write(b"not UTF-8")
        write(new / "back\\slash", b"separator", 1600000000 * 10**9)
        expected += [
            {"name": "back\\slash", "reason": "renamed", "other": "slash"},
            {"name": "latin-\udce9", "reason": "not_utf8", "other": None},
        ]
    package = tmp_path / "update.zip"
    code, document = pack(new, package, since=installed)
    assert code == 1
    assert sorted(document["refused"], key=lambda r: r["name"]) == \
        sorted(expected, key=lambda r: r["name"])
    assert not package.exists() and os.listdir(tmp_path) == sorted(os.listdir(tmp_path))
    # The lines name a Linux file by its bytes, which need not be UTF-8; a refusal is an error.
    done = subprocess.run(platform.command(platform.pack, platform.path(new), "--out",
                                           platform.path(package), "--since",
                                           platform.path(installed)),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          env=platform.env(TZ=ZONE), timeout=120)
    lines = done.stderr.decode("utf-8", "surrogateescape").replace("\r\n", "\n").splitlines()
    assert (done.returncode, done.stdout) == (1, b"")
    assert lines[-1] == f"Refused: {len(expected)} reasons; no package written."
    assert len([line for line in lines if line.startswith("refused ")]) == len(expected)


@pytest.mark.parametrize("with_folder", [False, True])
def test_a_release_packed_since_itself_is_refused_as_nothing_to_pack(
        platform, pack, tmp_path, with_folder):
    release = tmp_path / "release"
    release.mkdir()
    write(release / "app.txt", b"app", 1600000000 * 10**9)
    if with_folder:
        (release / "docs").mkdir()
    package = tmp_path / "update.zip"
    code, document = pack(release, package, since=release)
    assert (code, document["refused"]) == (1, [{"name": ".", "reason": "nothing_to_pack",
                                                "other": None}])
    assert (document["problem"], document["written"], document["size"]) == ("refused", False, None)
    assert not package.exists()
    # A folder the installed release lacks is something to pack, even without a file.
    if with_folder:
        installed = tmp_path / "installed"
        installed.mkdir()
        write(installed / "app.txt", b"app", 1600000000 * 10**9)
        code, document = pack(release, package, since=installed)
        assert (code, document["folders"], document["refused"]) == (0, ["docs"], [])


def test_a_nested_file_is_refused_with_what_to_do_about_it(platform, pack, tmp_path):
    release = tmp_path / "release"
    (release / "bin").mkdir(parents=True)
    write(release / "bin" / "app.dll", b"nested", 1600000000 * 10**9)
    code, lines = pack(release, tmp_path / "update.zip", json_output=False)
    # A refusal is an error: the lines go to standard error, which platform.run does not read.
    assert (code, lines) == (1, [])
    done = subprocess.run(platform.command(platform.pack, platform.path(release), "--out",
                                           platform.path(tmp_path / "update.zip")),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    assert 'refused "bin/app.dll": a file inside a folder: the updater writes every file into ' \
           "its top folder; move it to the release's top folder (where the application must " \
           "then look for it), leave it out, or pack with --release, whose packages keep their " \
           "folders" in done.stderr.decode().splitlines()


def test_the_progress_line_shows_on_a_terminal_alone_and_in_a_unit_the_release_fills(
        platform, pack, tmp_path):
    if platform.windows:
        pytest.skip("a Linux terminal; Wine's console is not one")
    import pty
    release = tmp_path / "release"
    release.mkdir()
    write(release / "small.bin", b"x" * 3000, 1600000000 * 10**9)
    command = platform.command(platform.pack, release, "--out", tmp_path / "update.zip")
    leader, follower = pty.openpty()
    with subprocess.Popen(command, stdout=follower, stderr=subprocess.DEVNULL) as process:
        os.close(follower)
        shown = b""
        while True:
            try:
                piece = os.read(leader, 4096)
            except OSError:  # the terminal's other end has closed
                break
            if not piece:
                break
            shown += piece
        assert process.wait(timeout=120) == 0
    os.close(leader)
    text = shown.decode()
    assert "\rpacking: 0 of 2 KiB" in text and "\rproving: 0 of 2 KiB" in text, text
    assert " of 0 " not in text
    piped = subprocess.run(command, stdout=subprocess.PIPE, timeout=120)
    assert piped.returncode == 0 and b"\r" not in piped.stdout and b" KiB" not in piped.stdout
