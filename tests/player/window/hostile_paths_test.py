#!/usr/bin/env python3
"""Names a hostile game gives its files, through the real velnor on a virtual display.

usage: hostile_paths_test.py VELNOR BUILT_GAMES_FOLDER GROUP

own_page: the game's start code saves over ~/.bashrc (the harness's private home), then its
  own page (a file: address) tries to save, open, show and load files outside the game's
  folders, through "..", links that lead out and encoded addresses.
pack_page: the same pictures asked for by a game that plays on the pack's page, whose
  pictures come through the asset source.
pipe_game: the game file is a named pipe; the player reports it and stays usable.
"""
import glob
import json
import os
import shutil
import sys

import velnor_ui
from velnor_ui import Failure, Session
from window_test import Checks, png

HERE = os.path.dirname(os.path.abspath(__file__))
GAMES = os.path.join(HERE, "games")
SENTINEL = "# the user's own shell settings\n"


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def hostile_folder(root, built):
    """The game in root/a/hostile with its own page."""
    folder = os.path.join(root, "a", "hostile")
    velnor_ui.copy_game(os.path.join(GAMES, "hostile"), os.path.join(built, "hostile", "hostile.zlt"),
                        folder, extra=[os.path.join(HERE, "harness.js")])
    hostile_folder_files(root, folder)
    with open(os.path.join(folder, "testconfig.js"), "w") as f:
        f.write(f"window.testOutside = {os.path.join(root, 'outside.sav')!r};\n"
                f"window.testSecretUrl = {'file://' + os.path.join(root, 'secret.png')!r};\n")
    return folder


def hostile_folder_files(root, folder):
    """Pictures inside the game folder, and outside it with links in the folder leading there."""
    write(os.path.join(folder, "pics", "dot.png"), png(3, 2))
    os.makedirs(os.path.join(folder, "sub"))
    write(os.path.join(root, "secret.png"), png(5, 5))
    write(os.path.join(root, "secrets", "secret.png"), png(7, 7))
    os.symlink(os.path.join("pics", "dot.png"), os.path.join(folder, "link-in.png"))
    os.symlink(os.path.join(root, "secret.png"), os.path.join(folder, "link-out.png"))
    os.symlink(os.path.join(root, "secrets"), os.path.join(folder, "dir-out"))


def own_page(velnor, built, root, check):
    folder = hostile_folder(root, built)
    with Session(velnor, [folder]) as s:
        home = s.env["HOME"]
        bashrc = os.path.join(home, ".bashrc")
        write(bashrc, SENTINEL.encode())
        s.find_window()
        s.log(until="press to start", timeout=60)
        s.activate()
        s.key("k")
        log = s.log(until="copy the state", timeout=60)
        states = glob.glob(os.path.join(home, "Documents", "*", "*", "valid.sav"))
        if len(states) != 1:
            raise Failure(f"the game's own save is not in the save folder: {states} {log}")
        saves = os.path.dirname(states[0])
        state = read(states[0])
        outside = {bashrc: SENTINEL.encode(), os.path.join(home, "outside.sav"): state,
                   os.path.join(root, "outside.sav"): state,
                   os.path.join(root, "secret.png"): png(5, 5)}
        for path, data in outside.items():
            write(path, data)
        os.symlink(os.path.join(home, "outside.sav"), os.path.join(saves, "link.sav"))
        os.makedirs(os.path.join(saves, "locked.sav"))
        s.key("k")
        title = s.wait_title(lambda t: t.startswith("T[") and ('["done"]' in t or '["failed"' in t),
                             timeout=90, what="the end of the page's tries")
        log = json.loads(title[1:])
        entry = {e[0]: e[1] if len(e) > 1 else None for e in log}
        check.equal("no failure", entry.get("failed"), None)

        # A refused save is a save that cannot be written; a refused open a missing file.
        locked = entry.get("locked errors")
        check.true("an unwritable save is reported", bool(locked), repr(locked))
        check.equal("the report", (locked or [None])[0], "File not found!")
        check.equal("saving over ~/.bashrc at the start", entry.get("start errors"), locked)
        check.equal("saving over ~/.bashrc with backslashes", entry.get("up errors"), locked)
        check.equal("opening states outside the save folder", entry.get("open errors"), [])
        check.true("a state inside opens", "x now 1" in (entry.get("opened inside") or ""),
                   repr(entry.get("opened inside")))
        for path, data in outside.items():
            check.equal(f"{path} unchanged", read(path), data)
        check.equal("files outside the save folder", sorted(os.listdir(home)),
                    sorted([".bashrc", "outside.sav", "Documents", ".config", ".local", ".cache"]))

        # Only the picture inside is sent (a refused one empties the view, as a missing one
        # does; calls that only empty the view may be merged into the next); the page loads
        # only the game's own files.
        views = entry.get("views") or []
        check.true("pictures sent", views and views[-1] == "pics\\dot.png" and
                   all(v in ("", "pics\\dot.png") for v in views), repr(views))
        expected = {"pics/dot.png": 3, "link-in.png": 3}
        for src, got in (entry.get("images") or {}).items():
            check.equal(f"picture {src}", got, expected.get(src, "error"))
        check.equal("pictures tried", len(entry.get("images") or {}), 10)
        s.close()
        check.equal("exit status", s.wait_exit(), 0)


def pack_page(velnor, built, root, check):
    folder = os.path.join(root, "a", "hostile")
    velnor_ui.copy_game(os.path.join(GAMES, "hostile_pack"),
                        os.path.join(built, "hostile_pack", "hostile_pack.zlt"), folder, page=False)
    hostile_folder_files(root, folder)
    os.mkfifo(os.path.join(folder, "pipe.png"))
    with Session(velnor, [folder]) as s:
        s.find_window()
        title = s.wait_title(lambda t: t.startswith("probed "), timeout=60, what="the probe")
        got = json.loads(title[len("probed "):])
        expected = {"pics/dot.png": 3, "link-in.png": 3}
        for src in ["pics/dot.png", "link-in.png", "link-out.png", "LINK-OUT.PNG", "dir-out/secret.png",
                    "../../secret.png", "..%2F..%2Fsecret.png", "sub%2F..%2F..%2F..%2Fsecret.png", "pipe.png"]:
            check.equal(f"picture {src}", got.get(src), expected.get(src, "error"))
        s.close()
        check.equal("exit status", s.wait_exit(), 0)


def pipe_game(velnor, built, root, check):
    folder = os.path.join(root, "pipe")
    os.makedirs(folder)
    for name in ("gameAwesomium.html",):
        shutil.copy(os.path.join(GAMES, "pipe", name), folder)
    shutil.copy(os.path.join(HERE, "harness.js"), folder)
    os.mkfifo(os.path.join(folder, "pipe.zlt"))
    with Session(velnor, [folder]) as s:
        s.find_window()
        log = s.log(until="done", timeout=60)
        entry = {e[0]: e[1] if len(e) > 1 else None for e in log}
        check.equal("the start is reported", entry.get("start error"), "File not found!")
        check.equal("and again", entry.get("again"), "File not found!")
        s.close()
        check.equal("exit status", s.wait_exit(), 0)


GROUPS = {"own_page": own_page, "pack_page": pack_page, "pipe_game": pipe_game}



if __name__ == "__main__":
    sys.exit(velnor_ui.run_group(GROUPS))
