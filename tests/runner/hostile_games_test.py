#!/usr/bin/env python3
"""Hostile games through `zlt run`: recursion that runs through the host's callbacks, code
that frees the locations it runs in, and numbers far outside their range. Every run must end
with its result or its error: exit status 0, a transcript line for every command, and
nothing on standard error (where a sanitizer would report).

usage: hostile_games_test.py PATH_TO_ZLT
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gamefile import write_game  # noqa: E402
from testsupport import case, eq, main, new_folder, run_zlt  # noqa: E402


class Run:
    def __init__(self, folder, lines):
        self.folder = folder
        self.lines = lines

    def line(self, cmd):
        for line in self.lines:
            if line["cmd"] == cmd:
                return line
        raise AssertionError("no transcript line for %r" % cmd)

    def files(self):
        return sorted(os.listdir(self.folder))


def run(games, script):
    """games: {file name: locations}; the first one is played. Runs in a fresh folder."""
    folder = new_folder("zlt-hostile-")
    for name, locations in games.items():
        write_game(os.path.join(folder, name), locations)
    p = run_zlt(["run", next(iter(games))], folder, timeout=300,
                input=script.encode("utf-8"))
    if p.returncode != 0 or p.stderr:
        raise AssertionError("status %d, stderr:\n%s" % (p.returncode, p.stderr.decode("utf-8", "replace")))
    lines = [json.loads(line) for line in p.stdout.decode("utf-8").splitlines()]
    commands = [c for c in script.splitlines() if c and not c.startswith("#")]
    eq(len(lines), 1 + len(commands), "transcript lines")
    return Run(folder, lines)


def error_of(line, op_index=-1):
    """(code, location, line) of an operation's error, or None."""
    err = line["results"][op_index]["error"]
    return err and (err["code"], err["location"], err["line"])


# ---- Recursion through the host --------------------------------------------------------------

@case
def an_ongload_handler_that_opens_the_save_again_overflows_the_stack():
    game = [("start", ["$ONGLOAD = 'reload'", "SAVEGAME 'x.sav'", "OPENGAME 'x.sav'"]),
            ("reload", ["n = n + 1", "OPENGAME 'x.sav'"])]
    r = run({"game.zlt": game}, "var n 0\n")
    eq(error_of(r.lines[0]), (102, "reload", 2), "start error")
    eq(r.files(), ["game.zlt", "x.sav"], "files")


@case
def an_ongsave_handler_that_saves_again_fails_and_leaves_no_file_behind():
    game = [("start", ["$ONGSAVE = 'again'", "SAVEGAME 'x.sav'"]),
            ("again", ["n = n + 1", "SAVEGAME 'x.sav'"])]
    r = run({"game.zlt": game}, "")
    code, location, line = error_of(r.lines[0])
    # Each nested save holds a new file of its own open beside x.sav until its state is built:
    # the nesting ends either with the stack or with no more such files to be had.
    if code not in (102, 104):
        raise AssertionError("error %r" % code)
    eq((location, line), ("again", 2), "error position")
    eq(r.files(), ["game.zlt"], "files: no save and no half-written file")


@case
def a_menu_choice_that_shows_the_menu_again_overflows_the_stack():
    game = [("start", []), ("loop", ["$m[0] = 'Again:loop'", "MENU 'm'"])]
    r = run({"game.zlt": game}, "menu 0\n" * 600 + "exec GOSUB 'loop'\n")
    # Which of the two lines meets the limit depends on how deep each level nests.
    eq(error_of(r.line("exec GOSUB 'loop'"))[:2], (102, "loop"), "error")


@case
def an_action_selection_handler_that_selects_again_overflows_the_stack():
    game = [("start", ["$ONACTSEL = 'sel'", "ACT 'x': *PL 1"]), ("sel", ["GOSUB 'sel'"])]
    r = run({"game.zlt": game}, "act 0\n")
    eq(error_of(r.line("act 0"), 0), (102, "sel", 1), "error of the selection")


# ---- Freeing the running code ----------------------------------------------------------------

@case
def freelib_while_the_included_code_runs():
    game = [("start", ["INCLIB 'lib.zlt'", "GOSUB 'libroom'", "*PL 'back in ' + CURLOC()"]),
            ("hall", ["*PL 'hall'"])]
    lib = [("libroom", ["*PL 'in the library'", "FREELIB",
                        ":again", "n = n + 1", "IF n < 3: JUMP 'again'",
                        "ACT 'leftover': *PL 'leftover ran'",
                        "*PL 'still running, ' + $STR(n)"])]
    r = run({"game.zlt": game, "lib.zlt": lib}, "act 0\nexec GOSUB 'libroom'\n")
    eq(error_of(r.lines[0]), None, "start")
    eq(r.lines[0]["main"], "in the library\r\nstill running, 3\r\nback in start\r\n", "main")
    # The action that the freed code added still runs its code.
    eq(r.line("act 0")["main"].endswith("leftover ran\r\n"), True, "the leftover action ran")
    eq(error_of(r.line("exec GOSUB 'libroom'")), (111, None, 0), "the freed location is gone")


@case
def freelib_in_the_current_included_location_leaves_no_current_location():
    game = [("start", ["INCLIB 'lib.zlt'", "GOTO 'libroom'"])]
    lib = [("libroom", ["ACT 'stay': *PL CURLOC() + '.'", "FREELIB", "*PL 'now at ' + CURLOC() + '.'"])]
    r = run({"game.zlt": game, "lib.zlt": lib}, "act 0\nsave s.sav\nload s.sav\nact 0\n")
    eq(r.lines[0]["main"], "now at .\r\n", "main")
    eq(r.line("act 0")["main"], "now at .\r\n.\r\n", "the action in no location")
    eq(error_of(r.line("save s.sav")), None, "save")
    eq(error_of(r.line("load s.sav")), None, "load")
    eq(r.lines[-1]["actions"], [{"desc": "stay", "image": None}], "actions after loading")


# ---- Numbers out of range --------------------------------------------------------------------

@case
def play_volumes_far_outside_0_to_100_are_clamped():
    table = [
        ("2147483647", 100),
        ("-2147483648", 0),
        ("99999999999999", 100),
        ("'-99999999999999'", 0),
        ("2147483647 + 1", 0),      # the sum wraps to the smallest number
        ("-2147483647 - 2", 100),   # and here to the largest
        ("101", 100),
        ("-1", 0),
        ("'50'", 50),
    ]
    code = ["PLAY 's%d.mp3', %s" % (i, v) for i, (v, _) in enumerate(table)]
    r = run({"game.zlt": [("start", code)]}, "")
    eq(error_of(r.lines[0]), None, "start")
    volumes = [e["volume"] for e in r.lines[0]["events"] if e["cb"] == "playFile"]
    eq(volumes, [v for _, v in table], "volumes")


if __name__ == "__main__":
    sys.exit(main(__doc__))
