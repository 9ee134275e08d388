"""The release of the committed HEAD: two clones in differently named folders, built one after the
other with another time zone and umask, give the same bytes in dist/, and the archives hold what
they promise and nothing else. Uncommitted changes are not part of a release and not of this test.
Run by scripts/test (pseudo-preset `release`): /usr/bin/python3 -m pytest -q release/test_release.py
"""

import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import zipfile
import zlib
from pathlib import Path

import pefile
import pytest

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(ROOT / "tests"))

import pack  # noqa: E402
from pe_image import fixed_version, foreign_dlls, version_strings  # noqa: E402


# ---------------------------------------------------------------------------------------------
# What each archive holds below its top folder updater-<version>-<platform>/: extend these lists
# when the project installs more. Programs go to bin/, named without .exe (the Windows archive
# adds it).
# KIT_FILES: the host kit's header, static library and CMake package files, as `cmake --install`
# puts them, e.g. "include/<header>.h", "lib/lib<name>.a", "lib/cmake/<pkg>/<pkg>Config.cmake".
PROGRAMS = ["updater", "updater-check", "updater-pack"]
# KIT_SOURCES: the kit's folder as the project ships it for any compiler (its tests stay behind).
KIT_SOURCES = sorted("share/updater/hostkit/" + p.relative_to(ROOT / "hostkit").as_posix()
                     for p in (ROOT / "hostkit").rglob("*")
                     if p.is_file() and not p.name.endswith("_test.cpp"))
KIT_FILES = KIT_SOURCES + ["include/hostkit/start_updater.h", "lib/libupdater_host.a",
             "lib/cmake/updater/updaterConfig.cmake",
             "lib/cmake/updater/updaterConfigVersion.cmake",
             "lib/cmake/updater/updaterTargets.cmake",
             "lib/cmake/updater/updaterTargets-release.cmake"]
LICENSES = {
    "windows-x64": [pack.ZLIB_LICENSE, pack.MINIZIP_LICENSE, pack.SODIUM_LICENSE,
                    pack.LIBDEFLATE_LICENSE, pack.ISAL_LICENSE, pack.BSDIFF_LICENSE,
                    pack.GCC_RUNTIME_LICENSE, pack.MINGW_LICENSE],
    "linux-x64": [pack.ZLIB_LICENSE, pack.MINIZIP_LICENSE, pack.SODIUM_LICENSE,
                  pack.LIBDEFLATE_LICENSE, pack.ISAL_LICENSE, pack.BSDIFF_LICENSE,
                  pack.GCC_RUNTIME_LICENSE],
}
# ---------------------------------------------------------------------------------------------

PLATFORMS = sorted(LICENSES)
VERSION = pack.read_version(ROOT)
# A line each licence text holds, so that a wrong or empty file is noticed.
LICENSE_MARKS = {
    pack.ZLIB_LICENSE: "Jean-loup Gailly",
    pack.MINIZIP_LICENSE: "Condition of use and distribution are the same than zlib",
    pack.SODIUM_LICENSE: "Permission to use, copy, modify, and/or distribute this software for any",
    pack.LIBDEFLATE_LICENSE: "Eric Biggers",
    pack.ISAL_LICENSE: "Intel Corporation",
    pack.BSDIFF_LICENSE: "Copyright 2003-2005 Colin Percival",
    pack.GCC_RUNTIME_LICENSE: "GCC RUNTIME LIBRARY EXCEPTION",
    pack.MINGW_LICENSE: "mingw-w64",
}


def program_names(platform):
    return ["bin/" + p + (".exe" if platform.startswith("windows") else "") for p in PROGRAMS]


def expected_files(platform):
    suffix = ".exe" if platform.startswith("windows") else ""
    docs = ["docs/" + p.name for p in (Path(__file__).resolve().parent.parent / "docs").glob("*.md")]
    return sorted(["README.md", "BOM.txt"] + ["bin/" + p + suffix for p in PROGRAMS] + KIT_FILES
                  + LICENSES[platform] + docs)


def inside(name):
    """A member's path below the archive's top folder ("" for the folder itself)."""
    return name.split("/", 1)[1] if "/" in name else ""


def run(command, **kwargs):
    return subprocess.run(command, check=True, stdout=subprocess.PIPE, text=True, **kwargs)


def git(*args):
    return run(["git", "-C", str(ROOT), *args]).stdout.strip()


