# SPDX-License-Identifier: MIT
# The installed thumbnailer driven by GNOME's own thumbnail factory (the one Nautilus uses), in its
# bubblewrap sandbox: for a Windows program, an icon file and an AppImage the thumbnail is exactly
# the exporter's PNG of that size; a file without an own icon gets none.
# usage: thumbnailer_test.py <build folder>
import atexit
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import gi

gi.require_version("GnomeDesktop", "3.0")
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, Gio, GLib, GnomeDesktop  # noqa: E402
from PIL import Image  # noqa: E402

BUILD = os.path.abspath(sys.argv.pop(1))
# The sandbox lays its own folder over /tmp, which would hide a prefix there.
if os.path.realpath(BUILD).startswith("/tmp/"):
    print("SKIP: the build folder is under /tmp, which the thumbnailer's sandbox replaces")
    sys.exit(77)
# Where unprivileged namespaces are off, bwrap cannot run, and neither can the factory's thumbnailers.
probe = ["bwrap", "--ro-bind", "/usr", "/usr", "--unshare-all"]
for folder in ("bin", "lib", "lib64"):
    if os.path.islink("/" + folder):
        probe += ["--symlink", os.readlink("/" + folder), "/" + folder]
    elif os.path.isdir("/" + folder):
        probe += ["--ro-bind", "/" + folder, "/" + folder]
if subprocess.run(probe + ["true"], stderr=subprocess.DEVNULL).returncode != 0:
    print("SKIP: bubblewrap cannot make a sandbox here")
    sys.exit(77)
SCRATCH = tempfile.mkdtemp(prefix="thumbnailer-test.", dir=BUILD)
atexit.register(shutil.rmtree, SCRATCH, True)

WINDOWS_PROGRAM = "/usr/lib/python3/dist-packages/distlib/w64.exe"
SIZES = {
    128: GnomeDesktop.DesktopThumbnailSize.NORMAL,
    256: GnomeDesktop.DesktopThumbnailSize.LARGE,
    512: GnomeDesktop.DesktopThumbnailSize.XLARGE,
}


def pixbuf_rgba(pixbuf):
    """The pixbuf's rows as tight RGBA bytes, as Pillow gives them."""
    assert pixbuf.get_n_channels() == 4 and pixbuf.get_has_alpha()
    data, stride, row = pixbuf.get_pixels(), pixbuf.get_rowstride(), pixbuf.get_width() * 4
    return b"".join(data[y * stride : y * stride + row] for y in range(pixbuf.get_height()))


def make_appimage(path, icon_png):
    """A real ELF program with the type 2 signature, a SquashFS image holding .DirIcon after it."""
    tree = os.path.join(SCRATCH, "appdir")
    os.makedirs(tree)
    shutil.copy(icon_png, os.path.join(tree, ".DirIcon"))
    image = os.path.join(SCRATCH, "image.squashfs")
    subprocess.run(["mksquashfs", tree, image, "-quiet", "-no-progress", "-all-root", "-no-xattrs"],
                   check=True, stdout=subprocess.DEVNULL)
    with open("/bin/true", "rb") as f:
        elf = bytearray(f.read())
    elf[8:11] = b"AI\x02"
    with open(path, "wb") as out, open(image, "rb") as squash:
        out.write(elf + squash.read())
    os.chmod(path, 0o755)


