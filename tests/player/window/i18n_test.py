#!/usr/bin/env python3
"""The interface language through the real player: Russian under C.UTF-8 and ru_RU.UTF-8,
English under en_US.UTF-8, in both halves: the player's own message box and its standard-error
line, and the pack's page with its toolbar, its dialogs (an engine error and the save slots)
and <html lang>, no Russian left outside the game's own texts, and again once the page has
loaded again after its web process ended; the game's texts and results the same in every
locale. A game's own page gets the strings when it has the function for
them.

usage: i18n_test.py VELNOR BUILT_GAMES_FOLDER GROUP
"""
import json
import os
import sys
import time

import velnor_ui
from busy_test import kill_web_process
from velnor_ui import Failure, Session

HERE = os.path.dirname(os.path.abspath(__file__))
GAMES = os.path.join(HERE, "games")

RUSSIAN = {
    "box": ("Ошибка", "Ошибка: Неизвестная опция: [-no-such-option]"),
    "lang": "ru", "tools": ["Заново", "Сохранить", "Загрузить", "Звук включён"],
    "error": ["error", "Ошибка", "Описание:", "Location not found!", "Локация:", "start",
              "Действие:", "0", "Строка:", "1", "OK"],
    "slots": ["slots", "Сохранить игру"], "cancel": "Отмена", "own page": "strings ru Ошибка",
}
ENGLISH = {
    "box": ("Error", "Error: Unknown option: [-no-such-option]"),
    "lang": "en", "tools": ["Restart", "Save", "Load", "Sound on"],
    "error": ["error", "Error", "Description:", "Location not found!", "Location:", "start",
              "Action:", "0", "Line:", "1", "OK"],
    "slots": ["slots", "Save game"], "cancel": "Cancel", "own page": "strings en Error",
}
# The game's own texts, and what the engine makes of its numbers and letters, in every locale.
GAME_MAIN = ["Комната. Пусто", "3 -1 IIЁ 0 0"]


def report(s, predicate, what, timeout=30):
    title = s.wait_title(lambda t: t.startswith("lang ") and predicate(json.loads(t[5:])), timeout=timeout, what=what)
    return json.loads(title[5:])


def play(velnor, built, root, check, locale, expected):
    env = {"LANG": locale}
    # The player's own message: a start-up error, in a box and on standard error.
    with Session(velnor, ["-no-such-option"], extra_env=env) as s:
        s.find_window()
        check.equal("box caption", s.title(), expected["box"][0])
        s.activate()
        s.key("Return")
        check.equal("exit status after the box", s.wait_exit(), 0)
        check.true("standard-error line", expected["box"][1] in s.output(), s.output())

    folder = os.path.join(root, "lang")
    velnor_ui.copy_game(os.path.join(GAMES, "lang"), os.path.join(built, "lang", "lang.zlt"), folder, page=False)
    with Session(velnor, [folder], extra_env=env) as s:
        s.find_window()
        shown = report(s, lambda r: r["main"] == GAME_MAIN, "the game's first text")
        check.equal("html lang", shown["lang"], expected["lang"])
        # The four buttons every page has, in their order (others may stand between them).
        check.equal("toolbar", [t for t in shown["tools"] if t in expected["tools"]], expected["tools"])
        check.equal("Russian left outside the game's texts", shown["left"],
                    [] if expected is ENGLISH else shown["left"])
        if expected is RUSSIAN:
            check.true("the Russian page as it stands", "title=Начать заново (Ctrl+R)" in shown["left"], str(shown))
        s.activate()
        # The action's code fails in the engine: its error report, in the page's error dialog
        # (after the 0.35 s in which the page ignores an action key for a new list).
        time.sleep(0.45)
        s.key("1")
        shown = report(s, lambda r: r["dialog"] is not None, "the error dialog")
        check.equal("error dialog", shown["dialog"], expected["error"])
        check.equal("Russian left with the error dialog", shown["left"], [] if expected is ENGLISH else shown["left"])
        time.sleep(0.45)  # a dialog takes no key in its first 0.4 s
        s.key("Escape")
        report(s, lambda r: r["dialog"] is None, "the error dialog closed")
        s.key("ctrl+s")
        shown = report(s, lambda r: r["dialog"] is not None, "the save dialog")
        check.equal("save dialog", shown["dialog"][:2], expected["slots"])
        check.equal("save dialog's button", shown["dialog"][-1], expected["cancel"])
        check.equal("Russian left with the save dialog", shown["left"], [] if expected is ENGLISH else shown["left"])
        check.equal("game's texts unchanged", shown["main"], GAME_MAIN)
        time.sleep(0.45)
        s.key("Escape")
        first = report(s, lambda r: r["dialog"] is None, "the save dialog closed")
        # The page's web process ends: the page loaded again speaks the same language.
        kill_web_process(s)
        again = None
        for _ in range(100):
            s.key("2")
            try:
                again = report(s, lambda r: r["load"] != first["load"] and r["main"] == GAME_MAIN,
                               "the page loaded again", timeout=0.3)
                break
            except Failure:
                pass
        check.true("a report of the page loaded again", again is not None)
        if again:
            check.equal("html lang after a reload", again["lang"], expected["lang"])
            check.equal("toolbar after a reload", [t for t in again["tools"] if t in expected["tools"]], expected["tools"])
        s.close()
        check.equal("exit status", s.wait_exit(), 0)

    # A game's own page that has the function gets the strings (and one without plays as
    # before: every other window test's page knows nothing of it).
    own = os.path.join(root, "own")
    velnor_ui.copy_game(os.path.join(GAMES, "lang"), os.path.join(built, "lang", "lang.zlt"), own, page=False)
    with open(os.path.join(own, "gameAwesomium.html"), "w", encoding="utf-8") as f:
        f.write('<!DOCTYPE html><html><head><meta charset="utf-8"></head><body><script>'
                'window.zltSetInterfaceStrings = function (a) {'
                ' document.title = "strings " + a.lang + " " + (a.strings["Ошибка"] || "Ошибка"); };'
                'ZltLibAwesomium.restartGame();</script></body></html>')
    with Session(velnor, [own], extra_env=env) as s:
        s.find_window()
        title = s.wait_title(lambda t: t.startswith("strings "), timeout=30, what="the strings")
        check.equal("own page's strings", title, expected["own page"])
        s.close()
        check.equal("exit status with its own page", s.wait_exit(), 0)


GROUPS = {
    "c_utf8": lambda v, b, r, c: play(v, b, r, c, "C.UTF-8", RUSSIAN),
    "ru_ru": lambda v, b, r, c: play(v, b, r, c, "ru_RU.UTF-8", RUSSIAN),
    "en_us": lambda v, b, r, c: play(v, b, r, c, "en_US.UTF-8", ENGLISH),
}

if __name__ == "__main__":
    sys.exit(velnor_ui.run_group(GROUPS))