def clone(folder, commit):
    """A fresh clone of this repository in `folder`, `commit` checked out."""
    run(["git", "clone", "--quiet", "--no-checkout", str(ROOT), str(folder)])
    run(["git", "-C", str(folder), "checkout", "--quiet", "--detach", commit])


def release_in_clone(folder, commit, tz, umask):
    """Clones `commit` into `folder`, runs scripts/release there and returns its dist/."""
    clone(folder, commit)
    env = dict(os.environ, TZ=tz)
    previous = os.umask(umask)
    try:
        subprocess.run([str(folder / "scripts/release")], check=True, env=env,
                       stdout=subprocess.DEVNULL)
    finally:
        os.umask(previous)
    return folder / "dist"


@pytest.fixture(scope="module")
def commit():
    return git("rev-parse", "HEAD")


@pytest.fixture(scope="module")
def releases(tmp_path_factory, commit):
    """dist/ of two clones of HEAD: the second in another folder, later, another zone and umask."""
    first = release_in_clone(tmp_path_factory.mktemp("first") / "updater", commit,
                             "UTC", 0o022)
    second = release_in_clone(tmp_path_factory.mktemp("second") / "checkout-two", commit,
                              "Pacific/Chatham", 0o077)
    return first, second


@pytest.fixture(scope="module")
def dist(releases):
    return releases[0]


def archive_path(dist, platform, symbols=False):
    return dist / pack.archive_name(VERSION, platform, symbols)


def unpacked(dist, platform, folder, symbols=False):
    """The archive's top folder, unpacked below `folder`."""
    path = archive_path(dist, platform, symbols)
    if path.name.endswith(".zip"):
        with zipfile.ZipFile(path) as archive:
            archive.extractall(folder)
    else:
        with tarfile.open(path, "r:gz") as archive:
            archive.extractall(folder)
    return folder / pack.release_folder(VERSION, platform)


def members(path):
    """(name, metadata, bytes) of every member of a zip or tar.gz, in the archive's order."""
    if path.name.endswith(".zip"):
        with zipfile.ZipFile(path) as archive:
            return [(i.filename,
                     (i.date_time, i.create_system, i.external_attr, i.compress_type, i.extra,
                      i.comment, i.flag_bits),
                     archive.read(i)) for i in archive.infolist()]
    with tarfile.open(path, "r:gz") as archive:
        return [(i.name, (i.type, i.mode, i.uid, i.gid, i.uname, i.gname, i.mtime, i.pax_headers),
                 archive.extractfile(i).read() if i.isfile() else b"")
                for i in archive.getmembers()]


def first_difference(one, two):
    """Where two archives differ, member by member; None when only the container differs."""
    a, b = members(one), members(two)
    for (name_a, meta_a, data_a), (name_b, meta_b, data_b) in zip(a, b):
        if name_a != name_b:
            return "member %s where the other build has %s" % (name_a, name_b)
        if meta_a != meta_b:
            return "member %s: metadata %r != %r" % (name_a, meta_a, meta_b)
        if data_a != data_b:
            offset = next(i for i, (x, y) in enumerate(zip(data_a, data_b)) if x != y) \
                if len(data_a) == len(data_b) else min(len(data_a), len(data_b))
            return "member %s: bytes differ from offset %d" % (name_a, offset)
    if len(a) != len(b):
        longer = a if len(a) > len(b) else b
        return "member %s is in one build only" % longer[min(len(a), len(b))][0]
    return None


def test_two_clones_built_at_different_times_give_identical_dist(releases):
    first, second = releases
    names = sorted(p.name for p in first.iterdir())
    assert names == sorted(p.name for p in second.iterdir())
    assert names == sorted(["SHA256SUMS"] + [archive_path(first, p, symbols).name
                                             for p in PLATFORMS for symbols in (False, True)])
    for name in names:
        one, two = (first / name).read_bytes(), (second / name).read_bytes()
        if one == two:
            continue
        where = None if name == "SHA256SUMS" else first_difference(first / name, second / name)
        pytest.fail("%s differs between the two builds: %s"
                    % (name, where or "in the container, not in a member"))


def test_sha256sum_checks_every_archive(dist):
    checked = run(["sha256sum", "-c", "SHA256SUMS"], cwd=dist).stdout.splitlines()
    assert sorted(checked) == sorted(archive_path(dist, p, symbols).name + ": OK"
                                     for p in PLATFORMS for symbols in (False, True))


