#!/usr/bin/env python3
"""The player's start, stage by stage, beside the smallest host of the same page.

usage: start_bench.py [BUILD_DIR] [STARTS] [VELNOR]

Starts the player STARTS times (default 10) on the desktop benchmark's game
(bench/player/clicks.zsrc) with VELNOR_START_TRACE set, so that it writes the wall-clock time
of each stage of its start to standard error (src/shell/starttrace.h), and the peer host
(bench/player/peer_host.py, tuned) as many times, in turn. Prints, for each stage, the
median time from the start of the process and the lowest and highest; "first-text" is the
page's clock when it holds the game's first text (the game's probe reports it through the
document title), for the peer the end of its page's load. Each program runs on a virtual
display of its own (tests/player/window/velnor_ui.py).
"""
import json
import os
import re
import statistics
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(ROOT, "tests", "player", "window"))
sys.path.insert(0, HERE)
import memory_bench  # noqa: E402
import velnor_ui  # noqa: E402

MARK = re.compile(r"^velnor: start (\S+) ([0-9.]+)$", re.M)
PROBE = "EXEC 'JS:document.title = JSON.stringify({first: Date.now()})'"


def player_start(velnor, game):
    with velnor_ui.Session(velnor, [game], extra_env={"VELNOR_START_TRACE": "1"}) as s:
        first = memory_bench.first_mark(s, "velnor")
        s.close()
        s.wait_exit()
        stages = {name: float(ms) - s.started * 1000 for name, ms in MARK.findall(s.output())}
    stages["first-text"] = first
    return stages


def peer_start(pack):
    program = [os.path.join(HERE, "peer_host.py"), pack, "tuned"]
    with velnor_ui.Session("/usr/bin/python3", program) as s:
        first = memory_bench.first_mark(s, "velnor-peer")
        s.close()
        s.wait_exit()
    return {"page-loaded": first}


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
    starts = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    velnor = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else os.path.join(build, "bin", "velnor")
    temp = tempfile.mkdtemp(prefix="velnor-startbench-")
    game = memory_bench.build_game(build, os.path.join(HERE, "clicks.zsrc"), os.path.join(temp, "clicks"),
                                   [("EXEC 'JS:velnorProbe()'", PROBE)])
    pack = os.path.join(build, "bin", "assets.pak")
    player, peer = [], []
    for i in range(starts):
        player.append(player_start(velnor, game))
        peer.append(peer_start(pack))
        print(f"start {i + 1}: player first text {player[-1]['first-text']:.0f} ms, "
              f"peer page loaded {peer[-1]['page-loaded']:.0f} ms", flush=True)
    print(f"\nms from the start of the process, median (lowest-highest) of {starts}; "
          f"load average {os.getloadavg()[0]:.1f}")
    stages = sorted({k for run in player for k in run}, key=lambda k: statistics.median(
        run[k] for run in player if k in run))
    for stage in stages:
        values = [run[stage] for run in player if stage in run]
        print(f"player {stage:22} {statistics.median(values):7.1f} ({min(values):.0f}-{max(values):.0f})")
    values = [run["page-loaded"] for run in peer]
    print(f"peer   {'page-loaded':22} {statistics.median(values):7.1f} ({min(values):.0f}-{max(values):.0f})")


if __name__ == "__main__":
    main()
