# SPDX-License-Identifier: MIT
"""A private Xvfb display for driving the real program: windows, pointer, keys and screenshots.

There is no window manager, so the windows have no decorations and their X geometry is their
client area.
"""
import os
import random
import subprocess
import tempfile
import time

SCREEN_W, SCREEN_H = 1280, 800
TOOLS = ("Xvfb", "xdotool", "import", "convert")
# A desktop session in the caller's environment would give Qt that desktop's theme and dialogs.
DESKTOP_VARIABLES = ("XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                     "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID", "GTK_THEME", "QT_STYLE_OVERRIDE")


# The user's own folders, fresh for each display; nothing of the program may land there.
USER_FOLDERS = ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME")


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
    """The display, and an environment for programs on it with no desktop session and fresh, empty user folders."""

    def __init__(self, suppressions=None):
        self.suppressions = suppressions

    def __enter__(self):
        # Fresh user folders: nothing from the caller's settings is read, and what lands there shows.
        self.home = tempfile.TemporaryDirectory(prefix="glyphgrab-xdg-")
        for _ in range(5):
            number = free_display()
            self.proc = subprocess.Popen(
                ["Xvfb", f":{number}", "-screen", "0", f"{SCREEN_W}x{SCREEN_H}x24", "-nolisten", "tcp",
                 # Without it the server resets whenever its last client leaves, refusing connections meanwhile.
                 "-noreset"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.env = {k: v for k, v in os.environ.items()
                        if not k.startswith("QT_QPA") and k not in DESKTOP_VARIABLES}
            self.env["DISPLAY"] = f":{number}"
            self.env["QT_QPA_PLATFORM"] = "xcb"
            for variable, folder in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                                     ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "runtime")):
                self.env[variable] = os.path.join(self.home.name, folder)
                os.makedirs(self.env[variable], mode=0o700, exist_ok=True)
            if self.suppressions:
                # Under LeakSanitizer, leave the system libraries' own leaks out of our verdict.
                self.env["LSAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("LSAN_OPTIONS"),
                                                                  f"suppressions={self.suppressions}"]))
            try:
                wait_for("Xvfb", lambda: self.proc.poll() is not None or self.answers(), 10)
            except Failure:
                pass
            if self.proc.poll() is None and self.answers():
                return self
            self.stop_server()
        self.home.cleanup()
        raise Failure("Xvfb did not start")

    def user_files(self):
        """Everything under the fresh home, configuration, data and cache folders, as relative paths."""
        found = []
        for variable in USER_FOLDERS:
            top = self.env[variable]
            for folder, dirs, files in os.walk(top):
                found += [os.path.join(variable, os.path.relpath(os.path.join(folder, name), top))
                          for name in dirs + files]
        return sorted(found)

    def answers(self):
        return subprocess.run(["xdotool", "getdisplaygeometry"], env=self.env, capture_output=True,
                              text=True, timeout=10).stdout.split() == [str(SCREEN_W), str(SCREEN_H)]

    def stop_server(self):
        self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait(5)

    def __exit__(self, *exc):
        self.stop_server()
        self.home.cleanup()

    def run(self, *args, check_status=False):
        try:
            done = subprocess.run(args, env=self.env, capture_output=True, text=True, timeout=60)
        except subprocess.TimeoutExpired:
            raise Failure(f"{' '.join(args)} did not finish within 60 s") from None
        if check_status and done.returncode != 0:
            raise Failure(f"{' '.join(args)} failed: {done.stderr.strip()}")
        return done.stdout

    def geometry(self, wid):
        """(x, y, width, height) of a window, or None once it is gone."""
        fields = dict(line.split("=", 1) for line in
                      self.run("xdotool", "getwindowgeometry", "--shell", wid).splitlines() if "=" in line)
        if not {"X", "Y", "WIDTH", "HEIGHT"} <= fields.keys():
            return None
        return tuple(int(fields[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def windows(self, pid):
        """The visible windows of a process: id -> (x, y, width, height)."""
        found = {}
        for wid in self.run("xdotool", "search", "--onlyvisible", "--pid", str(pid)).split():
            where = self.geometry(wid)
            if where:
                found[wid] = where
        return found

    def named(self, name):
        return self.run("xdotool", "search", "--onlyvisible", "--name", name).split()

    def name_of(self, wid):
        return self.run("xdotool", "getwindowname", wid).strip()

    def click(self, x, y):
        """Moves the pointer to screen (x, y) and clicks the left button there."""
        # Not --sync: it waits for a motion that never comes when the pointer is already there.
        self.run("xdotool", "mousemove", str(x), str(y), "click", "1", check_status=True)

    def key(self, *keys):
        self.run("xdotool", "key", "--delay", "50", *keys, check_status=True)

    def type(self, text):
        self.run("xdotool", "type", "--delay", "30", text, check_status=True)

    def screenshot(self, path):
        self.run("import", "-window", "root", path, check_status=True)
        return Image(self.env, path)


class Image:
    """A screenshot as RGB rows, read through ImageMagick's PPM output."""

    def __init__(self, env, path):
        self.path = path
        data = subprocess.run(["convert", path, "ppm:-"], env=env, capture_output=True, timeout=60).stdout
        parts = data.split(maxsplit=4)
        check(len(parts) == 5 and parts[0] == b"P6" and parts[3] == b"255", f"unexpected PPM from {path}")
        self.width, self.height = int(parts[1]), int(parts[2])
        self.data = parts[4]

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def area(self, x, y, w, h):
        """The pixels of a rectangle, row by row."""
        return [self.pixel(x + i, y + j) for j in range(h) for i in range(w)]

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
