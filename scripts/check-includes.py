#!/usr/bin/env python3
"""Checks the include graph of src/ and tools/.

    scripts/check-includes.py [TREE]

Three rules, each offending edge printed on a line of its own:
  - no include cycle between files (a .cpp and its header count as one unit);
  - no cycle between folders (src/core, src/machine, tools/translate, ...);
  - the layers point one way: tools -> src/core -> src/host -> src/machine
    -> (src/m68k, src/z80, src/fm); a folder includes only from its own
    layer's folder or from lower layers.
Quoted includes are resolved as the build does: beside the including file,
then from src/ and tools/. Exit status 1 when any rule is broken, else 0.
"""
import os
import re
import sys

TOPS = ('src', 'tools')
SOURCE_SUFFIXES = ('.h', '.cpp', '.c')
# Higher numbers sit higher; folders left out are checked for cycles only.
LAYERS = {
    'tools/translate': 5,
    'tools/mkfixture': 5,
    'src/core': 4,
    'src/host': 3,
    'src/machine': 2,
    'src/m68k': 1,
    'src/z80': 1,
    'src/fm': 1,
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def source_files(root):
    files = set()
    for top in TOPS:
        for d, _, names in os.walk(os.path.join(root, top)):
            for n in names:
                if n.endswith(SOURCE_SUFFIXES):
                    files.add(os.path.relpath(os.path.join(d, n), root))
    return files


def resolve(files, including, target):
    for base in (os.path.dirname(including),) + TOPS:
        p = os.path.normpath(os.path.join(base, target))
        if p in files:
            return p
    return None


def include_edges(root, files):
    edges = {}
    for rel in sorted(files):
        out = set()
        with open(os.path.join(root, rel), encoding='utf-8', errors='replace') as f:
            for line in f:
                m = INCLUDE.match(line)
                if m:
                    r = resolve(files, rel, m.group(1))
                    if r:
                        out.add(r)
        edges[rel] = out
    return edges


def folder(path):
    return '/'.join(path.split('/')[:2])


def unit(path):
    return os.path.splitext(path)[0]


def file_cycles(edges):
    graph = {}
    for a, outs in edges.items():
        for b in outs:
            if unit(a) != unit(b):
                graph.setdefault(unit(a), set()).add(unit(b))
    found = []
    state = {}

    def visit(n, stack):
        state[n] = 1
        stack.append(n)
        for m in sorted(graph.get(n, ())):
            if state.get(m) == 1:
                found.append(stack[stack.index(m):] + [m])
            elif m not in state:
                visit(m, stack)
        stack.pop()
        state[n] = 2

    for n in sorted(graph):
        if n not in state:
            visit(n, [])
    return ['file cycle: ' + ' -> '.join(c) for c in found]


def folder_problems(edges):
    between = {}
    for a, outs in edges.items():
        for b in outs:
            if folder(a) != folder(b):
                between.setdefault((folder(a), folder(b)), []).append('%s -> %s' % (a, b))
    problems = []
    for (fa, fb), pairs in sorted(between.items()):
        shown = ', '.join(sorted(pairs))
        if (fb, fa) in between:
            problems.append('folder cycle %s <-> %s: %s' % (fa, fb, shown))
        if fa in LAYERS and fb in LAYERS and LAYERS[fb] >= LAYERS[fa]:
            problems.append('upward include %s -> %s: %s' % (fa, fb, shown))
    return problems


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, '..'))
    files = source_files(root)
    edges = include_edges(root, files)
    problems = file_cycles(edges) + folder_problems(edges)
    for p in problems:
        print(p)
    print('%d files, %d problems' % (len(files), len(problems)))
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
