#!/usr/bin/env python3
"""Draws the add-in's toolbar and tab pictures and its hand cursor.

Every picture is a pixel map below, one character a pixel. The bitmaps are
16x16, 24-bit BMP files whose background is magenta: the button code takes
the colour of the bottom-left pixel as transparent, so that pixel is always
background. The cursor is a 32x32 Windows cursor file with its hot spot on
the fingertip.

    python3 addin/resources/pictures.py            # writes the files here
    python3 addin/resources/pictures.py --preview DIR
                                                   # and enlarged PNGs to DIR

The written files are part of the source tree; the build does not run this.
"""

import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

BACKGROUND = (255, 0, 255)

COLOURS = {
    ".": BACKGROUND,
    "K": (0, 0, 0),
    "D": (64, 64, 64),
    "G": (128, 128, 128),
    "L": (200, 200, 200),
    "W": (255, 255, 255),
    "R": (200, 24, 24),
    "r": (255, 120, 120),
    "B": (24, 84, 200),
    "g": (0, 140, 40),
    "Y": (255, 210, 0),
    "y": (150, 100, 20),
    "C": (190, 225, 255),
}

# Shapes that several pictures share.
ENVELOPE_DARK = [
    "KKKKKKKKKKKKK",
    "KGDDDDDDDDDGK",
    "KDGDDDDDDDGDK",
    "KDDGDDDDDGDDK",
    "KDDDGDDDGDDDK",
    "KDDDDGDGDDDDK",
    "KDDDDDGDDDDDK",
    "KDDDDDDDDDDDK",
    "KDDDDDDDDDDDK",
    "KKKKKKKKKKKKK",
]

ENVELOPE_LIGHT = [
    "GGGGGGGGGGGGG",
    "GLWWWWWWWWWLG",
    "GWLWWWWWWWLWG",
    "GWWLWWWWWLWWG",
    "GWWWLWWWLWWWG",
    "GWWWWLWLWWWWG",
    "GWWWWWLWWWWWG",
    "GWWWWWWWWWWWG",
    "GWWWWWWWWWWWG",
    "GGGGGGGGGGGGG",
]

NO_ENTRY = [
    "..RRR..",
    ".RRRRR.",
    "RRRRRRR",
    "RWWWWWR",
    "RRRRRRR",
    ".RRRRR.",
    "..RRR..",
]

CHECKED = [
    "......gg",
    ".....ggg",
    "g...ggg.",
    "gg.ggg..",
    "ggggg...",
    ".ggg....",
    "..g.....",
]

ROUND_BADGE = [
    ".....XXXXXX.....",
    "...XXXXXXXXXX...",
    "..XXXXXXXXXXXX..",
    "..XXXXXXXXXXXX..",
    ".XXXXXXXXXXXXXX.",
    ".XXXXXXXXXXXXXX.",
    ".XXXXXXXXXXXXXX.",
    ".XXXXXXXXXXXXXX.",
    ".XXXXXXXXXXXXXX.",
    ".XXXXXXXXXXXXXX.",
    "..XXXXXXXXXXXX..",
    "..XXXXXXXXXXXX..",
    "...XXXXXXXXXX...",
    ".....XXXXXX.....",
]


def badge(colour):
    return [row.replace("X", colour) for row in ROUND_BADGE]


