#!/usr/bin/env python3
"""Runs every example of the language reference through the engine and compares what it
shows with the output the page claims, and checks that every statement and built-in
function the engine knows has an entry of its own.

usage: doc_examples_test.py ZLT DOCS_FOLDER [--sources SRC_FOLDER]

An example is a ```zlt fenced block followed (blank lines allowed between them) by a
```output block; docs/language/README.md describes both. Each example is built into a
game with `zlt build` and played with `zlt run --virtual-clock`; the output block's
`> COMMAND` lines are that run's commands. A mismatch is reported as FILE:LINE (the line
of the ```zlt fence) with the expected and the actual output.

With --sources (the project's src/ folder), the statement keywords (engine/statements.cpp),
the function and operator names (engine/expr.cpp) are read from the engine's own tables,
and each must stand in a heading of some page of DOCS_FOLDER; the variables the engine
reads itself (event handlers, DEBUG, ...) and the skin variables the player reads
(presentation/skin.cpp) must each be shown as `NAME` somewhere in the pages, and every error
of the engine's table (engine/engine.cpp) must stand in a table row `| NUMBER | TEXT |`."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

PANES = {0: "actions", 1: "objects", 2: "stat", 3: "input line"}
# The callbacks every full start makes before the first location runs.
START_EVENTS = ["getMsCount", "showWindow", "showWindow", "showWindow", "showWindow",
                "setInputText", "showImage", "closeFile", "setTimer"]
# The callbacks with which a loaded state puts the panes, the input line, the picture and
# the sounds back; the sounds it starts again come next, then the timer.
LOAD_EVENTS = ["showWindow", "showWindow", "showWindow", "showWindow", "setInputText",
               "showImage", "closeFile"]


class Example:
    def __init__(self, path, line, code, output, output_line):
        self.path, self.line, self.code = path, line, code
        self.output, self.output_line = output, output_line


def read_fence(lines, i):
    """Lines of the fenced block whose opening fence is lines[i]; returns (body, next i)."""
    body = []
    i += 1
    while i < len(lines) and lines[i].rstrip() != "```":
        body.append(lines[i])
        i += 1
    if i == len(lines):
        raise ValueError("unterminated fence")
    return body, i + 1


def extract_examples(path):
    """The examples of one markdown page, and a list of format mistakes (FILE:LINE: text)."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    examples, problems = [], []
    i = 0
    while i < len(lines):
        fence = lines[i].rstrip()
        if fence == "```output":
            problems.append("%s:%d: an output block without a zlt block before it" % (path, i + 1))
            _, i = read_fence(lines, i)
            continue
        if fence != "```zlt":
            i += 1
            continue
        start = i + 1
        try:
            code, i = read_fence(lines, i)
            j = i
            while j < len(lines) and lines[j].strip() == "":
                j += 1
            if j == len(lines) or lines[j].rstrip() != "```output":
                problems.append("%s:%d: a zlt block without an output block after it" % (path, start))
                continue
            output, i = read_fence(lines, j)
        except ValueError:
            problems.append("%s:%d: a fenced block that is never closed" % (path, start))
            break
        examples.append(Example(path, start, code, output, j + 1))
    return examples, problems


def game_source(code):
    """The game source of an example: as written when it starts with a marker line, else
    the code of location start, `--- location NAME` lines beginning further locations."""
    first = next((line for line in code if line.strip()), "")
    if first.startswith("@"):
        return "\n".join(code) + "\n"
    out = ["@location start", "@code"]
    for line in code:
        m = re.match(r"^--- location (.+)$", line)
        if m:
            out += ["@location " + m.group(1), "@code"]
        elif line.startswith("@"):
            out.append("@" + line)
        else:
            out.append(line)
    return "\n".join(out) + "\n"


def split_steps(output):
    """The expected output split at its `> COMMAND` lines: [(None, text), (cmd, text), ...]."""
    steps, cmd, text = [], None, []
    for line in output:
        if line.startswith("> "):
            steps.append((cmd, text))
            cmd, text = line[2:], []
        else:
            text.append(line)
    steps.append((cmd, text))
    return [(c, "\n".join(t).rstrip("\n")) for c, t in steps]


def lf(text):
    return (text or "").replace("\r\n", "\n")


def skip_restoring(events, fixed):
    """events without the fixed callbacks of a start or a load (and the load's timer)."""
    names = [e["cb"] for e in events]
    for k in range(len(names) - len(fixed) + 1):
        if names[k:k + len(fixed)] == fixed:
            rest = events[:k] + events[k + len(fixed):]
            if fixed is LOAD_EVENTS:
                j = k
                while j < len(rest) and rest[j]["cb"] == "playFile":
                    j += 1
                if j < len(rest) and rest[j]["cb"] == "setTimer":
                    rest = rest[:j] + rest[j + 1:]
            return rest
    return events


