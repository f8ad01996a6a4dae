#!/usr/bin/env python3
"""Generates src/font/afm_tables.cpp, the built-in metrics of the 35 standard PostScript fonts.

Reads the public AFM files of those fonts and the two PostScript encoding vectors:

  * AFM files: Debian's `enscript` package (/usr/share/enscript/afm, the 1989-92 release);
  * StandardEncoding and ISOLatin1Encoding: Debian's `libgs10-common` package
    (Resource/Init/gs_std_e.ps and gs_il1_e.ps).

    apt-get install enscript libgs10-common
    python3 tools/afmgen/afmgen.py            # rewrites src/font/afm_tables.cpp

The build needs only the generated file; only regenerating needs the packages.
"""
import argparse
import glob
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))

# Metric index = 4 * family + style (regular, bold, italic, bold italic), with the AFM file
# (enscript's short name) of each font.
FONTS = [
    ("AvantGarde-Book", "agw"), ("AvantGarde-Demi", "agd"),
    ("AvantGarde-BookOblique", "agwo"), ("AvantGarde-DemiOblique", "agdo"),
    ("Bookman-Light", "bkl"), ("Bookman-Demi", "bkd"),
    ("Bookman-LightItalic", "bkli"), ("Bookman-DemiItalic", "bkdi"),
    ("Courier", "com"), ("Courier-Bold", "cob"),
    ("Courier-Oblique", "coo"), ("Courier-BoldOblique", "cobo"),
    ("Helvetica", "hv"), ("Helvetica-Bold", "hvb"),
    ("Helvetica-Oblique", "hvo"), ("Helvetica-BoldOblique", "hvbo"),
    ("Helvetica-Narrow", "hvn"), ("Helvetica-Narrow-Bold", "hvnb"),
    ("Helvetica-Narrow-Oblique", "hvno"), ("Helvetica-Narrow-BoldOblique", "hvnbo"),
    ("NewCenturySchlbk-Roman", "ncr"), ("NewCenturySchlbk-Bold", "ncb"),
    ("NewCenturySchlbk-Italic", "nci"), ("NewCenturySchlbk-BoldItalic", "ncbi"),
    ("Palatino-Roman", "por"), ("Palatino-Bold", "pob"),
    ("Palatino-Italic", "poi"), ("Palatino-BoldItalic", "pobi"),
    ("Symbol", "sy"), ("Symbol", "sy"), ("Symbol", "sy"), ("Symbol", "sy"),
    ("Times-Roman", "tir"), ("Times-Bold", "tib"),
    ("Times-Italic", "tii"), ("Times-BoldItalic", "tibi"),
    ("ZapfChancery-MediumItalic", "zcmi"), ("ZapfChancery-MediumItalic", "zcmi"),
    ("ZapfChancery-MediumItalic", "zcmi"), ("ZapfChancery-MediumItalic", "zcmi"),
    ("ZapfDingbats", "zd"), ("ZapfDingbats", "zd"), ("ZapfDingbats", "zd"), ("ZapfDingbats", "zd"),
]

# Fonts whose own AFM codes serve as both encodings.
OWN_ENCODING = {"Symbol", "ZapfDingbats"}

# Font height (FontBBox top) and descent per index: the published values, which for a few fonts
# come from another release of the files than the one read here.
HEIGHT_DESCENT = [
    (955, 222), (1021, 251), (955, 222), (1021, 251),
    (928, 251), (934, 243), (893, 222), (941, 220),
    (805, 157), (801, 206), (805, 157), (801, 206),
    (931, 225), (962, 228), (931, 225), (962, 228),
    (931, 225), (962, 228), (931, 225), (962, 228),
    (980, 215), (1007, 221), (968, 227), (990, 220),
    (927, 283), (924, 266), (918, 276), (926, 271),
    (1010, 293), (1010, 293), (1010, 293), (1010, 293),
    (898, 218), (935, 218), (883, 217), (921, 218),
    (831, 314), (831, 314), (831, 314), (831, 314),
    (820, 143), (820, 143), (820, 143), (820, 143),
]

# Kerning tables shared between indexes: an index listed here uses the pairs of another font.
KERN_SOURCE = {
    2: 0, 3: 1,          # AvantGarde obliques
    14: 12, 15: 13,      # Helvetica obliques
    18: 12, 19: 13,      # Helvetica-Narrow obliques hold the upright Helvetica values
}