# name: layers of (pixel map, left, top), drawn in order on the background.
BITMAPS = {
    # Scan active folder: a magnifying glass.
    "scan": [([
        ".....KKKK.......",
        "...KKCCCCKK.....",
        "..KCCWWCCCCK....",
        "..KCWWCCCCCK....",
        ".KCCWCCCCCCCK...",
        ".KCCCCCCCCCCK...",
        ".KCCCCCCCCCCK...",
        ".KCCCCCCCCCCK...",
        "..KCCCCCCCCK....",
        "..KCCCCCCCCK....",
        "...KKCCCCKKyy...",
        ".....KKKK.yyyy..",
        "...........yyyy.",
        "............yyy.",
    ], 0, 1)],
    # Cancel scan: a red disc with a white cross.
    "cancel": [(badge("R"), 0, 1), ([
        "WW....WW",
        "WWW..WWW",
        ".WWWWWW.",
        "..WWWW..",
        "..WWWW..",
        ".WWWWWW.",
        "WWW..WWW",
        "WW....WW",
    ], 4, 4)],
    # To blacklist: a dark envelope with a no-entry sign.
    "black": [(ENVELOPE_DARK, 0, 2), (NO_ENTRY, 9, 9)],
    # To whitelist: a white envelope with a green tick.
    "white": [(ENVELOPE_LIGHT, 0, 2), (CHECKED, 8, 9)],
    # Options: a cog wheel.
    "options": [([
        "......KKKK......",
        "..KK..KLLK..KK..",
        "..KLKKKLLKKKLK..",
        "...KLLLLLLLLK...",
        "..KKLLLKKLLLKK..",
        "KKKLLLK..KLLLKKK",
        "KLLLLK....KLLLLK",
        "KLLLLK....KLLLLK",
        "KKKLLLK..KLLLKKK",
        "..KKLLLKKLLLKK..",
        "...KLLLLLLLLK...",
        "..KLKKKLLKKKLK..",
        "..KK..KLLK..KK..",
        "......KKKK......",
    ], 0, 1)],
    # Help: a blue disc with a question mark.
    "help": [(badge("B"), 0, 1), ([
        ".WWWW.",
        "WW..WW",
        "....WW",
        "...WW.",
        "..WW..",
        "..WW..",
        "......",
        "..WW..",
        "..WW..",
    ], 5, 3)],
    # Info: a blue disc with an "i".
    "info": [(badge("B"), 0, 1), ([
        ".WW.",
        ".WW.",
        "....",
        "WWW.",
        ".WW.",
        ".WW.",
        ".WW.",
        ".WW.",
        "WWWW",
    ], 6, 3)],
    # Performance tab: a lightning bolt.
    "perf": [([
        ".......KKKKKK",
        "......KYYYYK.",
        ".....KYYYYK..",
        "....KYYYYK...",
        "...KYYYYKKKKK",
        "..KYYYYYYYYK.",
        "..KKKKKYYYK..",
        "......KYYK...",
        ".....KYYK....",
        "....KYYK.....",
        "...KYYK......",
        "..KYYK.......",
        "..KYK........",
        "..KK.........",
    ], 1, 1)],
    # SpamAssassin tab: "SA" on a red tile.
    "sa": [([
        ".RRRRRRRRRRRR.",
        "RRRRRRRRRRRRRR",
        "RRRRRRRRRRRRRR",
        "RRRRRRRRRRRRRR",
        "RRRRRRRRRRRRRR",
        "RRRRRRRRRRRRRR",
        "RRRRRRRRRRRRRR",
        "RRRRRRRRRRRRRR",
        "RRRRRRRRRRRRRR",
        "RRRRRRRRRRRRRR",
        "RRRRRRRRRRRRRR",
        "RRRRRRRRRRRRRR",
        "RRRRRRRRRRRRRR",
        ".RRRRRRRRRRRR.",
    ], 1, 1), ([
        ".WWW..WWW.",
        "W....W...W",
        "W....W...W",
        ".WW..WWWWW",
        "...W.W...W",
        "...W.W...W",
        "WWW..W...W",
    ], 3, 4)],
}

