#!/usr/bin/env python3
"""Draws the screen a screen dump describes, dot for dot, from the bitmap fonts, and compares it
with a picture of the program's window.

This is a second drawing of the machine's screen, written apart from the program's own: it reads
the PCF fonts itself, maps the dump's characters back to the machine's codes with Python's own
CP932 codec, and knows the attribute bits from the machine's description. Only the cells the test
documents use are covered: letters, digits, kana, kanji, blanks.

usage: window_reference.py DUMP WINDOW.png REFERENCE.png
Exit status 0 when the window shows the reference (the cursor's cell may be its exact inverse).
"""
import gzip
import struct
import sys
import zlib

KANJI = "/usr/share/fonts/X11/misc/shnmk16.pcf.gz"
HALF = "/usr/share/fonts/X11/misc/shnm8x16r.pcf.gz"


def read_pcf(path):
    """{encoding: 16 rows of 16-bit ints, bit 15 the leftmost dot}"""
    data = gzip.open(path).read()
    assert data[:4] == b"\x01fcp"
    (count,) = struct.unpack_from("<I", data, 4)
    tables = {}
    for i in range(count):
        kind, fmt, size, offset = struct.unpack_from("<IIII", data, 8 + 16 * i)
        tables[kind] = (fmt, offset)

    def table(kind):
        fmt, offset = tables[kind]
        (fmt,) = struct.unpack_from("<I", data, offset)
        return fmt, offset + 4, ">" if fmt & 4 else "<"

    fmt, pos, e = table(1 << 8 if (1 << 8) in tables else 1 << 1)
    (font_ascent,) = struct.unpack_from(e + "i", data, pos + 8)

    fmt, pos, e = table(1 << 2)
    metrics = []
    if fmt & 0x100:
        (n,) = struct.unpack_from(e + "H", data, pos)
        for i in range(n):
            l, r, w, a, d = struct.unpack_from("5B", data, pos + 2 + 5 * i)
            metrics.append((l - 128, r - 128, a - 128, d - 128))
    else:
        (n,) = struct.unpack_from(e + "I", data, pos)
        for i in range(n):
            l, r, w, a, d, _ = struct.unpack_from(e + "6h", data, pos + 4 + 12 * i)
            metrics.append((l, r, a, d))

    fmt, pos, e = table(1 << 3)
    (n,) = struct.unpack_from(e + "I", data, pos)
    offsets = struct.unpack_from(e + "%dI" % n, data, pos + 4)
    start = pos + 4 + 4 * n + 16
    pad = 1 << (fmt & 3)
    msb_bit = bool(fmt & 8)

    def glyph(index):
        l, r, a, d = metrics[index]
        width = r - l
        stride = ((width + 7) // 8 + pad - 1) // pad * pad
        rows = [0] * 16
        for y in range(a + d):
            cy = font_ascent - a + y
            if not 0 <= cy < 16:
                continue
            for x in range(width):
                byte = data[start + offsets[index] + stride * y + x // 8]
                bit = 7 - x % 8 if msb_bit else x % 8
                if byte >> bit & 1 and 0 <= l + x < 16:
                    rows[cy] |= 0x8000 >> (l + x)
        return rows

    fmt, pos, e = table(1 << 5)
    min2, max2, min1, max1, _ = struct.unpack_from(e + "5H", data, pos)
    glyphs = {}
    k = 0
    for b1 in range(min1, max1 + 1):
        for b2 in range(min2, max2 + 1):
            (index,) = struct.unpack_from(e + "H", data, pos + 10 + 2 * k)
            k += 1
            if index != 0xFFFF:
                glyphs[b1 << 8 | b2] = glyph(index)
    return glyphs


def colour(attribute):
    return ((0xFF if attribute & 0x40 else 0), (0xFF if attribute & 0x80 else 0),
            (0xFF if attribute & 0x20 else 0))


def cells_of_row(text):
    """The row's cells: (dots of each of the cell's 8 columns as 16 rows) from its characters."""
    cells = []
    for ch in text:
        if ch == " ":
            cells.append(("byte", 0x20))
            continue
        sjis = ch.encode("cp932")
        if len(sjis) == 1:
            cells.append(("byte", sjis[0]))
            continue
        s1, s2 = sjis
        # Shift-JIS to JIS X 0208 row and cell bytes.
        j1 = (s1 - (0x70 if s1 < 0xA0 else 0xB0)) * 2
        if s2 < 0x9F:
            j1 -= 1
            j2 = s2 - (0x20 if s2 >= 0x80 else 0x1F)
        else:
            j2 = s2 - 0x7E
        cells.append(("left", j1 << 8 | j2))
        cells.append(("right", j1 << 8 | j2))
    return cells


def render(dump_path, scale):
    kanji = read_pcf(KANJI)
    half = read_pcf(HALF)
    lines = open(dump_path, encoding="utf-8").read().split("\n")
    rows = len([l for l in lines if l]) // 2
    texts, attributes = lines[:rows], lines[rows:2 * rows]
    width, height = 640, rows * 16
    image = [[(0, 0, 0)] * width for _ in range(height)]
    for r in range(rows):
        cells = cells_of_row(texts[r])
        assert len(cells) == 80, "row %d has %d cells" % (r + 1, len(cells))
        for c, (kind, code) in enumerate(cells):
            attribute = int(attributes[r][2 * c:2 * c + 2], 16)
            if kind == "byte":
                dots = [row >> 8 for row in half[code]]
            else:
                glyph = kanji[code]
                dots = [(row >> 8 if kind == "left" else row) & 0xFF for row in glyph]
            if not attribute & 1:
                dots = [0] * 16
            if attribute & 4:
                dots = [~d & 0xFF for d in dots]
            fg = colour(attribute)
            for y in range(16):
                for x in range(8):
                    if dots[y] >> (7 - x) & 1:
                        image[r * 16 + y][c * 8 + x] = fg
    # The window: a whole scale factor, letterboxed in its frame.
    return [[row[x // scale] for x in range(width * scale)] for row in image for _ in range(scale)]


def read_png(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat = 8, b""
    while pos < len(data):
        (length,) = struct.unpack_from(">I", data, pos)
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, ctype = struct.unpack_from(">IIBB", body)
            assert depth == 8 and ctype == 2
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 3 + 1
    rows = []
    for y in range(height):
        assert raw[y * stride] == 0, "only unfiltered rows are read"
        line = raw[y * stride + 1:(y + 1) * stride]
        rows.append([tuple(line[3 * x:3 * x + 3]) for x in range(width)])
    return rows


def write_png(path, rows):
    height, width = len(rows), len(rows[0])
    raw = b"".join(b"\0" + bytes(v for px in row for v in px) for row in rows)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(
            ">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                  + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def main():
    dump_path, window_path, reference_path = sys.argv[1:4]
    window = read_png(window_path)
    # The window's picture is the screen at a whole scale, letterboxed: find the scale and the
    # margins from its size.
    rows = len([l for l in open(dump_path, encoding="utf-8").read().split("\n") if l]) // 2
    height, width = len(window), len(window[0])
    scale = min(width // 640, height // (rows * 16))
    left, top = (width - 640 * scale) // 2, (height - rows * 16 * scale) // 2
    reference = render(dump_path, scale)
    write_png(reference_path, reference)
    inverted_cells, differing_cells = set(), set()
    for y, row in enumerate(reference):
        for x, px in enumerate(row):
            shown = window[top + y][left + x]
            if shown == px:
                continue
            cell = (y // (16 * scale), x // (8 * scale))
            # A dot lit where the reference is dark, or dark where it is lit: the cursor's
            # block inverts its cell.
            if (shown == (0, 0, 0)) != (px == (0, 0, 0)):
                inverted_cells.add(cell)
            else:
                differing_cells.add(cell)
    inverted_cells -= differing_cells
    if differing_cells or len(inverted_cells) > 1:
        print("cells that differ (row, column from 0):", sorted(differing_cells | inverted_cells)[:20])
        return 1
    print("window equals the reference (scale %d%s)" % (scale, ", cursor at %s" % sorted(inverted_cells) if inverted_cells else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
