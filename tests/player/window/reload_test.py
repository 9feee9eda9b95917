#!/usr/bin/env python3
"""Loading a changed game file again, and author's mode, through the real velnor on a
virtual display.

usage: reload_test.py VELNOR ZLT GROUP

The game is built here with ZLT (the game compiler) and built again, changed, while the
player runs it, as an author does. Its page (games/reload) reports through the document
title: its height (the bar above the page takes room from it) and every main text.
"""
import os
import re
import shutil
import sys
import time

import velnor_ui
from velnor_ui import Failure, Session

HERE = os.path.dirname(os.path.abspath(__file__))

# Version one sets n to 7 and counts it up; version two starts elsewhere and shows n its
# own way, so that each text tells which code ran.
SOURCE = """\
@location start
@code
n = {start}
*pl '{title}'
@action Count
@code
n = n + 1
GOTO 'show'
@location show
@code
*pl '{shown}<<n>>'
@action Count
@code
n = n + 1
GOTO 'show'
"""
ONE = SOURCE.format(start=7, title="Version one", shown="n is ")
TWO = SOURCE.format(start=1, title="Version two", shown="now n = ")


def build(zlt, folder, source):
    with open(os.path.join(folder, "reload.zsrc"), "w") as f:
        f.write(source)
    velnor_ui.run([zlt, "build", os.path.join(folder, "reload.zsrc"), "-o",
                   os.path.join(folder, "reload.zlt")], os.environ, timeout=60)


def game(zlt, root):
    folder = os.path.join(root, "reload")
    os.makedirs(folder)
    shutil.copy(os.path.join(HERE, "games", "reload", "gameAwesomium.html"), folder)
    shutil.copy(os.path.join(HERE, "harness.js"), folder)
    build(zlt, folder, ONE)
    return folder


def entries(log, kind):
    return [e[1] if len(e) > 1 else None for e in log if e[0] == kind]


def started(s):
    """Waits for the counted first version; its height and the n it shows."""
    s.find_window()
    log = s.log(until="ready", timeout=60)
    height, main = entries(log, "ready")[0]
    found = re.search(r"n is (\d+)", main)
    if not found:
        raise Failure(f"no count in {main!r}")
    return log, height, int(found.group(1))


def wait_log(s, predicate, what, timeout=20):
    deadline = time.monotonic() + timeout
    log = []
    while time.monotonic() < deadline:
        log = s.log()
        if predicate(log):
            return log
        time.sleep(0.1)
    raise Failure(f"timed out waiting for {what}: {log}")


def bar_shown(height):
    return lambda log: any(h < height for h in entries(log, "height"))


def bar_gone(height):
    return lambda log: entries(log, "height") and entries(log, "height")[-1] == height


# --- groups -----------------------------------------------------------------------------

def restart(velnor, zlt, root, check):
    """A rebuilt game file brings the bar; nothing happens until its restart is chosen, which
    starts the new version from its start."""
    folder = game(zlt, root)
    with Session(velnor, [folder], screen="1024x768x24") as s:
        _, height, _ = started(s)
        s.activate()
        build(zlt, folder, TWO)
        wait_log(s, bar_shown(height), "the bar")
        time.sleep(1.0)
        log = s.log()
        check.true("nothing restarts without a click", not any("Version two" in m for m in entries(log, "main")),
                   str(entries(log, "main")))
        check.equal("one bar for the burst of a build", len([h for h in entries(log, "height") if h < height]), 1)
        check.true("the player says so", "the game file changed on disk" in s.output(), s.output())
        s.key("alt+Cyrillic_pe")
        log = wait_log(s, lambda l: any("Version two" in m for m in entries(l, "main")), "the new version")
        wait_log(s, bar_gone(height), "the bar to go")
        # A second build brings the bar again.
        build(zlt, folder, ONE)
        wait_log(s, lambda l: len([h for h in entries(l, "height") if h < height]) == 2, "the bar again")


