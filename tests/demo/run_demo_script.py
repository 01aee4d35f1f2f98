#!/usr/bin/env python3
"""Runs scripts/run-demo.sh in a scratch copy of the checkout whose
dependency and build scripts do nothing and whose build tree holds the
program and the demo set of this build:

- DISPLAY naming a display that cannot be reached: the script says why and
  plays the headless round (its screenshot and WAV in out/), status 0;
- no DISPLAY: the headless round, said why, status 0;
- a display that can be reached (Xvfb, where installed): the window run
  itself, its status passed on, no headless round.

    tests/demo/run_demo_script.py REPO KESTRUM DEMO_ROMS
"""
import os
import shutil
import subprocess
import sys
import tempfile

REPO, KESTRUM, ROMS = (os.path.realpath(a) for a in sys.argv[1:4])
# The headless round cut short: far enough for its first screenshot.
FRAMES = ["--frames", "100"]


def scratch_checkout(root):
    top = os.path.join(root, "checkout")
    for d in ("scripts", "build/demo", "tests/demo"):
        os.makedirs(os.path.join(top, d))
    os.symlink(os.path.join(REPO, "scripts", "run-demo.sh"),
               os.path.join(top, "scripts", "run-demo.sh"))
    for name in ("deps.sh", "build.sh"):
        path = os.path.join(top, "scripts", name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(path, 0o755)
    os.symlink(KESTRUM, os.path.join(top, "build", "kestrum"))
    os.symlink(ROMS, os.path.join(top, "build", "demo", "roms"))
    os.symlink(os.path.join(REPO, "tests", "demo", "ko.input"),
               os.path.join(top, "tests", "demo", "ko.input"))
    return top


def unused_display():
    for n in range(4321, 4400):
        if not any(os.path.exists(p % n) for p in ("/tmp/.X11-unix/X%d", "/tmp/.X%d-lock")):
            return ":%d" % n
    raise RuntimeError("no unused display number")


def base_env(root):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
    # A runtime folder of its own, so that no Wayland display is found.
    xdg = os.path.join(root, "xdg")
    os.makedirs(xdg, mode=0o700)
    env["XDG_RUNTIME_DIR"] = xdg
    env["SDL_AUDIODRIVER"] = "dummy"
    # The program keeps its ROM images to the end by design: no leak report.
    env["ASAN_OPTIONS"] = "detect_leaks=0"
    return env


def run_demo(top, env, args):
    shutil.rmtree(os.path.join(top, "out"), ignore_errors=True)
    return subprocess.run(["sh", os.path.join(top, "scripts", "run-demo.sh")] + args,
                          capture_output=True, text=True, env=env, timeout=240)


def headless_errors(top, p, why):
    errors = []
    if p.returncode != 0:
        errors.append("status %d" % p.returncode)
    if why not in p.stderr:
        errors.append("it does not say %r" % why)
    for name in ("title.png", "demo.wav"):
        path = os.path.join(top, "out", name)
        if not os.path.exists(path) or os.path.getsize(path) == 0:
            errors.append("no out/%s" % name)
    return errors


def check_headless(root, top):
    failed = 0
    cases = [
        ("DISPLAY naming no display", {"DISPLAY": unused_display()},
         "run-demo: no window can be opened (DISPLAY=%s" % unused_display()),
        ("no DISPLAY", {}, "run-demo: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)"),
    ]
    env0 = base_env(root)
    for name, extra, why in cases:
        env = dict(env0, **extra)
        p = run_demo(top, env, FRAMES)
        errors = headless_errors(top, p, why)
        if errors:
            failed += 1
            print("%s: %s\n%s" % (name, "; ".join(errors), p.stderr))
    return failed


def check_window(root, top):
    xvfb = shutil.which("Xvfb")
    if not xvfb:
        print("window run: skipped, Xvfb is not installed")
        return 0
    r, w = os.pipe()
    server = subprocess.Popen([xvfb, "-displayfd", str(w), "-nolisten", "tcp", "-screen", "0",
                               "1280x1024x24"], pass_fds=(w,), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    os.close(w)
    with os.fdopen(r) as f:
        number = f.readline().strip()
    failed = 0
    try:
        if not number:
            print("window run: Xvfb did not start")
            return 1
        env = dict(base_env(os.path.join(root, "x")), DISPLAY=":" + number)
        # status: the window run's own, passed on (2: a bad command line)
        for args, status in ((["--frames", "5"], 0), (["--no-such-option"], 2)):
            p = run_demo(top, env, args)
            errors = []
            if p.returncode != status:
                errors.append("status %d, not %d" % (p.returncode, status))
            if "run-demo:" in p.stderr or os.path.exists(os.path.join(top, "out")):
                errors.append("the headless round was played")
            if errors:
                failed += 1
                print("window run %s: %s\n%s" % (args, "; ".join(errors), p.stderr))
    finally:
        server.terminate()
        server.wait()
    return failed


def main():
    with tempfile.TemporaryDirectory() as root:
        root = os.path.realpath(root)
        top = scratch_checkout(root)
        failed = check_headless(root, top) + check_window(root, top)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
