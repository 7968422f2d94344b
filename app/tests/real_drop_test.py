#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# One real drop on the real program: on a private Xvfb display, a drag source speaking the X
# drag-and-drop protocol (xdnd_drop, as a file manager would) drops an icon file on the main window,
# and its picture must appear in the preview; text and a web address must be refused by the window.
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


def red_icon(path):
    """A 32 x 32, 32-bit .ico of one opaque colour."""
    pixels = bytes((RED[2], RED[1], RED[0], 255)) * (32 * 32)
    mask = bytes(4 * 32)
    bitmap = struct.pack("<IiiHHIIiiII", 40, 32, 64, 1, 32, 0, 0, 0, 0, 0, 0) + pixels + mask
    with open(path, "wb") as f:
        f.write(struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 32, 32, 0, 0, 1, 32, len(bitmap), 22) + bitmap)


def main(program_path, drop_path, shots):
    os.makedirs(shots, exist_ok=True)
    icon = os.path.join(shots, "dropped icon.ico")
    red_icon(icon)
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
            status, said = drop("text/uri-list", "file://" + urllib.parse.quote(icon) + "\r\n")
            check(status == 0, f"the drop of a local file failed: {status} {said}")

            def red_preview():
                image = display.screenshot(os.path.join(shots, "drop-preview.png"))
                return all(image.pixel(px + i, py + j) == RED for j in range(ph) for i in range(pw))

            wait_for("the dropped icon in the preview", red_preview, 30)
            print("a dropped icon file appears in the preview; text and a web address are refused")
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
