#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs the real glyphgrab on a private Xvfb display and checks its windows from screenshots.

usage: real_window_test.py <glyphgrab> <screenshot folder> <desktop entry>

There is no window manager, so the windows have no decorations and their X geometry is their
client area. Exit code 77 means a tool is missing and the test is skipped.
"""
import os
import random
import re
import shutil
import subprocess
import sys
import time

SKIP = 77
SCREEN_W, SCREEN_H = 1280, 800
SPLASH_SIZE = (487, 278)
MAIN_SIZE = (514, 230)
MAIN_NAME = "Quillmark Glyphgrab"
KEY_GREY = (197, 197, 197)
PREVIEW = (248, 96, 32, 32)  # client x, y, width, height
TIMER_MS = 4000


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(what, probe, timeout):
    """Polls probe until it returns something truthy; fails with `what` after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        result = probe()
        if result:
            return result
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout} s waiting for {what}")
        time.sleep(0.05)


def free_display():
    """A display number with neither a lock file here nor a listening socket anywhere we can see.

    Containers that share the network namespace but not /tmp share the abstract X sockets, so the
    lock files alone (what -displayfd and xvfb-run look at) can hand out a display that is taken.
    """
    try:
        with open("/proc/net/unix") as sockets:
            listening = sockets.read()
    except OSError:
        listening = ""
    for number in random.sample(range(200, 900), 100):
        if not os.path.exists(f"/tmp/.X{number}-lock") and f"/tmp/.X11-unix/X{number}\n" not in listening:
            return number
    raise Failure("no free X display")


