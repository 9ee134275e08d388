"""Packs what scripts/release installed into the release archives and SHA256SUMS.

Each archive holds one folder, updater-<version>-<platform>/, with what `cmake --install` put into
the staging prefix, README.md and the documents it links to (docs/*.md), the licence texts of everything linked into the programs (copied
from the Debian packages that provided it) and BOM.txt, which names the sources and tools of the
build. The programs are stripped; their debug information goes into a symbol archive of the same
folder (bin/<program>.debug, named by the program's GNU debuglink), so that unpacking both in one
place puts each symbol file beside its program. With UPDATER_SIGN_CERT and UPDATER_SIGN_KEY (PEM
files) in the environment the Windows programs are signed (Authenticode, osslsigncode). Members
are sorted, owned by root, with fixed modes and the commit's time, so that the same commit always
gives the same bytes (unsigned).

Usage: pack.py --dist DIR [--dirty] BUILD_DIR:PLATFORM...   (PLATFORM: windows-x64 or linux-x64)
"""

import argparse
import gzip
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import tarfile
import time
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

# The licence files every archive holds, by name, and which linked pieces each one covers.
MINIZIP_LICENSE = "licenses/minizip.txt"
ZLIB_LICENSE = "licenses/zlib.txt"
SODIUM_LICENSE = "licenses/libsodium.txt"
LIBDEFLATE_LICENSE = "licenses/libdeflate.txt"
ISAL_LICENSE = "licenses/isa-l.txt"
BSDIFF_LICENSE = "licenses/bsdiff.txt"
GCC_RUNTIME_LICENSE = "licenses/gcc-runtime.txt"
MINGW_LICENSE = "licenses/mingw-w64.txt"


def read_version(root=ROOT):
    """MAJOR.MINOR.PATCH from updater/resources/version.h, the one place the version is written."""
    text = (root / "updater/resources/version.h").read_text()
    parts = []
    for part in ("MAJOR", "MINOR", "PATCH"):
        match = re.search(r"^#define UPDATER_VERSION_%s (\d+)$" % part, text, re.MULTILINE)
        if not match:
            raise SystemExit("version.h: UPDATER_VERSION_%s not found" % part)
        parts.append(match.group(1))
    return ".".join(parts)


def release_folder(version, platform):
    """The one folder an archive holds."""
    return "updater-%s-%s" % (version, platform)


def archive_name(version, platform, symbols=False):
    """The program archive's name, or with `symbols` the name of its symbol archive."""
    suffix = ".zip" if platform.startswith("windows") else ".tar.gz"
    return release_folder(version, platform) + ("-symbols" if symbols else "") + suffix


def signing_files():
    """(certificate, key) from the environment, or None for an unsigned release."""
    given = [os.environ.get(name, "") for name in ("UPDATER_SIGN_CERT", "UPDATER_SIGN_KEY")]
    if not any(given):
        return None
    if not all(given):
        raise SystemExit("signing needs both UPDATER_SIGN_CERT and UPDATER_SIGN_KEY")
    return tuple(given)


def clear_pe_time(path):
    """Sets a PE file's link time to 0: objcopy writes the current one."""
    data = bytearray(path.read_bytes())
    header = int.from_bytes(data[0x3C:0x40], "little")
    if data[header:header + 4] != b"PE\0\0":
        raise SystemExit("%s is not a PE file" % path)
    data[header + 8:header + 12] = b"\0\0\0\0"
    path.write_bytes(bytes(data))


