#!/usr/bin/python3
"""Writes the patch fuzzer's seeds into the folder given as the only argument: patches (the
layout of docs/delta.md) against the fuzzer's base rule, sound ones and one of each malformed
kind, each small and named for what it holds."""

import hashlib
import os
import struct
import sys
from pathlib import Path

MAGIC = b"UPDPATCH"


def base(size):
    """The fuzzer's base: the same rule as fuzz/patch_fuzzer.cpp."""
    return bytes((i * 131 + (i >> 8)) & 0xFF for i in range(size))


VERSION = 2
BLOCK_LIMIT = 128 * 1024


def header(base_bytes, result, version=VERSION, flags=0, base_size=None, result_size=None,
           result_digest=None):
    return (MAGIC + struct.pack("<IIQQ", version, flags,
                                len(base_bytes) if base_size is None else base_size,
                                len(result) if result_size is None else result_size)
            + hashlib.sha256(base_bytes).digest()
            + (result_digest or hashlib.sha256(result).digest()))


def number(value):
    out = bytearray()
    while value >= 0x80:
        out.append(value & 0x7F | 0x80)
        value >>= 7
    out.append(value)
    return bytes(out)


def seek(value):
    """A seek as its number holds it: zigzag."""
    return number(value * 2 if value >= 0 else -value * 2 - 1)


def control(diff, extra, move):
    return number(diff) + number(extra) + seek(move)


SECTIONS = 8


def block(control_bytes, kept=b"", changed=b"", changes=b"", extra=b""):
    """A block: its section sizes, the sections, then the records' extra bytes. `kept` is the
    first run's kept length, or a list of the three kept sections; `changes` one run's changed
    bytes, or a list of the three changed-byte sections."""
    if isinstance(kept, bytes):
        kept = [kept, b"", b""]
    if isinstance(changes, bytes):
        changes = [changes[:1], changes[1:2], changes[2:]]
    sections = [control_bytes, *kept, changed, *changes]
    return b"".join(number(len(s)) for s in sections) + b"".join(sections) + extra


def runs(diff, previous):
    """Diff bytes as the patch holds them: kept lengths (parted by the changed length of the run
    before in the block, `previous` for the first), changed lengths, and each run's first, second
    and further changed bytes; and the last run's changed length."""
    kept, changed, first, second, later, i = [b"", b"", b""], b"", b"", b"", b"", 0
    while i < len(diff):
        same = i
        while i < len(diff) and diff[i] == 0:
            i += 1
        start = i
        while i < len(diff) and diff[i] != 0:
            i += 1
        kept[0 if previous <= 1 else 1 if previous == 2 else 2] += number(start - same)
        changed += number(i - start)
        previous = i - start
        first += diff[start:start + 1]
        second += diff[start + 1:start + 2]
        later += diff[start + 2:i]
    return kept, changed, [first, second, later], previous


def patch_of(base_bytes, blocks, **fields):
    """A patch from blocks of (result bytes from a diff, extra bytes, seek) pieces: the result
    is computed as the applier makes it."""
    result = b""
    body = b""
    position = 0
    for pieces in blocks:
        control_bytes, kept, changed, changes, extras = b"", [b""] * 3, b"", [b""] * 3, b""
        previous = 0
        for diff_bytes, extra, move in pieces:
            old = base_bytes[position:position + len(diff_bytes)]
            result += bytes((d + o) & 0xFF for d, o in zip(diff_bytes, old)) + extra
            control_bytes += control(len(diff_bytes), len(extra), move)
            run_kept, run_changed, run_changes, previous = runs(diff_bytes, previous)
            kept = [a + b for a, b in zip(kept, run_kept)]
            changed += run_changed
            changes = [a + b for a, b in zip(changes, run_changes)]
            extras += extra
            position += len(diff_bytes) + move
        body += block(control_bytes, kept, changed, changes, extras)
    return header(base_bytes, result, **fields) + body, result


