"""A reference model of package extraction: describes an archive entry by entry, writes its
bytes (names as raw bytes, any method number, a wrong CRC on request), and predicts the folder
tree that extraction leaves behind, for Linux ("posix") and Windows ("win32").

The tree is a dict from a relative path (components joined with "/") to ("dir",) or
("file", contents, mtime), where mtime is seconds since the epoch, or None when the entry got no
time stamp (then the file holds the time of its writing)."""

import calendar
import struct
import zlib
from dataclasses import dataclass
from typing import Optional, Tuple

STORED = 0
DEFLATED = 8
UNSUPPORTED = 14  # LZMA: refused before its target is touched, like every method but 0 and 8

MAX_NAME_BYTES = 259
FOLDER_ATTRIBUTE = 0x10

# Device names that Windows opens as devices in any folder, with or without an extension.
RESERVED = {"con", "prn", "aux", "nul"} | {f"{p}{n}" for p in ("com", "lpt") for n in range(1, 10)}


@dataclass
class Entry:
    name: bytes
    data: bytes = b""
    method: int = DEFLATED
    folder: bool = False
    stamp: Tuple[int, int, int, int, int, int] = (2020, 1, 2, 3, 4, 6)
    wrong_crc: bool = False
    encrypted: bool = False  # general purpose flag bit 0; the data itself is left clear
    mode: Optional[int] = 0o644  # a file's Unix mode (made by Unix); None: made by MS-DOS


def dos_stamp(stamp):
    year, month, day, hour, minute, second = stamp
    return ((year - 1980) << 9 | month << 5 | day), (hour << 11 | minute << 5 | second // 2)


def stamp_is_valid(stamp):
    year, month, day, hour, minute, second = stamp
    if not (1 <= month <= 12) or hour > 23 or minute > 59 or second > 58:
        return False
    return 1 <= day <= calendar.monthrange(year, month)[1]


def archive_bytes(entries, prefix=b""):
    """The zip archive holding `entries` in this order, after `prefix` (a stub in front)."""
    local, central = bytearray(), bytearray()
    for entry in entries:
        if entry.method == DEFLATED:
            packer = zlib.compressobj(6, zlib.DEFLATED, -15)
            packed = packer.compress(entry.data) + packer.flush()
        else:
            packed = entry.data
        crc = zlib.crc32(entry.data) ^ (0x5A5A5A5A if entry.wrong_crc else 0)
        date, time = dos_stamp(entry.stamp)
        flag = (0x800 if any(b >= 0x80 for b in entry.name) else 0) | (1 if entry.encrypted else 0)
        made_by = 0x031E  # Unix, zip 3.0
        if entry.folder:
            attributes = 0o40755 << 16 | FOLDER_ATTRIBUTE
        elif entry.mode is None:
            made_by, attributes = 0x001E, 0
        else:
            attributes = (0o100000 | entry.mode) << 16
        offset = len(prefix) + len(local)
        fields = struct.pack("<HHHHHIIIH", 20, flag, entry.method, time, date, crc, len(packed),
                             len(entry.data), len(entry.name))
        local += b"PK\x03\x04" + fields + struct.pack("<H", 0) + entry.name + packed
        central += (b"PK\x01\x02" + struct.pack("<H", made_by) + fields +
                    struct.pack("<HHHHII", 0, 0, 0, 0, attributes, offset) + entry.name)
    end = b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, len(entries), len(entries), len(central),
                                      len(prefix) + len(local), 0)
    return bytes(prefix) + bytes(local) + bytes(central) + end


def utf16_units(text):
    return sum(2 if ord(c) > 0xFFFF else 1 for c in text)


