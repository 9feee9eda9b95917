#!/usr/bin/env python3
"""The home for games through the real velnor on a virtual display.

usage: home_test.py VELNOR ZLT DROP_SOURCE GROUP

switch: a game started from the command line is left for another one through the library
  (Ctrl+L), the open dialog (Ctrl+O, its folder set through VELNOR_TEST_CHOOSER_FOLDER) and
  the question "Выйти из текущей игры?" (first answered "stay"): the same process starts
  again in the same place and size, each game's saves stay in its own folder; then a new
  player without a game finds both games in the desktop's recent list and opens one by its
  number key.
drop: things dropped on the window (plain text, a file that is no game, two games) open
  nothing and say why, and the game goes on; one game file dropped opens it.
hostile: a game's own page asks the player to open a missing file, /etc/passwd, a named pipe
  and a name with a line break in it: each is refused with its message and nothing opens.
"""
import hashlib
import os
import subprocess
import sys
import time

import velnor_ui
from velnor_ui import Failure, Session

SAVES = "Сохранения игр Velnor"


def make_game(zlt, root, name, save, title=None, page=None):
    """root/NAME/NAME.zlt, whose start code saves the state as SAVE and prints a line."""
    folder = os.path.join(root, name)
    os.makedirs(folder)
    source = os.path.join(folder, name + ".zsrc")
    with open(source, "w") as f:
        f.write(f"@location start\n@code\nSAVEGAME '{save}'\n*pl 'Игра {name}'\n")
    velnor_ui.run([zlt, "build", source, "-o", os.path.join(folder, name + ".zlt")], os.environ, timeout=60)
    os.remove(source)
    if title:
        with open(os.path.join(folder, "config.xml"), "w") as f:
            f.write(f'<?xml version="1.0" encoding="utf-8"?>\n<config title="{title}" />\n')
    if page:
        with open(os.path.join(folder, "gameAwesomium.html"), "w") as f:
            f.write(page)
    return folder


def saves_of(s, folder):
    """The saves folder of the game folder `folder`, as the player names it."""
    digest = hashlib.md5(folder.encode()).hexdigest()
    return os.path.join(s.home, "Documents", SAVES, digest)


def wait_for(predicate, what, s, timeout=20):
    velnor_ui.wait_for(predicate, what, lambda: "\n" + s.output(), timeout)