# The hand cursor (white hand, black outline); "+" marks the hot spot.
HAND = [
    ".....+K..........",
    "....KWWK.........",
    "....KWWK.........",
    "....KWWK.........",
    "....KWWK.........",
    "....KWWKKK.......",
    "....KWWKWWKKK....",
    "....KWWKWWKWWKK..",
    ".KK.KWWKWWKWWKWK.",
    "KWWKKWWWWWWWWKWWK",
    "KWWWKWWWWWWWWWWWK",
    ".KWWKWWWWWWWWWWWK",
    "..KWWWWWWWWWWWWWK",
    "..KWWWWWWWWWWWWWK",
    "...KWWWWWWWWWWWWK",
    "...KWWWWWWWWWWWK.",
    "....KWWWWWWWWWWK.",
    "....KWWWWWWWWWWK.",
    ".....KWWWWWWWWK..",
    ".....KWWWWWWWWK..",
    ".....KKKKKKKKKK..",
]


def render(layers, size):
    pixels = [[BACKGROUND] * size for _ in range(size)]
    for rows, left, top in layers:
        for y, row in enumerate(rows):
            for x, ch in enumerate(row):
                if ch == ".":
                    continue
                if not (0 <= left + x < size and 0 <= top + y < size):
                    raise ValueError("pixel outside the picture")
                pixels[top + y][left + x] = COLOURS[ch]
    return pixels


def bmp(pixels):
    """A 24-bit bottom-up BMP file."""
    height = len(pixels)
    width = len(pixels[0])
    stride = (width * 3 + 3) // 4 * 4
    data = bytearray()
    for row in reversed(pixels):
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        line += b"\0" * (stride - len(line))
        data += line
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835,
                       0, 0)
    return header + info + bytes(data)


def cursor(rows, size=32):
    """A Windows cursor file: one 32-bit image with its AND mask."""
    hot = None
    opaque = [[False] * size for _ in range(size)]
    colour = [[(0, 0, 0)] * size for _ in range(size)]
    for y, row in enumerate(rows):
        for x, ch in enumerate(row):
            if ch == "+":
                hot = (x, y)
                ch = "K"
            if ch != ".":
                opaque[y][x] = True
                colour[y][x] = COLOURS[ch]
    xor = bytearray()
    mask = bytearray()
    for y in reversed(range(size)):
        bits = 0
        for x in range(size):
            r, g, b = colour[y][x]
            xor += bytes((b, g, r, 255 if opaque[y][x] else 0))
            bits = (bits << 1) | (0 if opaque[y][x] else 1)
        mask += struct.pack(">I", bits)
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(mask), 0, 0,
                       0, 0)
    image = info + bytes(xor) + bytes(mask)
    directory = struct.pack("<HHH", 0, 2, 1)
    entry = struct.pack("<BBBBHHII", size, size, 0, 0, hot[0], hot[1], len(image), 6 + 16)
    return directory + entry + image


def png(pixels, scale):
    """An enlarged PNG of a picture, to look at."""
    raw = bytearray()
    for row in pixels:
        line = bytearray(b"\0")
        for rgb in row:
            line += bytes(rgb) * scale
        raw += bytes(line) * scale

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    height = len(pixels) * scale
    width = len(pixels[0]) * scale
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(raw))) + chunk(b"IEND", b""))


def main(argv):
    preview = argv[2] if len(argv) > 2 and argv[1] == "--preview" else None
    for name, layers in BITMAPS.items():
        pixels = render(layers, 16)
        if pixels[15][0] != BACKGROUND:
            raise ValueError(name + ": the bottom-left pixel must be background")
        with open(os.path.join(HERE, name + ".bmp"), "wb") as f:
            f.write(bmp(pixels))
        if preview:
            with open(os.path.join(preview, name + ".png"), "wb") as f:
                f.write(png(pixels, 16))
    with open(os.path.join(HERE, "hand.cur"), "wb") as f:
        f.write(cursor(HAND))
    if preview:
        pixels = render([([row.replace("+", "K") for row in HAND], 0, 0)], 32)
        with open(os.path.join(preview, "hand.png"), "wb") as f:
            f.write(png(pixels, 8))


if __name__ == "__main__":
    main(sys.argv)
