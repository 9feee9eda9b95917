"""What the zlt tool tests share: the list of cases and the main that runs them against the
zlt binary named on the command line, fresh temporary folders with a game in them, and
running the tool inside such a folder.

A case is a function without arguments that raises on a failure; main runs every case,
prints "FAIL name: reason" for each failing one and "N passed, M failed" last, and exits
with 1 when any failed (2 for a wrong command line)."""
import atexit
import os
import shutil
import subprocess
import sys
import tempfile

from gamefile import write_game

CASES = []
ZLT = None  # the tool under test, set by main


def case(fn):
    CASES.append(fn)
    return fn


def new_folder(prefix):
    """A fresh temporary folder, removed when the tests end."""
    folder = tempfile.mkdtemp(prefix=prefix)
    atexit.register(shutil.rmtree, folder, True)
    return folder


def game_folder(prefix, locations):
    """A fresh folder holding game.zlt with the locations (none when locations is None)."""
    folder = new_folder(prefix)
    if locations is not None:
        write_game(os.path.join(folder, "game.zlt"), locations)
    return folder


def run_zlt(args, folder, timeout=60, **options):
    """Runs the tool with args in folder; its output is captured. options go to
    subprocess.run (input= or stdin=)."""
    return subprocess.run([ZLT, *args], cwd=folder, capture_output=True, timeout=timeout, **options)


def eq(actual, expected, what):
    if actual != expected:
        raise AssertionError("%s: expected %r, got %r" % (what, expected, actual))


def main(usage):
    global ZLT
    if len(sys.argv) != 2:
        print(usage)
        return 2
    ZLT = os.path.abspath(sys.argv[1])
    failed = 0
    for fn in CASES:
        try:
            fn()
        except AssertionError as e:
            failed += 1
            print("FAIL %s: %s" % (fn.__name__, e))
        except Exception as e:  # a crash of the tool shows up as unparsable output
            failed += 1
            print("FAIL %s: %s: %s" % (fn.__name__, type(e).__name__, e))
    print("%d passed, %d failed" % (len(CASES) - failed, failed))
    return 1 if failed else 0
