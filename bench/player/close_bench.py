#!/usr/bin/env python3
"""How soon the player ends after Alt+F4 while a sound plays, the counter runs and the game
waits in a message dialog.

usage: close_bench.py [BUILD_DIR] [RUNS] [VELNOR]

Each run starts the player on the window tests' closing game
(tests/player/window/games/closing, built by the build), waits until its dialog is open,
presses Alt+F4 through the X server and times until the process has ended. Prints every
time and the median, lowest and highest.
"""
import os
import statistics
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "player", "window"))
import window_test  # noqa: E402


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    velnor = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else os.path.join(build, "bin", "velnor")
    built = os.path.join(build, "tests", "player", "window", "games")
    times = []
    for run in range(runs):
        root = tempfile.mkdtemp(prefix="velnor-closebench-")
        folder = window_test.game_folder(root, "closing", built, page=False)
        with open(os.path.join(folder, "tone.wav"), "wb") as f:
            f.write(window_test.wav(8000, 60))
        with window_test.Session(velnor, [folder]) as s:
            s.find_window()
            s.wait_title(lambda t: t.startswith("holding"), timeout=30, what="the game's dialog")
            time.sleep(0.5)
            status, press, started = window_test.press_alt_f4(s)
            times.append((time.monotonic() - started) * 1000)
        print(f"run {run + 1}: {times[-1]:.0f} ms (exit status {status})", flush=True)
    print(f"from Alt+F4 to the end of the process: median {statistics.median(times):.0f} ms "
          f"({min(times):.0f}-{max(times):.0f}), load average {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