class Renderer:
    """Turns transcript lines into what the output blocks show (README.md, "Output")."""

    def __init__(self, folder):
        self.prefix = folder + os.sep
        self.main, self.stat = "", ""
        self.actions, self.objects = [], []
        self.menu = []

    def path(self, file):
        if file is None:
            return "none"
        return file[len(self.prefix):] if file.startswith(self.prefix) else file

    def event(self, ev):
        cb = ev["cb"]
        if cb == "showMessage":
            return ["--- message", lf(ev["text"])]
        if cb == "deleteMenu":
            self.menu = []
        elif cb == "addMenuItem":
            item = ev["text"] if ev["image"] is None else "%s [%s]" % (ev["text"], self.path(ev["image"]))
            self.menu.append(lf(item))
        elif cb == "showMenu":
            return ["--- menu"] + self.menu + ["--- chosen: %d" % ev["result"]]
        elif cb == "inputBox":
            return ["--- input box: %s" % lf(ev["prompt"]), "--- typed: %s" % ev["result"]]
        elif cb == "showImage":
            return ["--- picture: %s" % self.path(ev["file"])]
        elif cb == "playFile":
            return ["--- sound: %s at volume %d" % (self.path(ev["file"]), ev["volume"])]
        elif cb == "closeFile":
            return ["--- stop sound: %s" % ("all" if ev["file"] is None else self.path(ev["file"]))]
        elif cb == "system":
            return ["--- exec: %s" % lf(ev["command"])]
        elif cb == "setTimer":
            return ["--- timer: %d ms" % ev["ms"]]
        elif cb == "sleep":
            return ["--- wait: %d ms" % ev["ms"]]
        elif cb == "showWindow":
            return ["--- %s pane %s" % (PANES.get(ev["pane"], str(ev["pane"])),
                                        "shown" if ev["show"] else "hidden")]
        elif cb == "saveGameStatus":
            return ["--- save to: %s" % self.path(ev["file"])]
        elif cb == "openGameStatus":
            return ["--- open from: %s" % self.path(ev["file"])]
        elif cb == "setInputText":
            return ["--- input line: %s" % ("cleared" if ev["text"] is None else lf(ev["text"]))]
        return []

    def step(self, line):
        out = []
        events = skip_restoring(skip_restoring(line["events"], START_EVENTS), LOAD_EVENTS)
        for ev in events:
            out += self.event(ev)
        main = lf(line["main"])
        if main != self.main:
            if main == "":
                out.append("--- main text cleared")
            elif self.main and main.startswith(self.main):
                added = main[len(self.main):]
                out.append(("…" if not self.main.endswith("\n") else "") + added.rstrip("\n"))
            else:
                out.append(main.rstrip("\n"))
            self.main = main
        stat = lf(line["stat"])
        if stat != self.stat:
            out.append("--- stat")
            if stat.rstrip("\n"):
                out.append(stat.rstrip("\n"))
            self.stat = stat
        for name in ("actions", "objects"):
            items = [lf(a["desc"]) + ("" if a["image"] is None else " [%s]" % self.path(a["image"]))
                     for a in line[name]]
            if items != getattr(self, name):
                out.append("--- " + name)
                out += items
                setattr(self, name, items)
        for r in line["results"]:
            err = r["error"]
            if err:
                where = ""
                if err["location"] is not None:
                    where = " (%s, line %d)" % (err["location"], err["line"])
                    if err["action"] >= 0:
                        where = " (%s, action %d, line %d)" % (err["location"], err["action"], err["line"])
                out.append("--- error %d: %s%s" % (err["code"], err["desc"], where))
        return "\n".join(out)


