#!/usr/bin/env python3
"""Desktop player benchmark: the real velnor with the pack's page on a virtual display.

usage: bench/player/player_bench.py [BUILD_DIR] [CLICKS] [bare]

With "bare" the player runs as on a fresh machine (the harness's bare session: an empty home
folder, no session bus, an audio driver that cannot open).

Measures (1) the time from the start of the program (the process started) to the first text of the game shown
by the page, (2) the time from a click on an action (the page's click event) to the page
holding the new text (from the page's click handler: the input's way through the X
server and GTK to the page is not counted), and to the next frame after it, over CLICKS clicks made through the
X server, and (3) the peak resident memory of the player and of its web processes.
"""
import json
import os
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "player", "window"))
import velnor_ui  # noqa: E402

# Installed in the page by the game (EXEC 'JS:...'): the first text's wall-clock time,
# the action's position, and for each click the delay until the text changed and until
# the frame after that. Everything is reported through the document title.
PROBE = r"""
window.velnorProbe = function () {
  var main = document.getElementById('main-text'), times = [], frames = [], clickAt = -1;
  var report = function (state) { document.title = JSON.stringify(state); };
  var position = function () {
    var li = document.querySelector('#acts-list li');
    if (!li) return null;
    var r = li.getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
  };
  report({ first: Date.now(), at: position(), n: 0 });
  document.getElementById('acts-list').addEventListener('click', function (e) {
    clickAt = performance.now();
  }, true);
  new MutationObserver(function () {
    if (clickAt < 0) return;
    var start = clickAt, text = performance.now() - start;
    clickAt = -1;
    requestAnimationFrame(function () {
      times.push(text);
      frames.push(performance.now() - start);
      var done = times.length >= window.velnorTarget;
      var rank = function (values, p) {
        var sorted = values.slice().sort(function (a, b) { return a - b; });
        return sorted[Math.min(sorted.length - 1, Math.round(p / 100 * (sorted.length - 1)))];
      };
      var mean = function (values) { return values.reduce(function (a, b) { return a + b; }, 0) / values.length; };
      report(done ? { n: times.length, p50: rank(times, 50), p99: rank(times, 99), max: rank(times, 100),
                      mean: mean(times), f50: rank(frames, 50), f99: rank(frames, 99) }
                  : { n: times.length });
    });
  }).observe(main, { childList: true, subtree: true, characterData: true });
};
"""


def tree(pid):
    """The process and all its descendants."""
    out = subprocess.run(["ps", "-e", "-o", "pid=,ppid=,comm="], capture_output=True, text=True).stdout
    children = {}
    names = {}
    for line in out.splitlines():
        parts = line.split(None, 2)
        if len(parts) == 3:
            children.setdefault(int(parts[1]), []).append(int(parts[0]))
            names[int(parts[0])] = parts[2]
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append((p, names.get(p, "?")))
        todo.extend(children.get(p, []))
    return found


def peak_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
    clicks = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    bare = len(sys.argv) > 3 and sys.argv[3] == "bare"
    temp = tempfile.mkdtemp(prefix="velnor-bench-")
    game = os.path.join(temp, "clicks", "clicks.zlt")
    os.makedirs(os.path.dirname(game))
    # The pack's page is used: the probe reaches it as the game's first page script.
    source = open(os.path.join(ROOT, "bench", "player", "clicks.zsrc"), encoding="utf-8").read()
    probe = PROBE.replace("\n", " ").replace("'", "''")
    source = source.replace("EXEC 'JS:velnorProbe()'",
                            f"EXEC 'JS:{probe} window.velnorTarget = {clicks}; velnorProbe();'")
    with open(os.path.join(temp, "clicks.zsrc"), "w", encoding="utf-8") as f:
        f.write(source)
    subprocess.run([os.path.join(build, "tools", "zlt"), "build", os.path.join(temp, "clicks.zsrc"),
                    "-o", game], check=True)

    velnor = os.path.join(build, "bin", "velnor")
    with velnor_ui.Session(velnor, [os.path.dirname(game)], bare=bare, extra_env=json.loads(os.environ.get("XENV", "{}"))) as s:
        s.find_window()
        state = json.loads(s.wait_title(lambda t: t.startswith('{"first"'), timeout=30))
        first_text_ms = state["first"] - s.started * 1000
        at = state["at"]
        s.activate()
        # The page takes no action in its first 0.35 s after the actions appeared, and takes
        # a second click at the same place within the double-click time for a double-click:
        # the bench waits out the first and moves the pointer by 12 px between clicks.
        time.sleep(0.45)
        for i in range(1, clicks + 1):
            s.xdotool("mousemove", "--window", s.window, at[0] + (12 if i % 2 else 0), at[1], "click", "1")
            s.wait_title(lambda t, i=i: f'"n":{i}' in t, timeout=10)
        result = json.loads(s.title())
        peaks = [(name, peak_kib(pid)) for pid, name in tree(s.player.pid)]
        s.close()
        s.wait_exit()
    r = result
    print(f"start to first text: {first_text_ms:.0f} ms")
    print(f"click to text ({r['n']} clicks): p50 {r['p50']:.1f} ms, p99 {r['p99']:.1f} ms, "
          f"max {r['max']:.1f} ms, mean {r['mean']:.1f} ms")
    print(f"click to the next frame: p50 {r['f50']:.1f} ms, p99 {r['f99']:.1f} ms")
    total = 0
    for name, kib in peaks:
        print(f"peak memory {name}: {kib / 1024:.1f} MiB")
        total += kib
    print(f"peak memory, sum of the processes: {total / 1024:.1f} MiB")


if __name__ == "__main__":
    main()