class Model:
    """Predicts extraction into `target`, a folder that exists and is empty.

    `platform` is "posix" or "win32"; `target_text` is the target as the program sees it (on
    Windows its full path, which counts against the 260-unit path limit)."""

    def __init__(self, platform, target_text):
        self.windows = platform == "win32"
        self.target_text = target_text
        self.tree = {}

    # Names as the file system keeps them --------------------------------------------------

    def _key(self, parts):
        """The tree key of an existing thing at `parts`, or of a new one."""
        if not self.windows:
            return "/".join(parts)
        # Windows looks names up without regard to case: an existing spelling wins.
        folded = "/".join(parts).lower()
        for key in self.tree:
            if key.lower() == folded:
                return key
        return "/".join(parts)

    def _component_ok(self, part):
        if len(part.encode("utf-8")) > 255:  # the longest name either file system keeps
            return False
        # ":" too, though Wine takes it: NTFS would open a stream ("app.exe:x") instead.
        return not (self.windows and any(c in '<>:"|?*' or ord(c) < 32 for c in part))

    def _device(self, part):
        """A name that Windows opens as a device: "con", "con.", "nul.txt"..."""
        return self.windows and part.split(".")[0].rstrip(" ").lower() in RESERVED

    def _path_fits(self, name):
        if not self.windows:
            return True
        return utf16_units(self.target_text) + 1 + utf16_units(name) < 260

    @staticmethod
    def _win_trim(part):
        """Windows drops trailing dots and spaces from the last name of a path it is given."""
        return part.rstrip(". ")

    # Entries ------------------------------------------------------------------------------

    def extract(self, entries, openable=True):
        """Runs the whole archive; returns the package result."""
        if not openable or not entries:
            return False
        for entry in entries:
            self._entry(entry)
        return True

    def _decode(self, raw):
        if self.windows:
            # Wine's decoder turns a sequence cut short by the end of the text into one U+FFFD
            # together with whatever bytes follow its first byte, separators included.
            for at in range(max(0, len(raw) - 3), len(raw)):
                lead = raw[at]
                needed = 2 if 0xC2 <= lead <= 0xDF else 3 if 0xE0 <= lead <= 0xEF else \
                    4 if 0xF0 <= lead <= 0xF4 else 0
                if needed and len(raw) - at < needed:
                    return raw[:at].decode("utf-8", errors="replace") + "\ufffd"
        return raw.decode("utf-8", errors="replace")

    def _entry(self, entry):
        raw = entry.name.split(b"\0")[0]
        if len(entry.name) > MAX_NAME_BYTES:
            return
        name = self._decode(raw).replace("\\", "/")
        if entry.folder:
            self._folder(name)
        else:
            self._file(name, entry)

    def _folder(self, name):
        if not self._path_fits(name):
            return
        if self._device(name.rsplit("/", 1)[-1]):
            return  # the full path of a device name is the device itself: not in the target
        parts = []
        for part in name.split("/"):
            if part == "..":
                if not parts:
                    return  # above the target: refused
                parts.pop()
            elif part and part != ".":
                parts.append(part)
        made = []
        for part in parts:
            if self.windows and not self._win_trim(part):
                return  # a name of dots and spaces alone names no new folder
            key = self._key(made + [self._win_trim(part) if self.windows else part])
            kind = self.tree.get(key)
            if kind is None:
                if self._device(part) or not self._component_ok(part):
                    return
                self.tree[key] = ("dir",)
            elif kind[0] != "dir":
                return
            made = key.split("/")

    def _file(self, name, entry):
        if len(name) >= 2 and name[1] == ":" and name[0].isascii() and name[0].isalpha():
            name = name[2:]
        last = name.rsplit("/", 1)[-1]
        if last in ("", ".", ".."):
            return
        # The data goes to a temporary file beside the target first, whose name must fit too.
        if not self._path_fits(last) or not self._path_fits(PARTIAL_NAME):
            return
        if self.windows:
            last = self._win_trim(last)
            if not last:
                return
        if not self._component_ok(last):
            return
        key = self._key([last])
        if self._device(last):
            return  # written to the device, so nothing appears
        if key in self.tree and self.tree[key][0] == "dir":
            return
        if entry.method not in (STORED, DEFLATED) or entry.encrypted:
            return  # refused before the target is created or truncated
        if entry.wrong_crc:
            return  # damaged data never takes the target's place
        mtime = calendar.timegm(entry.stamp + (0, 0, 0)) if stamp_is_valid(entry.stamp) else None
        self.tree[key] = ("file", entry.data, mtime)


# What the temporary file of an entry is called while its data arrives.
PARTIAL_NAME = ".updater-0000000000000000.partial"


def predict(platform, target_text, entries, openable=True):
    """(package result, tree) for extracting `entries` into an empty folder."""
    model = Model(platform, target_text)
    result = model.extract(entries, openable)
    return result, model.tree
