#!/usr/bin/env python3
"""Comfort of play through the real velnor on a virtual display of its own.

usage: comfort_test.py VELNOR BUILT_GAMES_FOLDER GROUP

zoom:       the text size read from settings.ini at start; Ctrl+=, Ctrl+-, Ctrl+0 and Ctrl with
            the wheel change it (the page's width in CSS pixels follows the zoom), never reach the
            page, are written to settings.ini at once and read back at the next start; at 50, 100,
            200 and 300 % the page's panes neither overlap nor leave the window (screenshots).
prefs:      the game's own script can change no preference and open no save dialog; the
            preferences dialog (Ctrl+,) with the keyboard: text size, theme and sound at start are
            written, and the next start shows the theme, the size and the sound off.
system:     the theme "Как в системе" follows the desktop's dark preference (GTK's
            gtk-application-prefer-dark-theme, or a dark GTK theme): dark with it, light without.
broken:     a broken settings.ini is said on standard error, the defaults hold, and the next
            change replaces the file with a good one.
transcript: a short session, then Ctrl+T: the HTML and the text file hold what the page showed
            (every scene in order, the actions marked as the player's; the probe keeps a stand-in
            session history) and no script; without the test's file name the desktop's save dialog opens, and the
            window goes on working while it is open.
The game's page script (games/comfort/probe.js) reports what the pack's page shows through the
document title, which the player shows as the window's caption.
"""
import configparser
import os
import sys
import time

import velnor_ui
from velnor_ui import Failure, Session, probe, wait_probe

# The page ignores an action key for 0.35 s after the list of actions changed.
ACTION_GUARD = 0.45

HERE = os.path.dirname(os.path.abspath(__file__))
SHOTS = os.environ.get("VELNOR_SHOT_DIR", "")




def settings_file(config):
    return os.path.join(config, "velnor", "settings.ini")


def read_settings(config):
    parser = configparser.ConfigParser(interpolation=None)
    with open(settings_file(config), encoding="utf-8") as f:
        parser.read_file(f)
    return dict(parser["player"]) if parser.has_section("player") else {}


def wait_settings(config, predicate, what, timeout=10):
    deadline = time.monotonic() + timeout
    seen = None
    while time.monotonic() < deadline:
        try:
            seen = read_settings(config)
            if predicate(seen):
                return seen
        except (OSError, configparser.Error) as error:
            seen = repr(error)
        time.sleep(0.05)
    raise Failure(f"timed out waiting for {what} in settings.ini; it holds {seen}")


def start(velnor, built, root, config, env=None):
    folder = os.path.join(root, "comfort")
    if not os.path.isdir(folder):
        velnor_ui.copy_game(os.path.join(HERE, "games", "comfort"), os.path.join(built, "comfort", "comfort.zlt"),
                            folder)
    s = Session(velnor, [folder], extra_env={"XDG_CONFIG_HOME": config, **(env or {})})
    try:
        s.find_window()
        wait_probe(s, lambda r: "Маяк" in (r["main"] or ""), "the game's start", timeout=60)
        s.activate()
    except BaseException:
        s.finish()
        raise
    return s


def write_settings(config, text):
    os.makedirs(os.path.join(config, "velnor"), exist_ok=True)
    with open(settings_file(config), "w", encoding="utf-8") as f:
        f.write(text)


def width_at(zoom):
    return round(800 * 100 / zoom)


def zoom(velnor, built, root, check):
    config = os.path.join(root, "config")
    write_settings(config, "[player]\nzoom=200\n")
    with start(velnor, built, root, config) as s:
        r = wait_probe(s, lambda r: r["zoom"] == "200 %", "the size from settings.ini")
        check.true("page width at 200 %", abs(r["width"] - 400) <= 1, str(r["width"]))
        steps = [("ctrl+equal", 250), ("ctrl+plus", 300), ("ctrl+equal", 300), ("ctrl+minus", 250),
                 ("ctrl+minus", 200), ("ctrl+0", 100), ("ctrl+minus", 90), ("ctrl+KP_Add", 100)]
        for key, expected in steps:
            s.key(key)
            r = wait_probe(s, lambda r: r["zoom"] == f"{expected} %" and abs(r["width"] - width_at(expected)) <= 1,
                           f"{expected} % after {key}")
            wait_settings(config, lambda v: v.get("zoom") == str(expected), f"zoom={expected} after {key}")
        # Ctrl with the wheel over the page: up is larger, down smaller.
        s.xdotool("mousemove", "--window", s.window, 400, 300)
        s.xdotool("keydown", "ctrl", "click", "4", "keyup", "ctrl")
        wait_probe(s, lambda r: r["zoom"] == "110 %", "110 % after Ctrl+wheel up")
        s.xdotool("keydown", "ctrl", "click", "5", "click", "5", "keyup", "ctrl")
        wait_probe(s, lambda r: r["zoom"] == "90 %", "90 % after Ctrl+wheel down twice")
        r = probe(s)
        check.equal("zoom keys kept from the page", [k for k in r["ctrlKeys"] if k in ("=", "+", "-", "0")], [])
        # The layout holds at every size of the issue, in the real web view.
        for key, expected in [("ctrl+0", 100), ("ctrl+minus", 90), ("ctrl+minus", 80), ("ctrl+minus", 75),
                              ("ctrl+minus", 67), ("ctrl+minus", 50)] + \
                             [("ctrl+equal", z) for z in (67, 75, 80, 90, 100, 110, 125, 150, 175, 200, 250, 300)]:
            s.key(key)
            r = wait_probe(s, lambda r: r["zoom"] == f"{expected} %" and abs(r["width"] - width_at(expected)) <= 1,
                           f"{expected} %")
            time.sleep(0.1)
            r = probe(s)
            check.equal(f"panes at {expected} %", r["overlaps"], [])
            if SHOTS and expected in (50, 100, 200, 300):
                s.screenshot(os.path.join(SHOTS, f"window-zoom-{expected}.png"))
        s.close()
        check.equal("exit status", s.wait_exit(), 0)
    # The next start reads what was written.
    with start(velnor, built, root, config) as s:
        r = wait_probe(s, lambda r: r["zoom"] == "300 %", "300 % at the next start")
        check.true("page width at 300 % after a restart", abs(r["width"] - 267) <= 1, str(r["width"]))
        s.close()
        s.wait_exit()


