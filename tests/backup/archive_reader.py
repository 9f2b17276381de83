#!/usr/bin/env python3
"""A reader of the backup archive format written from the format alone, sharing no code
with the engine: it checks what the engine wrote (volumes taken off discs, files of a
folder) independently of the engine's own reader.

Usage: archive_reader.py VOLUME... [--tree ROOT]
The volumes are read one after another as one stream (a volume is whole 32,768-byte
blocks; a short piece at a volume's end is repeated on the next one, so it is dropped).
Prints one line per file, "size crc name", and checks every file's size and CRC. With
--tree, each file's contents must equal ROOT + its stored name. Exit 0 when all holds.
Encrypted archives are not read (exit 2).
"""
import struct
import sys
import zlib

BLOCK = 32768


def stream(volumes):
    data = bytearray()
    for path in volumes:
        with open(path, "rb") as f:
            piece = f.read()
        data += piece[: len(piece) // BLOCK * BLOCK]
    return bytes(data)


def main(argv):
    tree = None
    if "--tree" in argv:
        i = argv.index("--tree")
        tree = argv[i + 1]
        argv = argv[:i] + argv[i + 2:]
    data = stream(argv)
    pos = 0

    def take(n):
        nonlocal pos
        if pos + n > len(data):
            raise ValueError("archive ends early at byte %d" % pos)
        chunk = data[pos: pos + n]
        pos += n
        return chunk

    magic, _compressed, encrypted, _spanned, _comment_len = struct.unpack("<IBBBB", take(8))
    take(255)
    if magic != 0x7ABBCCDD:
        print("no archive: magic %08X" % magic)
        return 1
    if encrypted:
        print("encrypted archives are not read here")
        return 2
    (count,) = struct.unpack("<i", take(4))
    entries = []
    for _ in range(count):
        raw = take(277)
        name = raw[1: 1 + raw[0]].decode("utf-8", "replace")
        size, crc = struct.unpack("<iI", raw[256:264])
        entries.append((name, size & 0xFFFFFFFF, crc))
    bad = 0
    for name, size, crc in entries:
        contents = bytearray()
        while True:
            orglen, writelen, flag, _reserved = struct.unpack("<iiBB", take(10))
            if orglen == 0 and writelen == 0:
                break
            if not 0 < orglen <= BLOCK or writelen <= 0:
                print("damaged block header in %s" % name)
                return 1
            stored = take(writelen)
            piece = zlib.decompress(stored) if flag else stored
            if len(piece) != orglen:
                print("block of %s has %d bytes, header says %d" % (name, len(piece), orglen))
                return 1
            contents += piece
        actual = zlib.crc32(contents) ^ 0xFFFFFFFF
        problems = []
        if len(contents) & 0xFFFFFFFF != size:
            problems.append("size %d, catalog %d" % (len(contents), size))
        if crc != 0 and actual != crc:
            problems.append("crc %08X, catalog %08X" % (actual, crc))
        if tree is not None:
            try:
                with open(tree + name, "rb") as f:
                    if f.read() != bytes(contents):
                        problems.append("differs from " + tree + name)
            except OSError as e:
                problems.append(str(e))
        print("%d %08X %s%s" % (size, crc, name, (" BAD: " + "; ".join(problems)) if problems else ""))
        bad += bool(problems)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
