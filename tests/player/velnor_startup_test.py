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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sanitizer_files import readable_sanitizer_files  # noqa: E402

VELNOR = None
NO_DISPLAY = "velnor: cannot open the display\n"
FAILURES = []


def environment(*dropped):
    """The caller's environment without a display and with the texts as they stand: the
    interface language comes from LANG=C.UTF-8 alone."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "LANGUAGE") + dropped and not k.startswith("LC_")}
    env["LANG"] = "C.UTF-8"
    return env


def run(args, home, cwd, xdg_config=None):
    env = environment()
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


def no_home_at_all(games):
    """No HOME and a user the user database does not know: the documents message. Needs root
    to take such a user's id; skipped otherwise."""
    if os.geteuid() != 0 or not shutil.which("setpriv"):
        print("skipped: no home folder at all (needs root and setpriv)")
        return
    import pwd
    uid = next(u for u in range(54321, 60000) if not any(p.pw_uid == u for p in pwd.getpwall()))
    readable_sanitizer_files(os.path.join(os.path.dirname(games), "sanitizers"))
    env = environment("HOME", "XDG_CONFIG_HOME")
    proc = subprocess.run(["setpriv", f"--reuid={uid}", f"--regid={uid}", "--clear-groups", VELNOR, "one"],
                          cwd=games, env=env, capture_output=True, timeout=30)
    check("no home folder at all (status)", proc.returncode, 0)
    # GLib warns about the unknown user on its own lines; the player's message is the last.
    lines = [line for line in proc.stderr.decode("utf-8").splitlines() if line.startswith("Ошибка")]
    check("no home folder at all", lines, ["Ошибка: Не удалось получить путь к папке \"Мои документы\"."])


def main():
    global VELNOR
    VELNOR = os.path.abspath(sys.argv[1])
    root = tempfile.mkdtemp(prefix="velnor-startup-")
    os.chmod(root, 0o755)  # readable by the unknown user of no_home_at_all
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

        # Neither a configured documents folder nor HOME/Documents: the saves go to
        # HOME/Documents all the same, which the first save makes; start-up makes nothing.
        bare = os.path.join(root, "bare")
        os.makedirs(bare)
        check("no documents folder", run(["one"], bare, games), (1, ok))
        check("no documents folder made at start", os.path.exists(os.path.join(bare, "Documents")), False)
        no_home_at_all(games)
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
