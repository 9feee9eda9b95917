#!/usr/bin/env python3
"""Tests of `zlt check`: a table of small game sources, each holding one fault (or none),
checked through the built tool; each row says which findings (kind, location, action,
code line, source line) the check must report and nothing else. Further cases check the
exit status on unreadable input, the game file form, the --json shape and the demo.

usage: zlt_check_test.py PATH_TO_ZLT [DEMO_SOURCE]
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import testsupport  # noqa: E402
from testsupport import case, eq, new_folder, run_zlt  # noqa: E402

# (name, source, files in the game folder, findings as (kind, location, action, line, sourceLine))
TABLE = [
    ("clean", """\
@location start
Hello.<<$name>>
@code
$name = 'you'
$ONNEWLOC = 'newloc'
IF 1:
  ACT 'Go': GOTO 'hall'
ELSE
  ACT 'Go': GOTO 'yard'
END
PLAY 'Sounds/Bell.WAV'
VIEW 'pics/door.png'
@action Look
@picture pics/door.png
@code
:again
n = n + 1
IF n < 3: JUMP 'again'
@location hall
@code
KILLVAR 'tools'
$tools[] = 'Leave:yard'
MENU 'tools'
x = FUNC('helper', 1)
DYNAMIC {GOSUB 'helper'}
@location yard
@location helper
@code
RESULT = ARGS[0]
@location newloc
""", {"sounds/bell.wav": b"RIFF", "pics/door.png": b"PNG"}, []),
    ("goto to no location", """\
@location start
@code
GOTO 'nowhere'
""", {}, [("unknown-location", "start", -1, 1, 3)]),
    ("xgoto, gosub and func in action code", """\
@location start
@action Go
@code
XGOTO 'start'
GOSUB 'lost'
x = $FUNC('gone') + 1
""", {}, [("unknown-location", "start", 0, 2, 5), ("unknown-location", "start", 0, 3, 6)]),
    ("goto inside dynamic code", """\
@location start
@code
DYNAMIC 'GOTO ''away'''
""", {}, [("unknown-location", "start", -1, 1, 3)]),
    ("location nothing names", """\
@location start
@location island
""", {}, [("unreached-location", "island", -1, 0, 2)]),
    ("variable read never assigned", """\
@location start
Gold: <<gold>>
@code
*pl $nmae
name = 1
""", {}, [("unassigned-variable", "start", -1, 0, 2), ("unassigned-variable", "start", -1, 1, 4)]),
    ("action added twice", """\
@location start
@code
ACT 'Wait': *pl 1
@action Wait
@code
*pl 2
""", {}, [("duplicate-action", "start", 0, 0, 4)]),
    ("object added twice in one branch", """\
@location start
@code
IF 1:
  ADDOBJ 'Key'
  ADDOBJ 'key'
ELSE
  ADDOBJ 'Key'
END
IF 0: ADDOBJ 'Lamp' ELSE ADDOBJ 'Lamp'
""", {}, [("duplicate-object", "start", -1, 3, 5)]),
    ("if without end", """\
@location start
@code
IF 1:
  *pl 1
""", {}, [("unclosed-block", "start", -1, 1, 3)]),
    ("act and for without end", """\
@location start
@action Count
@code
FOR i = 1 TO 3:
  ACT 'Sing':
    *pl i
""", {}, [("unclosed-block", "start", 0, 1, 4), ("unclosed-block", "start", 0, 2, 5)]),
    ("end and else without a block", """\
@location start
@code
IF 1: *pl 1
ELSE
END
""", {}, [("unbalanced-block", "start", -1, 2, 4), ("unbalanced-block", "start", -1, 3, 5)]),
    ("jump to a missing label", """\
@location start
@code
:top
JUMP 'tpo'
""", {}, [("missing-label", "start", -1, 2, 4)]),
    ("missing sound and picture", """\
@location start
@code
PLAY 'music/theme.ogg'
ADDOBJ 'Key', 'pics/key.png'
@action Look
@picture pics/room.png
""", {"Music/Theme.OGG": b"OggS", "pics/Room.png/x": b""},
     [("missing-file", "start", -1, 2, 4), ("missing-file", "start", 0, 0, 6)]),
    ("text that cannot be saved", """\
