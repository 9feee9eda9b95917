#!/usr/bin/env python3
"""The velnor program started without a display: every start-up message is its line on
standard error ("Ошибка: " and the text) and the program ends with status 0, never waiting
for anyone to close a box; a start-up that succeeds says that it cannot open the display
and ends with status 1.

usage: velnor_startup_test.py PATH_TO_VELNOR
"""
import os
import shutil
import subprocess
import sys
import tempfile

VELNOR = None
NO_DISPLAY = "velnor: cannot open the display\n"
FAILURES = []


def run(args, home, cwd, xdg_config=None):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["HOME"] = home
    env["XDG_CONFIG_HOME"] = xdg_config or os.path.join(home, ".config")
    proc = subprocess.run([VELNOR] + args, cwd=cwd, env=env, capture_output=True, timeout=30)
    return proc.returncode, proc.stderr.decode("utf-8")


def check(name, got, expected):
    if got != expected:
        FAILURES.append(name)
        print(f"FAIL {name}:\n  got      {got!r}\n  expected {expected!r}")


def write(path, text=""):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    global VELNOR
    VELNOR = os.path.abspath(sys.argv[1])
    root = tempfile.mkdtemp(prefix="velnor-startup-")
    try:
        home = os.path.join(root, "home")
        os.makedirs(os.path.join(home, "Documents"))
        games = os.path.join(root, "Игры")
        write(os.path.join(games, "one", "game.zlt"))
        write(os.path.join(games, "two", "a.zlt"))
        write(os.path.join(games, "two", "b.zlt"))
        write(os.path.join(games, "bad", "game.zlt"))
        write(os.path.join(games, "bad", "config.xml"), "<settings width='1' startFullscreen='maybe'/>")

        ok = NO_DISPLAY
        hint = "\nВозможно, путь к файлу содержит пробелы и вы забыли взять его в кавычки."
        cases = [
            ("no arguments", [], ok),
            ("a game folder", ["one"], ok),
            ("a game file by absolute path", [os.path.join(games, "one", "game.zlt")], ok),
            ("unknown option", ["-v"], "Ошибка: Неизвестная опция: [-v]\n"),
            ("two paths", ["one", "two"], "Ошибка: Неизвестный параметр: [two]" + hint + "\n"),
            ("missing file", ["missing.zlt"], "Ошибка: Не найден файл: [missing.zlt]\n"),
            ("missing folder", [os.path.join(games, "no", "x.zlt")],
             "Ошибка: Не найден путь: [" + os.path.join(games, "no", "x.zlt") + "]\n"),
            ("two games", ["two"],
             "Ошибка: В корневой папке игры должен находиться только один файл с расширением .zlt\n"),
            ("broken config.xml", ["bad"],
             "Ошибка: Для атрибута \"startFullscreen\" в конфигурационном файле указано значение неверного типа.\n"),
        ]
        for name, args, expected in cases:
            status, err = run(args, home, games)
            check(name + " (status)", status, 1 if expected == ok else 0)
            check(name, err, expected)

        # Neither a configured documents folder nor HOME/Documents.
        bare = os.path.join(root, "bare")
        os.makedirs(bare)
        status, err = run(["one"], bare, games)
        check("no documents folder (status)", status, 0)
        check("no documents folder", err, "Ошибка: Не удалось получить путь к папке \"Мои документы\".\n")
        # No documents folder is needed without a game.
        check("no documents folder, no game", run([], bare, games), (1, ok))
        # GLib's configured documents folder stands in for HOME/Documents.
        xdg = os.path.join(bare, "xdg")
        write(os.path.join(xdg, "user-dirs.dirs"), 'XDG_DOCUMENTS_DIR="$HOME/Бумаги"\n')
        os.makedirs(os.path.join(bare, "Бумаги"))
        check("configured documents folder", run(["one"], bare, games, xdg), (1, ok))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print(f"{'FAILED' if FAILURES else 'passed'}: {len(FAILURES)} failure(s)")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
