#!/usr/bin/env python3
"""The player's start, stage by stage, beside the smallest host of the same page.

usage: start_bench.py [BUILD_DIR] [STARTS] [VELNOR]

Starts the player STARTS times (default 10) on the desktop benchmark's game
(bench/player/clicks.zsrc) with VELNOR_START_TRACE set, so that it writes the wall-clock time
of each stage of its start to standard error (src/shell/starttrace.h), and the peer host
(bench/player/peer_host.py, tuned) and the smallest C host of the page (bench/player/peer_host.c,
built here with cc and pkg-config) as many times, in turn. Prints, for each stage, the median
time from the start of the process and the lowest and highest; "first-text" is the page's clock
when it holds the game's first text (the game's probe reports it through the document title),
"painted" the page's clock after the next frame; for the peers the end of their page's load and
the frame after it. Each program runs on a virtual display of its own
(tests/player/window/velnor_ui.py).
"""
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(ROOT, "tests", "player", "window"))
sys.path.insert(0, HERE)
import memory_bench  # noqa: E402
import velnor_ui  # noqa: E402

MARK = re.compile(r"^velnor: start (\S+) ([0-9.]+)$", re.M)
PROBE = ("EXEC 'JS:var f = Date.now(); requestAnimationFrame(function () { setTimeout(function () {"
         " document.title = JSON.stringify({first: f, painted: Date.now()}); }, 0); })'")


def page_marks(s, name_class):
    """The first text (or the peer's page load) and the frame after it, ms from the start."""
    s.find_window(name_class=name_class, timeout=30)
    state = json.loads(s.wait_title(lambda t: t.startswith('{"first"'), timeout=30))
    return {key: state[key] - s.started * 1000 for key in ("first", "painted") if key in state}


def player_start(velnor, game):
    with velnor_ui.Session(velnor, [game], extra_env={"VELNOR_START_TRACE": "1"}) as s:
        marks = page_marks(s, "velnor")
        s.close()
        s.wait_exit()
        stages = {name: float(ms) - s.started * 1000 for name, ms in MARK.findall(s.output())}
    stages["first-text"] = marks["first"]
    stages["painted"] = marks["painted"]
    return stages


def peer_start(program):
    with velnor_ui.Session(program[0], program[1:]) as s:
        marks = page_marks(s, "velnor-peer")
        s.close()
        s.wait_exit()
    result = {"page-loaded": marks["first"]}
    if "painted" in marks:
        result["painted"] = marks["painted"]
    return result


def build_c_peer(temp):
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "webkit2gtk-4.1"], check=True,
                           capture_output=True, text=True).stdout.split()
    program = os.path.join(temp, "peer_host")
    subprocess.run(["cc", "-O2", "-o", program, os.path.join(HERE, "peer_host.c")] + flags, check=True)
    return program


def report(label, runs):
    stages = sorted({k for run in runs for k in run}, key=lambda k: statistics.median(
        run[k] for run in runs if k in run))
    for stage in stages:
        values = [run[stage] for run in runs if stage in run]
        print(f"{label:8} {stage:22} {statistics.median(values):7.1f} ({min(values):.0f}-{max(values):.0f})")


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
    starts = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    velnor = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else os.path.join(build, "bin", "velnor")
    temp = tempfile.mkdtemp(prefix="velnor-startbench-")
    game = memory_bench.build_game(build, os.path.join(HERE, "clicks.zsrc"), os.path.join(temp, "clicks"),
                                   [("EXEC 'JS:velnorProbe()'", PROBE)])
    pack = os.path.join(build, "bin", "assets.pak")
    peers = {"peer-py": ["/usr/bin/python3", os.path.join(HERE, "peer_host.py"), pack, "tuned"],
             "peer-c": [build_c_peer(temp), pack]}
    player, peer = [], {name: [] for name in peers}
    for i in range(starts):
        player.append(player_start(velnor, game))
        for name, program in peers.items():
            peer[name].append(peer_start(program))
        print(f"start {i + 1}: player first text {player[-1]['first-text']:.0f} ms, " + ", ".join(
              f"{name} page loaded {runs[-1]['page-loaded']:.0f} ms" for name, runs in peer.items()), flush=True)
    print(f"\nms from the start of the process, median (lowest-highest) of {starts}; "
          f"load average {os.getloadavg()[0]:.1f}")
    report("player", player)
    for name, runs in peer.items():
        report(name, runs)


if __name__ == "__main__":
    main()
