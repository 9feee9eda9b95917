#!/usr/bin/env python3
"""Tests of `zlt run`: each case writes a small game, runs the tool on a command script in a
fresh folder (the game named by its bare file name, so the game directory is empty) and
checks fields of the transcript lines and the exit status.

usage: zlt_run_test.py PATH_TO_ZLT
"""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from testsupport import case, eq, game_folder, main, run_zlt  # noqa: E402

KEYS = ["cmd", "results", "main", "stat", "actions", "objects", "selectedObject", "changed", "events"]
START_EVENTS = [
    {"cb": "getMsCount", "result": 0},
    {"cb": "showWindow", "pane": 0, "show": 1},
    {"cb": "showWindow", "pane": 1, "show": 1},
    {"cb": "showWindow", "pane": 2, "show": 1},
    {"cb": "showWindow", "pane": 3, "show": 1},
    {"cb": "setInputText", "text": None},
    {"cb": "showImage", "file": None},
    {"cb": "closeFile", "file": None},
    {"cb": "setTimer", "ms": 500},
]


class Run:
    def __init__(self, status, stdout, stderr, folder):
        self.status = status
        self.raw = stdout.decode("utf-8").splitlines()
        self.lines = [json.loads(line) for line in self.raw]
        self.stderr = stderr.decode("utf-8", "replace")
        self.folder = folder

    def line(self, cmd):
        """The transcript line of the first command equal to cmd."""
        for line in self.lines:
            if line["cmd"] == cmd:
                return line
        raise AssertionError("no transcript line for %r" % cmd)


def run(locations, script, *options, game="game.zlt", stdin=False):
    folder = game_folder("zlt-run-test-", locations)
    with open(os.path.join(folder, "commands.txt"), "wb") as f:
        f.write(script.encode("utf-8", "surrogateescape"))
    args = ["run", game, *options]
    if not stdin:
        args += ["--script", "commands.txt"]
    with open(os.path.join(folder, "commands.txt"), "rb") as f:
        p = run_zlt(args, folder, stdin=f if stdin else subprocess.DEVNULL)
    return Run(p.returncode, p.stdout, p.stderr, folder)


def ops(line):
    return [(r["op"], r["ok"]) for r in line["results"]]


# ---- The start line ---------------------------------------------------------------------

@case
def start_line_loads_restarts_and_lists_the_start_callbacks():
    r = run([("start", ["*PL 'hello'", "ACT 'go', 'go.png': *PL 'went'", "ADDOBJ 'key', 'key.png'"])], "",
            "--virtual-clock")
    eq(r.status, 0, "status")
    eq(len(r.lines), 1, "line count")
    s = r.lines[0]
    eq(list(s.keys()), KEYS, "key order")
    eq(s["cmd"], "start", "cmd")
    eq(ops(s), [("ZLTLoadGameWorld", True), ("ZLTRestartGame", True)], "results")
    eq(s["main"], "hello\r\n", "main")
    eq(s["stat"], "", "stat")
    eq(s["actions"], [{"desc": "go", "image": "go.png"}], "actions")
    eq(s["objects"], [{"desc": "key", "image": "key.png"}], "objects")
    eq(s["selectedObject"], -1, "selectedObject")
    eq(s["changed"], {"main": True, "stat": False, "actions": True, "objects": True}, "changed")
    eq(s["events"], START_EVENTS + [{"cb": "refresh", "redraw": 0}], "events")


@case
def a_game_that_does_not_load_gives_its_error_and_status_1():
    r = run(None, "exec *PL 'never run'\n", game="missing.zlt")
    eq(r.status, 1, "status")
    eq(len(r.lines), 1, "line count")
    s = r.lines[0]
    eq(ops(s), [("ZLTLoadGameWorld", False)], "results")
    eq(s["results"][0]["error"],
       {"code": 104, "desc": "File not found!", "location": None, "action": -1, "line": 0}, "error")


@case
def an_error_of_the_start_is_data():
    r = run([("start", ["*PL 'a'", "GOTO 'nowhere'"])], "exec *PL 'b'\n")
    eq(r.status, 0, "status")
    err = r.lines[0]["results"][1]["error"]
    eq((err["code"], err["desc"], err["location"], err["line"]), (111, "Location not found!", "start", 2), "error")
    eq(r.line("exec *PL 'b'")["main"], "a\r\nb\r\n", "main after the error")