def split_debug_info(build, stage, symbols, windows):
    """Moves the debug information of the programs in `stage`/bin into `symbols`/bin/NAME.debug,
    strips the programs and links each to its symbol file (GNU debuglink: name and CRC-32)."""
    objcopy = read_cache(build)["CMAKE_OBJCOPY"]
    (symbols / "bin").mkdir(parents=True, exist_ok=True)
    for program in sorted((stage / "bin").iterdir()):
        debug = symbols / "bin" / (program.name + ".debug")
        output(objcopy, "--only-keep-debug", str(program), str(debug))
        debug.chmod(0o644)  # data, not a program
        if windows:
            clear_pe_time(debug)  # before the link records the file's CRC
        output(objcopy, "--strip-all", "--add-gnu-debuglink=" + str(debug), str(program))
        if windows:
            clear_pe_time(program)


def sign(stage, certificate, key):
    """Signs every Windows program in `stage`/bin (Authenticode, SHA-256)."""
    for program in sorted((stage / "bin").glob("*.exe")):
        signed = program.with_name(program.name + ".signed")
        output("osslsigncode", "sign", "-certs", certificate, "-key", key, "-h", "sha256",
               "-n", "Tessan Updater", "-in", str(program), "-out", str(signed))
        signed.replace(program)


def git(*args):
    return subprocess.run(["git", "-C", str(ROOT), *args], check=True, stdout=subprocess.PIPE,
                          text=True).stdout.strip()


def output(*command):
    return subprocess.run(command, check=True, stdout=subprocess.PIPE, text=True,
                          env=dict(os.environ, LC_ALL="C")).stdout


def read_cache(build):
    """The CMake cache of `build` as a dict."""
    cache = {}
    for line in (build / "CMakeCache.txt").read_text().splitlines():
        match = re.match(r"^([A-Za-z_][A-Za-z0-9_.-]*):[A-Z]+=(.*)$", line)
        if match:
            cache[match.group(1)] = match.group(2)
    return cache


def compilers(build):
    """{language: compiler path} as CMake found them in `build`."""
    found = {}
    for path in (build / "CMakeFiles").glob("*/CMake*Compiler.cmake"):
        match = re.search(r'^set\(CMAKE_(\w+)_COMPILER "([^"]+)"\)$', path.read_text(),
                          re.MULTILINE)
        if match:
            found[match.group(1)] = shutil.which(match.group(2)) or match.group(2)
    return found


def debian_package(path):
    """(package, version) of the installed Debian package that holds `path`."""
    path = Path(path)
    # dpkg knows files under the names their package gives; with a merged /usr a resolved
    # symlink may be known under another one, so both names are tried.
    for candidate in dict.fromkeys([os.path.normpath(path), os.path.realpath(path)]):
        found = subprocess.run(["dpkg-query", "-S", candidate], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True)
        if found.returncode == 0:
            package = found.stdout.splitlines()[0].split(":")[0].split(",")[0].strip()
            version = output("dpkg-query", "-W", "-f=${Version}", package).strip()
            return package, version
    raise SystemExit("no installed Debian package holds %s" % path)


def copyright_file(package):
    """The copyright file Debian installs for `package` (its doc folder may link to another)."""
    path = Path("/usr/share/doc") / package / "copyright"
    if not path.is_file():
        raise SystemExit("%s has no copyright file at %s" % (package, path))
    return path.resolve()


def minizip_license(minizip_dir):
    """The leading comment of minizip's unzip.h: its authors and the zlib licence it is under."""
    text = (Path(minizip_dir) / "unzip.h").read_text()
    match = re.match(r"\s*/\*(.*?)\*/", text, re.DOTALL)
    if not match or "provided 'as-is'" not in match.group(1):
        raise SystemExit("unzip.h does not start with its licence")
    lines = [line.rstrip() for line in match.group(1).splitlines()]
    return ("\n".join(lines).strip("\n") + "\n").encode()


def bsdiff_license(bsdiff_dir):
    """The leading comment of bsdiff.c: its author and the BSD licence it is under."""
    text = (Path(bsdiff_dir) / "bsdiff.c").read_text()
    match = re.match(r"\s*/\*-?(.*?)\*/", text, re.DOTALL)
    if not match or "Redistribution and use in source and binary forms" not in match.group(1):
        raise SystemExit("bsdiff.c does not start with its licence")
    lines = [re.sub(r"^ \* ?", "", line).rstrip() for line in match.group(1).splitlines()]
    return ("\n".join(lines).strip("\n") + "\n").encode()


