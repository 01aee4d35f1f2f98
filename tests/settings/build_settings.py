#!/usr/bin/env python3
"""Configures the project in scratch folders and checks what configure says
about the build settings:

- a program-ROM bank outside 0-7 is refused, the message naming the value;
- a ROM folder that holds the program ROM but not the system ROM is refused,
  the message naming the missing file and the folder; so is a ROM folder
  without the program ROM, or one that does not exist, and a missed-entry
  list that does not exist; empty values are no set and no list;
- scripts/build.sh configures its tree for the demo every time: a tree
  configured before for other ROMs (folder, missed-entry list, bank) gets the
  demo's values back. The script runs in a scratch copy of the checkout with
  a cmake on PATH that configures but does not build;
- through a link to the checkout, scripts/build.sh still recognises the
  demo's ROM folder (spelled through the link) and translates the demo.

    tests/settings/build_settings.py CMAKE REPO
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

CMAKE, REPO = shutil.which(sys.argv[1]) or sys.argv[1], os.path.realpath(sys.argv[2])
PROM, BIOS = "906-p1.bin", "qv-b7.qv1"
# Configure only what the settings concern.
QUICK = ["-DKESTRUM_TESTS=OFF", "-DKESTRUM_BENCH=OFF"]


def configure(src, build, args, env=None):
    return subprocess.run([CMAKE, "-S", src, "-B", build, "-G", "Ninja"] + QUICK + args,
                          capture_output=True, text=True, env=env)


def rom_folder(root, files):
    d = os.path.join(root, "roms")
    os.makedirs(d)
    for f in files:
        with open(os.path.join(d, f), "wb") as out:
            out.write(b"\0" * 16)
    return d


def flat(text):
    """CMake wraps long messages: one line of words."""
    return " ".join(text.split())


def refusal_cases():
    """(name, files of the ROM folder, extra settings, texts the failure must
    hold); ROOT stands for the ROM folder."""
    return [
        ("bank 8", None, ["-DKESTRUM_BANK=8"], ['KESTRUM_BANK is "8"', "0 to 7"]),
        ("bank x", None, ["-DKESTRUM_BANK=x"], ['KESTRUM_BANK is "x"', "0 to 7"]),
        ("bank 10", None, ["-DKESTRUM_BANK=10"], ['KESTRUM_BANK is "10"', "0 to 7"]),
        ("no system ROM", [PROM, "906-s1.bin"], ["-DKESTRUM_ROM_DIR=ROOT"],
         ["system ROM %s is missing from ROOT" % BIOS]),
        ("no system ROM, bank 2", [PROM], ["-DKESTRUM_ROM_DIR=ROOT", "-DKESTRUM_BANK=2"],
         ["system ROM %s is missing from ROOT" % BIOS]),
        ("no program ROM", [BIOS, "906-s1.bin"], ["-DKESTRUM_ROM_DIR=ROOT"],
         ["program ROM %s is missing from ROOT:" % PROM]),
        ("no ROM folder", None, ["-DKESTRUM_ROM_DIR=ROOT/roms"],
         ["program ROM %s is missing from ROOT/roms (no such folder)" % PROM]),
        ("no list", [PROM, BIOS], ["-DKESTRUM_ROM_DIR=ROOT", "-DKESTRUM_MISSES=ROOT/misses.txt"],
         ["missed-entry list ROOT/misses.txt (KESTRUM_MISSES) does not exist"]),
        ("no list, no set", None, ["-DKESTRUM_ROM_DIR=", "-DKESTRUM_MISSES=ROOT/misses.txt"],
         ["missed-entry list ROOT/misses.txt (KESTRUM_MISSES) does not exist"]),
        ("a folder for a list", None, ["-DKESTRUM_ROM_DIR=", "-DKESTRUM_MISSES=ROOT"],
         ["missed-entry list ROOT (KESTRUM_MISSES) is a folder"]),
    ]


def check_refusals():
    failed = 0
    for name, files, args, texts in refusal_cases():
        with tempfile.TemporaryDirectory() as root:
            root = os.path.realpath(root)
            roms = rom_folder(root, files) if files is not None else root
            args = [a.replace("ROOT", roms) for a in args]
            p = configure(REPO, os.path.join(root, "build"), args)
            errors = []
            if p.returncode == 0:
                errors.append("configure succeeded")
            said = flat(p.stderr)
            for t in texts:
                if t.replace("ROOT", roms) not in said:
                    errors.append("the failure does not say %r" % t.replace("ROOT", roms))
            if errors:
                failed += 1
                print("%s: %s\n%s" % (name, "; ".join(errors), p.stderr))
    return failed


def check_empty_settings():
    """Empty values: a build without translated routines and without a list."""
    with tempfile.TemporaryDirectory() as root:
        build = os.path.join(os.path.realpath(root), "build")
        p = configure(REPO, build, ["-DKESTRUM_ROM_DIR=", "-DKESTRUM_MISSES="])
        table = os.path.join(build, "generated", "recomp_empty_table.cpp")
        if p.returncode != 0 or not os.path.exists(table):
            print("empty settings: status %d, empty table %s\n%s"
                  % (p.returncode, os.path.exists(table), p.stderr))
            return 1
    return 0


def cache_value(build, name):
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            m = re.match(r"%s:[A-Z]+=(.*)$" % name, line.rstrip("\n"))
            if m:
                return m.group(1)
    return None


def scratch_checkout(root):
    """The checkout's top-level entries as links, without its build trees."""
    top = os.path.join(root, "checkout")
    os.makedirs(top)
    for name in os.listdir(REPO):
        if name.startswith(".") or name.startswith("build"):
            continue
        os.symlink(os.path.join(REPO, name), os.path.join(top, name))
    return top