# ---- Commands -----------------------------------------------------------------------------

@case
def act_select_and_exec_selected():
    game = [("start", ["ACT 'one': *PL 'did one'", "ACT 'bad': GOTO 'nowhere'",
                       "$ONACTSEL = 'sel'"]),
            ("sel", ["*PL 'selected'"])]
    r = run(game, "act 0\nact 0\nact 7\nselect 1\nexec-selected\n")
    a = r.lines[1]
    eq(ops(a), [("ZLTSetSelActionIndex", True), ("ZLTExecuteSelActionCode", True)], "act 0")
    eq(a["main"], "selected\r\ndid one\r\n", "act 0 main")
    # The same index again: no ONACTSEL, but the action runs.
    eq(r.lines[2]["main"], "selected\r\ndid one\r\ndid one\r\n", "act 0 again")
    eq(ops(r.line("select 1")), [("ZLTSetSelActionIndex", True)], "select")
    ex = r.line("exec-selected")
    eq(ops(ex), [("ZLTExecuteSelActionCode", False)], "exec-selected")
    eq(ex["results"][0]["error"]["code"], 111, "exec-selected error")
    # An index outside the list selects nothing: the selected action runs again.
    a7 = r.line("act 7")
    eq(ops(a7), [("ZLTSetSelActionIndex", True), ("ZLTExecuteSelActionCode", True)], "act outside the list")
    eq(a7["main"], "selected\r\ndid one\r\ndid one\r\ndid one\r\n", "act outside the list: main")


@case
def act_makes_the_second_call_even_when_the_first_failed():
    game = [("start", ["ACT 'one': *PL 'did one'", "$ONACTSEL = 'nowhere'"])]
    r = run(game, "act 0\n")
    a = r.line("act 0")
    eq(ops(a), [("ZLTSetSelActionIndex", False), ("ZLTExecuteSelActionCode", True)], "results")
    eq(a["results"][0]["error"]["code"], 111, "error of the selection")
    eq(a["main"], "did one\r\n", "main")


@case
def obj_selects_an_object():
    game = [("start", ["ADDOBJ 'key'", "ADDOBJ 'lamp', 'lamp.png'", "$ONOBJSEL = 'sel'"]),
            ("sel", ["*PL 'picked ' + $SELOBJ"])]
    r = run(game, "obj 1\n")
    o = r.line("obj 1")
    eq(ops(o), [("ZLTSetSelObjectIndex", True)], "results")
    eq(o["selectedObject"], 1, "selectedObject")
    eq(o["objects"], [{"desc": "key", "image": None}, {"desc": "lamp", "image": "lamp.png"}], "objects")
    eq(o["main"], "picked lamp\r\n", "main")
    eq(o["events"], [{"cb": "refresh", "redraw": 0}], "events")


@case
def input_text_is_taken_literally_and_enter_runs_usercom():
    game = [("start", ["$USERCOM = 'typed'"]), ("typed", ["*PL '[' + $USER_TEXT + ']'"])]
    r = run(game, "input  two  spaces \nenter\ninput\nenter\n")
    eq(ops(r.lines[1]), [("ZLTSetInputText", True)], "input")
    eq(r.lines[2]["main"], "[ two  spaces ]\r\n", "main after enter")
    eq(ops(r.lines[2]), [("ZLTExecUserInput", True)], "enter")
    eq(r.lines[4]["main"], "[ two  spaces ]\r\n[]\r\n", "input without text")


@case
def exec_and_exec_heredoc():
    script = ("exec *PL 'one' & *PL 'two'\n"
              "exec<<EOF\n"
              "$s = 'a\n"
              "# b\n"
              "\n"
              "c'\n"
              "EOF\n"
              "var s 0\n"
              "exec GOTO 'nowhere'\n")
    r = run([("start", "")], script)
    eq(r.status, 0, "status")
    eq(r.lines[1]["main"], "one\r\ntwo\r\n", "exec")
    h = r.lines[2]
    eq(h["cmd"], "exec<<EOF", "heredoc cmd")
    eq(ops(h), [("ZLTExecString", True)], "heredoc result")
    # Blank and "#" lines inside the code are code, joined with CR LF.
    eq(r.line("var s 0")["var"]["text"], "a\r\n# b\r\n\r\nc", "the text spanning the lines")
    eq(r.line("exec GOTO 'nowhere'")["results"][0]["error"],
       {"code": 111, "desc": "Location not found!", "location": None, "action": -1, "line": 0}, "exec error")