def fetched_source_package(script):
    """The Debian source package, as "NAME VERSION", that scripts/`script` takes its code from."""
    text = (ROOT / "scripts" / script).read_text()
    match = re.search(r'^source_package="([^"]+)"$', text, re.MULTILINE)
    if not match:
        raise SystemExit("scripts/%s names no source_package" % script)
    return match.group(1).replace("=", " ", 1)


def minizip_source_package():
    """The Debian source package scripts/fetch-minizip takes minizip from."""
    return fetched_source_package("fetch-minizip")


def bsdiff_source_package():
    """The Debian source package scripts/fetch-bsdiff takes bsdiff.c from."""
    return fetched_source_package("fetch-bsdiff")


def libsodium_source_package():
    """The Debian source package scripts/fetch-libsodium builds the Windows libsodium from."""
    return fetched_source_package("fetch-libsodium")


def cached_build(folder, script):
    """The source package ("NAME VERSION") a cache folder that scripts/`script` built records,
    checked against the one the script names."""
    built_from = (Path(folder) / "SOURCE").read_text().strip().replace("=", " ", 1)
    if built_from != fetched_source_package(script):
        raise SystemExit("%s was built from %s, scripts/%s names %s: run scripts/bootstrap"
                         % (folder, built_from, script, fetched_source_package(script)))
    return built_from


def source_package_of(package):
    """The Debian source package ("NAME VERSION") an installed binary package was built from."""
    return output("dpkg-query", "-W", "-f=${source:Package} ${source:Version}", package).strip()


def zlib_header_version(include_dir):
    text = (Path(include_dir) / "zlib.h").read_text()
    match = re.search(r'^#define ZLIB_VERSION "([^"]+)"', text, re.MULTILINE)
    if not match:
        raise SystemExit("no ZLIB_VERSION in %s/zlib.h" % include_dir)
    return match.group(1)


def sodium_header_version(include_dir):
    text = (Path(include_dir) / "sodium/version.h").read_text()
    match = re.search(r'^#define SODIUM_VERSION_STRING "([^"]+)"', text, re.MULTILINE)
    if not match:
        raise SystemExit("no SODIUM_VERSION_STRING in %s/sodium/version.h" % include_dir)
    return match.group(1)


def compiler_line(compiler):
    first = output(compiler, "--version").splitlines()[0]
    # The package of the compiler itself, not of a link to it such as g++ -> g++-12.
    package, version = debian_package(os.path.realpath(compiler))
    return "%s (Debian package %s %s)" % (first, package, version)


def linked_piece(paths, what):
    """The one copyright file and the Debian packages of the library files `paths`."""
    packages = sorted({debian_package(p) for p in paths})
    files = {copyright_file(package) for package, _ in packages}
    if len(files) != 1:
        raise SystemExit("%s comes from packages with different copyright files: %s"
                         % (what, ", ".join(sorted(map(str, files)))))
    return files.pop(), ", ".join("%s %s" % p for p in packages)