def seeds():
    b = base(4096)
    zeros = bytes(64)
    sound, result = patch_of(b, [[(zeros, b"inserted", 100), (bytes([1]) * 32, b"", -150)],
                                 [(zeros, b"tail", 0)]])
    yield "sound", sound
    yield "copy_whole", patch_of(b, [[(bytes(4096), b"", 0)]])[0]
    yield "extra_only", patch_of(b, [[(b"", b"new bytes only", 0)]])[0]
    yield "empty_result", header(b, b"")
    yield "empty_base", patch_of(b"", [[(b"", b"from nothing", 0)]])[0]
    yield "seek_only_first", patch_of(b, [[(b"", b"", 1000), (zeros, b"x", 0)]])[0]
    small = base(300)
    yield "small_base", patch_of(small, [[(bytes(10), b"", 200)], [(bytes(50), b"end", -260)]])[0]
    changed = bytes((i % 7) for i in range(1, 600))
    yield "many_runs", patch_of(b, [[(changed, b"", 50), (changed, b"abc", -1000)]])[0]
    yield "pair_runs", patch_of(b, [[(bytes([0, 3, 5]) * 100, b"", 0), (bytes([9, 9]), b"", 0)]])[0]

    # One of each malformed kind.
    yield "truncated_header", sound[:50]
    yield "truncated_sizes", sound[:96 + 2]
    yield "truncated_sections", sound[:96 + SECTIONS + 5]
    yield "kept_in_another_section", header(b, bytes(8)) + block(control(8, 0, 0),
                                                                 number(0) + number(2),
                                                                 number(2) + number(2), b"abcd")
    yield "truncated_extra", sound[:-2]
    yield "not_a_patch", b"XPDPATCH" + sound[8:]
    yield "later_version", header(b, result, version=VERSION + 1) + sound[96:]
    yield "earlier_version", header(b, result, version=1) + sound[96:]
    yield "unknown_flags", header(b, result, flags=1) + sound[96:]
    yield "base_size_differs", header(b, result, base_size=4095) + sound[96:]
    kept = (number(4), number(0))
    yield "diff_past_result", header(b, b"abc") + block(control(4, 0, 0), *kept)
    yield "lengths_wrap", header(b, b"abc") + block(control(1, 2**64 - 1, 0), number(1), number(0))
    yield "diff_past_base", header(b, bytes(8)) + block(control(8, 0, 4090), number(8), number(0))
    yield "seek_before_start", header(b, bytes(8)) + block(control(4, 0, -5), *kept)
    yield "seek_past_end", header(b, bytes(8)) + block(control(4, 0, 4093), *kept)
    yield "seek_extreme", header(b, bytes(8)) + block(control(4, 0, -2**63), *kept)
    yield "run_past_diff", header(b, bytes(8)) + block(control(8, 0, 0), number(5), number(4),
                                                       bytes(4))
    yield "changes_missing", header(b, bytes(8)) + block(control(8, 0, 0), number(4), number(4))
    yield "empty_run", header(b, bytes(8)) + block(control(8, 0, 0), number(0), number(0))
    yield "number_too_long", header(b, bytes(8)) + block(control(8, 0, 0), b"\xff" * 10 + b"\x01",
                                                         number(0))
    yield "runs_left_over", header(b, bytes(8)) + block(control(8, 0, 0), number(8) + number(1),
                                                        number(0) + number(0))
    yield "empty_block", header(b, bytes(8)) + block(b"")
    yield "block_past_limit", header(b, bytes(8)) + number(BLOCK_LIMIT) + number(1) + bytes(6)
    yield "block_sizes_wrap", header(b, bytes(8)) + number(3) + number(2**64 - 1) + bytes(6)
    yield "later_changes_missing", header(b, bytes(8)) + block(control(8, 0, 0), number(0),
                                                               number(8), b"ab")
    yield "control_cut", header(b, bytes(8)) + block(b"\x08\x00")
    yield "trailing_data", sound + b"!"
    yield "result_digest_differs", header(b, result, result_digest=bytes(32)) + sound[96:]
    yield "huge_result_size", header(b, result, result_size=2**63) + sound[96:]


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_patch_corpus.py FOLDER")
    folder = Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    for name, data in seeds():
        (folder / (name + ".patch")).write_bytes(data)


if __name__ == "__main__":
    main()
