#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs the real glyphgrab on a private Xvfb display and uses it as a user does, checking each step
from screenshots kept in the screenshot folder.

usage: real_window_test.py [--dialog=gtk3] <glyphgrab> <screenshot folder> <desktop entry>

With --dialog=gtk3 the program runs under Qt's GTK platform theme (qt6-gtk-platformtheme), so its
file dialogs are GTK's own: the same journey through them, GTK's own overwrite question, and a
read-only file that GTK's dialog cannot refuse, refused by the program and asked again.

1. start-up: the splash, then the main window four seconds later, tied to the desktop entry;
2. Browse: pick a text file in the file dialog, its theme icon appears in the preview;
3. Save: the icon file on disk, read back by Pillow, and the preview showing the loaded file;
4. Save over that file: the overwrite question, answered Yes, and the file replaced;
5. Exit answered Yes: the program ends with status 0 and leaves no window, and nothing in the
   user's fresh home, configuration, data and cache folders;
6. a key on the splash at start-up ends the program without a main window;
7. (GTK's dialog) Save over a read-only file: refused, the dialog asked again, Cancel;
8. (GTK's dialog) Browse an icon file whose name is not valid UTF-8, picked from GTK's list.

Exit code 77 means a tool is missing and the test is skipped.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from xsession import SCREEN_H, SCREEN_W, TOOLS, Failure, Xvfb, check, wait_for

try:
    from PIL import Image as Pillow
except ImportError:
    Pillow = None

SKIP = 77
SPLASH_SIZE = (487, 278)
MAIN_SIZE = (514, 230)
MAIN_NAME = "Quillmark Glyphgrab"
KEY_GREY = (197, 197, 197)
PREVIEW = (248, 96, 32, 32)  # client x, y, width, height
STATUS_LINE = (0, 213, 514, 17)
BUTTONS = {"Browse": (104, 160, 97, 25), "Save": (224, 160, 97, 25), "Exit": (344, 160, 97, 25)}
TIMER_MS = 4000
# Generous: a loaded two-core machine running the sanitizer build.
WINDOW_TIMEOUT = 30

# text/plain has no icon of its own name ("text-plain") in these themes, so the program shows the
# type's generic icon, and Adwaita is the theme it falls back on outside a desktop session.
TEXT_ICON = "/usr/share/icons/Adwaita/32x32/mimetypes/text-x-generic.png"
TEXT_ICON_SHADOWS = ["/usr/share/icons/Adwaita", "/usr/share/icons/hicolor"]
BLEND_TOLERANCE = 2
ICON_FILE_SIZE = 2238
ICON_HEADER = bytes.fromhex(
    "0000010001002020000000000000a8080000160000002800000020000000"
    "40000000010008000000000080040000000000000000000000010000000000000000")
KEY_LEVEL = tuple(c >> 3 for c in KEY_GREY)
OLD_TIME_NS = 946684800 * 10**9  # 2000-01-01
GTK_THEME_PLUGIN = "/usr/lib/x86_64-linux-gnu/qt6/plugins/platformthemes/libqgtk3.so"
# What GTK's file chooser itself makes in the user's folders: its bookmarks' folder, recent files.
GTK_OWN_FILES = ("XDG_CONFIG_HOME/gtk-3.0", "XDG_DATA_HOME/recently-used.xbel")


class Program:
    """One run of glyphgrab, its standard error kept in a file beside the screenshots."""

    def __init__(self, display, path, shots, run):
        self.display = display
        self.stderr_path = os.path.join(shots, f"glyphgrab-run{run}.stderr")
        self.launched = time.monotonic()
        with open(self.stderr_path, "wb") as stderr:
            self.proc = subprocess.Popen([path], env=display.env, stdout=subprocess.DEVNULL, stderr=stderr)
        self.pid = self.proc.pid

    def windows(self):
        return self.display.windows(self.pid)

    def stderr(self):
        with open(self.stderr_path, errors="replace") as stderr:
            return stderr.read().strip()

    def ended(self):
        return self.proc.poll() is not None and [self.proc.returncode]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(10)


class Journey:
    """The steps, sharing one display, the screenshot folder and the program that is running."""

    def __init__(self, display, program_path, shots, entry, dialog=None):
        self.display = display
        self.dialog = dialog  # None: Qt's own file dialog; "gtk3": GTK's
        self.program_path = program_path
        self.shots = shots
        self.entry = entry
        self.runs = 0
        self.program = None
        self.main = None  # the main window's (x, y, width, height)
        self.main_id = None
        self.idle_status = None
        self.browsed_status = None
        self.browsed_preview = None
        self.saved_status = None
        self.known_file = os.path.join(shots, "known.txt")
        self.icon_file = os.path.join(shots, "saved.ico")

    # Screenshots and screen areas.

    def shot(self, name):
        return self.display.screenshot(os.path.join(self.shots, f"{name}.png"))

    def client(self, rect):
        x, y, w, h = rect
        return (self.main[0] + x, self.main[1] + y, w, h)

    def preview(self, image):
        return image.area(*self.client(PREVIEW))

    def status_line(self, image):
        return image.area(*self.client(STATUS_LINE))

    def wait_for_screen(self, name, what, complaint, timeout=WINDOW_TIMEOUT):
        """Screenshots until complaint(image) finds nothing to say; fails with its last word."""
        last = []

        def probe():
            image = self.shot(name)
            last[:] = [complaint(image)]
            return image if last[0] is None else None

        try:
            return wait_for(what, probe, timeout)
        except Failure as failure:
            raise Failure(f"{failure}; last seen: {last[0] if last else 'nothing'}") from None

    def start(self):
        self.runs += 1
        self.program = Program(self.display, self.program_path, self.shots, self.runs)
        return self.program

    def splash(self):
        found = [(wid, g) for wid, g in self.program.windows().items() if g[2:] == SPLASH_SIZE]
        return found[0] if found else None

    def press(self, button):
        x, y, w, h = self.client(BUTTONS[button])
        self.display.click(x + w // 2, y + h // 2)

    def new_window(self, what, known, name=None):
        """Waits for a visible window of the program that is not among `known` and has the focus."""
        def probe():
            focus = self.display.run("xdotool", "getwindowfocus").strip()
            windows = self.program.windows()
            if focus not in known and focus in windows:
                return focus
            # GTK leaves focusing its dialogs to the window manager, and there is none: the one new
            # window of a dialog's size (not a pop-up of the file chooser's) is given the focus here.
            new = [wid for wid, (_, _, w, h) in windows.items() if wid not in known and w >= 200 and h >= 80]
            if self.dialog and len(new) == 1:
                self.display.run("xdotool", "windowfocus", "--sync", new[0])
                return new[0]
            return None

        wid = wait_for(what, probe, WINDOW_TIMEOUT)
        if self.dialog:
            self.settle(wid, f"{what} to be drawn and still")
        if name is not None:
            title = self.display.name_of(wid)
            check(title == name, f"{what} is titled {title!r}, want {name!r}")
        return wid

    def settle(self, wid, what):
        """Waits until a window is drawn and the screen holds still. GTK builds its file chooser and
        takes typed text over many turns of its loop, and drops an Enter that comes too early: in a
        slow (sanitized) build the Open dialog kept the typed path and never closed."""
        def still():
            where = self.display.geometry(wid)
            first = self.shot("settling")
            time.sleep(0.3)
            again = self.shot("settling")
            drawn = where and first.pixel(where[0] + where[2] // 2, where[1] + where[3] // 2) != (0, 0, 0)
            return drawn and first.data == again.data

        wait_for(what, still, WINDOW_TIMEOUT)
        os.remove(os.path.join(self.shots, "settling.png"))

    def file_dialog(self, button, title, path, name):
        """Presses a button, types a full path into its file dialog and presses Enter there."""
        known = set(self.program.windows())
        self.press(button)
        dialog = self.new_window(f"the {title} dialog after {button}", known, title)
        # The file-name box has the focus; Save proposes a name there, so replace whatever it holds.
        # GTK's open dialog shows its location box on Ctrl+L.
        self.display.key("ctrl+l" if self.dialog and title == "Open" else "ctrl+a")
        self.display.type(path)
        if self.dialog:
            self.settle(dialog, f"the {title} dialog to show what was typed")
        self.shot(name)
        self.display.key("Return")
        return dialog

    # The steps.

    def start_up(self):
        """Splash centred for four seconds, then the main window with its preview."""
        program = self.start()
        wid, (x, y, w, h) = wait_for("the splash window", self.splash, WINDOW_TIMEOUT)
        centre = (x + w // 2, y + h // 2)
        shot = self.wait_for_screen("1-splash", "the splash window to be painted",
                                    lambda image: None if image.pixel(*centre) != (0, 0, 0) else
                                    f"black at the splash's centre {centre}")
        want_x, want_y = (SCREEN_W - w) // 2, (SCREEN_H - h) // 2
        check(abs(x - want_x) <= 1 and abs(y - want_y) <= 1, f"splash at ({x}, {y}), not centred at ({want_x}, {want_y})")
        check(shot.painted_box() == (x, y, *SPLASH_SIZE),
              f"the painted splash is {shot.painted_box()}, want {(x, y, *SPLASH_SIZE)}")
        main_seen = bool(self.display.named(MAIN_NAME))
        looked_after = time.monotonic() - program.launched
        check(not main_seen or looked_after >= TIMER_MS / 1000,
              f"the main window is there {looked_after:.2f} s after launch, before the timer")
        print(f"splash: {w}x{h} at ({x}, {y}) on a {SCREEN_W}x{SCREEN_H} screen")

        main_id = wait_for("the main window", lambda: self.display.named(MAIN_NAME), WINDOW_TIMEOUT)[0]
        shown_after = time.monotonic() - program.launched
        check(shown_after >= TIMER_MS / 1000 - 0.05, f"the main window came after {shown_after:.2f} s")
        wait_for("the splash window to go", lambda: self.splash() is None, WINDOW_TIMEOUT)
        self.main = program.windows()[main_id]
        check(self.main[2:] == MAIN_SIZE, f"main window client area {self.main[2:]}, want {MAIN_SIZE}")
        self.main_id = main_id

        px, py, pw, ph = self.client(PREVIEW)
        shot = self.wait_for_screen("1-main", "the preview to be painted",
                                    lambda image: None if image.pixel(px, py) == KEY_GREY else
                                    f"{image.pixel(px, py)} at the preview's corner")
        check(shot.painted_box() == self.main, f"the painted main window is {shot.painted_box()}, want {self.main}")
        check(all(pixel == KEY_GREY for pixel in self.preview(shot)), "the preview is not flat grey")
        complaint = self.frame_complaint(shot, drawn=False)
        check(complaint is None, complaint)
        self.idle_status = self.status_line(shot)
        print(f"main: {MAIN_SIZE[0]}x{MAIN_SIZE[1]} at {self.main[:2]}, shown {shown_after:.2f} s after launch; "
              "a flat grey preview with nothing drawn around it")
        self.check_identity()

    def frame_complaint(self, image, drawn):
        """None when the ring one pixel around the preview is black (drawn) or the well's own colour,
        the same as one pixel further out (not drawn); else what is wrong."""
        px, py, pw, ph = self.client(PREVIEW)
        for j in range(-1, ph + 1):
            for i in range(-1, pw + 1):
                if i not in (-1, pw) and j not in (-1, ph):
                    continue
                got = image.pixel(px + i, py + j)
                out_x = px + i + (i == pw) - (i == -1)
                out_y = py + j + (j == ph) - (j == -1)
                want = (0, 0, 0) if drawn else image.pixel(out_x, out_y)
                if got != want or (not drawn and got == (0, 0, 0)):
                    return (f"client pixel ({PREVIEW[0] + i}, {PREVIEW[1] + j}) is {got}, want {want}: "
                            f"{'no' if drawn else 'a'} frame around the preview")
        return None

    def check_identity(self):
        """The desktop ties the window to the desktop entry by WM_CLASS and shows the window's own icon."""
        names = re.findall(r'"([^"]*)"', self.display.run("xprop", "-id", self.main_id, "WM_CLASS"))
        check(names == ["glyphgrab", "Glyphgrab"], f"WM_CLASS is {names}")
        with open(self.entry) as lines:
            wm_class = [line.split("=", 1)[1].strip() for line in lines if line.startswith("StartupWMClass=")]
        check(wm_class and wm_class[0] in names,
              f"StartupWMClass {wm_class} of {self.entry} matches no WM_CLASS {names}")
        icons = re.findall(r"Icon \((\d+) x (\d+)\)", self.display.run("xprop", "-id", self.main_id, "_NET_WM_ICON"))
        sizes = sorted({int(w) for w, h in icons if w == h})
        check(sizes == [16, 32, 48], f"_NET_WM_ICON holds {icons}")
        print(f"identity: WM_CLASS {names}, icon sizes {sizes}")

    def browse(self):
        """A text file picked in the open dialog: the preview shows the theme's icon for text."""
        for theme in TEXT_ICON_SHADOWS:
            for folder, _, files in os.walk(theme):
                shadow = [f for f in files if f.startswith("text-plain.")]
                check(not shadow, f"{os.path.join(folder, shadow[0]) if shadow else ''} would be shown for text, "
                                  f"not {TEXT_ICON}")
        icon = Pillow.open(TEXT_ICON).convert("RGBA")
        check(icon.size == (32, 32), f"{TEXT_ICON} is {icon.size}, not 32x32")
        want = list(Pillow.alpha_composite(Pillow.new("RGBA", icon.size, KEY_GREY + (255,)), icon)
                    .convert("RGB").getdata())

        with open(self.known_file, "w") as text:
            text.write("A plain text file for Glyphgrab's Browse.\n")
        dialog = self.file_dialog("Browse", "Open", self.known_file, "2-open-dialog")
        wait_for("the Open dialog to close after Enter", lambda: dialog not in self.program.windows(),
                 WINDOW_TIMEOUT)

        def complaint(image):
            return (differences(self.preview(image), want, BLEND_TOLERANCE, "theme icon") or
                    (None if self.status_line(image) != self.idle_status else "the status line unchanged") or
                    self.frame_complaint(image, drawn=True))

        shot = self.wait_for_screen("2-browsed", f"the preview to show {TEXT_ICON} over the grey", complaint)
        # The window alone, for the software centre (data/screenshots/ ships a copy).
        x, y, w, h = self.main
        self.display.run("convert", shot.path, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-strip",
                         os.path.join(self.shots, "main-window.png"), check_status=True)
        self.browsed_preview = self.preview(shot)
        self.browsed_status = self.status_line(shot)
        print(f"browse: the preview shows {os.path.basename(TEXT_ICON)} in its new frame, the status line changed")

    def save(self):
        """Save to a new path: the file on disk matches the preview, and the preview shows the file."""
        if os.path.exists(self.icon_file):
            os.remove(self.icon_file)
        dialog = self.file_dialog("Save", "Save As", self.icon_file, "3-save-dialog")
        wait_for("the Save As dialog to close after Enter", lambda: dialog not in self.program.windows(),
                 WINDOW_TIMEOUT)
        decoded = self.saved_icon(self.browsed_preview)
        shot = self.check_loaded(decoded, "3-saved", lambda status: "the status line shows an earlier text"
                                 if status in (self.idle_status, self.browsed_status) else None)
        self.saved_status = self.status_line(shot)
        clear = sum(1 for pixel in decoded if pixel[3] == 0)
        print(f"save: {ICON_FILE_SIZE} bytes with the icon header; Pillow reads {len(decoded) - clear} opaque "
              f"pixels as shown and {clear} transparent where the grey was; the preview shows the file")

    def save_over(self):
        """Save again over that file: the question, Yes, and a new file written."""
        before = os.stat(self.icon_file)
        # Dated far back, so the new write shows in the time even if the writer keeps the inode.
        os.utime(self.icon_file, ns=(OLD_TIME_NS, OLD_TIME_NS))
        shown = self.preview(self.shot("4-before"))
        dialog = self.file_dialog("Save", "Save As", self.icon_file, "4-save-dialog")
        question = self.new_window("the question whether to replace the file", {self.main_id, dialog},
                                   None if self.dialog else "Save As")
        self.shot("4-overwrite-question")
        check(os.stat(self.icon_file).st_mtime_ns == OLD_TIME_NS, "the file changed before the question was answered")
        # No is the question's default; Yes by its mnemonic, as a keyboard user answers (GTK: Replace).
        self.display.key("alt+r" if self.dialog else "alt+y")
        wait_for("the question and the Save As dialog to close after Yes",
                 lambda: not {question, dialog} & set(self.program.windows()), WINDOW_TIMEOUT)
        wait_for("the file to be written again", lambda: os.stat(self.icon_file).st_mtime_ns != OLD_TIME_NS,
                 WINDOW_TIMEOUT)
        decoded = self.saved_icon(shown)
        self.check_loaded(decoded, "4-saved-again", lambda status: None if status == self.saved_status else
                          "the status line does not show the text it showed after the first save")
        after = os.stat(self.icon_file)
        print(f"save over: asked, answered Yes, replaced (inode {before.st_ino} -> {after.st_ino}, "
              f"modified {time.time() - after.st_mtime:.1f} s ago)")

    def read_only(self):
        """GTK's dialog returns a read-only file: the program refuses it, asks again there, and on
        Cancel writes nothing."""
        locked = os.path.join(self.shots, "read-only.ico")
        with open(locked, "wb") as old:
            old.write(b"kept")
        os.chmod(locked, 0o444)
        shown = self.shot("7-before")
        dialog = self.file_dialog("Save", "Save As", locked, "7-save-dialog")
        question = self.new_window("GTK's question whether to replace the file", {self.main_id, dialog})
        self.display.key("alt+r")
        refusal = self.new_window("the refusal of the read-only file", {self.main_id, dialog, question}, "Save As")
        self.shot("7-refused")
        self.display.key("Return")
        again = self.new_window("the Save As dialog asked again", {self.main_id, dialog, question, refusal},
                                "Save As")
        self.shot("7-asked-again")
        self.display.key("Escape")
        wait_for("the dialogs to close after Escape",
                 lambda: not {dialog, question, refusal, again} & set(self.program.windows()), WINDOW_TIMEOUT)
        # Uncovered, the window is painted again: the same preview.
        self.wait_for_screen("7-cancelled", "the preview as it was before", lambda image: differences(
            self.preview(image), self.preview(shown), 0, "preview before the Save"))
        with open(locked, "rb") as kept:
            check(kept.read() == b"kept", f"{locked} was written")
        check(not self.program.ended(), f"the program ended after Cancel: {self.program.stderr()}")
        os.chmod(locked, 0o644)
        print("read-only: GTK's dialog returned it, the program refused it and asked again; Cancel wrote nothing")

    def latin1_name(self):
        """An icon file named in Latin-1 bytes, picked from GTK's list of its folder, is browsed by
        those bytes: the preview shows its one colour."""
        folder = os.path.join(self.shots, "latin1")
        os.makedirs(folder, exist_ok=True)
        blue = (30, 60, 200)
        pixels = bytes((blue[2], blue[1], blue[0], 255)) * (32 * 32)
        bitmap = struct.pack("<IiiHHIIiiII", 40, 32, 64, 1, 32, 0, 0, 0, 0, 0, 0) + pixels + bytes(4 * 32)
        with open(os.path.join(os.fsencode(folder), b"caf\xe9.ico"), "wb") as icon:
            icon.write(struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 32, 32, 0, 0, 1, 32, len(bitmap), 22)
                       + bitmap)
        # A second name with nothing in common, so GTK completes no name into the typed folder's.
        with open(os.path.join(folder, "zz-other.txt"), "w") as other:
            other.write("other\n")
        known = set(self.program.windows())
        self.press("Browse")
        dialog = self.new_window("the Open dialog after Browse", known, "Open")
        # Into the folder by its name, then the file from the list, the first row: its name cannot
        # be typed.
        self.display.key("ctrl+l")
        self.display.type(folder + "/")
        self.settle(dialog, "the Open dialog to show what was typed")
        x, y, w, _ = self.display.geometry(dialog)
        top_rows = (x + 170, y + 64, w - 200, 40)  # below the list's header
        before = self.shot("8-before-folder").area(*top_rows)
        self.display.key("Return")

        def listed():
            # The new folder's rows in place and still, its first row selected as GTK selects it.
            first = self.shot("8-latin1-folder").area(*top_rows)
            time.sleep(0.3)
            again = self.shot("8-latin1-folder").area(*top_rows)
            selected = any(b > 150 and b > r + 80 for r, _, b in first)
            return first == again and first != before and selected

        wait_for("GTK to list the folder", listed, WINDOW_TIMEOUT)
        self.display.key("Home", "Return")
        wait_for("the Open dialog to close", lambda: dialog not in self.program.windows(), WINDOW_TIMEOUT)
        self.wait_for_screen("8-latin1-browsed", "the Latin-1 named icon in the preview", lambda image: differences(
            self.preview(image), [blue] * (32 * 32), 0, "icon file's colour"))
        print("Latin-1 name: picked in GTK's list, browsed by its bytes")

    def exit(self):
        """Exit, then Enter on the message box: Yes is the default and ends the program."""
        self.press("Exit")
        self.new_window("the Exit message box", {self.main_id}, "Glyphgrab")
        self.shot("5-exit-question")
        self.display.key("Return")
        code = wait_for("the program to end after Exit", self.program.ended, WINDOW_TIMEOUT)[0]
        check(code == 0, f"exit status {code} after Exit: {self.program.stderr()}")
        painted = self.shot("5-ended").painted_box()
        check(painted is None, f"something is still on the screen at {painted} after Exit")
        left = [path for path in self.display.user_files() if not (self.dialog and path.startswith(GTK_OWN_FILES))]
        check(not left, f"the run left {left} in the user's folders")
        print("exit: answered Yes, status 0, nothing left on the screen or in the user's folders")

    def key_at_start_up(self):
        """A key on the splash at start-up ends the program without a main window."""
        program = self.start()
        wid, (x, y, w, h) = wait_for("the splash window", self.splash, WINDOW_TIMEOUT)
        centre = (x + w // 2, y + h // 2)
        self.wait_for_screen("6-splash", "the splash window to be painted",
                             lambda image: None if image.pixel(*centre) != (0, 0, 0) else
                             f"black at the splash's centre {centre}")
        self.display.run("xdotool", "windowfocus", "--sync", wid)
        self.display.key("space")
        code = wait_for("the program to end after a key", program.ended, WINDOW_TIMEOUT)[0]
        check(code == 0, f"exit status {code} after a key: {program.stderr()}")
        check(not self.display.named(MAIN_NAME), "the main window appeared")
        painted = self.shot("6-ended").painted_box()
        check(painted is None, f"something is still on the screen at {painted} after the key")
        print("key at start-up: the program ended with no main window")

    # The icon file.

    def saved_icon(self, preview):
        """Checks the file against the preview it was saved from; returns its pixels as Pillow reads them."""
        def size():
            return os.path.getsize(self.icon_file) if os.path.exists(self.icon_file) else None
        try:
            wait_for("the icon file", lambda: size() == ICON_FILE_SIZE, WINDOW_TIMEOUT)
        except Failure as failure:
            raise Failure(f"{failure}: {self.icon_file} " + ("does not exist" if size() is None else
                                                              f"has {size()} bytes, want {ICON_FILE_SIZE}")) from None
        with open(self.icon_file, "rb") as icon:
            data = icon.read()
        header = data[:len(ICON_HEADER)]
        if header != ICON_HEADER:
            at = next(i for i in range(len(ICON_HEADER)) if header[i] != ICON_HEADER[i])
            raise Failure(f"header byte {at} is {header[at]:#04x}, want {ICON_HEADER[at]:#04x}: {header.hex(' ')}")
        with Pillow.open(self.icon_file) as icon:
            check(icon.format == "ICO" and icon.size == (32, 32),
                  f"Pillow reads {icon.format} {icon.size}, want a 32x32 ICO")
            pixels = list(icon.convert("RGBA").getdata())
        for i, (shown, (r, g, b, a)) in enumerate(zip(preview, pixels)):
            at = f"pixel ({i % 32}, {i // 32}) shown as {shown} is saved as {(r, g, b, a)}"
            level = tuple(c >> 3 for c in shown)
            if level == KEY_LEVEL:
                check(a == 0, f"{at}: the key colour is not transparent")
            else:
                check(a == 255 and (r >> 3, g >> 3, b >> 3) == level, f"{at}: not the same at 5 bits a channel")
        return pixels

    def check_loaded(self, decoded, name, status_complaint):
        """The preview shows the saved file over the grey in its frame, and the status line the wanted text."""
        want = [KEY_GREY if a == 0 else (r, g, b) for r, g, b, a in decoded]
        return self.wait_for_screen(name, "the preview to show the saved file", lambda image: (
            differences(self.preview(image), want, 0, "saved icon") or status_complaint(self.status_line(image)) or
            self.frame_complaint(image, drawn=True)))


def differences(got, want, tolerance, what):
    """None when every pixel is within tolerance of the wanted one, else where and how far they differ."""
    off = [(i, g, w) for i, (g, w) in enumerate(zip(got, want)) if max(abs(a - b) for a, b in zip(g, w)) > tolerance]
    if not off:
        return None
    i, g, w = off[0]
    return f"{len(off)} preview pixels differ from the {what}, first ({i % 32}, {i // 32}): {g}, want {w}"


STEPS = [("1 start-up", Journey.start_up), ("2 Browse", Journey.browse), ("3 Save", Journey.save),
         ("4 Save over the file", Journey.save_over), ("5 Exit", Journey.exit),
         ("6 a key on the splash", Journey.key_at_start_up)]


GTK_STEPS = STEPS[:4] + [("7 Save over a read-only file", Journey.read_only),
                          ("8 Browse a Latin-1 name", Journey.latin1_name)] + STEPS[4:5]


def main():
    args = sys.argv[1:]
    dialog = None
    if args and args[0].startswith("--dialog="):
        dialog = args.pop(0).split("=", 1)[1]
    if len(args) != 3 or dialog not in (None, "gtk3"):
        print(__doc__)
        return 2
    program, shots, entry = args[0], os.path.abspath(args[1]), args[2]
    missing = [tool for tool in TOOLS + ("xprop",) if not shutil.which(tool)]
    missing += [] if Pillow else ["Pillow (python3-pil)"]
    missing += ["qt6-gtk-platformtheme"] if dialog and not os.path.exists(GTK_THEME_PLUGIN) else []
    if missing:
        print("skipped, missing: " + ", ".join(missing))
        return SKIP
    os.makedirs(shots, exist_ok=True)
    for old in os.listdir(shots):
        if old.endswith((".png", ".stderr")):
            os.remove(os.path.join(shots, old))
    suppressions = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "testing", "lsan.supp")
    step = "set-up"
    try:
        with Xvfb(suppressions) as display:
            if dialog:
                display.env["QT_QPA_PLATFORMTHEME"] = dialog
                # GTK's settings in memory: no session bus here for dconf to write them through.
                display.env["GSETTINGS_BACKEND"] = "memory"
                # A still cursor, so that a still screen means GTK is done.
                gtk_config = os.path.join(display.env["XDG_CONFIG_HOME"], "gtk-3.0")
                os.makedirs(gtk_config)
                with open(os.path.join(gtk_config, "settings.ini"), "w") as settings:
                    settings.write("[Settings]\ngtk-cursor-blink=false\n")
                # Under AddressSanitizer, whole stacks through GTK's libraries (built without frame
                # pointers), so its own leaks match their suppressions by name.
                display.env["ASAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"),
                                                                     "fast_unwind_on_malloc=0"]))
            journey = Journey(display, program, shots, entry, dialog)
            try:
                for step, run in GTK_STEPS if dialog else STEPS:
                    started = time.monotonic()
                    run(journey)
                    print(f"  step {step}: {time.monotonic() - started:.1f} s")
            except Failure:
                try:
                    journey.shot("failure")
                except Failure as no_shot:
                    print(f"no screenshot of the failure: {no_shot}")
                if journey.program and journey.program.stderr():
                    print(f"glyphgrab's standard error:\n{journey.program.stderr()}")
                raise
            finally:
                if journey.program:
                    journey.program.stop()
    except Failure as failure:
        print(f"FAIL in step {step}: {failure}\nscreenshots in {shots}")
        return 1
    print(f"screenshots in {shots}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
