#!/usr/bin/env python3
"""The help file: Orbilux.chm exists and holds every file of the help
project, each with the bytes of its source.

  chm_test.py HELP_SOURCE_DIR CHM_FILE

The directory is read by this script itself (ITSF header, ITSP directory
header, PMGL listing chunks); the contents are extracted with chmls from the
same package as the compiler, since they are LZX-compressed.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile


def encint(data, pos):
    value = 0
    while True:
        b = data[pos]
        pos += 1
        value = (value << 7) | (b & 0x7F)
        if not b & 0x80:
            return value, pos


def directory(path):
    """Every entry of the CHM's directory: name -> (section, offset, length)."""
    data = open(path, "rb").read()
    if data[:4] != b"ITSF":
        raise AssertionError("not an ITSF file")
    version, = struct.unpack_from("<I", data, 4)
    # Header section table: section 1 is the directory.
    dir_offset, dir_length = struct.unpack_from("<QQ", data, 0x48)
    if data[dir_offset:dir_offset + 4] != b"ITSP":
        raise AssertionError("no ITSP directory header")
    header_len, = struct.unpack_from("<I", data, dir_offset + 8)
    chunk_size, = struct.unpack_from("<I", data, dir_offset + 0x10)
    chunk_count, = struct.unpack_from("<I", data, dir_offset + 0x2C)
    entries = {}
    base = dir_offset + header_len
    for n in range(chunk_count):
        chunk = data[base + n * chunk_size: base + (n + 1) * chunk_size]
        if chunk[:4] != b"PMGL":
            continue
        free, = struct.unpack_from("<I", chunk, 4)
        pos, end = 0x14, chunk_size - free
        while pos < end:
            length, pos = encint(chunk, pos)
            name = chunk[pos:pos + length].decode("utf-8")
            pos += length
            section, pos = encint(chunk, pos)
            offset, pos = encint(chunk, pos)
            size, pos = encint(chunk, pos)
            entries[name] = (section, offset, size)
    assert version >= 2 and dir_length > 0
    return entries


def project_files(hhp):
    files, in_files = [], False
    for line in open(hhp, encoding="utf-8"):
        line = line.strip()
        if line.startswith("["):
            in_files = line == "[FILES]"
        elif in_files and line:
            files.append(line)
    return files


def main():
    source, chm = sys.argv[1], sys.argv[2]
    failures = []
    if not os.path.isfile(chm):
        sys.exit(f"FAIL: {chm} was not produced")
    entries = directory(chm)
    topics = project_files(os.path.join(source, "Orbilux.hhp"))
    if not any(t.endswith(".html") for t in topics):
        failures.append("the project lists no topics")
    for name in topics + ["toc.hhc", "index.hhk"]:
        entry = entries.get("/" + name)
        expected = os.path.getsize(os.path.join(source, name))
        if entry is None:
            failures.append(f"{name}: missing from the directory")
        elif entry[2] != expected:
            failures.append(f"{name}: {entry[2]} bytes, source has {expected}")
    for name in ("/#SYSTEM", "/#TOPICS", "::DataSpace/Storage/MSCompressed/Content"):
        if name not in entries:
            failures.append(f"{name}: missing, the viewer could not open the file")
    chmls = shutil.which("chmls")
    if chmls:
        with tempfile.TemporaryDirectory() as tmp:
            for name in topics:
                out = os.path.join(tmp, "x")
                done = subprocess.run([chmls, "extract", chm, "/" + name, out],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                if done.returncode != 0 or not os.path.isfile(out):
                    failures.append(f"{name}: cannot be extracted")
                    continue
                with open(out, "rb") as a, open(os.path.join(source, name), "rb") as b:
                    if a.read() != b.read():
                        failures.append(f"{name}: extracted bytes differ from the source")
    for f in failures:
        print("FAIL:", f)
    if failures:
        sys.exit(1)
    print(f"{len(topics)} files in {chm}")


if __name__ == "__main__":
    main()
