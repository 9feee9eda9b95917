#!/usr/bin/env python3
"""Memory of the player beside the smallest host of the same page (bench/player/peer_host.py).

usage: memory_bench.py start [BUILD_DIR] [ROUNDS] [VELNOR]
       memory_bench.py levers [BUILD_DIR] [ROUNDS] [LEVER,...]
       memory_bench.py session [BUILD_DIR] [CLICKS] [VELNOR] [peer-untuned|peer-tuned]

start: the demo game in the player, 3 s after its first text, and the peer host untuned and
tuned, 3 s after its page has loaded; the three run one after the other in every round, in an
order that turns from round to round. Prints the proportional set size (PSS, from
/proc/PID/smaps_rollup) of each of the three processes (the host, WebKitWebProcess,
WebKitNetworkProcess), the medians over the rounds and their spread, and the ratios; also
the resident sizes (RSS) of the three together and of the web process, which do not move
with what other processes of the machine share with them, as PSS does.

levers: the peer host with each of WebKit's settings alone, beside the untuned and the fully
tuned peer in the same round.

session: the player on a game whose action replaces its main text with 2 KB of new text, the
page's driver clicking the action as soon as the text of the click before has been drawn
(and pausing at every thousandth); PSS at the first text and after every 1,000 clicks. With
peer-untuned or peer-tuned, the peer host plays the same session in its page without an
engine. VELNOR: another build's program (the same pack is used).

Everything runs on a virtual display of its own (tests/player/window/velnor_ui.py).
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(ROOT, "tests", "player", "window"))
import velnor_ui  # noqa: E402
from player_bench import tree  # noqa: E402

SETTLE_S = 3.0

# The session's driver, put into the page by the game's first script: clicks the action as soon
# as the page shows the text of the click before; a click the player dropped (it was busy) is
# made again after a second.
DRIVER = r"""
window.velnorSession = function () {
  var main = document.getElementById('main-text'), shown = 0, watchdog = 0;
  var report = function (state) { document.title = JSON.stringify(state); };
  var click = function () {
    clearTimeout(watchdog);
    watchdog = setTimeout(click, 1000);
    var li = document.querySelector('#acts-list li');
    if (li) li.click();
  };
  new MutationObserver(function () {
    var m = /of turn (\d+)/.exec(main.textContent.slice(0, 40));
    var n = m ? Number(m[1]) : 0;
    if (n <= shown) return;
    shown = n;
    clearTimeout(watchdog);
    var nodes = document.getElementsByTagName('*').length;
    if (n >= window.velnorTarget) { report({ n: n, done: true, nodes: nodes }); return; }
    if (n % 1000 === 0) { report({ n: n, nodes: nodes }); setTimeout(click, 3000); return; }
    setTimeout(click, 17);
  }).observe(main, { childList: true, subtree: true, characterData: true });
  report({ first: Date.now(), n: 0, nodes: document.getElementsByTagName('*').length });
  setTimeout(click, 3000);
};
"""


def rollup_kib(pid, field):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def pss_kib(pid):
    return rollup_kib(pid, "Pss")


def role(name):
    if name.startswith("WebKitWebProces"):
        return "web"
    if name.startswith("WebKitNetworkPr"):
        return "network"
    return None


def sample(host_pid):
    """PSS in MiB of the host, its web process and its network process, and their sum; and the
    sum of their resident sizes ("rss"), which does not move with what other processes of the
    machine share with them."""
    figures = {"host": pss_kib(host_pid) / 1024, "web": 0.0, "network": 0.0}
    rss = rollup_kib(host_pid, "Rss")
    web_rss = 0
    for pid, name in tree(host_pid)[1:]:
        r = role(name)
        if r:
            figures[r] += pss_kib(pid) / 1024
            rss += rollup_kib(pid, "Rss")
            if r == "web":
                web_rss += rollup_kib(pid, "Rss")
    figures["all"] = figures["host"] + figures["web"] + figures["network"]
    figures["rss"] = rss / 1024
    figures["web rss"] = web_rss / 1024
    return figures


def build_game(build, source, folder, replace):
    os.makedirs(folder)
    text = open(source, encoding="utf-8").read()
    for old, new in replace:
        text = text.replace(old, new)
    src = os.path.join(folder, "game.zsrc")
    with open(src, "w", encoding="utf-8") as f:
        f.write(text)
    game = os.path.join(folder, os.path.basename(folder) + ".zlt")
    subprocess.run([os.path.join(build, "tools", "zlt"), "build", src, "-o", game], check=True)
    os.remove(src)
    return folder


def script_text(js):
    return js.replace("\n", " ").replace("'", "''")


def first_mark(s, name_class):
    s.find_window(name_class=name_class, timeout=30)
    state = json.loads(s.wait_title(lambda t: t.startswith('{"first"'), timeout=30))
    return state["first"] - s.started * 1000


def run_player(velnor, game_folder, after):
    with velnor_ui.Session(velnor, [game_folder]) as s:
        first = first_mark(s, "velnor")
        figures = after(s)
        s.close()
        s.wait_exit()
    return first, figures


def run_peer(pack, levers, after, extra=()):
    program = [os.path.join(HERE, "peer_host.py"), pack, levers] + list(extra)
    # The system's Python: python3-gi is a Debian package.
    with velnor_ui.Session("/usr/bin/python3", program) as s:
        first = first_mark(s, "velnor-peer")
        figures = after(s)
        s.close()
        s.wait_exit()
    return first, figures


def settled(s):
    time.sleep(SETTLE_S)
    return sample(s.player.pid)


def spread(values):
    return f"{statistics.median(values):6.1f} ({min(values):.1f}-{max(values):.1f})"


def print_table(rows, order):
    print(f"{'':22} {'host':>20} {'web':>20} {'network':>20} {'all':>20} {'rss':>20} {'web rss':>20}")
    for label in order:
        samples = rows[label]
        line = f"{label:22}"
        for key in ("host", "web", "network", "all", "rss", "web rss"):
            line += f" {spread([x[key] for x in samples]):>20}"
        print(line)


def demo_game(build, temp):
    # The demo with a mark of its first text: its start's first line reports the time.
    mark = "EXEC 'JS:document.title = JSON.stringify({first: Date.now()})'\n"
    return build_game(build, os.path.join(ROOT, "examples", "lighthouse.zsrc"), os.path.join(temp, "demo"),
                      [("@location start\n@code\n", "@location start\n@code\n" + mark)])


def start_bench(build, rounds, velnor):
    temp = tempfile.mkdtemp(prefix="velnor-membench-")
    game = demo_game(build, temp)
    pack = os.path.join(build, "bin", "assets.pak")
    runs = [("player", lambda: run_player(velnor, game, settled)),
            ("peer untuned", lambda: run_peer(pack, "untuned", settled)),
            ("peer tuned", lambda: run_peer(pack, "tuned", settled))]
    rows = {label: [] for label, _ in runs}
    for r in range(rounds):
        for label, go in runs[r % len(runs):] + runs[:r % len(runs)]:
            first, figures = go()
            rows[label].append(figures)
            print(f"round {r + 1} {label}: " + ", ".join(f"{k} {v:.1f}" for k, v in figures.items()),
                  flush=True)
    print(f"\nPSS in MiB, median (lowest-highest) of {rounds} rounds; load average {os.getloadavg()[0]:.1f}")
    print_table(rows, [label for label, _ in runs])
    player = statistics.median(x["all"] for x in rows["player"])
    for peer in ("peer untuned", "peer tuned"):
        print(f"player / {peer}: {player / statistics.median(x['all'] for x in rows[peer]):.2f}")


def levers_bench(build, rounds, levers):
    pack = os.path.join(build, "bin", "assets.pak")
    labels = ["untuned"] + levers + ["tuned"]
    rows = {label: [] for label in labels}
    for r in range(rounds):
        for label in labels[r % len(labels):] + labels[:r % len(labels)]:
            rows[label].append(run_peer(pack, label, settled)[1])
        print(f"round {r + 1} done", flush=True)
    print(f"\nPeer host PSS in MiB, median (lowest-highest) of {rounds} rounds; "
          f"load average {os.getloadavg()[0]:.1f}")
    print_table(rows, labels)
    base = statistics.median(x["all"] for x in rows["untuned"])
    for label in labels[1:]:
        print(f"{label:12} all {statistics.median(x['all'] for x in rows[label]) - base:+6.1f} MiB, web "
              f"{statistics.median(x['web'] for x in rows[label]) - statistics.median(x['web'] for x in rows['untuned']):+6.1f}")


def session_bench(build, clicks, velnor, peer):
    temp = tempfile.mkdtemp(prefix="velnor-sessionbench-")
    marks = [1] + list(range(1000, clicks + 1, 1000))

    def follow(s):
        taken = []
        t0 = time.monotonic()
        for n in marks:
            if n == 1:
                time.sleep(2.0)  # before the first click (the driver starts after 3 s)
            else:
                s.wait_title(lambda t, n=n: f'"n":{n}' in t, timeout=600, what=f"click {n}")
                time.sleep(1.5)
            figures = sample(s.player.pid)
            try:
                # The page's elements, as the driver counted them.
                figures["elements"] = json.loads(s.title()).get("nodes", 0)
            except ValueError:
                pass
            taken.append((n, figures, time.monotonic() - t0))
            print(f"{'start' if n == 1 else n:>6}: " + ", ".join(f"{k} {v:.1f}" for k, v in figures.items()) +
                  f"  ({taken[-1][2]:.0f} s)", flush=True)
        return taken

    if peer:
        pack = os.path.join(build, "bin", "assets.pak")
        run_peer(pack, peer.split("-", 1)[1], follow, [str(clicks), "2048"])
    else:
        replace = [("EXEC 'JS:velnorSession()'",
                    f"EXEC 'JS:{script_text(DRIVER)} window.velnorTarget = {clicks}; velnorSession();'")]
        game = build_game(build, os.path.join(HERE, "session.zsrc"), os.path.join(temp, "session"), replace)
        run_player(velnor, game, follow)
    print(f"load average {os.getloadavg()[0]:.1f}")


def main():
    what = sys.argv[1] if len(sys.argv) > 1 else "start"
    build = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "build"))
    default_velnor = os.path.join(build, "bin", "velnor")
    if what == "start":
        rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
        start_bench(build, rounds, os.path.abspath(sys.argv[4]) if len(sys.argv) > 4 else default_velnor)
    elif what == "levers":
        rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
        levers = sys.argv[4].split(",") if len(sys.argv) > 4 else [
            "cache", "accel", "webgl", "webaudio", "media", "pagecache", "offline", "spell", "pressure", "nojit"]
        levers_bench(build, rounds, levers)
    elif what == "session":
        clicks = int(sys.argv[3]) if len(sys.argv) > 3 else 5000
        velnor = os.path.abspath(sys.argv[4]) if len(sys.argv) > 4 and sys.argv[4] != "-" else default_velnor
        peer = sys.argv[5] if len(sys.argv) > 5 else None
        session_bench(build, clicks, velnor, peer)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
