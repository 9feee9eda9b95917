#!/usr/bin/env python3
"""The web process's memory under games that try to exhaust it, in the real velnor on a
virtual display, with the pack's page.

usage: bench/player/hostile_bench.py [BUILD_DIR] [SECONDS] [VELNOR]

(1) A counter every millisecond (SETTIMER 1) that adds a line to the description on each
    tick, for SECONDS seconds (60 by default): the web processes' proportional and resident
    set sizes (PSS, RSS, from /proc/PID/smaps_rollup) every 5 seconds, and the time from a
    Ctrl+S sent to the X server until the page shows the slot dialog (the page's probe
    reports it through the document title), every 10 seconds.
(2) A picture of 20000 x 20000 pixels in a 50 KB file, as the view's picture and in the
    text: the web processes' peak resident set size over 10 seconds.

VELNOR is the program to measure (by default BUILD_DIR/bin/velnor); the game compiler is
BUILD_DIR/tools/zlt.
"""
import os
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "player", "window"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import velnor_ui  # noqa: E402
from hostile_page_test import huge_png  # noqa: E402
from player_bench import tree  # noqa: E402

# The page's probe: counts the slot dialogs shown, through the document title.
DIALOG_PROBE = ("EXEC 'JS:var shown=0;var d=document.getElementById(\"dialog\");"
                "new MutationObserver(function(){if(d.open){shown++;document.title=\"dialog \"+shown+\" \""
                "+document.getElementById(\"main-text\").textContent.length;}})"
                ".observe(d,{attributes:true,attributeFilter:[\"open\"]});document.title=\"dialog 0\";'\n")

PRINTER = ("@location start\n@code\n$COUNTER = 'tick'\nn = 0\nSETTIMER 1\n" + DIALOG_PROBE +
           "@location tick\n@code\nn = n + 1\n"
           "*pl 'Tick <<n>>: the counter prints another line of text on every tick.'\n")

PICTURE = ("@location start\n@code\nVIEW 'huge.png'\n*pl '<img src=\"huge.png\">'\n"
           "EXEC 'JS:document.title=\"shown\"'\n")


def web_processes(pid):
    return [p for p, name in tree(pid) if "WebProcess" in name or "WebKitWebProces" in name]


def rollup(pid):
    """(PSS, RSS) of a process in KiB, or None when it is gone."""
    values = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                parts = line.split()
                if parts and parts[0] in ("Pss:", "Rss:"):
                    values[parts[0]] = int(parts[1])
    except OSError:
        return None
    return values.get("Pss:", 0), values.get("Rss:", 0)


def memory(pid):
    pss = rss = 0
    for web in web_processes(pid):
        found = rollup(web)
        if found:
            pss += found[0]
            rss += found[1]
    return pss, rss


def peak(pid):
    total = 0
    for web in web_processes(pid):
        try:
            with open(f"/proc/{web}/status") as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def build_game(zlt, folder, name, source, files=None):
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name + ".zsrc")
    with open(path, "w") as f:
        f.write(source)
    for file_name, data in (files or {}).items():
        with open(os.path.join(folder, file_name), "wb") as f:
            f.write(data)
    subprocess.run([zlt, "build", path, "-o", os.path.join(folder, name + ".zlt")], check=True)
    os.remove(path)


def printer(velnor, zlt, temp, seconds):
    folder = os.path.join(temp, "printer")
    build_game(zlt, folder, "printer", PRINTER)
    samples, latencies = [], []
    text_length = 0
    with velnor_ui.Session(velnor, [folder]) as s:
        s.find_window()
        s.wait_title(lambda t: t.startswith("dialog "), 30, "the probe")
        s.activate()
        started = time.monotonic()
        next_sample, next_dialog, shown = 0.0, 5.0, 0
        while True:
            elapsed = time.monotonic() - started
            if elapsed >= seconds:
                break
            if elapsed >= next_sample:
                samples.append((elapsed, *memory(s.player.pid)))
                next_sample += 5
            if elapsed >= next_dialog:
                sent = time.monotonic()
                s.key("ctrl+s")
                try:
                    title = s.wait_title(lambda t, n=shown + 1: t.startswith(f"dialog {n} "), 20, "the slot dialog")
                    text_length = int(title.split()[2])
                    latencies.append((time.monotonic() - sent) * 1000)
                    shown += 1
                except velnor_ui.Failure:
                    latencies.append(None)
                s.key("Escape")
                next_dialog += 10
            time.sleep(0.02)
        samples.append((time.monotonic() - started, *memory(s.player.pid)))
        s.finish()
    return samples, latencies, text_length


def picture(velnor, zlt, temp):
    folder = os.path.join(temp, "picture")
    build_game(zlt, folder, "picture", PICTURE, {"huge.png": huge_png(20000, 20000)})
    with velnor_ui.Session(velnor, [folder]) as s:
        s.find_window()
        s.wait_title(lambda t: t == "shown", 30, "the game")
        highest = 0
        for _ in range(100):
            highest = max(highest, peak(s.player.pid))
            time.sleep(0.1)
        s.finish()
    return highest


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 60
    velnor = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else os.path.join(build, "bin", "velnor")
    zlt = os.path.join(build, "tools", "zlt")
    temp = tempfile.mkdtemp(prefix="velnor-hostile-bench-")
    samples, latencies, text_length = printer(velnor, zlt, temp, seconds)
    print(f"counter every 1 ms printing a line, {seconds:.0f} s:")
    for at, pss, rss in samples:
        print(f"  {at:5.1f} s  web processes PSS {pss / 1024:7.1f} MiB  RSS {rss / 1024:7.1f} MiB")
    shown = [f"{ms:.0f} ms" if ms is not None else "not shown in 20 s" for ms in latencies]
    print("  Ctrl+S to the slot dialog: " + ", ".join(shown))
    print(f"  description at the last dialog: {text_length} characters")
    print(f"huge picture (20000 x 20000): web processes' peak RSS {picture(velnor, zlt, temp) / 1024:.1f} MiB")
    subprocess.run(["rm", "-rf", temp])


if __name__ == "__main__":
    main()