EMPTY = (1000, 1000, 0)  # width, top, bottom of a code the encoding leaves empty
PACKAGES_HINT = "regenerating needs Debian's enscript and libgs10-common: apt-get install enscript libgs10-common"


def die(msg):
    sys.exit("afmgen: %s\n%s" % (msg, PACKAGES_HINT))


def read_encoding(path, standard=None):
    """Reads a PostScript encoding vector file into a list of 256 glyph names."""
    try:
        text = open(path, encoding="latin-1").read()
    except OSError as e:
        die("cannot read %s (%s)" % (path, e))
    text = "\n".join(line.split("%", 1)[0] for line in text.splitlines())
    tokens = text.split()
    names = []
    i = 0
    started = False
    while i < len(tokens):
        t = tokens[i]
        if not started:
            started = t in ("/StandardEncoding", "/ISOLatin1Encoding")
            i += 1
            continue
        if t == "StandardEncoding":
            # StandardEncoding start count getinterval aload pop
            if standard is None or tokens[i + 3:i + 6] != ["getinterval", "aload", "pop"]:
                die("unexpected construct in %s" % path)
            start, count = int(tokens[i + 1]), int(tokens[i + 2])
            names.extend(standard[start:start + count])
            i += 6
            continue
        if t.startswith("/"):
            names.append(t[1:])
            i += 1
            continue
        break
    if len(names) != 256:
        die("%s: expected 256 names, found %d" % (path, len(names)))
    return names


def read_afm(path):
    """Returns (metrics by glyph name, metrics by own code, kerning pairs by names)."""
    try:
        lines = open(path, encoding="latin-1").read().splitlines()
    except OSError as e:
        die("cannot read %s (%s)" % (path, e))
    by_name, by_code, kpx = {}, {}, []
    for line in lines:
        if line.startswith("C "):
            fields = {}
            for part in line.split(";"):
                words = part.split()
                if words:
                    fields[words[0]] = words[1:]
            code = int(fields["C"][0])
            width = int(fields["WX"][0])
            name = fields["N"][0]
            llx, lly, urx, ury = (int(v) for v in fields["B"])
            m = (width, ury, lly)
            by_name[name] = m
            if 0 <= code <= 255:
                by_code[code] = m
        elif line.startswith("KPX "):
            _, a, b, v = line.split()
            kpx.append((a, b, int(v)))
    return by_name, by_code, kpx


