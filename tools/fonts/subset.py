#!/usr/bin/env python3
"""Writes the interface's web fonts: interface/core/styles/fonts.css and its basic subsets.

The interface's text is set in the system's own sans-serif; only headings and manuscript text
use the serif, Merriweather, from the @fontsource package (installed by npm with the interface).
Its Latin file holds about 300 characters and weighs 48 KB a weight; English text needs fewer
than a hundred of them. So each weight is split by unicode-range into three faces, and a browser
fetches only those whose characters are on screen:
  - basic: printable ASCII and the common typographic punctuation, cut from the Latin file here
    (about 21 KB a weight);
  - the rest of the Latin file's range (the Latin file as the package ships it);
  - Latin Extended (the package's file).
The basic cut is a modified font: its names say "Calamo Serif" (Merriweather's licence, the SIL
Open Font License, reserves the name), its copyright and licence entries stay.

Run after changing the @fontsource/merriweather version or the ranges below (needs Debian's
python3-fonttools and python3-brotli): tools/fonts/subset.py
"""
import json
import pathlib
import subprocess

from fontTools import subset
from fontTools.ttLib import TTFont

ROOT = pathlib.Path(__file__).resolve().parents[2]
PACKAGE = ROOT / "interface/node_modules/@fontsource/merriweather"
STYLES = ROOT / "interface/core/styles"
WEIGHTS = (400, 700)
# Printable ASCII, no-break space, en and em dash, curly quotes, bullet, ellipsis.
BASIC = [(0x20, 0x7E), (0xA0, 0xA0), (0x2013, 0x2014), (0x2018, 0x2019), (0x201C, 0x201D),
         (0x2022, 0x2022), (0x2026, 0x2026)]
FAMILY = "Calamo Serif"


def parse_ranges(text):
    ranges = []
    for part in text.split(","):
        part = part.strip().removeprefix("U+")
        low, _, high = part.partition("-")
        ranges.append((int(low, 16), int(high or low, 16)))
    return ranges


def codepoints(ranges):
    return {c for low, high in ranges for c in range(low, high + 1)}


def as_ranges(points):
    ranges, points = [], sorted(points)
    for c in points:
        if ranges and c == ranges[-1][1] + 1:
            ranges[-1][1] = c
        else:
            ranges.append([c, c])
    return ranges


def css_ranges(ranges):
    text = ", ".join(f"U+{lo:04X}" if lo == hi else f"U+{lo:04X}-{hi:04X}" for lo, hi in ranges)
    # Wrapped the way the formatter (prettier) leaves it.
    lines, line = [], "    "
    for item in text.split(", "):
        if len(line) + len(item) + 2 > 100 and line.strip():
            lines.append(line.rstrip())
            line = "    "
        line += item + ", "
    lines.append(line.rstrip().rstrip(","))
    return ",\n".join(l.rstrip(",") for l in lines)


def basic_cut(weight):
    source = PACKAGE / f"files/merriweather-latin-{weight}-normal.woff2"
    target = STYLES / f"fonts/calamo-serif-basic-{weight}-normal.woff2"
    options = subset.Options()
    options.flavor = "woff2"
    # The features browsers apply to Latin text by default (kerning is most of what is left).
    options.layout_features = ["kern", "liga", "clig", "calt"]
    options.name_IDs = ["*"]
    font = TTFont(source)
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=codepoints(BASIC))
    subsetter.subset(font)
    names = font["name"]
    style = "Bold" if weight == 700 else "Regular"
    for record in list(names.names):
        if record.nameID in (1, 3, 4, 6, 16, 17, 21, 22, 25):
            names.removeNames(nameID=record.nameID)
    names.setName(FAMILY, 1, 3, 1, 0x409)
    names.setName(style, 2, 3, 1, 0x409)
    names.setName(f"{FAMILY} {style}; basic Latin cut of Merriweather", 3, 3, 1, 0x409)
    names.setName(f"{FAMILY} {style}", 4, 3, 1, 0x409)
    names.setName(f"CalamoSerif-{style}", 6, 3, 1, 0x409)
    font.flavor = "woff2"
    font.save(target)
    return target


def face(weight, url, ranges, note):
    return (
        f"/* {note} */\n@font-face {{\n  font-family: \"Merriweather\";\n  font-style: normal;\n"
        f"  font-display: swap;\n  font-weight: {weight};\n  src: url({url}) format(\"woff2\");\n"
        f"  unicode-range:\n{css_ranges(ranges)};\n}}\n"
    )


def main():
    subsets = json.loads((PACKAGE / "unicode.json").read_text())
    latin = codepoints(parse_ranges(subsets["latin"]))
    latin_ext = parse_ranges(subsets["latin-ext"])
    rest = as_ranges(latin - codepoints(BASIC))
    css = [
        "/* Written by tools/fonts/subset.py: run it again rather than editing this file.\n"
        "   Merriweather (headings, manuscript text) in three unicode-range faces a weight, so a\n"
        "   browser fetches only those whose characters are on screen. The interface's other text\n"
        "   uses the system's sans-serif (app.css). Arabic falls back to the system font. */\n"
    ]
    for weight in WEIGHTS:
        target = basic_cut(weight)
        css.append(face(weight, f"./fonts/{target.name}", as_ranges(codepoints(BASIC)),
                        f"basic Latin, cut from merriweather-latin-{weight}-normal"))
        css.append(face(weight, f"@fontsource/merriweather/files/merriweather-latin-{weight}-normal.woff2",
                        rest, f"merriweather-latin-{weight}-normal, past the basic cut"))
        css.append(face(weight, f"@fontsource/merriweather/files/merriweather-latin-ext-{weight}-normal.woff2",
                        latin_ext, f"merriweather-latin-ext-{weight}-normal"))
    (STYLES / "fonts.css").write_text("".join(css))
    subprocess.run(["npx", "--no-install", "prettier", "--write", "core/styles/fonts.css"],
                   cwd=ROOT / "interface", check=True, stdout=subprocess.DEVNULL)


if __name__ == "__main__":
    main()
