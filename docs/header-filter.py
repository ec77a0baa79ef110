#!/usr/bin/env python3
"""Doxygen's input filter for the public headers: reads a header, prints it with its plain
comments turned into documentation comments, line for line (so doxygen's line numbers stay true).

The headers document themselves in ordinary // comments: the block after `#pragma once` says what
the file holds, a block right above a declaration describes it, and a comment after a member or
an enumerator on its line describes that. A block followed by a blank line (a section title such
as "// --- Lengths ---") describes nothing and stays as it is, as do lint markers.
"""

import re
import sys

COMMENT = re.compile(r"^(\s*)//(?!/)(.*)$")
TRAILING = re.compile(r"^(.*[;,])(\s*)//(?![/<])(.*)$")


def escape(text):
    """The comment's prose as doxygen shows it: outside `code spans`, a backslash, an at sign, an
    ampersand and angle brackets are characters (<runtime>/<name>.lock, \\t), not markup."""
    pieces = text.split("`")
    for i, piece in enumerate(pieces):
        # Even pieces are prose; so is the last one after a backtick that is never closed.
        if i % 2 == 0 or i == len(pieces) - 1:
            pieces[i] = re.sub(r"([\\@&<>])", r"\\\1", piece)
    return "`".join(pieces)


def doc(indent, marker, text):
    return f"{indent}{marker}{escape(text)}"


def outside_string(code):
    """True when every string and character literal of the code before a comment is closed."""
    return code.count('"') % 2 == 0 and code.count("'") % 2 == 0


def convert(lines):
    out = list(lines)
    n = len(lines)
    i = 0
    seen_pragma = False
    while i < n:
        line = lines[i]
        if not seen_pragma and line.strip() == "#pragma once":
            seen_pragma = True
            if i + 1 < n and COMMENT.match(lines[i + 1]):
                # The file's own description: the pragma means nothing to doxygen, so its line
                # carries the \file command and the block below becomes its text.
                out[i] = "/// \\file"
                j = i + 1
                while j < n and COMMENT.match(lines[j]):
                    m = COMMENT.match(lines[j])
                    out[j] = doc(m.group(1), "///", m.group(2))
                    j += 1
                i = j
                continue
        m = COMMENT.match(line)
        if m:
            j = i
            while j < n and COMMENT.match(lines[j]):
                j += 1
            follows = lines[j] if j < n else ""
            if follows.strip() and not follows.lstrip().startswith("#"):
                for k in range(i, j):
                    mk = COMMENT.match(lines[k])
                    out[k] = doc(mk.group(1), "///", mk.group(2))
            i = j
            continue
        t = TRAILING.match(line)
        if t and "NOLINT" not in t.group(3) and outside_string(t.group(1)):
            out[i] = doc(t.group(1) + t.group(2), "///<", t.group(3))
        i += 1
    return out


def main():
    with open(sys.argv[1], encoding="utf-8", errors="surrogateescape") as f:
        lines = f.read().split("\n")
    sys.stdout.buffer.write("\n".join(convert(lines)).encode("utf-8", "surrogateescape"))


if __name__ == "__main__":
    main()
