#!/usr/bin/env python3
"""Writes the SCS sample files of samples/ (our own making).

Run from the repository root: tools/make_samples.py
"""
import os
import subprocess

NL, FF, CR, LF, HT = b"\x15", b"\x0c", b"\x0d", b"\x25", b"\x05"


def e(text, codec="cp037"):
    return text.encode(codec)


def be16(v):
    return bytes([(v >> 8) & 0xFF, v & 0xFF])


def sic_wp():          # word-processing defaults: letter page, 1.5 in margins, 6 lpi
    return b"\x2b\xd2\x03\x45\x01"


def shm(left, right):  # horizontal margins
    return b"\x2b\xd2\x06\x11" + be16(left) + be16(right)


def svm(top, bottom):  # vertical margins
    return b"\x2b\xd2\x06\x49" + be16(top) + be16(bottom)


def ssld(twips):       # line distance
    return b"\x2b\xd2\x04\x15" + be16(twips)


def stab(columns):     # tab stops in character columns from the left margin
    body = b"\x00" + b"".join(b"\x00" + be16(c) for c in columns)
    return bytes([0x2b, 0xd2, 2 + len(body), 0x01]) + body


def bes():
    return b"\x2b\xd1\x03\x8a\x00"


def ees():
    return b"\x2b\xd1\x03\x8e\x00"


def bus():
    return b"\x2b\xd4\x03\x0a\x00"


def eus():
    return b"\x2b\xd4\x03\x0e\x00"


def scg(gcgid, cpgid):
    return b"\x2b\xd1\x07\x01" + be16(gcgid) + be16(cpgid) + b"\x00"


def scd(pitch):        # 10, 12 or 15 characters per inch
    return b"\x2b\xd2\x04\x29\x00" + bytes([pitch])


def dgl_vertical(offsets):
    body = b"\x00\x40" + b"".join(be16(o) for o in offsets)
    return bytes([0x2b, 0xfd, 2 + len(body), 0x00]) + body


def dgl_box_rule(start, end):   # horizontal rule with vertical lines at both ends
    body = b"\x00\xc0" + be16(start) + be16(end)
    return bytes([0x2b, 0xfd, 2 + len(body), 0x00]) + body


def dgl_rule(start, end):
    body = b"\x00\x80" + be16(start) + be16(end)
    return bytes([0x2b, 0xfd, 2 + len(body), 0x00]) + body


def dgl_end():
    return b"\x2b\xfd\x05\x00\x00\x00\x01"


def table(rows, columns, width):
    """A ruled table: a rule above every row, vertical lines at the column edges."""
    out = b""
    edges = [0] + [c * 144 - 72 for c in columns] + [width]
    for row in rows:
        out += dgl_box_rule(0, width) + dgl_vertical(edges[1:-1])
        out += e(row[0])
        for cell in row[1:]:
            out += HT + e(cell)
        out += NL
    out += dgl_rule(0, width) + dgl_end() + NL
    return out


def report():
    # The letter defaults take effect for the lines that follow; SVM and CR
    # put the first line at the top margin too.
    out = sic_wp() + svm(1584, 15840) + CR + stab([20, 32, 46])
    regions = [("North", "1,204", "98.1", "steady"), ("South", "987", "101.4", "growing"),
               ("East", "1,532", "87.9", "falling"), ("West", "2,010", "104.2", "growing")]
    for page in range(1, 4):
        out += bes() + bus() + e(f"QUARTERLY OPERATIONS REPORT") + eus() + ees()
        out += HT + HT + e(f"Page {page}") + NL + NL
        out += e("Prepared by the data centre from the nightly batch run.") + NL
        out += e("Figures are in thousands of units; ") + bus() + e("provisional") + eus()
        out += e(" where marked.") + NL + NL
        out += bes() + e("Summary by region") + ees() + NL
        rows = [("Region", "Units", "Index", "Trend")]
        rows += [(r, u, str(round(float(i) + page / 10, 1)), t) for r, u, i, t in regions]
        out += table(rows, [20, 32, 46], 8640)
        for n in range(1, 16):
            out += e(f"{n:3d}. Batch job PAY{page}{n:03d} completed at 0{n % 10}:{(n * 7) % 60:02d}") + HT
            out += e("status OK") + NL
        out += NL
        if page == 2:
            # A second script: the Greek code page for one paragraph.
            out += scg(925, 875) + e("ΕΚΘΕΣΗ ΛΕΙΤΟΥΡΓΙΩΝ: όλα τα συστήματα λειτουργούν κανονικά.", "cp875") + NL
            out += e("Θεσσαλονίκη, Πάτρα, Ηράκλειο.", "cp875") + NL + scg(697, 37) + NL
        out += e("Overstrike check: ") + e("VOID") + b"\x16" * 4 + e("////") + NL
        out += e("End of page ") + e(str(page)) + FF
    return out


def iconv(text, charset):
    """Text in a mixed EBCDIC charset: double-byte runs come wrapped in SO/SI,
    exactly as an SCS stream carries them."""
    return subprocess.run(["iconv", "-f", "UTF-8", "-t", charset], input=text.encode(),
                          check=True, capture_output=True).stdout


