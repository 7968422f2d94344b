#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# One real drop on the real program: on a private Xvfb display, a drag source speaking the X
# drag-and-drop protocol (xdnd_drop, as a file manager would) drops an icon file on the main window,
# and its picture must appear in the preview, also under a name that is not valid UTF-8 (sent as its
# percent-encoded bytes, as file managers send it); text and a web address must be refused.
# Usage: real_drop_test.py GLYPHGRAB XDND_DROP SCREENSHOTS
import os
import struct
import subprocess
import sys
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xsession import Failure, Xvfb, check, wait_for  # noqa: E402

MAIN_NAME = "Quillmark Glyphgrab"
PREVIEW = (248, 96, 32, 32)
RED = (220, 30, 40)
BLUE = (30, 60, 200)


def one_colour_icon(path, colour):
    """A 32 x 32, 32-bit .ico of one opaque colour."""
    pixels = bytes((colour[2], colour[1], colour[0], 255)) * (32 * 32)
    mask = bytes(4 * 32)
    bitmap = struct.pack("<IiiHHIIiiII", 40, 32, 64, 1, 32, 0, 0, 0, 0, 0, 0) + pixels + mask
    with open(path, "wb") as f:
        f.write(struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 32, 32, 0, 0, 1, 32, len(bitmap), 22) + bitmap)


def main(program_path, drop_path, shots):
    os.makedirs(shots, exist_ok=True)
    icon = os.path.join(shots, "dropped icon.ico")
    one_colour_icon(icon, RED)
    # Latin-1 bytes from an old disk: not UTF-8, so only the bytes name the file.
    latin1 = os.path.join(os.fsencode(shots), b"caf\xe9 dropped.ico")
    one_colour_icon(latin1, BLUE)
    with Xvfb() as display:
        with open(os.path.join(shots, "glyphgrab-drop.stderr"), "wb") as stderr:
            program = subprocess.Popen([program_path], env=display.env, stdout=subprocess.DEVNULL, stderr=stderr)
        try:
            wid = wait_for("the main window", lambda: display.named(MAIN_NAME), 30)[0]
            x, y, _, _ = wait_for("its geometry", lambda: display.geometry(wid), 30)
            px, py, pw, ph = x + PREVIEW[0], y + PREVIEW[1], PREVIEW[2], PREVIEW[3]
            centre = (px + pw // 2 - x, py + ph // 2 - y)

            def drop(kind, data):
                done = subprocess.run([drop_path, wid, str(x + centre[0]), str(y + centre[1]), kind, data],
                                      env=display.env, capture_output=True, text=True, timeout=30)
                return done.returncode, done.stdout.strip() + done.stderr.strip()

            for kind, data in (("text/plain", "just some words"),
                               ("text/uri-list", "https://example.org/setup.exe\r\n")):
                status, said = drop(kind, data)
                check(status == 3, f"a drop of {kind} {data.strip()!r} was not refused: {status} {said}")
            for name, path, colour in (("drop-preview", icon, RED), ("drop-latin1-preview", latin1, BLUE)):
                status, said = drop("text/uri-list", "file://" + urllib.parse.quote(path) + "\r\n")
                check(status == 0, f"the drop of {path!r} failed: {status} {said}")

                def in_preview():
                    image = display.screenshot(os.path.join(shots, f"{name}.png"))
                    return all(image.pixel(px + i, py + j) == colour for j in range(ph) for i in range(pw))

                wait_for(f"the icon of {path!r} in the preview", in_preview, 30)
            print("a dropped icon file appears in the preview, under a Latin-1 name too; text and a web address "
                  "are refused")
        finally:
            program.kill()
            program.wait(10)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(*sys.argv[1:4]))
    except Failure as failure:
        print(f"FAILED: {failure}")
        sys.exit(1)
