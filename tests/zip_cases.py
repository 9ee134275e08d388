"""Update packages made at test time with Python's zipfile and Info-ZIP `zip`, one maker per case.

Each maker takes the path to write and a scratch folder, and writes one package there."""

import os
import struct
import subprocess
import warnings
import zipfile
import zlib

# 2025-03-14 10:30:44 local time: DOS date 0x5A6E, DOS time 0x53D6.
STAMP = (2025, 3, 14, 10, 30, 44)
# What that moment is in UTC when the local time is UTC+2 (TZ=Etc/GMT-2).
STAMP_UTC_AT_PLUS_2 = 1741941044  # 2025-03-14 08:30:44 UTC
FIXED_TZ = "Etc/GMT-2"

# Data that decompresses in two parts: DAMAGED_GOOD_PART, then a block that cannot be decoded.
DAMAGED_GOOD_PART = b"".join(b"line %05d of the part before the damage\n" % i for i in range(400))

FILE_MODE = 0o100644 << 16
FOLDER_MODE = 0o40755 << 16
DOS_FOLDER = 0x10


def file_entry(name, data, method=zipfile.ZIP_DEFLATED, date=STAMP):
    info = zipfile.ZipInfo(name, date_time=date)
    info.compress_type = method
    info.external_attr = FILE_MODE
    return info, data


def folder_entry(name, dos_folder_attribute=True):
    info = zipfile.ZipInfo(name, date_time=STAMP)
    info.external_attr = FOLDER_MODE | (DOS_FOLDER if dos_folder_attribute else 0)
    return info, b""


def write_zip(path, entries):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # duplicate names are a case of their own
        with zipfile.ZipFile(path, "w") as archive:
            for info, data in entries:
                archive.writestr(info, data)


def patch_entry(path, name, method=None, crc=None, uncompressed_size=None, flag=None):
    """Rewrites fields of entry `name` in both its local header and its central record."""
    raw = bytearray(path.read_bytes())
    end = raw.rfind(b"PK\x05\x06")
    count, _, central = struct.unpack_from("<HII", raw, end + 10)
    wanted = name.encode()
    for _ in range(count):
        name_length, extra_length, comment_length = struct.unpack_from("<HHH", raw, central + 28)
        local = struct.unpack_from("<I", raw, central + 42)[0]
        if raw[central + 46:central + 46 + name_length] == wanted:
            for base, offsets in ((local, (6, 8, 14, 22)), (central, (8, 10, 16, 24))):
                for offset, value, form in zip(offsets, (flag, method, crc, uncompressed_size),
                                               ("<H", "<H", "<I", "<I")):
                    if value is not None:
                        struct.pack_into(form, raw, base + offset, value)
            path.write_bytes(bytes(raw))
            return
        central += 46 + name_length + extra_length + comment_length
    raise KeyError(name)


def info_zip(path, scratch, layout, *options):
    """Lays `layout` (relative name -> bytes, or None for a folder) out in `scratch` and packs
    it with Info-ZIP `zip`."""
    source = scratch / "source"
    for relative, data in layout.items():
        target = source / relative
        if data is None:
            target.mkdir(parents=True, exist_ok=True)
        else:
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_bytes(data)
            # Packed at STAMP in the fixed zone, so that every entry carries the same time.
            os.utime(target, (STAMP_UTC_AT_PLUS_2, STAMP_UTC_AT_PLUS_2))
    subprocess.run(["zip", "-q", "-r", *options, str(path.resolve()), "."], cwd=source,
                   check=True, env=dict(os.environ, TZ=FIXED_TZ))


# ---- the cases ---------------------------------------------------------------------------

def flat_files_and_folders(path, scratch):
    write_zip(path, [
        file_entry("a.txt", b"alpha"),
        folder_entry("sub/"),
        file_entry("sub/b.txt", b"beta", method=zipfile.ZIP_STORED),
        folder_entry("img/icons/"),
        file_entry("img/icons/c.png", b"gamma"),
        file_entry("deep\\win\\d.txt", b"delta"),
    ])


def folder_name_without_folder_attribute(path, scratch):
    write_zip(path, [folder_entry("docs/", dos_folder_attribute=False), file_entry("a.txt", b"a")])


def folder_attribute_without_trailing_slash(path, scratch):
    write_zip(path, [folder_entry("plain"), file_entry("a.txt", b"a")])


def info_zip_tree(path, scratch):
    info_zip(path, scratch, {"a.txt": b"alpha", "sub": None, "sub/b.txt": b"beta",
                             "empty/": None})