class Thumbnailer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = os.path.join(SCRATCH, "prefix")
        subprocess.run(["cmake", "--install", BUILD, "--prefix", cls.prefix], check=True,
                       stdout=subprocess.DEVNULL)
        cls.exporter = os.path.join(cls.prefix, "bin", "glyphgrab-export")
        # The factory runs every thumbnailer in bwrap, which shows it /usr only: a bwrap first on
        # PATH adds the test's prefix, read-only, and is otherwise the real one.
        shim = os.path.join(SCRATCH, "shim")
        os.makedirs(shim)
        with open(os.path.join(shim, "bwrap"), "w") as f:
            f.write('#!/bin/sh\nexec /usr/bin/bwrap --ro-bind "%s" "%s" "$@"\n' % (cls.prefix, cls.prefix))
        os.chmod(os.path.join(shim, "bwrap"), 0o755)
        os.environ["PATH"] = shim + ":" + os.environ["PATH"]
        # Ours ahead of the system's thumbnailers, and none of the user's.
        os.environ["XDG_DATA_DIRS"] = os.path.join(cls.prefix, "share") + ":/usr/share"
        os.environ["XDG_DATA_HOME"] = os.path.join(SCRATCH, "data-home")
        os.environ["XDG_CACHE_HOME"] = os.path.join(SCRATCH, "cache")
        # As a desktop session has it; the sandbox does not show it, and Qt then makes none.
        os.environ["XDG_RUNTIME_DIR"] = os.path.join(SCRATCH, "runtime")
        os.mkdir(os.environ["XDG_RUNTIME_DIR"], 0o700)

        files = os.path.join(SCRATCH, "files")
        os.makedirs(files)
        cls.icon = os.path.join(files, "colours.ico")
        picture = Image.new("RGBA", (256, 256), (0, 0, 0, 0))
        for i in range(256):
            for j in range(40, 216):
                picture.putpixel((i, j), (i, 255 - i, (i * 7) % 256, 255 if i % 16 else 128))
        picture.save(cls.icon, sizes=[(16, 16), (48, 48), (256, 256)])
        dir_icon = os.path.join(files, "diricon.png")
        picture.resize((300, 300)).save(dir_icon)
        cls.appimage = os.path.join(files, "Tool-x86_64.AppImage")
        make_appimage(cls.appimage, dir_icon)
        cls.text = os.path.join(files, "notes.txt")
        with open(cls.text, "w") as f:
            f.write("no icon in here\n")
        cls.disguised = os.path.join(files, "setup.exe")
        shutil.copy(cls.text, cls.disguised)

    def setUp(self):
        self.sandboxes = set(glob.glob("/tmp/gnome-desktop-thumbnailer-*"))

    def tearDown(self):
        # The factory removes its sandbox's folder, which it cannot when the thumbnailer left a file.
        left = set(glob.glob("/tmp/gnome-desktop-thumbnailer-*")) - self.sandboxes
        self.assertEqual(left, set(), "the thumbnailer left files in its sandbox")

    def thumbnail(self, path, size, mime=None):
        factory = GnomeDesktop.DesktopThumbnailFactory.new(SIZES[size])
        uri = GLib.filename_to_uri(path)
        if mime is None:
            info = Gio.File.new_for_path(path).query_info("standard::content-type", 0, None)
            mime = info.get_content_type()
        mtime = int(os.stat(path).st_mtime)
        self.assertTrue(factory.can_thumbnail(uri, mime, mtime), f"{mime} of {path} is not ours")
        return factory.generate_thumbnail(uri, mime, None)

    def exported(self, path, size):
        out = os.path.join(SCRATCH, f"exported-{size}.png")
        subprocess.run([self.exporter, "--png", f"--sizes={size}", "--icon", "0", path, out], check=True,
                       env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
        with Image.open(out) as im:
            self.assertEqual(im.size, (size, size))
            return im.convert("RGBA").tobytes()

    def test_thumbnail_is_the_exporters_png(self):
        for path, sizes in ((WINDOWS_PROGRAM, (128, 256)), (self.icon, (128, 256, 512)),
                            (self.appimage, (128, 256))):
            for size in sizes:
                with self.subTest(file=os.path.basename(path), size=size):
                    pixbuf = self.thumbnail(path, size)
                    self.assertEqual((pixbuf.get_width(), pixbuf.get_height()), (size, size))
                    self.assertEqual(pixbuf_rgba(pixbuf), self.exported(path, size))

    def test_no_own_icon_no_thumbnail(self):
        # A text file is no kind of ours; under a program's name and type the thumbnailer itself
        # runs, finds no icon and fails, so the desktop keeps the type's icon.
        factory = GnomeDesktop.DesktopThumbnailFactory.new(SIZES[128])
        self.assertFalse(factory.can_thumbnail(GLib.filename_to_uri(self.text), "text/plain", 0))
        with self.assertRaises(GLib.Error):
            self.thumbnail(self.disguised, 128, "application/x-ms-dos-executable")


if __name__ == "__main__":
    unittest.main(verbosity=2)