@case
def exec_heredoc_joins_lines_with_crlf():
    r = run([("start", "")], "exec<<X\n*P 'a'\nIF 1:\n*P 'b'\nEND\n*P $MAINTXT\nX\n")
    eq(ops(r.lines[1]), [("ZLTExecString", True)], "result")
    eq(r.lines[1]["main"], "abab", "main")


@case
def counter_runs_the_counter_handlers():
    game = [("start", ["$COUNTER = 'tick'"]), ("tick", ["n = n + 1"])]
    r = run(game, "counter\ncounter\nvar n 0\n")
    eq(ops(r.lines[1]), [("ZLTExecCounter", True)], "counter")
    eq(r.line("var n 0")["var"], {"ok": True, "num": 2, "text": None}, "n")


@case
def save_load_and_restart():
    game = [("start", ["x = 5", "$t = 'text'"])]
    r = run(game, "save s.sav\nexec x = 6\nload s.sav\nvar x 0\nvar t 0\nrestart\nexec x = 1\nrestart\nvar x 0\n")
    eq(ops(r.line("save s.sav")), [("ZLTSaveGame", True)], "save")
    eq([e["cb"] for e in r.line("save s.sav")["events"]], ["getMsCount", "refresh"], "save events")
    eq(os.path.exists(os.path.join(r.folder, "s.sav")), True, "the saved file")
    ld = r.line("load s.sav")
    eq(ops(ld), [("ZLTOpenSavedGame", True)], "load")
    eq([e["cb"] for e in ld["events"]],
       ["getMsCount", "showWindow", "showWindow", "showWindow", "showWindow", "setInputText", "showImage",
        "closeFile", "setTimer", "refresh"], "load events")
    eq(r.line("var x 0")["var"], {"ok": True, "num": 5, "text": None}, "x after load")
    eq(r.line("var t 0")["var"], {"ok": True, "num": 0, "text": "text"}, "t after load")
    eq(ops(r.line("restart")), [("ZLTRestartGame", True)], "restart")
    eq(r.lines[-1]["var"], {"ok": True, "num": 5, "text": None}, "x after restart")


@case
def load_of_a_missing_file_and_loadgame():
    other = "other.zlt"
    r = run([("start", ["*PL 'first game'"])], "load nothing.sav\nloadgame missing.zlt\nloadgame %s\nrestart\n" % other)
    ld = r.line("load nothing.sav")
    eq((ld["results"][0]["ok"], ld["results"][0]["error"]["code"]), (False, 104), "load of a missing file")
    eq(ld["main"], "first game\r\n", "main kept")
    lg = r.line("loadgame missing.zlt")
    eq((ops(lg), lg["results"][0]["error"]["code"]), ([("ZLTLoadGameWorld", False)], 104), "loadgame missing")
    eq(r.status, 0, "status")


@case
def loadgame_replaces_the_locations_only():
    folder_game = [("start", ["*PL 'first'"])]
    r = run(folder_game, "loadgame game.zlt\nrestart\n")
    eq(ops(r.line("loadgame game.zlt")), [("ZLTLoadGameWorld", True)], "loadgame")
    eq(r.line("loadgame game.zlt")["main"], "first\r\n", "main kept until the restart")
    eq(r.line("restart")["main"], "first\r\n", "main after the restart")


@case
def var_reports_number_text_and_absence():
    game = [("start", ["a[1] = 7", "$a[1] = 'seven'", "a[2] = 8"])]
    r = run(game, "var a 1\nvar a 2\nvar a 3\nvar nothing 0\nvar 9bad 0\n")
    eq(r.lines[1]["var"], {"ok": True, "num": 7, "text": "seven"}, "a[1]")
    eq(r.lines[2]["var"], {"ok": True, "num": 8, "text": None}, "a[2]")
    eq(r.lines[3]["var"], {"ok": False, "num": 0, "text": None}, "a[3]")
    eq(r.lines[3]["results"], [{"op": "ZLTReadVariable", "ok": False, "error": None}], "a[3] results")
    eq(r.lines[4]["var"]["ok"], False, "unknown variable")
    bad = r.lines[5]
    eq((bad["var"]["ok"], bad["results"][0]["error"]["code"]), (False, 114), "bad name")