def duplicate_names(path, scratch):
    write_zip(path, [
        file_entry("x/readme.txt", b"first"),
        file_entry("y/readme.txt", b"second"),
        file_entry("same.txt", b"one"),
        file_entry("same.txt", b"two"),
    ])


def parent_steps_in_file_name(path, scratch):
    write_zip(path, [file_entry("../../evil.dll", b"evil"), file_entry("..\\..\\win.dll", b"w")])


def parent_steps_in_folder_name(path, scratch):
    write_zip(path, [
        folder_entry("../outside/"),
        folder_entry("inside/../../escape/"),
        folder_entry("kept/../fine/"),
        file_entry("a.txt", b"still here"),
    ])


def dot_names(path, scratch):
    write_zip(path, [file_entry("sub/..", b"x"), file_entry(".", b"y"), file_entry("ok", b"z")])


def device_names(path, scratch):
    write_zip(path, [
        file_entry("CON", b"to the console"),
        file_entry("sub/nul.txt", b"to nowhere"),
        file_entry("AUX.dat", b"to a port"),
        file_entry("ok.txt", b"ok"),
    ])


def drive_prefix(path, scratch):
    write_zip(path, [file_entry("X:name.txt", b"drive"), file_entry("C:\\dir\\other.txt", b"o")])


def colon_names(path, scratch):
    """Names that NTFS reads as streams of another file (or of a folder), among ordinary ones."""
    write_zip(path, [
        file_entry("before.txt", b"before"),
        file_entry("app.exe:x", b"a stream of app.exe"),
        file_entry("cache::$INDEX_ALLOCATION", b"a folder made of a file entry"),
        file_entry("bin/app.exe::$DATA", b"app.exe itself"),
        folder_entry("q:r/"),
        file_entry("X:name.txt", b"drive"),
        file_entry("after.txt", b"after"),
    ])


def zero_length(path, scratch):
    write_zip(path, [file_entry("empty.txt", b""), file_entry("stored.txt", b"", zipfile.ZIP_STORED)])


def replaces_existing(path, scratch):
    # Made by MS-DOS: an entry without a Unix mode, which leaves the replaced file's as it was.
    info, data = file_entry("a.txt", b"new")
    info.create_system, info.external_attr = 0, 0
    write_zip(path, [(info, data)])


def damaged_deflate(path, scratch):
    # A full flush ends the first part on a byte boundary; the next byte then opens a block of
    # the reserved type 3, which inflate refuses.
    squeeze = zlib.compressobj(9, zlib.DEFLATED, -15)
    good = squeeze.compress(DAMAGED_GOOD_PART) + squeeze.flush(zlib.Z_FULL_FLUSH)
    rest = squeeze.compress(b"lost " * 1000) + squeeze.flush()
    payload = good + bytes([0x07]) + rest[1:]
    whole = DAMAGED_GOOD_PART + b"lost " * 1000
    write_zip(path, [file_entry("broken.bin", payload, zipfile.ZIP_STORED),
                     file_entry("after.txt", b"after")])
    patch_entry(path, "broken.bin", method=zipfile.ZIP_DEFLATED, crc=zlib.crc32(whole),
                uncompressed_size=len(whole))


def crc_mismatch(path, scratch):
    write_zip(path, [file_entry("bad.txt", b"hello world"), file_entry("good.txt", b"fine")])
    patch_entry(path, "bad.txt", crc=zlib.crc32(b"hello world") ^ 0x1)


def length_mismatch(path, scratch):
    """The data is whole and its checksum right, but the size the records declare is larger."""
    write_zip(path, [file_entry("short.txt", b"hello world"), file_entry("good.txt", b"fine")])
    patch_entry(path, "short.txt", uncompressed_size=len(b"hello world") + 5)


def empty_archive(path, scratch):
    write_zip(path, [])


def not_a_zip(path, scratch):
    path.write_bytes(b"This is a text file, not a zip archive.\n" * 10)


def missing_package(path, scratch):
    pass


def zip64_info_zip(path, scratch):
    info_zip(path, scratch, {"a.txt": b"alpha" * 100, "sub": None, "sub/b.txt": b"beta"}, "-fz")
    if b"PK\x06\x06" not in path.read_bytes():
        raise AssertionError("zip -fz wrote no Zip64 end record")


