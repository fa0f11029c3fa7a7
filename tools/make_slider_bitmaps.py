#!/usr/bin/env python3
"""Draws the media tool bar's slider bitmaps into res/ (Bitmap270.png ... Bitmap277.png).

    tools/make_slider_bitmaps.py [FOLDER]

Each slider has four bitmaps: left cap, right cap, thumb and a one-pixel-wide track column, all
10 pixels high over the tool bar's light blue. The thumb is drawn in key colours that the slider
replaces when it paints: (0, 0, 2) becomes its grey body, (0, 0, 3) and (0, 0, 4) take the track's
colour at the track's left and right ends (its rounded corners), (0, 0, 1) is its dark outline.
270-273 are the seek slider's (a wide groove, an 8 pixel thumb), 274-277 the volume slider's (a
narrow groove, a 6 pixel thumb).
"""
import os
import struct
import sys
import zlib

PALETTE = {
    ".": (196, 218, 250),  # the tool bar's background
    "o": (96, 116, 156),   # groove outline
    "l": (214, 226, 246),  # groove, upper half
    "m": (232, 240, 252),  # groove, lower half
    "s": (150, 170, 210),  # groove, lower edge
    "1": (0, 0, 1),        # thumb outline (drawn as it stands)
    "2": (0, 0, 2),        # thumb body key
    "3": (0, 0, 3),        # thumb corner key, left
    "4": (0, 0, 4),        # thumb corner key, right
    "h": (150, 150, 150),  # thumb highlight
}

SEEK = {
    270: ["....",
          "....",
          "....",
          "..oo",
          ".oll",
          ".omm",
          "..ss",
          "....",
          "....",
          "...."],
    271: ["....",
          "....",
          "....",
          "oo..",
          "llo.",
          "mmo.",
          "ss..",
          "....",
          "....",
          "...."],
    272: ["31111114",
          "1hh22221",
          "1h222221",
          "1h222221",
          "1h222221",
          "1h222221",
          "1h222221",
          "1h222221",
          "12222221",
          "31111114"],
    273: [".", ".", ".", "o", "l", "m", "s", ".", ".", "."],
}

VOLUME = {
    274: ["...",
          "...",
          "...",
          "...",
          ".oo",
          ".ss",
          "...",
          "...",
          "...",
          "..."],
    275: ["...",
          "...",
          "...",
          "...",
          "oo.",
          "ss.",
          "...",
          "...",
          "...",
          "..."],
    276: ["311114",
          "1h2221",
          "1h2221",
          "1h2221",
          "1h2221",
          "1h2221",
          "1h2221",
          "1h2221",
          "122221",
          "311114"],
    277: [".", ".", ".", ".", "o", "s", ".", ".", ".", "."],
}


def png(rows):
    """An RGB PNG of the rows of palette letters."""
    width, height = len(rows[0]), len(rows)
    raw = b"".join(b"\0" + bytes(c for letter in row for c in PALETTE[letter]) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "res")
    for bitmaps in (SEEK, VOLUME):
        for number, rows in bitmaps.items():
            assert all(len(row) == len(rows[0]) for row in rows), number
            with open(os.path.join(folder, "Bitmap%d.png" % number), "wb") as out:
                out.write(png(rows))


if __name__ == "__main__":
    main()