def describe_build(build, platform):
    """(licence files {archive path: bytes}, BOM lines about tools and linked pieces)."""
    cache = read_cache(build)
    tools = compilers(build)
    cxx = tools["CXX"]
    windows = platform.startswith("windows")

    def runtime_file(name):
        return output(cxx, "-print-file-name=" + name).strip()

    licenses = {MINIZIP_LICENSE: minizip_license(cache["MINIZIP_SOURCE_DIR"])}
    lines = ["Built with",
             "  C++ compiler: " + compiler_line(cxx),
             "  C compiler: " + compiler_line(tools["C"])]
    if "RC" in tools:
        lines.append("  resource compiler: " + compiler_line(tools["RC"]))
    lines += ["  " + output(cache["CMAKE_COMMAND"], "--version").splitlines()[0], "",
              "Linked into the programs"]

    lines.append("  minizip: unzip.c, zip.c and ioapi.c from Debian source package %s, compiled in"
                 " (%s)" % (minizip_source_package(), MINIZIP_LICENSE))

    lines.append("  bsdiff: the suffix sorting and matching of bsdiff.c from Debian source package %s,"
                 " compiled into updater-pack (%s)" % (bsdiff_source_package(), BSDIFF_LICENSE))
    licenses[BSDIFF_LICENSE] = bsdiff_license(cache["BSDIFF_SOURCE_DIR"])

    zlib_library = cache.get("ZLIB_LIBRARY_RELEASE") or cache["ZLIB_LIBRARY"]
    zlib_copyright, zlib_packages = linked_piece([zlib_library], "zlib")
    linking = ("statically" if zlib_library.endswith(".a")
               else "dynamically: the program loads the system's libz.so.1")
    lines.append("  zlib: headers of ZLIB_VERSION %s, %s, linked %s (%s)"
                 % (zlib_header_version(cache["ZLIB_INCLUDE_DIR"]), zlib_packages, linking,
                    ZLIB_LICENSE))
    licenses[ZLIB_LICENSE] = zlib_copyright.read_bytes()

    sodium_library = cache["SODIUM_LIBRARY"]
    sodium_version = sodium_header_version(cache["SODIUM_INCLUDE_DIR"])
    if windows:
        # Built by scripts/fetch-libsodium, which records the source package it built from.
        sodium_dir = Path(cache["LIBSODIUM_MINGW_DIR"])
        built_from = (sodium_dir / "SOURCE").read_text().strip().replace("=", " ", 1)
        if built_from != libsodium_source_package():
            raise SystemExit("%s was built from %s, scripts/fetch-libsodium names %s: run"
                             " scripts/bootstrap" % (sodium_dir, built_from,
                                                     libsodium_source_package()))
        lines.append("  libsodium: SODIUM_VERSION_STRING %s, from Debian source package %s, built"
                     " for x86_64-w64-mingw32 by scripts/fetch-libsodium, linked statically (%s)"
                     % (sodium_version, built_from, SODIUM_LICENSE))
        licenses[SODIUM_LICENSE] = (sodium_dir / "LICENSE").read_bytes()
    else:
        sodium_copyright, sodium_packages = linked_piece([sodium_library], "libsodium")
        if sodium_library.endswith(".a"):
            linking = "statically"
        else:
            soname = re.search(r"^\s*SONAME\s+(\S+)$", output(cache["CMAKE_OBJDUMP"], "-p",
                                                              sodium_library), re.MULTILINE)
            linking = "dynamically: the program loads the system's %s" % soname.group(1)
        source = source_package_of(debian_package(sodium_library)[0])
        lines.append("  libsodium: SODIUM_VERSION_STRING %s, from Debian source package %s, %s,"
                     " linked %s (%s)" % (sodium_version, source, sodium_packages, linking,
                                          SODIUM_LICENSE))
        licenses[SODIUM_LICENSE] = sodium_copyright.read_bytes()

    # The inflaters: ISA-L always from the cache scripts/fetch-isal builds; libdeflate from it for
    # Windows, natively Debian's libdeflate-dev.
    isal_dir = Path(cache["ISAL_LIBRARY"]).parent.parent
    target = "x86_64-w64-mingw32" if windows else "Linux x86-64"
    lines.append("  ISA-L (inflate, CRC-32): from Debian source package %s, built for %s by"
                 " scripts/fetch-isal, linked statically (%s)"
                 % (cached_build(isal_dir, "fetch-isal"), target, ISAL_LICENSE))
    licenses[ISAL_LICENSE] = (isal_dir / "LICENSE").read_bytes()
    deflate_library = cache["LIBDEFLATE_LIBRARY"]
    if windows:
        deflate_dir = Path(deflate_library).parent.parent
        lines.append("  libdeflate (inflate): from Debian source package %s, built for %s by"
                     " scripts/fetch-libdeflate, linked statically (%s)"
                     % (cached_build(deflate_dir, "fetch-libdeflate"), target,
                        LIBDEFLATE_LICENSE))
        licenses[LIBDEFLATE_LICENSE] = (deflate_dir / "COPYING").read_bytes()
    else:
        deflate_copyright, deflate_packages = linked_piece([deflate_library], "libdeflate")
        lines.append("  libdeflate (inflate): from Debian source package %s, %s, linked statically"
                     " (%s)" % (source_package_of(debian_package(deflate_library)[0]),
                                deflate_packages, LIBDEFLATE_LICENSE))
        licenses[LIBDEFLATE_LICENSE] = deflate_copyright.read_bytes()

    gcc_files = [runtime_file("libstdc++.a"), output(cxx, "-print-libgcc-file-name").strip()]
    gcc_copyright, gcc_packages = linked_piece(gcc_files, "the GCC runtime")
    lines.append("  GCC runtime (libstdc++, libgcc, under the GCC Runtime Library Exception):"
                 " %s, linked statically (%s)" % (gcc_packages, GCC_RUNTIME_LICENSE))
    licenses[GCC_RUNTIME_LICENSE] = gcc_copyright.read_bytes()

    if windows:
        mingw_files = [runtime_file(n) for n in ("libmingw32.a", "libmingwex.a",
                                                 "libwinpthread.a")]
        mingw_copyright, mingw_packages = linked_piece(mingw_files, "the MinGW-w64 runtime")
        lines.append("  MinGW-w64 runtime (CRT start-up, mingwex, winpthreads): %s, linked"
                     " statically (%s)" % (mingw_packages, MINGW_LICENSE))
        licenses[MINGW_LICENSE] = mingw_copyright.read_bytes()
    else:
        lines.append("  C library: the system's glibc, linked dynamically")
    return licenses, lines


