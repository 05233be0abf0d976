#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Small pixel checks on screenshots, with ImageMagick's convert as the only reader.

  pixels.py count FILE X Y W H R G B [TOL]   pixels within TOL of (R,G,B) in the box
  pixels.py rows FILE X Y W H                centre lines of the ink clusters in the box,
                                             top to bottom (ink: clearly darker than the
                                             box's most common colour)
  pixels.py bbox FILE X Y W H R G B [TOL]    "X Y W H" of the pixels near (R,G,B) in the box
                                             (absolute), or nothing
  pixels.py diff FILE1 FILE2 X Y W H         pixels that differ between two shots in the box
"""
import subprocess
import sys
from collections import Counter


def load(path, x, y, w, h):
    data = subprocess.run(
        ["convert", path, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8", "rgb:-"],
        check=True, capture_output=True).stdout
    if len(data) != w * h * 3:
        sys.exit(f"{path}: box {w}x{h}+{x}+{y} is not inside the picture")
    return [tuple(data[i:i + 3]) for i in range(0, len(data), 3)]


def near(a, b, tol):
    return all(abs(p - q) <= tol for p, q in zip(a, b))


def main(argv):
    cmd = argv[1]
    if cmd == "count":
        path = argv[2]
        x, y, w, h, r, g, b = map(int, argv[3:10])
        tol = int(argv[10]) if len(argv) > 10 else 24
        print(sum(1 for p in load(path, x, y, w, h) if near(p, (r, g, b), tol)))
    elif cmd == "bbox":
        path = argv[2]
        x, y, w, h, r, g, b = map(int, argv[3:10])
        tol = int(argv[10]) if len(argv) > 10 else 24
        hits = [(i % w, i // w) for i, p in enumerate(load(path, x, y, w, h)) if near(p, (r, g, b), tol)]
        if hits:
            xs, ys = [c for c, _ in hits], [r for _, r in hits]
            print(x + min(xs), y + min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1)
    elif cmd == "rows":
        path = argv[2]
        x, y, w, h = map(int, argv[3:7])
        pixels = load(path, x, y, w, h)
        background = Counter(pixels).most_common(1)[0][0]
        lum = lambda p: 0.3 * p[0] + 0.59 * p[1] + 0.11 * p[2]
        inked = [any(lum(background) - lum(pixels[row * w + col]) > 40 for col in range(w)) for row in range(h)]
        rows, start = [], None
        for row, ink in enumerate(inked + [False]):
            if ink and start is None:
                start = row
            elif not ink and start is not None:
                rows.append(y + (start + row - 1) // 2)
                start = None
        print(" ".join(map(str, rows)))
    elif cmd == "diff":
        a, b = argv[2], argv[3]
        x, y, w, h = map(int, argv[4:8])
        print(sum(1 for p, q in zip(load(a, x, y, w, h), load(b, x, y, w, h)) if not near(p, q, 8)))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