# One line per script, with the options scsview needs to read it.
SCRIPTS = {
    "japanese": ("IBM930", "売上報告 東京 ｶﾀｶﾅ 2026"),       # --country 81 --codepage 930
    "korean": ("IBM933", "매출 보고서 서울 2026"),            # --country 82 --codepage 833
    "chinese": ("IBM935", "销售报告 北京 2026"),              # --country 86 --codepage 836
    "taiwanese": ("IBM937", "銷售報告 台北 2026"),            # --country 88 --codepage 37
    "greek": ("IBM875", "Αναφορά πωλήσεων Αθήνα 2026"),       # --codepage 875
    "hebrew": ("IBM424", "דוח מכירות ירושלים 2026"),           # --codepage 424
    "arabic": ("IBM420", "تقرير المبيعات القاهرة 2026"),      # --codepage 420
}


def fuzz_seeds():
    """Seed inputs for fuzz/: two settings bytes (country and code page,
    search choice) and then the file. One seed per command family."""
    text = e("HELLO WORLD ")
    latin, japan, arabic = 0x00, 0x73, 0x30   # country 1 cp 37; 81 cp 930; 1 cp 420
    seeds = {
        "controls": (latin, bytes(range(0x00, 0x40)) + text + NL),
        "text_pages": (latin, (text * 8 + NL) * 70 + FF + text),
        "tabs_indent": (latin, stab([5, 10, 20]) + HT + text + b"\x39\x39" + text + b"\x33" + text + NL),
        "backspace_overstrike": (latin, text + b"\x16\x16\x1a" + e("//") + CR + LF + e("_") + NL),
        "presentation_position": (latin, b"\x34\xc0\x0b" + text + b"\x34\xc8\x05\x34\xc4\x03"
                                  + b"\x34\x4c\x02\x34\xc2\x05\x34\xc0\x00" + text),
        "format_classes": (latin, b"\x2b\xc1\x02\x50\x2b\xc2\x02\x3c\x2b\xc6\x05\x01\x02\x03\x04"
                           + b"\x2b\xc8\x03\x00\x00\x2b\xfe\x03\x00\x00" + text
                           + b"\x2b\xd3\x06\xf6\x00\x00\x2d\x00" + text + b"\x2b\x99\x02\xc1"),
        "underscore": (latin, bus() + text + eus() + b"\x2b\xd4\x03\x72\x00" + text
                       + b"\x2b\xd4\x03\x76\x00" + text + b"\x23" + NL),
        "set_class": (latin, sic_wp() + shm(2160, 10800) + svm(1584, 15840) + ssld(240)
                      + b"\x2b\xd2\x03\x09\x04" + b"\x2b\xd2\x04\x0d\x01\x32" + scd(12)
                      + b"\x2b\xd2\x06\x40\x2f\xd0\x3d\xe0" + b"\x2b\xd2\x03\x07\x02"
                      + b"\x2b\xd2\x06\x03\x00\x10\x01\x00" + b"\x2b\xd2\x02\x0b"
                      + b"\x2b\xd2\x02\x2d\x2b\xd2\x02\x48\x2b\xd2\x02\x4c\x2b\xd2\x02\x85"
                      + b"\x2b\xd2\x03\x45\xff" + (text * 5 + NL) * 3),
        "justify": (latin, b"\x2b\xd2\x04\x0d\x01\x64" + (text * 6 + NL) * 4 + NL),
        "set_font": (latin, scg(697, 500) + bes() + text + ees()
                     + b"\x2b\xd1\x07\x05\x00\x9a\x00\x78\x00" + text
                     + b"\x2b\xd1\x07\x05\x00\x0b\x00\x60\x00" + text
                     + b"\x2b\xd1\x03\x81\x00\x2b\xd1\x03\xc3\x00\x2b\xd1\x03\x42\x00" + NL),
        "grid": (latin, table([("A", "B"), ("C", "D")], [10], 2880)),
        "define_values": (latin, b"\x2b\xfd\x06\x01\x00\x00\x00\xf0\x2b\xfd\x04\x02\x20\x00"
                          + b"\x2b\xfd\x04\x03\x00\x02" + text + NL),
        "double_byte": (japan, iconv("売上報告 東京 ｶﾀｶﾅ", "IBM930") + NL
                        + b"\x2b\xfd\x04\x02\x20\x00" + iconv("日本語", "IBM930") + NL),
        "arabic": (arabic, iconv("تقرير المبيعات", "IBM420") + b"\xb2\xb4\xb8" + NL),
        "truncated": (latin, text + b"\x2b\xd2\x09\x01\x00"),
    }
    os.makedirs("fuzz/corpus", exist_ok=True)
    for name, (settings, body) in seeds.items():
        with open(f"fuzz/corpus/{name}", "wb") as f:
            f.write(bytes([settings, 0x01]) + body)


def main():
    os.makedirs("samples/scripts", exist_ok=True)
    with open("samples/report.scs", "wb") as f:
        f.write(report())
    for name, (charset, text) in SCRIPTS.items():
        with open(f"samples/scripts/{name}.scs", "wb") as f:
            f.write(iconv(text, charset) + NL + FF)
    fuzz_seeds()


if __name__ == "__main__":
    main()