def keep_place(velnor, zlt, root, check):
    """"…и продолжить" loads the new version and keeps the place: the start location does not
    run, the variable keeps its value, and the new code runs from then on."""
    folder = game(zlt, root)
    with Session(velnor, [folder], screen="1024x768x24") as s:
        _, height, counted = started(s)
        s.activate()
        build(zlt, folder, TWO)
        wait_log(s, bar_shown(height), "the bar")
        s.key("alt+Cyrillic_i")
        wait_log(s, bar_gone(height), "the bar to go")
        time.sleep(0.5)
        log = s.log()
        check.true("the start location did not run", not any("Version two" in m for m in entries(log, "main")),
                   str(entries(log, "main")))
        # The next count runs the kept action, which goes to the new version's location.
        deadline = time.monotonic() + 20
        shown = []
        while time.monotonic() < deadline and not shown:
            s.key("c")
            time.sleep(0.5)
            shown = [m for m in entries(s.log(), "main") if "now n =" in m]
        check.true("the new code ran", shown, str(entries(s.log(), "main")))
        if shown:
            check.equal("the variable kept its value", shown[0].split("now n =")[-1].strip(), str(counted + 1))
        check.true("the kept state is removed", not [n for n in os.listdir(s.env["XDG_RUNTIME_DIR"])
                                                      if n.startswith("velnor-reload-")],
                   str(os.listdir(s.env["XDG_RUNTIME_DIR"])))


def author(velnor, zlt, root, check):
    """VELNOR_DEV=1 switches author's mode on: the page gets its tools, F5 starts the changed
    game anew, and an error of the page's script shows in a bar and on standard error.
    Without it none of this happens."""
    for mode in ("0", "1"):
        on = mode == "1"
        folder = game(zlt, os.path.join(root, "mode" + mode))
        with Session(velnor, [folder], screen="1024x768x24", extra_env={"VELNOR_DEV": mode}) as s:
            log, height, _ = started(s)
            check.equal(f"VELNOR_DEV={mode}: the page's tools", entries(log, "author")[0], "object" if on else "undefined")
            s.activate()
            s.key("e")
            if on:
                wait_log(s, bar_shown(height), "the error bar")
                wait_for_output(s, "error in the page's script")
                check.true("the message names the error", "notDefinedAnywhere" in s.output(), s.output())
            else:
                time.sleep(1.5)
                check.true("no error bar", not any(h < height for h in entries(s.log(), "height")), str(s.log()))
                check.true("no error report", "error in the page's script" not in s.output(), s.output())
            build(zlt, folder, TWO)
            s.key("F5")
            if on:
                wait_log(s, lambda l: any("Version two" in m for m in entries(l, "main")), "F5's restart")
                check.equal("F5 is kept from the page", entries(s.log(), "F5"), [])
            else:
                wait_log(s, lambda l: entries(l, "F5"), "F5 at the page")
                time.sleep(1.0)
                check.true("F5 restarts nothing", not any("Version two" in m for m in entries(s.log(), "main")),
                           str(entries(s.log(), "main")))


def copy_details(velnor, zlt, root, check):
    """Author's mode on the pack's page: the error report's "Копировать подробности" puts the
    error's facts and the failing line on the clipboard through the player."""
    folder = os.path.join(root, "failing")
    os.makedirs(folder)
    build_source(zlt, folder, "failing", "@location start\n@code\nEXEC 'JS:document.title = ''ready'''\n"
                 "x = 1\nGOTO 'nowhere'\n")
    with Session(velnor, [folder], screen="1024x768x24", extra_env={"VELNOR_DEV": "1"}) as s:
        s.find_window()
        s.wait_title(lambda t: t == "ready", 60, "the game's start")
        s.activate()
        # The report opens with the focus on its OK button, and takes keys after its first 0.4 s
        # (a slow build may open it late).
        time.sleep(2.0)
        s.key("Tab")
        s.key("Return")
        deadline = time.monotonic() + 5
        copied = s.x.clipboard()
        while not copied and time.monotonic() < deadline:
            time.sleep(0.1)
            copied = s.x.clipboard()
        check.equal("copied details", copied.decode("utf-8") if copied else None,
                    "Описание: Location not found!\nЛокация: start\nДействие: -1\nСтрока: 3\n"
                    "Код: GOTO 'nowhere'")


def build_source(zlt, folder, name, source):
    with open(os.path.join(folder, name + ".zsrc"), "w") as f:
        f.write(source)
    velnor_ui.run([zlt, "build", os.path.join(folder, name + ".zsrc"), "-o",
                   os.path.join(folder, name + ".zlt")], os.environ, timeout=60)
    os.remove(os.path.join(folder, name + ".zsrc"))


def wait_for_output(s, text, timeout=10):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if text in s.output():
            return
        time.sleep(0.1)
    raise Failure(f"no {text!r} in the output: {s.output()}")


GROUPS = {"restart": restart, "keep_place": keep_place, "author": author, "copy_details": copy_details}

if __name__ == "__main__":
    sys.exit(velnor_ui.run_group(GROUPS))
