#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Each room includes only from the rooms on the floors below it, and from its own parent room.

The floors are the README's layout table, from the bottom; rooms on one floor are strangers to each
other. Tests, the testing helpers and the benchmarks may reach anywhere. Prints every include that
goes up or sideways and exits 1 when there is one.
"""
import os
import re
import sys

FLOORS = [
    ["quantize"],
    ["raster", "io"],
    ["formats"],
    ["sandbox"],
    ["desktop"],
    ["acquire", "export", "widgets"],
    ["app", "cli"],
]
SUB_ROOMS = {"raster/qt": "raster", "sandbox/qt": "sandbox", "desktop/qt": "desktop"}
FLOOR = {room: level for level, rooms in enumerate(FLOORS) for room in rooms}
INCLUDE = re.compile(r'\s*#\s*include\s+"([^"]+)"')


def room_of(path):
    parts = path.split("/")
    if len(parts) > 2 and "/".join(parts[:2]) in SUB_ROOMS:
        return "/".join(parts[:2])
    return parts[0]


def may_include(room, target):
    # A sub-room stands on its parent's floor and may use its parent, never the other way.
    if target == room or SUB_ROOMS.get(room) == target:
        return True
    return FLOOR[SUB_ROOMS.get(target, target)] < FLOOR[SUB_ROOMS.get(room, room)]


def main(top):
    wrong = []
    for folder in sorted(FLOOR):
        for directory, subfolders, files in os.walk(os.path.join(top, folder)):
            subfolders[:] = sorted(d for d in subfolders if d != "tests")
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.relpath(os.path.join(directory, name), top)
                room = room_of(path)
                with open(os.path.join(top, path), errors="replace") as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if not match or "/" not in match.group(1):
                            continue
                        target = room_of(match.group(1))
                        known = target in FLOOR or target in SUB_ROOMS or target == "testing"
                        if known and (target == "testing" or not may_include(room, target)):
                            wrong.append(f"{path}:{number}: {room} includes {match.group(1)}")
    for line in wrong:
        print(line)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")))