@case
def menu_answers_are_queued():
    game = [("start", ["$m[0] = 'One:one'", "$m[1] = 'Two:two:two.png'"]),
            ("one", ["*PL 'one ' + $STR(ARGS[0])"]), ("two", ["*PL 'two ' + $STR(ARGS[0])"])]
    r = run(game, "menu 1\nmenu 0\nexec MENU 'm'\nexec MENU 'm'\nexec MENU 'm'\n")
    eq(r.lines[1]["results"], [], "menu makes no engine call")
    first = r.lines[3]
    eq(first["events"], [{"cb": "deleteMenu"}, {"cb": "addMenuItem", "text": "One", "image": None},
                         {"cb": "addMenuItem", "text": "Two", "image": "two.png"},
                         {"cb": "showMenu", "result": 1}, {"cb": "refresh", "redraw": 0}], "events")
    eq(first["main"], "two 2\r\n", "first choice")
    eq(r.lines[4]["main"], "two 2\r\none 1\r\n", "second choice")
    eq([e for e in r.lines[5]["events"] if e["cb"] == "showMenu"], [{"cb": "showMenu", "result": -1}],
       "default answer")
    eq(r.lines[5]["main"], "two 2\r\none 1\r\n", "nothing chosen")


@case
def input_answers_are_queued():
    r = run([("start", "")], "answer first answer\nanswer\nexec $a = $INPUT('who?') & $b = $INPUT('') & $c = $INPUT('x')\n"
            "var a 0\nvar b 0\nvar c 0\n")
    e = r.lines[3]["events"]
    eq(e[:3], [{"cb": "inputBox", "prompt": "who?", "result": "first answer"},
               {"cb": "inputBox", "prompt": "", "result": ""},
               {"cb": "inputBox", "prompt": "x", "result": ""}], "events")
    eq(r.line("var a 0")["var"]["text"], "first answer", "a")


@case
def a_long_input_answer_is_cut_to_511_units():
    r = run([("start", "")], "answer %s\nexec $a = $INPUT('?')\nvar a 0\n" % ("y" * 600))
    eq(r.line("var a 0")["var"]["text"], "y" * 511, "answer")


@case
def sounds_play_until_closed_or_stopped():
    game = [("start", ["PLAY 'a.mp3', 50", "PLAY 'b.mp3'"])]
    script = ("exec x = ISPLAY('a.mp3')\nstop a.mp3\nexec x = ISPLAY('a.mp3')\n"
              "exec x = ISPLAY('b.mp3')\nexec CLOSE\nexec x = ISPLAY('b.mp3')\n")
    r = run(game, script)
    eq(r.lines[0]["events"][9:11], [{"cb": "playFile", "file": "a.mp3", "volume": 50},
                                   {"cb": "playFile", "file": "b.mp3", "volume": 100}], "playFile")
    results = [line["events"][0] for line in r.lines if line["cmd"].startswith("exec x")]
    eq(results, [{"cb": "isPlaying", "file": "a.mp3", "result": 1},
                 {"cb": "isPlaying", "file": "a.mp3", "result": 0},
                 {"cb": "isPlaying", "file": "b.mp3", "result": 1},
                 {"cb": "isPlaying", "file": "b.mp3", "result": 0}], "isPlaying answers")
    eq(r.line("stop a.mp3")["results"], [], "stop makes no engine call")
    eq({"cb": "closeFile", "file": None} in r.line("exec CLOSE")["events"], True, "CLOSE closes all")


@case
def the_virtual_clock_moves_only_by_wait_and_sleep():
    r = run([("start", "")], "wait 250\nexec t = MSECSCOUNT\nexec WAIT 40\nexec t = MSECSCOUNT\nvar t 0\n",
            "--virtual-clock")
    eq(r.lines[0]["events"][0], {"cb": "getMsCount", "result": 0}, "start")
    eq(r.lines[1]["results"], [], "wait makes no engine call")
    eq(r.lines[2]["events"][0], {"cb": "getMsCount", "result": 250}, "after wait")
    eq(r.lines[3]["events"], [{"cb": "refresh", "redraw": 1}, {"cb": "sleep", "ms": 40},
                              {"cb": "refresh", "redraw": 0}], "WAIT")
    eq(r.lines[4]["events"][0], {"cb": "getMsCount", "result": 40}, "after sleep")
    eq(r.line("var t 0")["var"]["num"], 290, "play time")


