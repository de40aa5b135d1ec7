#!/usr/bin/env python3
"""Checks that a converted book lost no words.

  python3 words.py SOURCE.txt FILE...   -> one JSON line per FILE

For each FILE (docx or pdf): `count`, the whitespace tokens wc.py counts (for PDF without the
lines that are only a page number), `pages` for a PDF, and `missing`, how many of the source's
words the output lacks, each word counted as often as it occurs. The source is the generator's
plain text without its scene-break lines, so it holds exactly the manifest's words; whatever an
output adds (a title page, a table of contents, running heads, page numbers) only adds. A word
broken at a line end by hyphenation (a soft hyphen, or '-', then the line end, also across a
page break and its running head) is joined first.
"""
import json
import re
import subprocess
import sys
import zipfile
from collections import Counter
from xml.etree import ElementTree as ET

import wc

HYPHENS = ("\u00ad", "-")
W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"


def docx_text(path):
    with zipfile.ZipFile(path) as z:
        root = ET.fromstring(z.read("word/document.xml"))
    out = []
    for p in root.iter(W + "p"):
        for el in p.iter():
            if el.tag == W + "t" and el.text:
                out.append(el.text)
            elif el.tag in (W + "tab", W + "br"):
                out.append(" ")
        out.append("\n")
    return "".join(out)


def pdf_text(path):
    text = subprocess.run(["pdftotext", "-enc", "UTF-8", path, "-"], capture_output=True,
                          text=True, check=True).stdout
    pages = [page.split("\n") for page in text.split("\f")]
    # Running heads: lines that open two pages or more.
    openings = Counter(next((l for l in page if l.strip()), "") for page in pages)
    heads = {line for line, n in openings.items() if n >= 2 and line}
    number = re.compile(r"\s*\d+\s*")
    for at, page in enumerate(pages):
        while page and (not page[-1].strip() or number.fullmatch(page[-1])):
            page.pop()
        # A word hyphenated across the page break goes on after the next page's running head.
        if page and page[-1].endswith(HYPHENS) and at + 1 < len(pages):
            following = pages[at + 1]
            k = 0
            while k < len(following) and (not following[k].strip() or number.fullmatch(following[k])
                                          or following[k] in heads):
                k += 1
            if k < len(following):
                first, _, rest = following[k].lstrip().partition(" ")
                page[-1] = page[-1][:-1] + first
                following[k] = rest
    text = "\n".join(line for page in pages for line in page)
    # A line that ends in a hyphen continues its word on the next line.
    text = re.sub(r"[\u00ad-]\n\s*", "", text)
    return text.replace("\u00ad", "")


def pdf_pages(path):
    info = subprocess.run(["pdfinfo", path], capture_output=True, text=True, check=True).stdout
    return int(re.search(r"^Pages:\s+(\d+)", info, re.M).group(1))


def missing_words(source, output):
    """How many source tokens the output lacks (each word counted as often as it occurs)."""
    have = Counter(output)
    return sum(max(0, n - have[word]) for word, n in Counter(source).items())


def main():
    source_path, files = sys.argv[1], sys.argv[2:]
    with open(source_path, encoding="utf-8") as f:
        source = [w for line in f if line.strip() != "* * *" for w in line.split()]
    for path in files:
        kind = path.rsplit(".", 1)[-1].lower()
        if kind == "pdf":
            count = int(wc.pdf_words(path)[1].split("=")[1])
            text, pages = pdf_text(path), pdf_pages(path)
        else:
            count, pages = wc.docx_words(path)[0], None
            text = docx_text(path)
        print(json.dumps({"file": path, "count": count, "pages": pages,
                          "source": len(source), "missing": missing_words(source, text.split())}))


if __name__ == "__main__":
    main()
