#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Starts the real glyphgrab on a private Xvfb display under the dark palettes desktops give Qt, at
100 % and 200 %, and checks from screenshots that the labels and the status line read against what
is behind them (a contrast ratio of at least 4.5 : 1).

usage: real_dark_test.py <glyphgrab> <screenshot folder>

Each dark palette is also shown to have reached the program: its links, which take the palette's
link colour where that reads on the artwork, differ from the same window's under the light palette.
Exit code 77 means a tool or a theme is missing and the test is skipped.
"""
import os
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from xsession import TOOLS, Failure, Xvfb, check, wait_for

SKIP = 77
MAIN_NAME = "Quillmark Glyphgrab"
MAIN_SIZE = (514, 230)
# Client rectangles of the text on the fixed artwork, at 100 %.
TEXTS = {
    "Label1": (104, 72, 177, 17),
    "Label2": (320, 16, 193, 25),
    "Label3": (8, 192, 257, 17),
    "sB1": (0, 213, 514, 17),
}
KEY_GREY = (197, 197, 197)
READABLE = 4.5
WINDOW_TIMEOUT = 30
STYLES = "/usr/lib/x86_64-linux-gnu/qt6/plugins/styles"
QT6CT_PLUGIN = "/usr/lib/x86_64-linux-gnu/qt6/plugins/platformthemes/libqt6ct.so"
QT6CT_DARKER = "/usr/share/qt6ct/colors/darker.conf"


def luminance(rgb):
    def channel(c):
        c /= 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (channel(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


def text_contrast(pixels):
    """The most common colour is the background; the pixel that stands out most from it, the text."""
    counts = {}
    for pixel in pixels:
        counts[pixel] = counts.get(pixel, 0) + 1
    background = max(counts, key=counts.get)
    return max(contrast(pixel, background) for pixel in counts)


def qt6ct_settings(config):
    folder = os.path.join(config, "qt6ct")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "qt6ct.conf"), "w") as settings:
        settings.write(f"[Appearance]\ncustom_palette=true\ncolor_scheme_path={QT6CT_DARKER}\nstyle=Fusion\n")


# (name, environment, what must exist for it)
PALETTES = [
    ("Adwaita-Dark", {"QT_STYLE_OVERRIDE": "Adwaita-Dark"}, os.path.join(STYLES, "adwaita.so")),
    ("qt6ct darker", {"QT_QPA_PLATFORMTHEME": "qt6ct"}, QT6CT_PLUGIN),
]


class Run:
    """One run of glyphgrab until its main window is painted, and that window's screenshot."""

    def __init__(self, display, program, shots, name, scale, extra):
        self.display, self.scale = display, scale
        self.name = f"{name}-{scale * 100}"
        env = dict(display.env, QT_SCALE_FACTOR=str(scale), **extra)
        self.stderr_path = os.path.join(shots, f"{self.name}.stderr")
        self.shot_path = os.path.join(shots, f"{self.name}.png")
        with open(self.stderr_path, "wb") as stderr:
            self.proc = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=stderr)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(10)

    def painted(self):
        """The screenshot once the main window shows its grey preview well, and the window's place."""
        want = tuple(side * self.scale for side in MAIN_SIZE)

        def main_window():
            for wid, where in self.display.windows(self.proc.pid).items():
                if where[2:] == want and wid in self.display.named(MAIN_NAME):
                    return where
            return None

        x, y, _, _ = wait_for(f"the main window under {self.name}", main_window, WINDOW_TIMEOUT)
        preview = (x + 250 * self.scale, y + 98 * self.scale)

        def shot():
            image = self.display.screenshot(self.shot_path)
            return image if image.pixel(*preview) == KEY_GREY else None

        return wait_for(f"the main window under {self.name} to be painted", shot, WINDOW_TIMEOUT), (x, y)

    def texts(self):
        """Each text control's pixels in the painted window."""
        shot, (x, y) = self.painted()
        s = self.scale
        return {name: shot.area(x + cx * s, y + cy * s, w * s, h * s) for name, (cx, cy, w, h) in TEXTS.items()}


def main():
    args = sys.argv[1:]
    if len(args) != 2:
        print(__doc__)
        return 2
    program, shots = args[0], os.path.abspath(args[1])
    missing = [tool for tool in TOOLS if not shutil.which(tool)]
    missing += [needed for _, _, needed in PALETTES if not os.path.exists(needed)]
    missing += [] if os.path.exists(QT6CT_DARKER) else [QT6CT_DARKER]
    if missing:
        print("skipped, missing: " + ", ".join(missing))
        return SKIP
    os.makedirs(shots, exist_ok=True)
    try:
        with Xvfb() as display:
            qt6ct_settings(display.env["XDG_CONFIG_HOME"])
            for scale in (1, 2):
                with Run(display, program, shots, "light", scale, {}) as run:
                    light = run.texts()
                for name, extra, _ in PALETTES:
                    with Run(display, program, shots, name.replace(" ", "-"), scale, extra) as run:
                        dark = run.texts()
                    check(dark["Label2"] != light["Label2"] or dark["Label3"] != light["Label3"],
                          f"{run.name}: the links are drawn as under the light palette: the dark one did not reach the program")
                    ratios = {control: text_contrast(pixels) for control, pixels in dark.items()}
                    print(f"{run.name}: " + ", ".join(f"{control} {ratio:.1f} : 1" for control, ratio in ratios.items()))
                    unreadable = [f"{control} {ratio:.2f} : 1" for control, ratio in ratios.items() if ratio < READABLE]
                    check(not unreadable, f"{run.name}: below {READABLE} : 1: {', '.join(unreadable)}; see {run.shot_path}")
    except Failure as failure:
        print(f"FAIL: {failure}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