@pytest.mark.parametrize("platform, symbols", [(p, s) for p in PLATFORMS for s in (False, True)])
def test_the_archive_holds_its_files_and_nothing_else_in_one_folder(dist, platform, symbols):
    path = archive_path(dist, platform, symbols)
    top = pack.release_folder(VERSION, platform) + "/"
    entries = members(path)
    names = [name for name, _, _ in entries]
    assert names == sorted(names, key=lambda n: n.rstrip("/")), "members are not sorted"
    files = sorted(name[len(top):] for name, meta, _ in entries
                   if name.startswith(top) and not name.endswith("/")
                   and not (path.name.endswith(".tar.gz") and meta[0] == tarfile.DIRTYPE))
    outside = [name for name in names if not (name + "/").startswith(top)]
    assert outside == []
    assert files == (sorted(p + ".debug" for p in program_names(platform)) if symbols
                     else expected_files(platform))


@pytest.mark.parametrize("platform, symbols", [(p, s) for p in PLATFORMS for s in (False, True)])
def test_members_carry_the_commit_time_root_owner_and_fixed_modes(dist, platform, symbols, commit):
    epoch = int(git("log", "-1", "--format=%ct", commit))
    path = archive_path(dist, platform, symbols)
    programs = {"bin/" + p + (".exe" if platform.startswith("windows") else "") for p in PROGRAMS}
    if path.name.endswith(".zip"):
        with zipfile.ZipFile(path) as archive:
            for info in archive.infolist():
                mode = info.external_attr >> 16
                wanted = (0o40755 if info.is_dir()
                          else 0o100755 if inside(info.filename) in programs else 0o100644)
                assert (info.date_time, oct(mode)) == (pack.zip_time(epoch), oct(wanted)), \
                    info.filename
        return
    raw = path.read_bytes()
    assert raw[4:8] == b"\0\0\0\0" and not raw[3] & 0x08, "gzip header holds a time or a name"
    with tarfile.open(path, "r:gz") as archive:
        for info in archive.getmembers():
            wanted = 0o755 if info.isdir() or inside(info.name) in programs else 0o644
            assert (info.mtime, info.uid, info.gid, info.uname, info.gname, oct(info.mode)) == \
                (epoch, 0, 0, "root", "root", oct(wanted)), info.name


@pytest.mark.parametrize("platform", PLATFORMS)
def test_the_bom_names_commit_version_zlib_minizip_libsodium_and_compilers(dist, platform, commit):
    bom = {inside(name): data for name, _, data in members(archive_path(dist, platform))}["BOM.txt"]
    text = bom.decode()
    assert text.startswith("updater %s for %s\ncommit: %s\n" % (VERSION, platform, commit))
    windows = platform.startswith("windows")
    zlib_headers = "/usr/x86_64-w64-mingw32/include" if windows else "/usr/include"
    assert "zlib: headers of ZLIB_VERSION %s, " % pack.zlib_header_version(zlib_headers) in text
    assert ("minizip: unzip.c, zip.c and ioapi.c from Debian source package %s"
            % pack.minizip_source_package()) in text
    assert ("bsdiff: the suffix sorting and matching of bsdiff.c from Debian source package %s,"
            " compiled into updater-pack" % pack.bsdiff_source_package()) in text
    # Windows links what scripts/fetch-libsodium built, Linux the system's libsodium-dev; the
    # headers are of the upstream version the Debian source package holds.
    sodium = (pack.libsodium_source_package() if windows
              else pack.source_package_of("libsodium-dev"))
    upstream = re.sub(r"^\d+:|-[^-]+$", "", sodium.split(" ", 1)[1])
    assert ("libsodium: SODIUM_VERSION_STRING %s, from Debian source package %s, "
            % (upstream, sodium)) in text, text
    assert re.search(r"^  libsodium: .*, linked statically \(", text, re.MULTILINE), text
    compiler = (r"x86_64-w64-mingw32-g\+\+-posix \(GCC\) \S+ \(Debian package"
                r" g\+\+-mingw-w64-x86-64-posix \S+\)" if windows else
                r"g\+\+ \(Debian \S+\) \S+ \(Debian package g\+\+-\d+ \S+\)")
    assert re.search(r"^  C\+\+ compiler: %s$" % compiler, text, re.MULTILINE), text
    for license_file in LICENSES[platform]:
        assert "(%s)" % license_file in text