def bom(version, platform, commit, epoch, dirty, build_lines, signature):
    when = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(epoch))
    lines = ["updater %s for %s" % (version, platform),
             "commit: %s%s" % (commit, " plus uncommitted changes: NOT A RELEASE" if dirty else ""),
             "commit time: %s (the time of every file in this archive)" % when,
             "programs: stripped; debug information in %s" % archive_name(version, platform, True),
             "signature: %s" % signature, ""]
    return ("\n".join(lines + build_lines) + "\n").encode()


def collect(stage, extras):
    """{archive path: (bytes, executable)} of the staged install plus `extras`."""
    files = {}
    for path in sorted(stage.rglob("*")):
        if path.is_symlink() or not (path.is_file() or path.is_dir()):
            raise SystemExit("%s: only files and folders can be released" % path)
        if path.is_file():
            files[path.relative_to(stage).as_posix()] = (path.read_bytes(),
                                                         os.access(path, os.X_OK))
    for name, data in extras.items():
        if name in files:
            raise SystemExit("%s is installed and added by the release too" % name)
        files[name] = (data, False)
    return files


def entries(top, files):
    """Sorted (name, bytes or None for a folder, mode) of the archive's members."""
    folders = {top + "/"}
    for name in files:
        parts = name.split("/")[:-1]
        for i in range(1, len(parts) + 1):
            folders.add("%s/%s/" % (top, "/".join(parts[:i])))
    members = [(folder, None, 0o755) for folder in folders]
    members += [("%s/%s" % (top, name), data, 0o755 if executable else 0o644)
                for name, (data, executable) in files.items()]
    # Sorted as the names are stored in a tar (without a folder's closing slash).
    return sorted(members, key=lambda member: member[0].rstrip("/"))