def prefs(velnor, built, root, check):
    config = os.path.join(root, "config")
    with start(velnor, built, root, config) as s:
        r = wait_probe(s, lambda r: r["zoom"] == "100 %", "100 % without a settings file")
        check.equal("default theme", r["theme"], "game")
        check.equal("default background", r["bg"], "rgb(229, 229, 229)")
        # The game's own script can change no preference and open no dialog.
        time.sleep(ACTION_GUARD)
        s.key("2")
        time.sleep(2.5)
        r = probe(s)
        check.equal("a script's requests refused", (r["theme"], r["zoom"]), ("game", "100 %"))
        check.equal("no dialog from a script", velnor_ui.run(
            ["xdotool", "search", "--name", "^Сохранить протокол игры$"], s.env, check=False).split(), [])
        check.equal("no settings file before a change", os.path.exists(settings_file(config)), False)
        s.key("ctrl+comma")
        r = wait_probe(s, lambda r: r["dialog"] == "prefs", "the preferences dialog")
        check.equal("preferences shown", r["prefs"], ["100", "game", "", True])
        check.equal("focus on the text size", r["focus"], "prefs-zoom")
        # A select changes with the arrow keys: one size up, then the theme two down (dark).
        s.key("Down")
        wait_probe(s, lambda r: r["zoom"] == "110 %" and abs(r["width"] - width_at(110)) <= 1, "110 % from the dialog")
        s.key("Tab")
        wait_probe(s, lambda r: r["focus"] == "prefs-theme", "focus on the theme")
        s.key("Down", "Down")
        r = wait_probe(s, lambda r: r["theme"] == "dark", "the dark theme at once")
        check.equal("dark background", r["bg"], "rgb(30, 31, 35)")
        s.key("Tab", "Tab")
        wait_probe(s, lambda r: r["focus"] == "prefs-sound", "focus on sound at start")
        s.key("space")
        wait_probe(s, lambda r: r["prefs"] and r["prefs"][3] is False, "sound at start off")
        values = wait_settings(config, lambda v: v.get("sound") == "false" and v.get("theme") == "dark",
                               "theme and sound")
        check.equal("settings written", (values.get("zoom"), values.get("theme"), values.get("sound")),
                    ("110", "dark", "false"))
        check.equal("sound still on in this run", probe(s)["muted"], "false")
        s.key("Escape")
        wait_probe(s, lambda r: r["dialog"] is None, "the dialog closed")
        s.close()
        check.equal("exit status", s.wait_exit(), 0)
    with start(velnor, built, root, config) as s:
        r = wait_probe(s, lambda r: r["zoom"] == "110 %" and r["theme"] == "dark" and r["muted"] == "true",
                       "the preferences at the next start")
        check.true("page width at 110 %", abs(r["width"] - width_at(110)) <= 1, str(r["width"]))
        s.close()
        s.wait_exit()


def system(velnor, built, root, check):
    cases = [
        ("no dark preference", "", {}, "light", "rgb(247, 246, 242)"),
        ("gtk-application-prefer-dark-theme", "[Settings]\ngtk-application-prefer-dark-theme=1\n", {}, "dark",
         "rgb(30, 31, 35)"),
        ("a dark GTK theme", "", {"GTK_THEME": "Adwaita:dark"}, "dark", "rgb(30, 31, 35)"),
    ]
    for index, (name, gtk_settings, env, theme, background) in enumerate(cases):
        config = os.path.join(root, f"config{index}")
        write_settings(config, "[player]\ntheme=system\n")
        if gtk_settings:
            os.makedirs(os.path.join(config, "gtk-3.0"))
            with open(os.path.join(config, "gtk-3.0", "settings.ini"), "w") as f:
                f.write(gtk_settings)
        with start(velnor, built, root, config, env=env) as s:
            r = wait_probe(s, lambda r: r["theme"] == theme, f"the {theme} theme with {name}")
            check.equal(f"background with {name}", r["bg"], background)
            s.close()
            s.wait_exit()