@case
def the_real_clock_measures_sleep_and_wait():
    for command in ("exec WAIT 120", "wait 120"):
        r = run([("start", "")], "%s\nexec t = MSECSCOUNT\n" % command)
        ms = r.lines[2]["events"][0]["result"]
        if not 100 <= ms < 60000:
            raise AssertionError("getMsCount after %s gave %d" % (command, ms))


@case
def savegame_and_opengame_run_nested():
    game = [("start", ["x = 1"])]
    script = ("exec SAVEGAME 'n.sav'\n"
              "exec x = 9 & OPENGAME 'n.sav' & x = 10\n"
              "var x 0\n"
              "exec OPENGAME 'missing.sav'\n"
              "exec OPENGAME\n"
              "exec SAVEGAME\n")
    r = run(game, script)
    sv = r.lines[1]
    eq(ops(sv), [("ZLTExecString", True)], "SAVEGAME")
    eq([e["cb"] for e in sv["events"]], ["saveGameStatus", "getMsCount", "refresh"], "SAVEGAME events")
    eq(sv["events"][0], {"cb": "saveGameStatus", "file": "n.sav"}, "saveGameStatus")
    eq(os.path.exists(os.path.join(r.folder, "n.sav")), True, "the file saved by SAVEGAME")
    op = r.lines[2]
    eq(op["events"][0], {"cb": "openGameStatus", "file": "n.sav"}, "openGameStatus")
    eq([e["cb"] for e in op["events"][1:]],
       ["getMsCount", "showWindow", "showWindow", "showWindow", "showWindow", "setInputText", "showImage",
        "closeFile", "setTimer", "refresh"], "nested load events")
    eq(r.line("var x 0")["var"]["num"], 1, "x after OPENGAME: the loaded state, the rest of the line not run")
    missing = r.line("exec OPENGAME 'missing.sav'")
    eq((missing["results"][0]["ok"], missing["results"][0]["error"]["code"]), (False, 104),
       "a failing nested load stops OPENGAME with its error")
    eq(r.line("exec OPENGAME")["events"][0], {"cb": "openGameStatus", "file": None}, "OPENGAME without a file")
    eq(r.line("exec SAVEGAME")["events"], [{"cb": "saveGameStatus", "file": None}, {"cb": "refresh", "redraw": 0}],
       "SAVEGAME without a file")


@case
def version_answers():
    r = run([("start", "")], "exec $a = $GETPLAYER('platform') & $b = $GETPLAYER('Player') & "
                             "$c = $GETPLAYER('player.version') & $d = $GETPLAYER('other')\n")
    e = r.lines[1]["events"]
    eq([(x["param"], x["result"]) for x in e[:2]], [("platform", "Linux"), ("Player", "zlt")], "answers")
    if not e[2]["result"] or e[2]["param"] != "player.version":
        raise AssertionError("no tool version: %r" % e[2])
    eq(e[3], {"cb": "version", "param": "other", "result": ""}, "unknown key")


@case
def recorded_callbacks_carry_their_arguments():
    script = ("exec MSG 'hi' & VIEW 'p.png' & SHOWOBJS 0 & SETTIMER 77 & EXEC 'cmd line' & CLS & REFINT\n")
    r = run([("start", "")], script)
    eq(r.lines[1]["events"], [
        {"cb": "showMessage", "text": "hi"},
        {"cb": "showImage", "file": "p.png"},
        {"cb": "showWindow", "pane": 1, "show": 0},
        {"cb": "setTimer", "ms": 77},
        {"cb": "system", "command": "cmd line"},
        {"cb": "setInputText", "text": None},
        {"cb": "refresh", "redraw": 1},
        {"cb": "refresh", "redraw": 0}], "events")


