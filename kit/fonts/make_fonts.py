#!/usr/bin/env python3
"""The game's fonts: glyph tables (*.glyphs) and the font patch files made
from them (*.fon, type 0x87).

  make_fonts.py                 rebuild every .fon from its .glyphs table
  make_fonts.py --from-pcf DIR  redraw the .glyphs tables from the public
                                domain X11 "misc-fixed" 5x7 font found in DIR
                                (Debian's xfonts-base: /usr/share/fonts/X11/misc)

Glyph table: ';' comment lines, "pointsize N", "lowest N", then for each character
"char 0xNN width W" followed by its rows, '#' a set pixel and '.' a clear one.
Font body: u16 lowest, u16 limit, u16 point size, u16 offsets at 6 + 2c,
each record: byte width, byte height, rows of (width + 7) / 8 bytes, MSB first.
"""
import gzip
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


# ----- the X11 font reader (used only to draw the tables once) -----

def read_pcf(path):
    data = gzip.open(path).read() if path.endswith('.gz') else open(path, 'rb').read()
    if data[:4] != b'\x01fcp':
        raise SystemExit(f'{path}: not a PCF font')
    (count,) = struct.unpack_from('<I', data, 4)
    tables = {}
    for i in range(count):
        t, fmt, size, off = struct.unpack_from('<IIII', data, 8 + 16 * i)
        tables[t] = off

    def table(kind):
        off = tables[kind]
        (fmt,) = struct.unpack_from('<I', data, off)
        return off + 4, fmt, '>' if fmt & 4 else '<'

    off, fmt, e = table(1 << 2)  # metrics
    metrics = []
    if fmt & 0x100:
        (n,) = struct.unpack_from(e + 'H', data, off)
        for i in range(n):
            lsb, rsb, w, asc, desc = (b - 0x80 for b in data[off + 2 + 5 * i: off + 7 + 5 * i])
            metrics.append((lsb, rsb, w, asc, desc))
    else:
        (n,) = struct.unpack_from(e + 'I', data, off)
        for i in range(n):
            lsb, rsb, w, asc, desc, _ = struct.unpack_from(e + 'hhhhhH', data, off + 4 + 12 * i)
            metrics.append((lsb, rsb, w, asc, desc))

    off, fmt, e = table(1 << 3)  # bitmaps
    (n,) = struct.unpack_from(e + 'I', data, off)
    offsets = struct.unpack_from(e + f'{n}I', data, off + 4)
    bits = off + 4 + 4 * n + 16
    pad = 1 << (fmt & 3)
    msb_bits = bool(fmt & 8)

    off, fmt, e = table(1 << 5)  # encodings
    min2, max2, min1, max1, _ = struct.unpack_from(e + 'hhhhh', data, off)
    cols = max2 - min2 + 1
    nidx = cols * (max1 - min1 + 1)
    index = struct.unpack_from(e + f'{nidx}H', data, off + 10)

    off, fmt, e = table((1 << 8) if (1 << 8) in tables else (1 << 1))  # accelerators
    ascent, descent = struct.unpack_from(e + 'ii', data, off + 8)

    def glyph(code):
        b1, b2 = code >> 8, code & 0xFF
        if not (min1 <= b1 <= max1 and min2 <= b2 <= max2):
            return None
        g = index[(b1 - min1) * cols + (b2 - min2)]
        if g == 0xFFFF:
            return None
        lsb, rsb, w, asc, desc = metrics[g]
        bw = rsb - lsb
        stride = ((bw + 7) // 8 + pad - 1) // pad * pad
        rows = []
        for r in range(asc + desc):
            row = data[bits + offsets[g] + r * stride: bits + offsets[g] + (r + 1) * stride]
            px = []
            for x in range(bw):
                byte = row[x // 8]
                bit = (byte >> (7 - x % 8)) & 1 if msb_bits else (byte >> (x % 8)) & 1
                px.append(bit)
            rows.append(px)
        # Into the font's cell: ascent rows above the baseline.
        cell = [[0] * max(w, 0) for _ in range(ascent + descent)]
        for r, px in enumerate(rows):
            y = ascent - asc + r
            for x, bit in enumerate(px):
                cx = lsb + x
                if bit and 0 <= y < len(cell) and 0 <= cx < w:
                    cell[y][cx] = 1
        return w, cell

    return glyph, ascent + descent


# Low codes drawn with arrows (scroll bars and the like).
ARROWS = {0x18: 0x2191, 0x19: 0x2193, 0x1A: 0x2192, 0x1B: 0x2190}


def draw_tables(pcf_dir):
    glyph, height = read_pcf(os.path.join(pcf_dir, '5x7.pcf.gz'))
    codes = list(ARROWS) + list(range(0x20, 0x7F)) + list(range(0xA0, 0x100))
    for number, proportional, note in ((0, True, 'the default font: proportional'),
                                       (999, False, "the debugger's font: fixed width")):
        out = [f'; font {number}, {note}; drawn from the public domain X11 misc-fixed 5x7 font',
               'pointsize 8', 'lowest 0']
        for c in codes:
            g = glyph(ARROWS.get(c, c))
            if g is None:
                continue
            w, cell = g
            if proportional:
                if c == 0x20:
                    w = 3
                    cell = [[0] * w for _ in cell]
                else:
                    inked = [x for x in range(w) if any(row[x] for row in cell)]
                    if inked:
                        a, b = inked[0], inked[-1]
                        cell = [row[a:b + 1] + [0] for row in cell]
                        w = b - a + 2
            out.append(f'char 0x{c:02X} width {w}')
            out += [''.join('#' if p else '.' for p in row) for row in cell]
        with open(os.path.join(HERE, f'{number}.glyphs'), 'w') as f:
            f.write('\n'.join(out) + '\n')


# ----- glyph table to font patch file -----

def build(glyphs_path):
    point, lowest, chars, cur = 8, 0, {}, None
    for line in open(glyphs_path):
        line = line.rstrip('\n')
        if not line or line.startswith(';'):
            continue
        if line.startswith('pointsize '):
            point = int(line.split()[1])
        elif line.startswith('lowest '):
            lowest = int(line.split()[1], 0)
        elif line.startswith('char '):
            parts = line.split()
            cur = int(parts[1], 0)
            chars[cur] = (int(parts[3]), [])
        else:
            chars[cur][1].append([ch == '#' for ch in line])
    limit = max(chars) + 1
    body = bytearray(struct.pack('<HHH', lowest, limit, point))
    table = len(body)
    body += bytes(2 * limit)
    for c in range(limit):
        w, rows = chars.get(c, (0, []))
        struct.pack_into('<H', body, table + 2 * c, len(body))
        body += bytes((w, len(rows)))
        for row in rows:
            bits = bytearray((w + 7) // 8)
            for x, on in enumerate(row[:w]):
                if on:
                    bits[x // 8] |= 0x80 >> (x % 8)
            body += bits
    return bytes((0x87, 0x00)) + bytes(body)


def main():
    if len(sys.argv) >= 2 and sys.argv[1] in ('-h', '--help'):
        print(__doc__)
        return
    if len(sys.argv) >= 3 and sys.argv[1] == '--from-pcf':
        draw_tables(sys.argv[2])
    for name in sorted(os.listdir(HERE)):
        if name.endswith('.glyphs'):
            data = build(os.path.join(HERE, name))
            target = os.path.join(HERE, name[:-len('.glyphs')] + '.fon')
            with open(target + '.tmp', 'wb') as f:
                f.write(data)
            os.replace(target + '.tmp', target)
            print(f'{target}: {len(data)} bytes')


if __name__ == '__main__':
    main()