@location start
@code
@\\*pl 'a\\u0016\\u0013b'
""", {}, [("unsaveable-text", "start", -1, 0, 3), ("unsaveable-text", "start", -1, 1, 3)]),
]


def check(source, files, *options, name="game.zsrc"):
    folder = new_folder("zlt-check-test-")
    with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
        f.write(source)
    for path, content in files.items():
        full = os.path.join(folder, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(content)
    return folder, run_zlt(["check", name, "--json", *options], folder)


@case
def table_of_faults():
    problems = []
    for name, source, files, expected in TABLE:
        _, result = check(source, files)
        report = json.loads(result.stdout)
        got = [(f["kind"], f["location"], f["action"], f["line"], f["sourceLine"]) for f in report["findings"]]
        if sorted(got) != sorted(expected):
            problems.append("%s: expected %r, got %r" % (name, expected, got))
        warned = any(f["severity"] == "warning" for f in report["findings"])
        if result.returncode != (1 if warned else 0):
            problems.append("%s: exit status %d" % (name, result.returncode))
    if problems:
        raise AssertionError("\n  ".join(problems))


@case
def text_output_names_the_place():
    folder = new_folder("zlt-check-text-")
    with open(os.path.join(folder, "g.zsrc"), "w") as f:
        f.write("@location start\n@action Leave\n@code\nGOTO 'exit'\n*pl $Nmae[1]\n")
    result = run_zlt(["check", "g.zsrc"], folder)
    eq(result.returncode, 1, "exit status")
    eq(result.stdout.decode(), "g.zsrc:4: warning: GOTO names no location: 'exit' "
       "[location 'start', action 0 (Leave), line 1]\n"
       "g.zsrc:5: warning: variable Nmae is read but never assigned "
       "[location 'start', action 0 (Leave), line 2]\n", "report")


@case
def hints_alone_exit_clean():
    _, result = check("@location start\n@location far\n", {})
    eq(result.returncode, 0, "exit status")
    report = json.loads(result.stdout)
    eq((report["warnings"], report["hints"]), (0, 1), "counts")
    eq(report["findings"][0]["severity"], "hint", "severity")


@case
def game_file_is_checked_like_its_source():
    folder, _ = check("@location start\n@code\nGOTO 'void'\n", {})
    built = run_zlt(["build", "game.zsrc", "-o", "game.zlt"], folder)
    eq(built.returncode, 0, "build")
    result = run_zlt(["check", "game.zlt", "--json"], folder)
    eq(result.returncode, 1, "exit status")
    f = json.loads(result.stdout)["findings"]
    eq([(x["kind"], x["location"], x["action"], x["line"], x["sourceLine"]) for x in f],
       [("unknown-location", "start", -1, 1, None)], "findings")


@case
def unreadable_or_no_game_is_an_error():
    folder = new_folder("zlt-check-bad-")
    with open(os.path.join(folder, "broken.zlt"), "wb") as f:
        f.write(b"\xff\xfeZ\x00")
    with open(os.path.join(folder, "notes.txt"), "w") as f:
        f.write("just some notes\n")
    for name in ["missing.zsrc", "broken.zlt", "notes.txt"]:
        result = run_zlt(["check", name, "--json"], folder)
        eq(result.returncode, 2, name + " exit status")
        if "error" not in json.loads(result.stdout):
            raise AssertionError(name + ": no error in %r" % result.stdout)
    eq(run_zlt(["check"], folder).returncode, 2, "no argument")


@case
def deep_nesting_is_checked_without_crashing():
    # Nesting far beyond what any game needs, in indexes and in code of DYNAMIC literals; the
    # check ends normally and still reads what follows.
    depth = 100000
    source = ("@location start\n@code\nx = a" + "[b" * depth + "]" * depth + "\n"
              "DYNAMIC {" + "DYNAMIC {" * 2000 + "}" * 2001 + "\n"
              "x = " + "(" * depth + "1" + ")" * depth + "\n"
              "GOTO 'nowhere'\n")
    _, result = check(source, {})
    eq(result.returncode, 1, "exit status")
    kinds = sorted(f["kind"] for f in json.loads(result.stdout)["findings"])
    if "unknown-location" not in kinds:
        raise AssertionError("the GOTO after the deep lines was not checked: %r" % kinds)


@case
def demo_is_clean():
    if DEMO is None:
        raise AssertionError("no demo source given")
    result = run_zlt(["check", DEMO], os.path.dirname(DEMO))
    eq((result.returncode, result.stdout.decode()), (0, ""), "demo check")


DEMO = os.path.abspath(sys.argv.pop(2)) if len(sys.argv) > 2 else None

if __name__ == "__main__":
    sys.exit(testsupport.main(__doc__))