class Xvfb:
    def __enter__(self):
        for _ in range(5):
            number = free_display()
            self.proc = subprocess.Popen(
                ["Xvfb", f":{number}", "-screen", "0", f"{SCREEN_W}x{SCREEN_H}x24", "-nolisten", "tcp"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.env = {k: v for k, v in os.environ.items() if not k.startswith("QT_QPA")}
            self.env["DISPLAY"] = f":{number}"
            self.env["QT_QPA_PLATFORM"] = "xcb"
            # Under LeakSanitizer, leave the system libraries' own leaks out of our verdict.
            suppressions = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lsan.supp")
            self.env["LSAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("LSAN_OPTIONS"),
                                                              f"suppressions={suppressions}"]))
            try:
                wait_for("Xvfb", lambda: self.proc.poll() is not None or self.answers(), 10)
            except Failure:
                pass
            if self.proc.poll() is None and self.answers():
                return self
            self.__exit__()
        raise Failure("Xvfb did not start")

    def answers(self):
        return subprocess.run(["xdotool", "getdisplaygeometry"], env=self.env, capture_output=True,
                              text=True, timeout=10).stdout.split() == [str(SCREEN_W), str(SCREEN_H)]

    def __exit__(self, *exc):
        self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()

    def run(self, *args, check_status=False):
        done = subprocess.run(args, env=self.env, capture_output=True, text=True, timeout=20)
        if check_status and done.returncode != 0:
            raise Failure(f"{' '.join(args)} failed: {done.stderr.strip()}")
        return done.stdout

    def windows(self, pid):
        """The visible windows of a process: id -> (x, y, width, height)."""
        found = {}
        for wid in self.run("xdotool", "search", "--onlyvisible", "--pid", str(pid)).split():
            fields = dict(line.split("=", 1) for line in
                          self.run("xdotool", "getwindowgeometry", "--shell", wid).splitlines() if "=" in line)
            if {"X", "Y", "WIDTH", "HEIGHT"} <= fields.keys():
                found[wid] = tuple(int(fields[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
        return found

    def named(self, name):
        return self.run("xdotool", "search", "--onlyvisible", "--name", name).split()

    def screenshot(self, path):
        self.run("import", "-window", "root", path, check_status=True)
        return Image(self.env, path)


class Image:
    """A screenshot as RGB rows, read through ImageMagick's PPM output."""

    def __init__(self, env, path):
        data = subprocess.run(["convert", path, "ppm:-"], env=env, capture_output=True, timeout=20).stdout
        parts = data.split(maxsplit=4)
        check(parts[0] == b"P6" and parts[3] == b"255", f"unexpected PPM from {path}")
        self.width, self.height = int(parts[1]), int(parts[2])
        self.data = parts[4]

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def painted_box(self):
        """Bounding box (x, y, w, h) of everything that is not the black root window."""
        stride = self.width * 3
        rows = [y for y in range(self.height) if self.data[y * stride:(y + 1) * stride].strip(b"\0")]
        if not rows:
            return None
        left, right = stride, 0
        for y in rows:
            row = self.data[y * stride:(y + 1) * stride]
            left = min(left, len(row) - len(row.lstrip(b"\0")))
            right = max(right, len(row.rstrip(b"\0")))
        return (left // 3, rows[0], (right + 2) // 3 - left // 3, rows[-1] - rows[0] + 1)


def start(display, program):
    return subprocess.Popen([program], env=display.env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def splash_of(display, proc):
    found = [(wid, g) for wid, g in display.windows(proc.pid).items() if g[2:] == SPLASH_SIZE]
    return found[0] if found else None


def stop(proc):
    if proc.poll() is None:
        proc.kill()
        proc.wait(5)


def check_identity(display, wid, entry):
    """The desktop ties the window to the desktop entry by WM_CLASS and shows the window's own icon."""
    names = re.findall(r'"([^"]*)"', display.run("xprop", "-id", wid, "WM_CLASS"))
    check(names == ["glyphgrab", "Glyphgrab"], f"WM_CLASS is {names}")
    with open(entry) as lines:
        wm_class = [line.split("=", 1)[1].strip() for line in lines if line.startswith("StartupWMClass=")]
    check(wm_class and wm_class[0] in names, f"StartupWMClass {wm_class} of {entry} matches no WM_CLASS {names}")
    icons = re.findall(r"Icon \((\d+) x (\d+)\)", display.run("xprop", "-id", wid, "_NET_WM_ICON"))
    sizes = sorted({int(w) for w, h in icons if w == h})
    check(sizes == [16, 32, 48], f"_NET_WM_ICON holds {icons}")
    print(f"identity: WM_CLASS {names}, icon sizes {sizes}")


def check_start_up(display, program, shots, entry):
    """Splash centred for four seconds, then the main window with its preview; Exit, Yes ends it."""
    launched = time.monotonic()
    proc = start(display, program)
    try:
        wid, (x, y, w, h) = wait_for("the splash window", lambda: splash_of(display, proc), 10)
        wait_for("the splash window to be painted",
                 lambda: display.screenshot(f"{shots}/splash.png").pixel(x + w // 2, y + h // 2) != (0, 0, 0), 5)
        shot = display.screenshot(f"{shots}/splash.png")
        want_x, want_y = (SCREEN_W - w) // 2, (SCREEN_H - h) // 2
        check(abs(x - want_x) <= 1 and abs(y - want_y) <= 1, f"splash at ({x}, {y}), not centred at ({want_x}, {want_y})")
        check(shot.painted_box() == (x, y, *SPLASH_SIZE),
              f"the painted splash is {shot.painted_box()}, want {(x, y, *SPLASH_SIZE)}")
        check(not display.named(MAIN_NAME), "the main window is there before the timer")
        print(f"splash: {w}x{h} at ({x}, {y}) on a {SCREEN_W}x{SCREEN_H} screen")

        main_id = wait_for("the main window", lambda: display.named(MAIN_NAME), 15)[0]
        shown_after = time.monotonic() - launched
        check(shown_after >= TIMER_MS / 1000 - 0.05, f"the main window came after {shown_after:.2f} s")
        wait_for("the splash window to go", lambda: splash_of(display, proc) is None, 5)
        mx, my, mw, mh = display.windows(proc.pid)[main_id]
        check((mw, mh) == MAIN_SIZE, f"main window client area {mw}x{mh}, want {MAIN_SIZE}")
        px, py, pw, ph = PREVIEW
        wait_for("the preview to be painted",
                 lambda: display.screenshot(f"{shots}/main.png").pixel(mx + px, my + py) == KEY_GREY, 5)
        shot = display.screenshot(f"{shots}/main.png")
        check(shot.painted_box() == (mx, my, mw, mh), f"the painted main window is {shot.painted_box()}")
        for j in range(-1, ph + 1):
            for i in range(-1, pw + 1):
                ring = i in (-1, pw) or j in (-1, ph)
                got = shot.pixel(mx + px + i, my + py + j)
                want = (0, 0, 0) if ring else KEY_GREY
                check(got == want, f"client pixel ({px + i}, {py + j}) is {got}, want {want}")
        print(f"main: {mw}x{mh} at ({mx}, {my}), shown {shown_after:.2f} s after launch; preview and frame intact")
        check_identity(display, main_id, entry)

        # Exit, then Enter on the message box: Yes is the default and ends the program.
        display.run("xdotool", "mousemove", str(mx + 344 + 48), str(my + 160 + 12), "click", "1", check_status=True)
        wait_for("the Exit message box", lambda: display.named("^Glyphgrab$"), 5)
        display.screenshot(f"{shots}/exit.png")
        display.run("xdotool", "key", "Return", check_status=True)
        code = wait_for("the program to end after Exit", lambda: proc.poll() is not None and [proc.returncode], 5)[0]
        check(code == 0, f"exit status {code} after Exit: {proc.stderr.read().decode(errors='replace')}")
        check(not display.windows(proc.pid), "windows left after Exit")
    finally:
        stop(proc)


def check_key_at_start_up(display, program):
    """A key on the splash at start-up ends the program without a main window."""
    proc = start(display, program)
    try:
        wid, _ = wait_for("the splash window", lambda: splash_of(display, proc), 10)
        display.run("xdotool", "windowfocus", "--sync", wid)
        display.run("xdotool", "key", "space", check_status=True)
        code = wait_for("the program to end after a key", lambda: proc.poll() is not None and [proc.returncode], 3)[0]
        check(code == 0, f"exit status {code} after a key")
        check(not display.named(MAIN_NAME), "the main window appeared")
        print("key at start-up: the program ended with no main window")
    finally:
        stop(proc)


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    program, shots, entry = sys.argv[1:]
    missing = [tool for tool in ("Xvfb", "xdotool", "xprop", "import", "convert") if not shutil.which(tool)]
    if missing:
        print("skipped, missing: " + ", ".join(missing))
        return SKIP
    os.makedirs(shots, exist_ok=True)
    try:
        with Xvfb() as display:
            check_start_up(display, program, shots, entry)
            check_key_at_start_up(display, program)
    except Failure as failure:
        print(f"FAIL: {failure}\nscreenshots in {shots}")
        return 1
    print(f"screenshots in {shots}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
