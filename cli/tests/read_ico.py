#!/usr/bin/env python3
# Pillow's reading of an icon for the exporter's tests: the number of entries, then one line per
# entry ("32x32 RGBA"), ascending, each entry's pixels left in OUT/WxH.rgba.
import sys

from PIL import Image

path, out = sys.argv[1], sys.argv[2]
with Image.open(path) as icon:
    if icon.format != "ICO":
        sys.exit(f"not an icon: {icon.format}")
    print(len(icon.ico.entry))
    for width, height in sorted(icon.ico.sizes()):
        frame = icon.ico.getimage((width, height))
        with open(f"{out}/{width}x{height}.rgba", "wb") as f:
            f.write(frame.convert("RGBA").tobytes())
        print(f"{width}x{height} {frame.mode}")