def find_default(pattern):
    hits = sorted(glob.glob(pattern))
    return hits[-1] if hits else None


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--afm-dir", default="/usr/share/enscript/afm")
    ap.add_argument("--encoding-dir", default=find_default("/usr/share/ghostscript/*/Resource/Init"))
    ap.add_argument("--out", default=os.path.join(ROOT, "src", "font", "afm_tables.cpp"))
    args = ap.parse_args()
    if not args.encoding_dir or not os.path.isdir(args.encoding_dir):
        die("no PostScript encoding files found")
    if not os.path.isdir(args.afm_dir):
        die("no AFM folder at %s" % args.afm_dir)

    std = read_encoding(os.path.join(args.encoding_dir, "gs_std_e.ps"))
    iso = read_encoding(os.path.join(args.encoding_dir, "gs_il1_e.ps"), std)
    iso_codes = {}
    for code, name in enumerate(iso):
        if name != ".notdef":
            iso_codes.setdefault(name, []).append(code)

    afm = {}
    for name, short in FONTS:
        if short not in afm:
            afm[short] = read_afm(os.path.join(args.afm_dir, short + ".afm"))

    # Per-character tables, one per distinct (font, encoding) content.
    char_tables = []   # list of (label, widths, tops, bottoms)
    table_ids = {}
    char_index = [[None] * 44 for _ in range(2)]
    for idx, (name, short) in enumerate(FONTS):
        by_name, by_code, _ = afm[short]
        for enc in (0, 1):
            if name in OWN_ENCODING:
                rows = [by_code.get(c, EMPTY) for c in range(256)]
                label = "%s_own" % short
            else:
                vector = std if enc == 0 else iso
                rows = [by_name.get(n, EMPTY) if n != ".notdef" else EMPTY for n in vector]
                label = "%s_%s" % (short, "std" if enc == 0 else "iso")
            key = tuple(rows)
            if key not in table_ids:
                table_ids[key] = len(char_tables)
                char_tables.append((label, rows))
            char_index[enc][idx] = table_ids[key]

    # Kerning tables: pairs whose glyphs both have ISOLatin1 codes, under every code of each.
    kern_tables = []   # list of (label, sorted pairs)
    kern_ids = {}
    kern_index = [None] * 44
    for idx, (name, short) in enumerate(FONTS):
        src = KERN_SOURCE.get(idx, idx)
        _, _, kpx = afm[FONTS[src][1]]
        pairs = {}
        for a, b, v in kpx:
            if v == 0 or a not in iso_codes or b not in iso_codes:
                continue
            for ca in iso_codes[a]:
                for cb in iso_codes[b]:
                    pairs[(ca, cb)] = v
        if not pairs:
            continue
        key = tuple(sorted(pairs.items()))
        if key not in kern_ids:
            kern_ids[key] = len(kern_tables)
            kern_tables.append((FONTS[src][1], key))
        kern_index[idx] = kern_ids[key]

    out = []
    w = out.append
    w("// Generated by tools/afmgen/afmgen.py from the AFM files of the 35 standard PostScript")
    w("// fonts and the StandardEncoding / ISOLatin1Encoding vectors. Do not edit by hand.")
    w("// Copyright and permission notices of the AFM files: THIRD_PARTY_NOTICES.")
    w('#include "font/font_internal.h"')
    w("")
    w("namespace qzfont {")
    w("namespace {")
    w("")
    for i, (label, rows) in enumerate(char_tables):
        for field, fname in ((0, "width"), (1, "top"), (2, "bottom")):
            w("const int32_t %s_%s[256] = {" % (fname, label))
            vals = [r[field] for r in rows]
            for k in range(0, 256, 16):
                w("    " + ", ".join("%d" % v for v in vals[k:k + 16]) + ",")
            w("};")
        w("")
    for label, pairs in kern_tables:
        rows = len({a for (a, _), _ in pairs}) + 1
        w("constexpr KernPair kern_pairs_%s[] = {" % label)
        line = []
        for (a, b), v in pairs:
            line.append("{%d, %d, %d}" % (a, b, v))
            if len(line) == 8:
                w("    " + ", ".join(line) + ",")
                line = []
        if line:
            w("    " + ", ".join(line) + ",")
        w("};")
        w("constexpr KernRows<%d> kern_%s = build_kern_rows<%d>(kern_pairs_%s);" % (rows, label, rows, label))
        w("")
    w("} // namespace")
    w("")
    for fname, v in (("width", EMPTY[0]), ("top", EMPTY[1]), ("bottom", EMPTY[2])):
        w("const int32_t afm_empty_%s[256] = {" % fname)
        for k in range(0, 256, 16):
            w("    " + ", ".join("%d" % v for _ in range(16)) + ",")
        w("};")
        w("")
    for fname in ("width", "top", "bottom"):
        w("const int32_t *const afm_char_%s[2][44] = {" % fname)
        for enc in (0, 1):
            w("    {")
            for k in range(0, 44, 4):
                w("        " + " ".join("%s_%s," % (fname, char_tables[char_index[enc][j]][0]) for j in range(k, k + 4)))
            w("    },")
        w("};")
        w("")
    w("const int32_t afm_font_height[44] = {")
    for k in range(0, 44, 4):
        w("    " + " ".join("%d," % HEIGHT_DESCENT[j][0] for j in range(k, k + 4)))
    w("};")
    w("")
    w("const int32_t afm_font_descent[44] = {")
    for k in range(0, 44, 4):
        w("    " + " ".join("%d," % HEIGHT_DESCENT[j][1] for j in range(k, k + 4)))
    w("};")
    w("")
    w("const KernTable afm_kern_tables[44] = {")
    for idx in range(44):
        if kern_index[idx] is None:
            w("    {nullptr, nullptr, 0}, // %s" % FONTS[idx][0])
        else:
            label, pairs = kern_tables[kern_index[idx]]
            w("    {kern_%s.row_of, kern_%s.rows, %d}, // %s" % (label, label, len(pairs), FONTS[idx][0]))
    w("};")
    w("")
    w("} // namespace qzfont")
    text = "\n".join(out) + "\n"
    with open(args.out, "w") as f:
        f.write(text)
    for idx in range(44):
        n = 0 if kern_index[idx] is None else len(kern_tables[kern_index[idx]][1])
        print("%2d %-30s pairs %d" % (idx, FONTS[idx][0], n))


if __name__ == "__main__":
    main()
