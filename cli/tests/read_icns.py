#!/usr/bin/env python3
# Pillow's reading of a macOS icon for the exporter's tests: one line per picture it offers
# ("64 RGBA", by pixel size, ascending), each picture's pixels left in OUT/SIZE.rgba.
import sys

from PIL import Image

path, out = sys.argv[1], sys.argv[2]
with Image.open(path) as icon:
    if icon.format != "ICNS":
        sys.exit(f"not an icns file: {icon.format}")
    for width, height, scale in sorted(icon.info["sizes"], key=lambda s: (s[0] * s[2], s[2])):
        icon.size = (width, height, scale)
        icon.load()
        side = width * scale
        with open(f"{out}/{side}.rgba", "wb") as f:
            f.write(icon.convert("RGBA").tobytes())
        print(f"{side} {icon.mode}")
