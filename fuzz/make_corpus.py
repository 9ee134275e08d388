#!/usr/bin/python3
"""Writes the fuzzer's seed packages into the folder given as the only argument: archives made
with Python's zipfile and, where it is installed, Info-ZIP zip, each small and named for what it
holds."""

import os
import shutil
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

STAMP = (2021, 6, 15, 12, 30, 40)


def entry(name, data=b"", method=zipfile.ZIP_DEFLATED, folder=False, stamp=STAMP):
    info = zipfile.ZipInfo(name, stamp)
    info.compress_type = method
    info.external_attr = (0o40755 << 16 | 0x10) if folder else (0o100644 << 16)
    return info, data


def archive(entries, prefix=b"", force_zip64=False):
    with tempfile.TemporaryFile() as raw:
        raw.write(prefix)
        with zipfile.ZipFile(raw, "a" if prefix else "w") as z:
            for info, data in entries:
                with z.open(info, "w", force_zip64=force_zip64) as out:
                    out.write(data)
        raw.seek(0)
        return raw.read()


def python_seeds():
    text = b"hello, package\n" * 4
    stored = zipfile.ZIP_STORED
    plain = archive([entry("a.txt", text), entry("sub/", folder=True), entry("sub/b.txt", b"b", stored)])
    yield "plain", plain
    yield "not_a_zip", plain[:22]
    yield "stored", archive([entry("a.bin", bytes(range(256)), stored)])
    yield "duplicates", archive([entry("x/readme.txt", b"first"), entry("y/readme.txt", b"second")])
    yield "traversal", archive([entry("../../evil.dll", b"MZ"), entry("../outside/", folder=True),
                                entry("..\\..\\back.txt", b"b"), entry("ok.txt", b"ok")])
    yield "drive", archive([entry("X:name.txt", b"x"), entry("C:\\dir\\f.txt", b"f"),
                            entry("D:folder/", folder=True)])
    yield "folder_name_without_flag", archive([entry("docs/", b"")])
    yield "dots", archive([entry(".", b"d"), entry("..", b"dd"), entry("a/./b/../c/", folder=True)])
    yield "zero_length", archive([entry("empty.txt", b"")])
    yield "control_names", archive([entry("tab\there.txt", b"t"), entry("bell\x07.txt", b"b")])
    yield "utf8_names", archive([entry("caf\u00e9/na\u00efve.txt", "\u00e9t\u00e9".encode())])
    yield "long_name", archive([entry("n" * 250 + ".txt", b"long"), entry("m" * 259, b"m")])
    yield "zip64", archive([entry("big.txt", text)], force_zip64=True)
    yield "prefixed", archive([entry("p.txt", text)], prefix=b"#!/bin/sh\nexit 0\n")
    yield "empty", archive([])
    good = archive([entry("crc.txt", text, stored)])
    # Damage: the stored data's first byte, so that the CRC-32 no longer matches.
    at = good.index(text)
    yield "crc_mismatch", good[:at] + b"X" + good[at + 1:]
    deflated = archive([entry("d.txt", text * 8)])
    yield "truncated", deflated[: len(deflated) // 2]


def info_zip_seeds():
    if shutil.which("zip") is None:
        return
    with tempfile.TemporaryDirectory() as work:
        root = Path(work, "tree")
        (root / "sub" / "deeper").mkdir(parents=True)
        (root / "top.txt").write_bytes(b"top " * 50)
        (root / "sub" / "deeper" / "leaf.txt").write_bytes(b"leaf")
        for name, flags in (("infozip_recursive", ["-r", "-X"]), ("infozip_stored", ["-r", "-0", "-X"]),
                            ("infozip_zip64", ["-r", "-fz", "-X"])):
            out = Path(work, name + ".zip")
            subprocess.run(["zip", "-q", *flags, str(out), "."], cwd=root, check=True)
            yield name, out.read_bytes()


def main():
    folder = Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    for name, data in [*python_seeds(), *info_zip_seeds()]:
        (folder / (name + ".zip")).write_bytes(data)


if __name__ == "__main__":
    main()
