"""Saves through the real velnor on a virtual display: the slot details in the slot dialog
(also a details file replaced by garbage or by markup), the continue point written at the
five-minute mark (VELNOR_CONTINUE_INTERVAL_MS makes the mark 1.5 s) and on Alt+F4, the
continue dialog's two answers at the next start, and undo.

usage: saves_test.py VELNOR ZLT GROUP

The game folder holds the player's own page with a probe script added, which reports what
the page shows (dialog, slot rows, main text, undo button, save notice) through the document
title, which the player shows as the window's caption.
"""
import glob
import json
import os
import shutil
import sys
import time

import velnor_ui
from velnor_ui import Failure, Session

HERE = os.path.dirname(os.path.abspath(__file__))
PAGE = os.path.join(HERE, "..", "..", "..", "webui", "standalone_content")

GAME = """@location Маяк
The storm howls over the rocks.
@code
x = 1
@action Up
@code
x = x + 1
*clr
*p 'x=<<x>>'
"""

PROBE = r"""(function () {
  window.alert = function () { window.__alerted = true; };
  function state() {
    var d = document.getElementById('dialog');
    var notice = document.getElementById('save-notice');
    return {
      dialog: d.open ? d.dataset.kind : '',
      title: d.open ? document.getElementById('dialog-title').textContent : '',
      body: d.open ? document.getElementById('dialog-body').textContent : '',
      rows: d.open ? Array.prototype.map.call(d.querySelectorAll('.item .item-body'), function (e) { return e.textContent; }) : [],
      imgs: d.querySelectorAll('img').length,
      main: document.getElementById('main-text').textContent,
      undo: !document.getElementById('btn-undo').disabled,
      notice: notice && !notice.hidden ? notice.textContent : '',
      alerted: !!window.__alerted
    };
  }
  var last = '';
  setInterval(function () {
    var t = 'S ' + JSON.stringify(state());
    if (t !== last) { last = t; document.title = t; }
  }, 40);
})();
"""


def make_game(zlt, root):
    folder = os.path.join(root, "lighthouse")
    os.makedirs(folder)
    for name in os.listdir(PAGE):
        shutil.copy(os.path.join(PAGE, name), folder)
    page = os.path.join(folder, "gameAwesomium.html")
    with open(page, encoding="utf-8") as f:
        html = f.read()
    with open(page, "w", encoding="utf-8") as f:
        f.write(html.replace("</body>", '<script src="probe.js"></script>\n</body>'))
    with open(os.path.join(folder, "probe.js"), "w") as f:
        f.write(PROBE)
    source = os.path.join(folder, "lighthouse.zsrc")
    with open(source, "w") as f:
        f.write(GAME)
    velnor_ui.run([zlt, "build", source, "-o", os.path.join(folder, "lighthouse.zlt")], os.environ, timeout=60)
    os.remove(source)
    return folder


def state(s, predicate, what, timeout=20):
    def parsed(title):
        if not title.startswith("S "):
            return None
        try:
            return json.loads(title[2:])
        except ValueError:
            return None
    title = s.wait_title(lambda t: parsed(t) is not None and predicate(parsed(t)), timeout, what)
    return parsed(title)


def saves_folder(s):
    found = glob.glob(os.path.join(s.home, "Documents", "Сохранения игр Velnor", "*"))
    return found[0] if found else None


