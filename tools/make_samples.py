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


def sto(degrees):      # text orientation: 0, 90, 180 or 270 degrees
    return b"\x2b\xd3\x06\xf6\x00\x00" + be16(degrees * 128)


def svf(lines):        # vertical format: the current line is line 1 of a LINES-line page
    return b"\x2b\xc2\x02" + bytes([lines])


def table(rows, columns, width, spacing=240):
    """A ruled table as a form has it: the rules between the rows, below one
    row's descenders and clear of the next row's capitals, and
    vertical lines at the column edges from rule to rule. The rows are half
    a line further apart than the text around them."""
    out = b""
    # Every cell's text half a column clear of the rule before it.
    edges = [72] + [c * 144 - 72 for c in columns] + [width]
    below = spacing * 3 // 8            # from a row's baseline down to the rule
    above = spacing + spacing // 2 - below  # from the rule down to the next row's baseline
    for row in rows:
        out += dgl_box_rule(edges[0], width) + dgl_vertical(edges[1:-1]) + ssld(above) + NL
        out += e(" " + row[0])
        for cell in row[1:]:
            out += HT + e(cell)
        out += ssld(below) + NL
    # From the last rule down to the next line as from a rule to its row.
    out += dgl_rule(edges[0], width) + dgl_end() + ssld(above) + NL + ssld(spacing)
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


def price_list():
    """A landscape price list written turned by 90 degrees on portrait letter
    paper: its lines run down the sheet, and follow each other to the left."""
    # In the turned frame the line runs along the sheet's 11 inches and the
    # lines follow across its 8.5.
    out = sic_wp() + sto(90) + shm(720, 15120) + svm(1440, 11520) + CR + stab([10, 50, 62])
    out += bes() + e("PRICE LIST 2026") + ees() + HT + HT + HT + e("valid from 1 January") + NL + NL
    out += e("Item") + HT + e("Description") + HT + e("Unit") + HT + e("Price") + NL
    items = [("BOLT-10", "Hex bolt M10 x 40, zinc plated", "100", "12.40"),
             ("NUT-10", "Hex nut M10, zinc plated", "100", "4.10"),
             ("WASH-10", "Washer 10.5 mm, steel", "250", "3.75"),
             ("SCRW-4", "Wood screw 4 x 30, countersunk", "200", "5.60"),
             ("ANCH-8", "Wall anchor 8 mm, nylon", "50", "6.95"),
             ("HNG-75", "Door hinge 75 mm, brass", "2", "8.20"),
             ("CHN-5", "Chain 5 mm, per metre", "1", "2.35"),
             ("HK-20", "Hook 20 kg, galvanised", "10", "9.80")]
    for n in range(3):
        for code, text, unit, price in items:
            out += e(f"{code}{n}") + HT + e(text) + HT + e(unit) + HT + e(price) + NL
    out += NL + e("All prices in EUR, excluding VAT.") + FF
    return out


def statement():
    """A bank statement printed upside down (180 degrees) on portrait letter."""
    out = sic_wp() + sto(180) + svm(1440, 14400) + CR + stab([14, 46, 58])
    out += bes() + e("STATEMENT OF ACCOUNT") + ees() + HT + HT + e("No. 2026/11") + NL + NL
    out += e("Date") + HT + e("Description") + HT + e("Amount") + HT + e("Balance") + NL
    balance = 1500.00
    for day in range(1, 25):
        amount = ((day * 37) % 200) - 80.5
        balance += amount
        out += e(f"2026-11-{day:02d}") + HT + e(f"Transfer reference {day * 101:06d}") + HT
        out += e(f"{amount:9.2f}") + HT + e(f"{balance:9.2f}") + NL
    out += NL + e("Closing balance") + HT + HT + HT + e(f"{balance:9.2f}") + FF
    return out


def invoice_270():
    """An invoice turned by 270 degrees on the wide 13.2 x 11 inch sheet of
    the data-processing defaults: its lines read up the sheet and follow
    each other to the right."""
    # The frame's line runs along the sheet's 11 inches, the lines across its 13.2.
    out = sto(270) + shm(720, 15120) + svm(1440, 17280) + CR + stab([8, 44, 54, 64])
    out += bes() + e("INVOICE 4711") + ees() + HT + HT + HT + e("page 1") + NL + NL
    out += e("Customer: Fabrikam Ltd, 12 Harbour Road, Bristol") + NL + NL
    out += e("Pos") + HT + e("Article") + HT + e("Qty") + HT + e("Price") + HT + e("Total") + NL
    for pos in range(1, 31):
        qty, price = pos % 7 + 1, 3.5 * pos
        out += e(f"{pos:3d}") + HT + e(f"Article number {pos * 13:05d}") + HT + e(str(qty)) + HT
        out += e(f"{price:8.2f}") + HT + e(f"{qty * price:9.2f}") + NL
    out += NL + e("Payable within 30 days.") + FF
    return out


def long_form():
    """A form longer than its sheet: a 1-inch top margin and 64 lines at 6
    lines per inch on 11-inch letter paper, the last rows past the edge."""
    out = sic_wp() + svm(1440, 15840) + CR + svf(66)
    for n in range(1, 65):
        out += e(f"Row {n:2d} of 64: inspection item {n * 7:03d}") + HT + e("checked") + NL
    return out + FF


def japanese_invoice():
    """A Japanese invoice in code page 930 at the default line distance (205
    twips), where the double-byte characters must fit their lines."""
    lines = ["請求書　第２０２６－１１号", "株式会社　東京商事　御中",
             "品名　　　　数量　　単価　　金額", "ボルト　　　１００　　１２　　１２００",
             "ナット　　　２００　　　５　　１０００", "ワッシャー　３００　　　２　　　６００",
             "合計　　　　　　　　　　　　２８００", "お支払い期限：２０２６年１２月３１日"]
    return b"".join(iconv(line, "IBM930") + NL for line in lines) + FF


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


# Documents as real writers make them, each a case the viewer must get right.
DOCUMENTS = {
    "pricelist-90.scs": price_list,
    "statement-180.scs": statement,
    "invoice-270.scs": invoice_270,
    "long-form.scs": long_form,
    "invoice-ja.scs": japanese_invoice,  # --codepage 930 (the country follows)
}


def main():
    os.makedirs("samples/scripts", exist_ok=True)
    with open("samples/report.scs", "wb") as f:
        f.write(report())
    for name, make in DOCUMENTS.items():
        with open(f"samples/{name}", "wb") as f:
            f.write(make())
    for name, (charset, text) in SCRIPTS.items():
        with open(f"samples/scripts/{name}.scs", "wb") as f:
            f.write(iconv(text, charset) + NL + FF)
    fuzz_seeds()


if __name__ == "__main__":
    main()
