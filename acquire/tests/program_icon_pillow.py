#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# An independent reading of a Windows program's icon: its first RT_GROUP_ICON's deepest 32 x 32 entry,
# found with a walk of our own and decoded by Pillow from a one-entry .ico. Writes RGBA as PNG.
# Usage: program_icon_pillow.py PROGRAM OUT.png
import io
import struct
import sys

from PIL import Image


def main(program, out):
    data = open(program, "rb").read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    assert data[pe:pe + 4] == b"PE\0\0"
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (96 if magic == 0x10B else 112)
    rsrc_rva = struct.unpack_from("<I", data, directories + 2 * 8)[0]
    table = []
    for i in range(sections):
        at = optional + optional_size + 40 * i
        vsize, va, raw_size, raw = struct.unpack_from("<IIII", data, at + 8)
        table.append((va, max(vsize, raw_size), raw))

    def offset(rva):
        for va, size, raw in table:
            if va <= rva < va + size:
                return raw + rva - va
        raise ValueError("rva %x" % rva)

    base = offset(rsrc_rva)

    def entries(directory):
        named, ids = struct.unpack_from("<HH", data, base + directory + 12)
        return [struct.unpack_from("<II", data, base + directory + 16 + 8 * i) for i in range(named + ids)]

    def resource(kind, wanted):
        sub = next(t for n, t in entries(0) if n == kind) & 0x7FFFFFFF
        names = entries(sub)
        name = names[0] if wanted is None else next(e for e in names if e[0] == wanted)
        lang = entries(name[1] & 0x7FFFFFFF)[0][1]
        rva, size = struct.unpack_from("<II", data, base + lang)
        return data[offset(rva):offset(rva) + size]

    group = resource(14, None)
    count = struct.unpack_from("<H", group, 4)[0]
    group_entries = [struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i) for i in range(count)]
    at32 = [e for e in group_entries if e[0] == 32 and e[1] == 32]
    if not at32:
        return 1
    w, h, colours, _, planes, bits, size, ident = max(at32, key=lambda e: e[5])
    image = resource(3, ident)
    ico = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", w, h, colours, 0, planes, bits, len(image), 22)
    Image.open(io.BytesIO(ico + image)).convert("RGBA").save(out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