@pytest.mark.parametrize("platform", PLATFORMS)
def test_each_licence_file_holds_its_licence(dist, platform):
    texts = {inside(name): data for name, _, data in members(archive_path(dist, platform))}
    for license_file in LICENSES[platform]:
        assert LICENSE_MARKS[license_file].encode() in texts[license_file], license_file


@pytest.mark.parametrize("platform, symbols", [(p, s) for p in PLATFORMS for s in (False, True)])
def test_no_member_names_a_folder_of_the_build_machine(releases, platform, symbols):
    first, _ = releases
    forbidden = [str(first.parent), str(ROOT), os.path.expanduser("~") + "/"]
    for name, _, data in members(archive_path(first, platform, symbols)):
        for path in forbidden:
            assert path.encode() not in data, "%s holds %s" % (name, path)


def test_windows_programs_carry_the_version_no_time_and_import_only_system_dlls(dist):
    numbers = tuple(int(n) for n in VERSION.split(".")) + (0,)
    for name, _, data in members(archive_path(dist, "windows-x64")):
        if not name.endswith(".exe"):
            continue
        exe = pefile.PE(data=data)
        assert fixed_version(exe) == (numbers, numbers), name
        strings = version_strings(exe)
        assert (strings.get("FileVersion"), strings.get("ProductVersion")) == \
            (VERSION, VERSION), name
        # No time in the header, the resource directory or any debug directory entry.
        stamps = [exe.FILE_HEADER.TimeDateStamp, exe.DIRECTORY_ENTRY_RESOURCE.struct.TimeDateStamp]
        stamps += [entry.struct.TimeDateStamp
                   for entry in getattr(exe, "DIRECTORY_ENTRY_DEBUG", [])]
        assert set(stamps) == {0}, name
        assert strings.get("OriginalFilename") == inside(name).split("/")[-1], name
        assert foreign_dlls(exe) == set(), name


def test_the_linux_program_runs_from_the_unpacked_archive(dist, tmp_path):
    with tarfile.open(archive_path(dist, "linux-x64"), "r:gz") as archive:
        archive.extractall(tmp_path)
    top = tmp_path / pack.release_folder(VERSION, "linux-x64")
    done = subprocess.run([str(top / "bin/updater")], stdout=subprocess.PIPE)
    assert (done.returncode, done.stdout) == (1, b"Arguments: 1\n")


def test_a_tree_with_uncommitted_changes_gives_no_release(tmp_path, commit):
    folder = tmp_path / "changed"
    clone(folder, commit)
    with open(folder / "README.md", "a") as readme:
        readme.write("changed\n")
    done = subprocess.run([str(folder / "scripts/release")], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True)
    assert done.returncode == 1
    assert "uncommitted changes" in done.stderr
    assert not (folder / "dist").exists()
    assert not (folder / "build").exists()


def tool(platform, name):
    return ("x86_64-w64-mingw32-" if platform.startswith("windows") else "") + name


def debuglink(platform, program):
    """(file name, CRC-32) of a program's GNU debuglink section."""
    with tempfile.TemporaryDirectory() as folder:
        section = Path(folder) / "section"
        run([tool(platform, "objcopy"), "--dump-section", ".gnu_debuglink=%s" % section,
             str(program), str(Path(folder) / "copy")])
        name, rest = section.read_bytes().split(b"\0", 1)
    return name.decode(), int.from_bytes(rest[-4:], "little")


def entry_point(platform, program):
    if platform.startswith("windows"):
        exe = pefile.PE(str(program))
        return exe.OPTIONAL_HEADER.ImageBase + exe.OPTIONAL_HEADER.AddressOfEntryPoint
    header = run(["readelf", "-h", str(program)]).stdout
    return int(re.search(r"Entry point address:\s+0x([0-9a-f]+)", header).group(1), 16)