def broken(velnor, built, root, check):
    config = os.path.join(root, "config")
    write_settings(config, "[player\nzoom=250\n\x00\x01 not a key file")
    with start(velnor, built, root, config) as s:
        r = wait_probe(s, lambda r: r["zoom"] == "100 %", "the default size")
        check.true("the broken file is said", f"velnor: the settings file {settings_file(config)} is ignored"
                   in s.output(), s.output()[-2000:])
        s.key("ctrl+equal")
        values = wait_settings(config, lambda v: v.get("zoom") == "110", "the file replaced")
        check.equal("only good keys in the new file", sorted(values), ["zoom"])
        s.close()
        check.equal("exit status", s.wait_exit(), 0)


def transcript(velnor, built, root, check):
    config = os.path.join(root, "config")
    out = os.path.join(root, "out")
    os.makedirs(out)
    chosen = os.path.join(out, "протокол.html")
    with start(velnor, built, root, config, env={"VELNOR_TRANSCRIPT_FILE": chosen}) as s:
        time.sleep(ACTION_GUARD)
        s.key("1")
        wait_probe(s, lambda r: "Зал" in (r["main"] or ""), "the hall")
        time.sleep(ACTION_GUARD)
        s.key("1")
        shown = wait_probe(s, lambda r: "фонарь" in (r["main"] or ""), "the top")["main"]
        s.key("ctrl+t")
        deadline = time.monotonic() + 10
        while not os.path.exists(os.path.join(out, "протокол.txt")) and time.monotonic() < deadline:
            time.sleep(0.05)
        with open(chosen, encoding="utf-8") as f:
            html = f.read()
        with open(os.path.join(out, "протокол.txt"), encoding="utf-8") as f:
            text = f.read()
        # The probe keeps the session's history as the page showed it.
        check.equal("the text file holds the session as shown",
                    [block.replace("\n", " ") for block in text.strip().split("\n\n")],
                    ["Протокол игры", "Маяк на краю мыса. Дверь приоткрыта.", "> Enter", "Зал с колоннами. Наверх ведёт лестница.", "> Up", shown])
        check.true("the HTML holds what was shown, the actions marked as the player's",
                   html.find("Игрок выбрал:</span> Enter") < html.find("Зал с колоннами")
                   < html.find("Игрок выбрал:</span> Up") < html.find("Наверху горит фонарь") and
                   html.find("Игрок выбрал:</span> Enter") > 0, html[-1500:])
        check.true("no script in the HTML", "<script" not in html.lower(), html[-800:])
        check.true("an HTML document", html.startswith("<!DOCTYPE html>"), html[:100])
        s.close()
        check.equal("exit status", s.wait_exit(), 0)
    # Without the test's name, the desktop's dialog asks; the window stays live meanwhile.
    with start(velnor, built, root, config) as s:
        s.key("ctrl+t")
        deadline = time.monotonic() + 15
        dialogs = []
        while not dialogs and time.monotonic() < deadline:
            dialogs = velnor_ui.run(["xdotool", "search", "--name", "^Сохранить протокол игры$"], s.env,
                                    check=False).split()
            time.sleep(0.1)
        check.true("the save dialog opened", bool(dialogs))
        s.key("ctrl+t")  # a second request while the dialog is open opens no second dialog
        time.sleep(0.5)
        again = velnor_ui.run(["xdotool", "search", "--name", "^Сохранить протокол игры$"], s.env,
                              check=False).split()
        check.equal("one dialog", len(again), len(dialogs))
        if dialogs:
            s.xdotool("windowactivate", "--sync", dialogs[0])
            s.xdotool("key", "Escape")
        deadline = time.monotonic() + 10
        while dialogs and time.monotonic() < deadline:
            dialogs = velnor_ui.run(["xdotool", "search", "--onlyvisible", "--name", "^Сохранить протокол игры$"],
                                    s.env, check=False).split()
            time.sleep(0.1)
        check.equal("the dialog closed by Esc", dialogs, [])
        check.equal("nothing written on cancel", os.listdir(out), ["протокол.html", "протокол.txt"])
        s.activate()
        time.sleep(ACTION_GUARD)
        s.key("1")
        wait_probe(s, lambda r: "Зал" in (r["main"] or ""), "the game goes on")
        s.close()
        check.equal("exit status", s.wait_exit(), 0)


GROUPS = {"zoom": zoom, "prefs": prefs, "system": system, "broken": broken, "transcript": transcript}

if __name__ == "__main__":
    sys.exit(velnor_ui.run_group(GROUPS))
