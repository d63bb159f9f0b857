#!/usr/bin/env python3
"""Writes the large seeds of rtf_fuzz: documents at and beyond what the reader lays out (many paragraphs,
many changes of character style, many lines in one paragraph, long words, large fonts). The small seeds
beside them are written by hand.

    python3 fuzz/make_rtf_corpus.py [OUTPUT_DIR]   (default: fuzz/corpus/rtf)
"""

import os
import sys

HEAD = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Helvetica;}}{\\colortbl;\\red255\\green0\\blue0;}\n"

# Each cycle of these changes the character style four times.
STYLE_CYCLE = "\\b x\\b0 y\\i z\\i0 w"


def seeds():
    return {
        # 20,000 paragraphs, twice the reader's bound.
        "many-paragraphs.rtf": HEAD + "p\\par\n" * 20000 + "}",
        # 20,000 empty ones in a row.
        "many-empty-paragraphs.rtf": HEAD + "\\par" * 20000 + "}",
        # 24,000 style changes in one word, then the same between words and across paragraphs.
        "many-style-changes.rtf": HEAD + STYLE_CYCLE * 6000 + "}",
        "many-style-changes-in-words.rtf": HEAD + (STYLE_CYCLE + " ") * 6000 + "}",
        "many-style-changes-in-paragraphs.rtf": HEAD + (STYLE_CYCLE * 20 + "\\par\n") * 300 + "}",
        # 20,000 line breaks in one paragraph, in a large font, with indents wider than a panel.
        "many-lines.rtf": HEAD + "\\li20000\\ri20000\\fs200 " + "x\\line " * 20000 + "}",
        # A paragraph beyond the reader's length, and one word of 70,000 characters.
        "long-paragraph.rtf": HEAD + "word " * 14000 + "\\par}",
        "long-word.rtf": HEAD + "x" * 70000 + "}",
        # Lines of the largest font, more than the height the document's text may take.
        "large-font.rtf": HEAD + "\\fs3276 " + "x\\par\n" * 4000 + "}",
    }


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "corpus", "rtf")
    os.makedirs(out, exist_ok=True)
    for name, text in seeds().items():
        with open(os.path.join(out, name), "w", encoding="ascii", newline="\n") as f:
            f.write(text)


if __name__ == "__main__":
    main()