def configure_only_cmake(root):
    """A cmake first on PATH that configures and skips --build."""
    bin_dir = os.path.join(root, "bin")
    os.makedirs(bin_dir)
    path = os.path.join(bin_dir, "cmake")
    with open(path, "w") as f:
        f.write('#!/bin/sh\n[ "$1" = --build ] && exit 0\nexec "%s" "$@"\n' % CMAKE)
    os.chmod(path, 0o755)
    return bin_dir


def demo_rule_errors(build):
    """What keeps the translation rule of the tree from being the demo's:
    the demo set (the tree's own folder, however spelled) with its own bank
    and no list."""
    with open(os.path.join(build, "build.ninja")) as f:
        rules = [l for l in f if "translate --rom-dir " in l]
    if not rules:
        return []   # no demo tools here: no demo to translate
    m = re.search(r"--rom-dir (\S+) ", rules[0])
    if (len(rules) != 1 or not m
            or os.path.realpath(m.group(1)) != os.path.realpath(os.path.join(build, "demo", "roms"))
            or "--bank 1" not in rules[0] or "--misses" in rules[0]):
        return ["the translation is not the demo's: %s" % rules]
    return []


def check_build_script():
    """Each kind's tree first configured for other ROMs, then by build.sh."""
    failed = 0
    # kind, its tree, the compilers it was configured with before (a change
    # of compiler would empty the cache by itself)
    kinds = [("release", "build", []), ("asan", "build-asan", [])]
    if shutil.which("clang++"):
        kinds.append(("clang", "build-clang",
                      ["-DCMAKE_C_COMPILER=clang", "-DCMAKE_CXX_COMPILER=clang++"]))
    with tempfile.TemporaryDirectory() as root:
        root = os.path.realpath(root)
        top = scratch_checkout(root)
        roms = rom_folder(root, [PROM, BIOS])
        misses = os.path.join(root, "misses.txt")
        with open(misses, "w") as f:
            f.write("000400\n")
        env = dict(os.environ)
        env["PATH"] = configure_only_cmake(root) + os.pathsep + env.get("PATH", "")
        env["KESTRUM_CMAKE_ARGS"] = " ".join(QUICK)
        for kind, tree, compilers in kinds:
            build = os.path.join(top, tree)
            errors = []
            own = configure(top, build, compilers + ["-DKESTRUM_ROM_DIR=" + roms,
                                                     "-DKESTRUM_MISSES=" + misses, "-DKESTRUM_BANK=3"])
            if own.returncode != 0:
                errors.append("configuring for other ROMs failed:\n" + own.stderr)
            else:
                p = subprocess.run(["sh", os.path.join(top, "scripts", "build.sh"), kind],
                                   capture_output=True, text=True, env=env)
                if p.returncode != 0:
                    errors.append("build.sh %s failed:\n%s" % (kind, p.stderr))
                rom_dir = cache_value(build, "KESTRUM_ROM_DIR") or ""
                if os.path.realpath(rom_dir) != os.path.join(build, "demo", "roms"):
                    errors.append("KESTRUM_ROM_DIR is %r" % rom_dir)
                for name in ("KESTRUM_MISSES", "KESTRUM_BANK"):
                    if cache_value(build, name) != "":
                        errors.append("%s is %r" % (name, cache_value(build, name)))
                errors += demo_rule_errors(build)
            if errors:
                failed += 1
                print("build.sh %s: %s" % (kind, "; ".join(errors)))
    return failed


def check_linked_checkout():
    """A fresh checkout reached through a link: scripts/build.sh run through
    the link, and configure with the tree and the demo's ROM folder spelled
    one through the link and the other by the real path, still translate
    the demo."""
    failed = 0
    with tempfile.TemporaryDirectory() as root:
        root = os.path.realpath(root)
        top = scratch_checkout(root)
        via = os.path.join(root, "via")
        os.symlink(top, via)
        env = dict(os.environ)
        env["PATH"] = configure_only_cmake(root) + os.pathsep + env.get("PATH", "")
        env["KESTRUM_CMAKE_ARGS"] = " ".join(QUICK)
        # name, the tree, how it is configured
        runs = [
            ("build.sh through the link", os.path.join(top, "build"),
             lambda: subprocess.run(["sh", os.path.join(via, "scripts", "build.sh"), "release"],
                                    capture_output=True, text=True, env=env, cwd=via)),
            ("tree through the link, ROM folder by the real path", os.path.join(top, "build-a"),
             lambda: configure(via, os.path.join(via, "build-a"),
                               ["-DKESTRUM_ROM_DIR=" + os.path.join(top, "build-a", "demo", "roms")])),
            ("tree by the real path, ROM folder through the link", os.path.join(top, "build-b"),
             lambda: configure(top, os.path.join(top, "build-b"),
                               ["-DKESTRUM_ROM_DIR=" + os.path.join(via, "build-b", "demo", "roms")])),
        ]
        for name, build, run in runs:
            p = run()
            errors = ["configure failed:\n" + p.stderr] if p.returncode != 0 else demo_rule_errors(build)
            if errors:
                failed += 1
                print("%s: %s" % (name, "; ".join(errors)))
    return failed


def main():
    failed = (check_refusals() + check_empty_settings() + check_build_script()
              + check_linked_checkout())
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