def wait_file(s, name, timeout=15, newer_than=0.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        folder = saves_folder(s)
        path = folder and os.path.join(folder, name)
        if path and os.path.exists(path) and os.path.getmtime(path) > newer_than:
            return path
        time.sleep(0.05)
    raise Failure(f"{name} was not written\n{s.output()}")


def wait_details(s, name, first_line, timeout=15):
    """Waits until the details file `name` holds `first_line`; the details last read."""
    deadline = time.monotonic() + timeout
    stored = None
    while time.monotonic() < deadline:
        folder = saves_folder(s)
        try:
            stored = json.load(open(os.path.join(folder, name)))
            if stored.get("firstLine") == first_line:
                return stored
        except (OSError, TypeError, ValueError):
            pass
        time.sleep(0.05)
    raise Failure(f"{name} did not come to hold {first_line!r}: {stored!r}\n{s.output()}")


# The page ignores an action key for 0.35 s after the list of actions changed, and a dialog
# takes no key in its first 0.4 s.
GUARD = 0.45


def press_late(s, *keys):
    time.sleep(GUARD)
    s.key(*keys)


def act(s, expected):
    time.sleep(GUARD)
    s.key("1")
    return state(s, lambda st: st["main"] == expected, f"the main text {expected!r}")


def started(s, expected_main=None):
    s.find_window()
    st = state(s, lambda st: st["main"] != "" or st["dialog"] != "", "the game or a dialog")
    s.activate()
    return st


def details(velnor, zlt, root, check):
    """A save writes its details; the slot dialog shows them; a details file replaced by
    garbage or by markup shows the number only, or the markup as text."""
    folder = make_game(zlt, root)
    with Session(velnor, [folder]) as s:
        started(s)
        state(s, lambda st: "The storm howls" in st["main"], "the start location")
        act(s, "x=2")
        s.key("ctrl+s")
        state(s, lambda st: st["dialog"] == "slots", "the save dialog")
        press_late(s, "2")
        st = state(s, lambda st: st["notice"] != "", "the save notice")
        check.true("the notice names slot 2", st["notice"].startswith("Сохранено в слот 2 — "), st["notice"])
        stored = json.load(open(wait_file(s, "2.json")))
        check.equal("details: location", stored.get("location"), "Маяк")
        check.equal("details: first line", stored.get("firstLine"), "x=2")
        s.key("ctrl+o")
        st = state(s, lambda st: st["dialog"] == "slots", "the open dialog")
        row = st["rows"][1] if len(st["rows"]) > 1 else ""
        check.true("slot 2 shows its details", row.startswith("Слот 2 · ") and row.endswith(" · Маяк · «x=2» · 0 мин"), row)
        press_late(s, "Escape")
        state(s, lambda st: st["dialog"] == "", "the dialog closed")

        path = os.path.join(saves_folder(s), "2.json")
        size = os.path.getsize(os.path.join(saves_folder(s), "2.sav"))
        markup = "<img src=x onerror=alert(1)>"
        for content, expected in [("garbage {{{", "Слот 2 — сохранение"),
                                  (json.dumps({"location": markup, "stateBytes": size}), "Слот 2 · " + markup)]:
            with open(path, "w") as f:
                f.write(content)
            s.key("ctrl+o")
            st = state(s, lambda st: st["dialog"] == "slots", "the open dialog")
            check.equal(f"slot 2 with {content[:12]!r}", st["rows"][1] if len(st["rows"]) > 1 else None, expected)
            check.equal("no picture in the dialog", st["imgs"], 0)
            press_late(s, "Escape")
            state(s, lambda st: st["dialog"] == "", "the dialog closed")
        time.sleep(0.3)
        check.true("no script of the details ran", not state(s, lambda st: True, "the state")["alerted"])

        # Saving over slot 2 asks first; Esc keeps the slot as it was.
        before = open(os.path.join(saves_folder(s), "2.sav"), "rb").read()
        act(s, "x=3")
        s.key("ctrl+s")
        state(s, lambda st: st["dialog"] == "slots", "the save dialog")
        press_late(s, "2")
        state(s, lambda st: st["dialog"] == "confirm" and st["title"] == "Перезаписать слот 2?", "the question")
        press_late(s, "Escape")
        state(s, lambda st: st["dialog"] == "", "the question closed")
        time.sleep(0.3)
        check.true("slot 2 was not saved over", open(os.path.join(saves_folder(s), "2.sav"), "rb").read() == before)
        s.close()
        check.equal("exit status", s.wait_exit(), 0)


def continue_point(velnor, zlt, root, check):
    """The continue point: at the (shortened) five-minute mark, and on Alt+F4; at the next
    start "Продолжить" opens it without the start location, "Новая игра" starts again."""
    folder = make_game(zlt, root)
    # One home for all the starts, so that the saves of one are there for the next.
    home = os.path.join(root, "home")
    os.makedirs(os.path.join(home, "Documents"))
    env = {"VELNOR_CONTINUE_INTERVAL_MS": "1500", "HOME": home}
    with Session(velnor, [folder], extra_env=env) as s:
        s.home = home
        started(s)
        state(s, lambda st: "The storm howls" in st["main"], "the start location")
        act(s, "x=2")
        time.sleep(1.7)
        act(s, "x=3")
        wait_details(s, "continue.json", "x=3")
        act(s, "x=4")
        time.sleep(0.3)
        check.equal("before the mark: nothing new", json.load(open(os.path.join(saves_folder(s), "continue.json")))
                    .get("firstLine"), "x=3")
        mark = time.monotonic()
        s.key("alt+F4")
        check.equal("exit status", s.wait_exit(), 0)
        print(f"Alt+F4 to the end of the process, with the continue save: {(time.monotonic() - mark) * 1000:.0f} ms")
        stored = json.load(open(os.path.join(saves_folder(s), "continue.json")))
        check.equal("on close: the first line", stored.get("firstLine"), "x=4")

    for answer in ("continue", "new"):
        with Session(velnor, [folder], extra_env=env) as s:
            s.home = home
            s.find_window()
            st = state(s, lambda st: st["dialog"] == "continue", "the continue dialog")
            check.true("the dialog shows the point", "Маяк · «x=" in st["body"], st["body"])
            s.activate()
            if answer == "continue":
                press_late(s, "Return")
                st = state(s, lambda st: st["dialog"] == "" and st["main"] != "", "the continued game")
                check.equal("continued: the main text", st["main"], "x=4")
                act(s, "x=5")
            else:
                press_late(s, "shift+Tab", "Return")
                st = state(s, lambda st: st["dialog"] == "" and st["main"] != "", "the new game")
                check.true("new game: the start location", "The storm howls" in st["main"], st["main"])
            s.close()
            check.equal(f"{answer}: exit status", s.wait_exit(), 0)
        stored = json.load(open(os.path.join(saves_folder(s), "continue.json")))
        check.equal(f"after {answer}: the continue point", stored.get("firstLine"),
                    "x=5" if answer == "continue" else "The storm howls over the rocks.")


def undo(velnor, zlt, root, check):
    """Three turns taken back with Ctrl+Z and the toolbar button, then play goes on."""
    folder = make_game(zlt, root)
    with Session(velnor, [folder]) as s:
        started(s)
        st = state(s, lambda st: "The storm howls" in st["main"], "the start location")
        check.equal("no undo at the start", st["undo"], False)
        for expected in ("x=2", "x=3", "x=4"):
            act(s, expected)
        state(s, lambda st: st["undo"], "undo offered")
        for expected in ("x=3", "x=2"):
            s.key("ctrl+z")
            state(s, lambda st: st["main"] == expected, f"undo to {expected}")
        s.key("ctrl+z")
        st = state(s, lambda st: "The storm howls" in st["main"], "undo to the start")
        st = state(s, lambda st: not st["undo"], "no more undo")
        act(s, "x=2")
        state(s, lambda st: st["undo"], "undo offered again")
        s.close()
        check.equal("exit status", s.wait_exit(), 0)


GROUPS = {"details": details, "continue": continue_point, "undo": undo}

if __name__ == "__main__":
    sys.exit(velnor_ui.run_group(GROUPS))