@case
def changed_flags_follow_the_last_operation():
    r = run([("start", "")], "exec *P 'a'\nvar x 0\nexec y = 1\nexec PL 'b'\n")
    eq(r.lines[1]["changed"], {"main": True, "stat": False, "actions": False, "objects": False}, "after *P")
    eq(r.lines[2]["changed"], r.lines[1]["changed"], "var keeps them")
    eq(r.lines[3]["changed"], {"main": False, "stat": False, "actions": False, "objects": False}, "after y = 1")
    eq(r.lines[4]["changed"]["stat"], True, "after PL")
    eq(r.lines[4]["stat"], "b\r\n", "stat")


@case
def json_escaping_of_any_text():
    # A tab, a control character, quotes, a backslash, Cyrillic, a character beyond the BMP
    # and a lone surrogate (the first unit of that character).
    text = "t\tc\x01q\"b\\ я \U0001F600"
    r = run([("start", "")], "exec *P '%s' & *P $MID('\U0001F600', 1, 1)\n" % text)
    line = r.lines[1]
    eq(line["main"], text + "\ud83d", "main read back")
    raw = r.raw[1]
    for piece in ['\\t', '\\u0001', '\\"', '\\\\', 'я', '\U0001F600', '\\ud83d"']:
        if piece not in raw:
            raise AssertionError("%r not in the raw line %r" % (piece, raw))
    eq(line["cmd"], "exec *P '%s' & *P $MID('\U0001F600', 1, 1)" % text, "cmd")


@case
def invalid_utf8_in_commands_reads_as_replacement_characters():
    # A stray byte, a sequence cut short, an overlong form and an encoded surrogate, each
    # replaced as Python's decoder replaces them.
    raw = b"<\xff|\xe2\x82|\xc0\xaf|\xed\xa0\x80|\xf4\x90\x80\x80|\xf0\x9f\x98>"
    r = run([("start", "")], "exec *P '%s'\n" % raw.decode("utf-8", "surrogateescape"))
    eq(r.lines[1]["main"], raw.decode("utf-8", "replace"), "main")


@case
def comments_blank_lines_and_crlf_script_lines():
    r = run([("start", "")], "# a comment\r\n\r\n   \r\nexec *P 'x'\r\n#exec *P 'y'\r\n")
    eq([line["cmd"] for line in r.lines], ["start", "exec *P 'x'"], "commands run")
    eq(r.lines[1]["main"], "x", "main")


@case
def commands_from_standard_input():
    r = run([("start", "")], "exec *P 'piped'\n", stdin=True)
    eq(r.lines[-1]["main"], "piped", "main")


# ---- Exit status 2 ------------------------------------------------------------------------

@case
def bad_commands_stop_with_status_2():
    table = [
        ("bogus", "unknown command"),
        ("act x", "not a number"),
        ("act", "missing number"),
        ("act 1 2", "two numbers"),
        ("enter now", "an argument where none is taken"),
        ("var x", "var without index"),
        ("exec<<END\n*P 'x'", "heredoc without its end"),
    ]
    for command, why in table:
        r = run([("start", "")], "exec *P 'before'\n%s\nexec *P 'after'\n" % command)
        eq(r.status, 2, "status for %s" % why)
        eq([line["cmd"] for line in r.lines], ["start", "exec *P 'before'"], "lines for %s" % why)
        if "zlt run" not in r.stderr:
            raise AssertionError("no message for %s: %r" % (why, r.stderr))


@case
def bad_command_lines_give_status_2():
    table = [
        ([], "no game"),
        (["game.zlt", "other.zlt"], "two games"),
        (["game.zlt", "--frobnicate"], "unknown option"),
        (["game.zlt", "--script"], "--script without a file"),
        (["game.zlt", "--script", "no-such-file.txt"], "a script that does not exist"),
    ]
    folder = game_folder("zlt-run-test-", [("start", "")])
    for args, why in table:
        p = run_zlt(["run", *args], folder, stdin=subprocess.DEVNULL)
        eq(p.returncode, 2, "status for %s" % why)
        eq(p.stdout, b"", "output for %s" % why)


@case
def json_option_is_accepted():
    r = run([("start", ["*PL 'x'"])], "", "--json")
    eq((r.status, r.lines[0]["main"]), (0, "x\r\n"), "run with --json")


if __name__ == "__main__":
    sys.exit(main(__doc__))