@pytest.mark.parametrize("platform", PLATFORMS)
def test_programs_are_stripped_and_their_symbols_resolve_addresses(dist, platform, tmp_path):
    # Both archives unpacked into one place put each symbol file beside its program.
    top = unpacked(dist, platform, tmp_path)
    assert unpacked(dist, platform, tmp_path, symbols=True) == top
    windows = platform.startswith("windows")
    for name in program_names(platform):
        program, symbols = top / name, top / (name + ".debug")
        sections = run([tool(platform, "objdump"), "-h", str(program)]).stdout
        assert ".debug_" not in sections and "SYMBOL TABLE" not in \
            run([tool(platform, "objdump"), "-t", str(program)]).stdout.upper().replace(
                "SYMBOL TABLE:\nNO SYMBOLS", ""), name
        assert debuglink(platform, program) == (symbols.name, zlib.crc32(symbols.read_bytes()))
        # A crash address: where the program starts, which only the symbols name.
        resolved = run([tool(platform, "addr2line"), "-f", "-e", str(symbols),
                        hex(entry_point(platform, program))]).stdout.split("\n")[0]
        assert resolved == ("mainCRTStartup" if windows else "_start"), name
        assert run([tool(platform, "nm"), str(program)], stderr=subprocess.STDOUT).stdout \
            .strip().endswith("no symbols"), name
    # A function of ours, to its source line.
    updater = top / program_names(platform)[0]
    main = "wmain" if windows else "main"
    symbols_table = run([tool(platform, "nm"), str(updater) + ".debug"]).stdout
    address = re.search(r"^([0-9a-f]+) T %s$" % main, symbols_table, re.M).group(1)
    function, line = run([tool(platform, "addr2line"), "-f", "-e", str(updater) + ".debug",
                          "0x" + address]).stdout.split("\n")[:2]
    assert function == main
    assert re.search(r"(^|/)updater/main_%s\.cpp:\d+$" % ("win32" if windows else "posix"),
                     line), line


@pytest.mark.parametrize("compiler", ["native", "mingw"])
def test_an_outside_project_builds_the_kit_from_the_archives_sources(dist, compiler, tmp_path):
    kit = unpacked(dist, "linux-x64", tmp_path / "unpacked") / "share/updater/hostkit"
    project = tmp_path / "project"
    project.mkdir()
    shutil.copy(ROOT / "examples/host_app.cpp", project)
    (project / "CMakeLists.txt").write_text(f"""\
cmake_minimum_required(VERSION 3.25)
project(host_app LANGUAGES CXX)
add_subdirectory("{kit.as_posix()}" hostkit)
add_executable(host_app host_app.cpp)
target_link_libraries(host_app PRIVATE updater::host)
""")
    settings = ([] if compiler == "native" else
                [f"-DCMAKE_TOOLCHAIN_FILE={ROOT}/cmake/mingw-w64-x86_64.cmake"])
    build = tmp_path / "build"
    run(["cmake", "-S", str(project), "-B", str(build), "-G", "Ninja", *settings])
    run(["cmake", "--build", str(build)])
    if compiler == "mingw":
        exe = pefile.PE(str(build / "host_app.exe"))
        assert exe.FILE_HEADER.Machine == 0x8664
        return
    done = subprocess.run([str(build / "host_app")], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True)
    assert done.returncode == 1
    assert done.stderr.startswith("The updater did not start: the updater program was not found"
                                  " (error 2: "), done.stderr


def test_a_release_with_a_certificate_signs_the_windows_programs(tmp_path, commit):
    key, certificate = tmp_path / "key.pem", tmp_path / "certificate.pem"
    run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
         "-subj", "/CN=Updater test signing", "-keyout", str(key), "-out", str(certificate)],
        stderr=subprocess.DEVNULL)
    folder = tmp_path / "signed"
    clone(folder, commit)
    env = dict(os.environ, UPDATER_SIGN_CERT=str(certificate), UPDATER_SIGN_KEY=str(key),
               UPDATER_RELEASE_PLATFORMS="windows")
    subprocess.run([str(folder / "scripts/release")], check=True, env=env,
                   stdout=subprocess.DEVNULL)
    dist = folder / "dist"
    top = unpacked(dist, "windows-x64", tmp_path / "unpacked")
    unpacked(dist, "windows-x64", tmp_path / "unpacked", symbols=True)
    bom = (top / "BOM.txt").read_text()
    assert "signature: Authenticode, certificate subject=CN = Updater test signing" in bom
    for name in program_names("windows-x64"):
        checked = subprocess.run(["osslsigncode", "verify", "-CAfile", str(certificate),
                                  "-in", str(top / name)], stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, text=True)
        assert checked.returncode == 0, checked.stdout
        assert "Signature verification: ok" in checked.stdout, checked.stdout
        # Signing comes after the link: the symbols still belong to the program.
        symbols = top / (name + ".debug")
        assert debuglink("windows-x64", top / name) == (symbols.name,
                                                        zlib.crc32(symbols.read_bytes()))
