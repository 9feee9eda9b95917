#!/usr/bin/env python3
"""Tests of `zlt play` driven through a pipe: a small game, a list of lines typed at the
prompt, and the texts that must appear in the output, in that order.

usage: zlt_play_test.py PATH_TO_ZLT
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from testsupport import case, eq, game_folder, main, new_folder, run_zlt, write_game  # noqa: E402

GAME = [
    ("start", [
        "*PL 'You are in a room.'",
        "PL 'Score: 0'",
        "ACT 'Look': *PL 'A plain room.'",
        "ACT 'Ask': $name = $INPUT('Your name?') & *PL 'Hello, ' + $name + '.'",
        "ACT 'Talk': MSG 'Psst!' & *PL 'after the message'",
        "ACT 'Choose': MENU 'm'",
        "ACT 'Go': GOTO 'html'",
        "ADDOBJ 'key'",
        "ADDOBJ 'lamp'",
        "$m[0] = 'Red:red'",
        "$m[1] = 'Blue:blue'",
        "$USERCOM = 'typed'",
        "$ONOBJSEL = 'objsel'",
    ]),
    ("red", ["*PL 'red chosen'"]),
    ("blue", ["*PL 'blue chosen ' + $STR(ARGS[0])"]),
    ("typed", ["*PL 'you typed [' + $USER_TEXT + ']'"]),
    ("objsel", ["*PL 'you hold ' + $SELOBJ"]),
    ("html", ["USEHTML = 1",
              "*PL '<b>Bold</b> &amp; plain<br>next &lt;line&gt; &#1071;'",
              "ACT '<i>Back</i>': GOTO 'nowhere'"]),
]


def play(lines, game="game.zlt", args=None, write=True):
    folder = game_folder("zlt-play-test-", GAME if write else None)
    p = run_zlt(["play", *(args if args is not None else [game])], folder,
                input="".join(line + "\n" for line in lines).encode("utf-8"))
    return p.returncode, p.stdout.decode("utf-8"), p.stderr.decode("utf-8", "replace"), folder


def in_order(out, pieces):
    pos = 0
    for piece in pieces:
        found = out.find(piece, pos)
        if found < 0:
            where = "after position %d" % pos if out.find(piece) >= 0 else "anywhere"
            raise AssertionError("%r not found %s in the output:\n%s" % (piece, where, out))
        pos = found + len(piece)


@case
def a_session_through_every_kind_of_command():
    status, out, err, folder = play([
        "1",                  # Look
        "2", "Ann",           # Ask: the input dialog takes the next line
        "3", "",              # Talk: the message waits for Enter
        "4", "2",             # Choose: the menu takes the item's number
        "o 2",                # select the lamp
        "  hello there ",     # the input line goes to the game as typed
        "save 1",
        "9",
        "5",                  # Go: an HTML location
        "1",                  # its action fails
        "load 1",
        "quit",
        "1",                  # not read any more
    ])
    if status != 0:
        raise AssertionError("status %d, stderr %r" % (status, err))
    in_order(out, [
        "You are in a room.", "--- stat ---", "Score: 0",
        "Actions:", "1. Look", "2. Ask", "5. Go", "Objects:", "1. key", "2. lamp",
        "A plain room.",
        "Your name?", "Hello, Ann.",
        "*** Psst!", "[Enter]", "after the message",
        "Menu:", "1. Red", "2. Blue", "blue chosen 2",
        "you hold lamp", "2. lamp  (selected)",
        "you typed [  hello there ]",
        "Saved to 1.sav",
        "There is no action 9.",
        "Bold & plain\nnext <line> \u042f", "1. Back",
        "[error 111] Location not found!",
        "You are in a room.",
    ])
    if "A plain room." in out[out.rfind("Bold"):out.rfind("[error 111]")]:
        raise AssertionError("the failed action printed the old main text")
    if not os.path.exists(os.path.join(folder, "1.sav")):
        raise AssertionError("no 1.sav beside the game")


@case
def end_of_input_ends_cleanly_even_inside_dialogs():
    for lines in ([], ["1"], ["2"], ["3"], ["4"]):
        status, out, err, _ = play(lines)
        if status != 0 or err:
            raise AssertionError("input %r: status %d, stderr %r" % (lines, status, err))
        if "You are in a room." not in out:
            raise AssertionError("input %r: the game did not start:\n%s" % (lines, out))


@case
def a_menu_answer_out_of_range_chooses_nothing():
    status, out, _, _ = play(["4", "7", "4", "", "4", "1"])
    in_order(out, ["Menu:", "Menu:", "Menu:", "red chosen"])
    if "blue chosen" in out or out.count("red chosen") != 1:
        raise AssertionError("a wrong answer chose an item:\n%s" % out)


@case
def an_empty_line_shows_everything_again():
    status, out, _, _ = play(["1", ""])
    in_order(out, ["A plain room.", "You are in a room.\nA plain room.", "Score: 0", "1. Look", "1. key"])


@case
def bad_command_lines():
    status, out, err, _ = play([], game="missing.zlt", write=False)
    if status != 1 or "[error 104]" not in out:
        raise AssertionError("a missing game: status %d, output %r" % (status, out))
    for args in ([], ["a.zlt", "b.zlt"]):
        status, _, err, _ = play([], args=args)
        if status != 2 or "usage" not in err:
            raise AssertionError("arguments %r: status %d, stderr %r" % (args, status, err))


@case
def states_the_game_names_stay_in_its_folder():
    # The game in a folder of its own, so that ".." still lands inside the test's folder.
    folder = new_folder("zlt-play-hostile-")
    os.makedirs(os.path.join(folder, "game", "sub"))
    write_game(os.path.join(folder, "game", "game.zlt"), [("start", [
        "x = 1",
        "ACT 'Out': SAVEGAME '..\\outside.sav' & *PL 'not refused'",
        "ACT 'Open': x = 2 & OPENGAME '../outside.sav' & *PL 'x is ' + $STR(x)",
        "ACT 'In': SAVEGAME 'SUB/in.sav' & *PL 'saved inside'",
    ])])
    lines = "".join(line + "\n" for line in ["save 1"]).encode()
    run_zlt(["play", "game/game.zlt"], folder, input=lines)
    state = open(os.path.join(folder, "game", "1.sav"), "rb").read()
    outside = os.path.join(folder, "outside.sav")
    with open(outside, "wb") as f:
        f.write(state)
    p = run_zlt(["play", "game/game.zlt"], folder, input=b"1\n2\n3\n")
    out = p.stdout.decode("utf-8")
    in_order(out, ["[error 104]", "x is 2", "saved inside"])
    if "not refused" in out:
        raise AssertionError("a save outside the game's folder went on:\n" + out)
    eq(open(outside, "rb").read(), state, "the state outside the game's folder")
    eq(sorted(os.listdir(folder)), ["game", "outside.sav"], "files beside the game's folder")
    eq(os.path.isfile(os.path.join(folder, "game", "sub", "in.sav")), True, "a save in a subfolder")


if __name__ == "__main__":
    sys.exit(main(__doc__))