def run_example(zlt, ex):
    """None when the example shows what the engine does, else a report of the difference."""
    folder = tempfile.mkdtemp(prefix="doc-example-")
    try:
        src = os.path.join(folder, "game.zsrc")
        game = os.path.join(folder, "game.zlt")
        with open(src, "w", encoding="utf-8") as f:
            f.write(game_source(ex.code))
        p = subprocess.run([zlt, "build", src, "-o", game], capture_output=True, timeout=20)
        if p.returncode != 0:
            return "the example does not build:\n" + p.stderr.decode("utf-8", "replace")
        steps = split_steps(ex.output)
        commands = os.path.join(folder, "commands.txt")
        with open(commands, "w", encoding="utf-8") as f:
            for cmd, _ in steps[1:]:
                # The engine names sounds with the game folder in front.
                if cmd.startswith("stop ") and not os.path.isabs(cmd[5:]):
                    cmd = "stop " + os.path.join(folder, cmd[5:])
                f.write(cmd + "\n")
        p = subprocess.run([zlt, "run", game, "--script", commands, "--virtual-clock"],
                           capture_output=True, timeout=20, cwd=folder)
        if p.returncode == 2:
            return "zlt run refused the commands:\n" + p.stderr.decode("utf-8", "replace")
        lines = [json.loads(l) for l in p.stdout.decode("utf-8").splitlines()]
        renderer = Renderer(folder)
        actual = [renderer.step(l) for l in lines]
        expected = [text for _, text in steps]
        if actual != expected:
            def show(parts):
                out = [parts[0]] if parts else []
                for (cmd, _), text in zip(steps[1:], parts[1:]):
                    out += ["> " + cmd, text] if text else ["> " + cmd]
                return "\n".join(o for o in out if o != "") or "(nothing)"
            return "the output differs.\n--- expected:\n%s\n--- actual:\n%s" % (show(expected), show(actual))
        return None
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def engine_names(sources):
    """What the reference must name, read from the tables of the engine and the player:
    {kind: (names, whether a heading must name each)}."""
    statements = sorted(set(re.findall(r'\{u"([^"]+)", ST_[A-Z]+\}',
                                       read(os.path.join(sources, "engine", "statements.cpp")))))
    expr = read(os.path.join(sources, "engine", "expr.cpp"))
    functions = sorted({n.lstrip("$") for n, code in re.findall(r'\{u"([^"]+)", (\d+)\}', expr)
                        if int(code) >= 25})
    operators = sorted(set(re.findall(r'\{u"([A-Z]+)", OP_[A-Z]+\}', expr)))
    engine = "".join(read(os.path.join(sources, "engine", n))
                     for n in sorted(os.listdir(os.path.join(sources, "engine"))) if n.endswith(".cpp"))
    system = sorted(set(re.findall(r'(?:runEventHandlers|systemNumber|findVariable)\(u"([A-Z_]+)"', engine)))
    skin = sorted(set(re.findall(r'\{"\w+", "([A-Z_]+)", Param',
                                 read(os.path.join(sources, "presentation", "skin.cpp")))))
    if len(statements) < 50 or len(functions) < 39 or len(system) < 10 or len(skin) < 20:
        raise SystemExit("could not read the tables (%d statements, %d functions, %d system "
                         "variables, %d skin variables)" % (len(statements), len(functions),
                                                            len(system), len(skin)))
    errors = re.findall(r'\{(\d+), u"([^"]+)"\}', read(os.path.join(sources, "engine", "engine.cpp")))
    if len(errors) < 27:
        raise SystemExit("could not read the error table (%d errors)" % len(errors))
    return {"error": (["| %s | %s |" % e for e in errors], None),
            "statement": (statements, True), "function": (functions, True),
            "operator": (operators, True), "system variable": (system, False),
            "skin variable": (skin, False)}


def headings(folder):
    found = []
    for name in sorted(os.listdir(folder)):
        if name.endswith(".md"):
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                found += [l.replace("`", "").upper() for l in f if l.startswith("#")]
    return found


def backticked(folder):
    found = set()
    for name in sorted(os.listdir(folder)):
        if name.endswith(".md"):
            found |= {w.lstrip("$").upper() for w in re.findall(r"`([^`\n]+)`", read(os.path.join(folder, name)))}
    return found


def missing_entries(folder, names, in_heading):
    """The names that no heading names (in_heading true), that no `name` in the text shows
    (false), or (None) that stand nowhere in the text as they are."""
    if in_heading is None:
        text = "".join(read(os.path.join(folder, n)) for n in sorted(os.listdir(folder)) if n.endswith(".md"))
        return [n for n in names if n not in text]
    if not in_heading:
        shown = backticked(folder)
        return [n for n in names if n not in shown]
    heads = headings(folder)
    missing = []
    for name in names:
        pattern = re.compile(r"(?<![A-Z0-9_*$])\$?" + re.escape(name) + r"(?![A-Z0-9_])")
        if not any(pattern.search(h) for h in heads):
            missing.append(name)
    return missing


def main(argv):
    if len(argv) not in (3, 5) or (len(argv) == 5 and argv[3] != "--sources"):
        print(__doc__, file=sys.stderr)
        return 2
    zlt, folder = os.path.abspath(argv[1]), argv[2]
    failures = []
    examples = []
    for name in sorted(os.listdir(folder)):
        if name.endswith(".md"):
            found, problems = extract_examples(os.path.join(folder, name))
            examples += found
            failures += problems
    for ex in examples:
        report = run_example(zlt, ex)
        if report:
            failures.append("%s:%d: %s" % (ex.path, ex.line, report))
    if len(argv) == 5:
        for kind, (names, in_heading) in engine_names(argv[4]).items():
            for name in missing_entries(folder, names, in_heading):
                why = {True: "no heading names it", False: "no `%s` in the text" % name,
                       None: "no table row gives its number and text exactly"}[in_heading]
                failures.append("%s: the %s %s has no entry (%s)" % (folder, kind, name, why))
    for f in failures:
        print("FAIL " + f)
    print("%d examples, %d failures" % (len(examples), len(failures)))
    return 1 if failures or not examples else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