def write_tar_gz(path, members, epoch):
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=tarfile.GNU_FORMAT) as tar:
        for name, data, mode in members:
            info = tarfile.TarInfo(name.rstrip("/"))
            info.type = tarfile.DIRTYPE if data is None else tarfile.REGTYPE
            info.size = 0 if data is None else len(data)
            info.mode, info.mtime = mode, epoch
            info.uid = info.gid = 0
            info.uname = info.gname = "root"
            tar.addfile(info, None if data is None else io.BytesIO(data))
    # As `gzip -n`: neither a file name nor a time in the header.
    with open(path, "wb") as out, gzip.GzipFile(filename="", mode="wb", fileobj=out, mtime=0,
                                                compresslevel=9) as packed:
        packed.write(raw.getvalue())


def zip_time(epoch):
    """The commit's UTC time as zip stores it: a local-time field without a zone, in steps of two
    seconds, from 1980 on."""
    year, month, day, hour, minute, second = time.gmtime(epoch)[:6]
    return max((year, month, day, hour, minute, second - second % 2), (1980, 1, 1, 0, 0, 0))


def write_zip(path, members, epoch):
    stamp = zip_time(epoch)
    with zipfile.ZipFile(path, "w") as archive:
        for name, data, mode in members:
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.create_system = 3  # Unix, so that the modes below are read
            if data is None:
                info.external_attr = (0o040000 | mode) << 16 | 0x10
                archive.writestr(info, b"", compress_type=zipfile.ZIP_STORED)
            else:
                info.external_attr = (0o100000 | mode) << 16
                archive.writestr(info, data, compress_type=zipfile.ZIP_DEFLATED,
                                 compresslevel=9)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dist", required=True, type=Path)
    parser.add_argument("--dirty", action="store_true", help="the tree has uncommitted changes")
    parser.add_argument("builds", nargs="+",
                        help="BUILD_DIR:PLATFORM, installed into BUILD_DIR/stage")
    args = parser.parse_args()

    version = read_version()
    commit = git("rev-parse", "HEAD")
    epoch = int(git("log", "-1", "--format=%ct"))
    readme = (ROOT / "README.md").read_bytes()
    # README links to these: an archive without them would leave its links broken.
    docs = {"docs/" + p.name: p.read_bytes() for p in sorted((ROOT / "docs").glob("*.md"))}

    args.dist.mkdir(parents=True, exist_ok=True)
    signing = signing_files()
    sums = []
    for given in args.builds:
        build, platform = given.rsplit(":", 1)
        build = Path(build).resolve()
        windows = platform.startswith("windows")
        stage, symbols = build / "stage", build / "symbols"
        shutil.rmtree(symbols, ignore_errors=True)
        split_debug_info(build, stage, symbols, windows)
        signature = "none"
        if windows and signing:
            sign(stage, *signing)
            signature = "Authenticode, certificate " + output(
                "openssl", "x509", "-noout", "-subject", "-in", signing[0]).strip()
        licenses, build_lines = describe_build(build, platform)
        extras = dict(licenses)
        extras["README.md"] = readme
        extras.update(docs)
        extras["BOM.txt"] = bom(version, platform, commit, epoch, args.dirty, build_lines,
                                signature)
        for name, files in ((archive_name(version, platform), collect(stage, extras)),
                            (archive_name(version, platform, True), collect(symbols, {}))):
            members = entries(release_folder(version, platform), files)
            target = args.dist / name
            (write_zip if name.endswith(".zip") else write_tar_gz)(target, members, epoch)
            sums.append("%s  %s\n" % (hashlib.sha256(target.read_bytes()).hexdigest(), name))
            print("dist/%s: %d files" % (name, len(files)))
    (args.dist / "SHA256SUMS").write_text("".join(sorted(sums, key=lambda s: s[66:])))
    print("dist/SHA256SUMS")


if __name__ == "__main__":
    sys.exit(main())