def window_titled(s, title, timeout=30):
    """The player's window with that caption: after a switch, the window of the process
    started again (X may give it the old window's id)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for window in s.viewable_windows():
            if s.window_title(window) == title:
                s.window = window
                return window
        if s.player.poll() is not None:
            raise Failure(f"velnor ended with {s.player.returncode}:\n{s.output()}")
        time.sleep(0.05)
    raise Failure(f"no window {title!r} appeared:\n" + s.output())


def recent_entries(data_home):
    path = os.path.join(data_home, "recently-used.xbel")
    if not os.path.exists(path):
        return ""
    with open(path, encoding="utf-8") as f:
        return f.read()


# --- groups -----------------------------------------------------------------------------

def switch(velnor, tools, root, check):
    zlt, _ = tools
    games = os.path.join(root, "games")
    lighthouse = make_game(zlt, games, "lighthouse", "1.sav", title="Маяк")
    barn = make_game(zlt, games, "barn", "2.sav")
    data_home = os.path.join(root, "data")
    os.makedirs(data_home)
    env = {"XDG_DATA_HOME": data_home, "VELNOR_TEST_CHOOSER_FOLDER": barn, "GSETTINGS_BACKEND": "memory"}
    with Session(velnor, [os.path.join(lighthouse, "lighthouse.zlt")], extra_env=env) as s:
        first = s.find_window()
        s.wait_title(lambda t: t == "Маяк", what="the first game's caption")
        wait_for(lambda: os.path.exists(os.path.join(saves_of(s, lighthouse), "1.sav")), "the first save", s)
        # The window moved and resized by the user: the next game's window opens there too.
        s.xdotool("windowsize", "--sync", first, 700, 520)
        s.xdotool("windowmove", "--sync", first, 90, 60)
        time.sleep(0.3)
        before = s.geometry()
        pid = s.player.pid

        def ask_for_barn():
            s.activate()
            s.key("ctrl+l")
            time.sleep(0.5)
            s.key("ctrl+o")
            chooser = s.find_box("Открыть игру")
            s.xdotool("windowactivate", "--sync", chooser)
            time.sleep(0.5)
            s.xdotool("type", "barn.zlt")
            time.sleep(0.3)
            s.key("Return")
            return s.find_box("Velnor")

        question = ask_for_barn()
        s.xdotool("windowactivate", "--sync", question)
        s.key("Escape")
        wait_for(lambda: question not in s.viewable_windows(), "the question to close", s)
        time.sleep(0.5)
        check.equal("after staying, the same game goes on", s.title(), "Маяк")
        check.equal("after staying, the same window", s.window, first)

        question = ask_for_barn()
        s.answer_box(question)
        window_titled(s, "barn.zlt")
        check.equal("the same process started again", s.player.pid, pid)
        check.equal("the window kept its place and size", s.geometry(), before)
        wait_for(lambda: os.path.exists(os.path.join(saves_of(s, barn), "2.sav")), "the second save", s)
        # Its own save, and the continue point the switch took when its window closed.
        check.equal("the first game's saves", sorted(os.listdir(saves_of(s, lighthouse))),
                    ["1.sav", "continue.json", "continue.sav"])
        check.equal("the second game's saves", sorted(os.listdir(saves_of(s, barn))), ["2.sav"])
        s.close()
        s.wait_exit()
    recent = recent_entries(data_home)
    check.true("both games in the desktop's recent list",
               "file://" + lighthouse + "/lighthouse.zlt" in recent and "file://" + barn + "/barn.zlt" in recent,
               recent)
    check.true("registered with the player's name", 'name="Velnor"' in recent, recent)
    check.true("the first game under its title", "<title>Маяк</title>" in recent, recent)

    # A player without a game: the list survived, newest first (barn, then Маяк).
    with Session(velnor, [], extra_env=env) as s:
        home = s.find_window()
        time.sleep(1.5)
        s.activate()
        s.key("2")
        window_titled(s, "Маяк")
        check.true("no error box", "Ошибка" not in s.output(), s.output())


def drag(s, source, target):
    """Presses the mouse on the drag source and lets go over the player's window."""
    s.xdotool("mousemove", 60, 60)
    time.sleep(0.2)
    s.xdotool("mousedown", 1)
    x, y, w, h = s.geometry()
    for step in range(1, 13):
        s.xdotool("mousemove", 60 + (x + w // 2 - 60) * step // 12, 60 + (y + h // 2 - 60) * step // 12)
        time.sleep(0.05)
    time.sleep(0.3)
    s.xdotool("mousemove", x + w // 2 + 3, y + h // 2 + 3)
    time.sleep(0.3)
    s.xdotool("mouseup", 1)


def drop_from(s, drop_source, items):
    helper = subprocess.Popen([drop_source] + items, env=s.env, stdout=subprocess.PIPE, text=True)
    try:
        if helper.stdout.readline().strip() != "ready":
            raise Failure("the drag source did not start")
        time.sleep(0.5)
        drag(s, helper, s.window)
    finally:
        time.sleep(0.5)
        helper.terminate()
        helper.wait(5)


def drop(velnor, tools, root, check):
    zlt, drop_source = tools
    games = os.path.join(root, "games")
    lighthouse = make_game(zlt, games, "lighthouse", "1.sav", title="Маяк")
    barn = make_game(zlt, games, "barn", "2.sav")
    barn_uri = "file://" + barn + "/barn.zlt"
    with Session(velnor, [os.path.join(lighthouse, "lighthouse.zlt")], extra_env={"GSETTINGS_BACKEND": "memory"}) as s:
        s.xdotool("mousemove", 1000, 900)
        first = s.find_window()
        s.xdotool("windowmove", "--sync", first, 300, 200)
        s.wait_title(lambda t: t == "Маяк", what="the game's caption")
        refused = [
            (["--text", "просто текст"], "перетащите в окно один файл игры"),
            (["file:///etc/passwd"], "Неизвестный формат файла!"),
            ([barn_uri, barn_uri], "перетащите в окно один файл игры"),
        ]
        for items, says in refused:
            drop_from(s, drop_source, items)
            box = s.find_box()
            s.answer_box(box)
            check.true(f"dropping {items} says why", says in s.output(), s.output()[-600:])
            check.equal(f"after dropping {items}, the game goes on", s.title(), "Маяк")
        drop_from(s, drop_source, [barn_uri])
        s.answer_box(s.find_box("Velnor"))
        window_titled(s, "barn.zlt")


# Each path is asked for a hundred times at once; while one message is open the player
# drops the page's further requests, and the next path is asked for when it was closed.
HOSTILE_PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>hostile page</title></head>
<body><script>
var paths = %s, next = 0;
window.zltRecentGames = function (list) { document.title = 'list ' + JSON.stringify(list); };
function ask() {
  if (next === paths.length) {
    document.title = 'asked';
    window.addEventListener('keydown', function (e) {
      if (e.key !== 'y') return;
      ZltLibAwesomium.openGameDialog();
      ZltLibAwesomium.listRecentGames();
    });
    return;
  }
  var p = paths[next++];
  for (var i = 0; i < 100; i++) ZltLibAwesomium.openGame(p);
  document.title = 'asked ' + next;
}
window.addEventListener('keydown', function (e) { if (e.key === 'x') ask(); });
ask();
</script></body></html>
"""


def hostile(velnor, tools, root, check):
    """The last path is a good game: a game's own page never switches without the user's
    word, and it opens no dialog and sees no recent games."""
    zlt, _ = tools
    pipe = os.path.join(root, "pipe.zlt")
    os.mkfifo(pipe)
    broken = os.path.join(root, "line\n") + "/etc/passwd"
    missing = os.path.join(root, "none.zlt")
    other = make_game(zlt, os.path.join(root, "games"), "other", "2.sav")
    paths = [missing, "/etc/passwd", pipe, broken, other]
    import json
    folder = make_game(zlt, os.path.join(root, "games"), "hostile", "1.sav",
                       page=HOSTILE_PAGE % json.dumps(paths))
    with Session(velnor, [folder], extra_env={"GSETTINGS_BACKEND": "memory"}) as s:
        first = s.find_window(skip_title="Ошибка")
        for n in range(1, len(paths)):
            s.wait_title(lambda t, n=n: t == f"asked {n}", what=f"the page's request {n}")
            s.answer_box(s.find_box())
            check.equal(f"one message for the hundred requests {n}", len(s.error_boxes()), 0)
            s.activate()
            s.key("x")
        # The good game: the user is asked, though the page never started its own game.
        s.wait_title(lambda t: t == f"asked {len(paths)}", what="the good game asked for")
        question = s.find_box("Velnor")
        s.xdotool("windowactivate", "--sync", question)
        s.key("Escape")
        wait_for(lambda: question not in s.viewable_windows(), "the question to close", s)
        # The first key after the question may still be the window manager's; press until
        # the page answers.
        s.activate()
        for _ in range(10):
            s.key("x")
            time.sleep(0.5)
            if s.title() == "asked":
                break
        s.wait_title(lambda t: t == "asked", what="the page's calls")
        s.key("y")
        listed = s.wait_title(lambda t: t.startswith("list "), what="the recent list")
        check.equal("a game's page sees no recent games", json.loads(listed[5:])["games"], [])
        time.sleep(0.5)
        check.equal("and opens no dialog", [w for w in s.viewable_windows() if s.window_title(w) == "Открыть игру"], [])
        out = s.output()
        for path, says in [(missing, "Игра не найдена: [" + missing + "]"),
                           ("/etc/passwd", "Неизвестный формат файла!"),
                           (pipe, "Это не файл игры и не папка: [" + pipe + "]"),
                           (broken, "Игра не найдена: [" + broken + "]")]:
            check.true(f"{path!r} refused with its message", says in out, out[-1500:])
        time.sleep(0.5)
        check.true("the game's window stays", first in s.viewable_windows() and s.title().startswith("list "))
        check.equal("still running", s.player.poll(), None)


GROUPS = {"switch": switch, "drop": drop, "hostile": hostile}

if __name__ == "__main__":
    velnor, zlt, drop_source, group = sys.argv[1:5]
    sys.exit(velnor_ui.run_checks(f"home {group}", lambda root, check: GROUPS[group](
        os.path.abspath(velnor), (os.path.abspath(zlt), os.path.abspath(drop_source)), root, check)))