def zip64_damaged_classic_end(path, scratch):
    """A Zip64 archive whose classic end record says nothing usable: every count, size and
    offset in it is the Zip64 marker, as writers leave it when the values do not fit."""
    zip64_info_zip(path, scratch)
    raw = bytearray(path.read_bytes())
    end = raw.rfind(b"PK\x05\x06")
    struct.pack_into("<HHHHII", raw, end + 4, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFFFFFF,
                     0xFFFFFFFF)
    path.write_bytes(bytes(raw))


def zip64_sizes_in_extra(path, scratch):
    """Entries whose 32-bit sizes are 0xFFFFFFFF in both headers, with the real sizes (and, in
    the central record, the local header's offset) in each one's Zip64 extra field."""
    files = [("big.bin", b"zip64 sizes " * 300, zipfile.ZIP_DEFLATED),
             ("small.txt", b"stored", zipfile.ZIP_STORED)]
    date = (STAMP[0] - 1980) << 9 | STAMP[1] << 5 | STAMP[2]
    time_ = STAMP[3] << 11 | STAMP[4] << 5 | STAMP[5] // 2
    local, central = bytearray(), bytearray()
    for name, data, method in files:
        packed = data
        if method == zipfile.ZIP_DEFLATED:
            squeeze = zlib.compressobj(6, zlib.DEFLATED, -15)
            packed = squeeze.compress(data) + squeeze.flush()
        offset = len(local)
        fields = struct.pack("<HHHHHIII", 45, 0, method, time_, date, zlib.crc32(data),
                             0xFFFFFFFF, 0xFFFFFFFF)
        local_extra = struct.pack("<HHQQ", 1, 16, len(data), len(packed))
        central_extra = struct.pack("<HHQQQ", 1, 24, len(data), len(packed), offset)
        local += (b"PK\x03\x04" + fields + struct.pack("<HH", len(name), len(local_extra)) +
                  name.encode() + local_extra + packed)
        central += (b"PK\x01\x02" + struct.pack("<H", 0x031E) + fields +
                    struct.pack("<HHHHHII", len(name), len(central_extra), 0, 0, 0, FILE_MODE,
                                0xFFFFFFFF) + name.encode() + central_extra)
    end = b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, len(files), len(files), len(central),
                                       len(local), 0)
    path.write_bytes(bytes(local + central + end))


# Entries the package reader cannot decode: bzip2, LZMA and Deflate64 by their method numbers,
# and ZipCrypto by the encryption flag. Each name is also present in the target beforehand when
# it starts with "old-".
UNDECODABLE = {"bz": {"method": 12}, "lzma": {"method": 14}, "deflate64": {"method": 9},
               "zipcrypto": {"flag": 0x1}}


def undecodable_entries(path, scratch):
    names = [f"{prefix}-{kind}.txt" for kind in UNDECODABLE for prefix in ("old", "new")]
    write_zip(path, [file_entry("first.txt", b"first")] +
              [file_entry(name, b"data that could never be decoded " * 20) for name in names] +
              [file_entry("last.txt", b"last", zipfile.ZIP_STORED)])
    for name in names:
        patch_entry(path, name, **UNDECODABLE[name.split("-", 1)[1][:-4]])


def bytes_in_front(path, scratch):
    plain = scratch / "plain.zip"
    write_zip(plain, [file_entry("a.txt", b"alpha"), folder_entry("sub/")])
    path.write_bytes(b"MZ" + b"\x00stub" * 500 + plain.read_bytes())


def utf8_names(path, scratch):
    write_zip(path, [file_entry("dossier/café.txt", b"cafe"), file_entry("日本語.txt", b"nihongo"),
                     folder_entry("папка/")])


def utf8_names_info_zip(path, scratch):
    info_zip(path, scratch, {"naïve.txt": b"naive", "文件夹": None})


def legacy_single_byte_name(path, scratch):
    write_zip(path, [file_entry("caf_.txt", b"legacy")])
    raw = path.read_bytes()
    # Byte 0x82 is "é" in code page 437 and never valid UTF-8 on its own.
    path.write_bytes(raw.replace(b"caf_.txt", b"caf\x82.txt"))


def time_stamps(path, scratch):
    write_zip(path, [file_entry("stamped.txt", b"stamped"), file_entry("empty.txt", b""),
                     file_entry("stored.txt", b"stored", zipfile.ZIP_STORED)])


def held_target(path, scratch):
    write_zip(path, [file_entry("before.txt", b"before"), file_entry("held.txt", b"from package"),
                     file_entry("after.txt", b"after")])
