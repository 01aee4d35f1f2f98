#!/usr/bin/env python3
"""Configures a small project that includes cmake/testdata.cmake, one case per
layout of the 68000 vectors, and checks what the build then knows: the folder
found, whether the vectors are there, the note ctest prints after the tests,
and that KESTRUM_REQUIRE_TESTDATA turns their absence into a failed configure.

    tests/testdata_search.py CMAKE REPO
"""
import os
import subprocess
import sys
import tempfile

CMAKE, REPO = sys.argv[1], sys.argv[2]

PROJECT = """cmake_minimum_required(VERSION 3.25)
project(probe NONE)
include({repo}/cmake/testdata.cmake)
file(WRITE ${{CMAKE_BINARY_DIR}}/found.txt "${{KESTRUM_TESTDATA}}|${{KESTRUM_HAVE_VECTORS}}")
"""

# name, folders to make (relative to the case root), environment (ROOT stands
# for the case root), expected configure success, expected found.txt (ROOT
# likewise), whether ctest gets the skip note.
CASES = [
    ("nothing anywhere", [], {}, True, "|OFF", True),
    ("nothing, required", [], {"KESTRUM_REQUIRE_TESTDATA": "1"}, False, None, None),
    ("nothing, required 0", [], {"KESTRUM_REQUIRE_TESTDATA": "0"}, True, "|OFF", True),
    ("five levels up", ["a/shared/testdata/m68000"], {}, True, "ROOT/a/shared/testdata|ON", False),
    ("beside the checkout, required", ["a/b/c/d/e/shared/testdata/m68000"],
     {"KESTRUM_REQUIRE_TESTDATA": "1"}, True, "ROOT/a/b/c/d/e/shared/testdata|ON", False),
    ("six levels up is too far", ["shared/testdata/m68000"], {}, True, "|OFF", True),
    ("environment wins", ["a/shared/testdata/m68000", "mine/m68000"],
     {"KESTRUM_TESTDATA": "ROOT/mine"}, True, "ROOT/mine|ON", False),
    ("environment without m68000", ["mine"], {"KESTRUM_TESTDATA": "ROOT/mine"}, True,
     "ROOT/mine|OFF", True),
    ("environment without m68000, required", ["mine"],
     {"KESTRUM_TESTDATA": "ROOT/mine", "KESTRUM_REQUIRE_TESTDATA": "yes"}, False, None, None),
]


def run_case(root, dirs, env_extra):
    src = os.path.join(root, "a/b/c/d/e/src")
    build = os.path.join(root, "build")
    os.makedirs(src, exist_ok=True)
    for d in dirs:
        os.makedirs(os.path.join(root, d), exist_ok=True)
    with open(os.path.join(src, "CMakeLists.txt"), "w") as f:
        f.write(PROJECT.format(repo=REPO))
    env = {k: v for k, v in os.environ.items()
           if k not in ("KESTRUM_TESTDATA", "KESTRUM_REQUIRE_TESTDATA")}
    env.update({k: v.replace("ROOT", root) for k, v in env_extra.items()})
    p = subprocess.run([CMAKE, "-S", src, "-B", build], env=env, capture_output=True, text=True)
    return p, build


def check(name, root, p, build, ok, found, note):
    errors = []
    if (p.returncode == 0) != ok:
        errors.append("configure status %d" % p.returncode)
    if not ok:
        if "KESTRUM_REQUIRE_TESTDATA" not in p.stderr or "KESTRUM_TESTDATA=DIR" not in p.stderr:
            errors.append("the failure does not say why and how")
        return errors
    with open(os.path.join(build, "found.txt")) as f:
        got = f.read()
    want = found.replace("ROOT", root)
    if got != want:
        errors.append("found %r, expected %r" % (got, want))
    custom = os.path.join(build, "CTestCustom.cmake")
    if os.path.exists(custom) != note:
        errors.append("skip note %s" % ("missing" if note else "present"))
    if note:
        with open(custom) as f:
            text = f.read()
        if "CTEST_CUSTOM_POST_TEST" not in text or "KESTRUM_TESTDATA=DIR" not in text:
            errors.append("skip note does not say how to provide the vectors: " + text)
        if "KESTRUM_TESTDATA=DIR" not in p.stderr:
            errors.append("configure does not say the tests are skipped")
    return errors


def reconfigure_case():
    """One build tree configured three times: without the vectors, with them
    named in the environment (the skip note goes away), and again with the
    environment cleared (the cache keeps the folder)."""
    errors = []
    with tempfile.TemporaryDirectory() as root:
        root = os.path.realpath(root)
        steps = (("first", {}, "|OFF", True),
                 ("named", {"KESTRUM_TESTDATA": "ROOT/mine"}, "ROOT/mine|ON", False),
                 ("cached", {}, "ROOT/mine|ON", False))
        for step, env_extra, found, note in steps:
            p, build = run_case(root, ["mine/m68000"], env_extra)
            errors += [step + ": " + e for e in check(step, root, p, build, True, found, note)]
    for e in errors:
        print("reconfigured: %s" % e)
    return 1 if errors else 0


def main():
    failed = reconfigure_case()
    for name, dirs, env_extra, ok, found, note in CASES:
        with tempfile.TemporaryDirectory() as root:
            root = os.path.realpath(root)
            p, build = run_case(root, dirs, env_extra)
            errors = check(name, root, p, build, ok, found, note)
        for e in errors:
            print("%s: %s" % (name, e))
        if errors:
            print(p.stderr)
            failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
