#!/usr/bin/env python3
"""Lists the functions in src/ and tools/ longer than a limit.

    scripts/check-functions.py [TREE] [LIMIT]

LIMIT defaults to 120 lines. A function is found by the layout the code
keeps (see .clang-format): its header ends with ") {" or ")" followed by a
lone "{" at column 0 (or one indent, for members), and its body ends at the
first "}" at that same indent. The length counts from the line that opens
the parameter list to the closing brace. Exit status 1 when any function is
longer, else 0.
"""
import os
import re
import sys

TOPS = ('src', 'tools')
SOURCE_SUFFIXES = ('.cpp', '.c', '.h')
HEADER_WITH_BRACE = re.compile(r'^( {0,4})[A-Za-z_].*\)\s*(const\s*)?\{\s*$')
LONE_BRACE = re.compile(r'^( {0,4})\{\s*$')
STATEMENT = re.compile(r'^\s*(if|for|while|switch|else|do)\b')


def function_start(lines, i):
    """(indent, first line of the header) when line i opens a function body."""
    line = lines[i]
    m = HEADER_WITH_BRACE.match(line)
    if m and not STATEMENT.match(line):
        first = i
    else:
        m = LONE_BRACE.match(line)
        if not m or i == 0 or '(' not in ''.join(lines[max(0, i - 4):i]):
            return None
        first = i - 1
    while first > 0 and '(' not in lines[first]:
        first -= 1
    return m.group(1), first


def long_functions(path, limit):
    with open(path, encoding='utf-8', errors='replace') as f:
        lines = f.read().split('\n')
    i = 0
    while i < len(lines):
        start = function_start(lines, i)
        if start:
            indent, first = start
            close = re.compile('^' + indent + r'\}')
            end = i + 1
            while end < len(lines) and not close.match(lines[end]):
                end += 1
            length = end - first + 1
            if length > limit:
                yield first + 1, length, lines[first].strip()[:80]
            i = end
        i += 1


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, '..')
    limit = int(sys.argv[2]) if len(sys.argv) > 2 else 120
    found = 0
    for top in TOPS:
        for d, dirs, names in os.walk(os.path.join(root, top)):
            dirs.sort()
            for n in sorted(names):
                if not n.endswith(SOURCE_SUFFIXES):
                    continue
                p = os.path.join(d, n)
                for line, length, text in long_functions(p, limit):
                    print('%s:%d: %d lines: %s' % (os.path.relpath(p, root), line, length, text))
                    found += 1
    print('%d functions over %d lines' % (found, limit))
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main())
