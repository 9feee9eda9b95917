#!/usr/bin/env python3
"""The desktop player end to end: the real velnor on a virtual display of its own.

usage: window_test.py VELNOR BUILT_GAMES_FOLDER GROUP

GROUP is one of the groups below; CTest runs each as a test of its own, side by side.
"""
import http.server
import json
import os
import random
import shutil
import struct
import subprocess
import sys
import threading
import time
import zlib

import velnor_ui
from velnor_ui import Checks, Failure, Session, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
GAMES = os.path.join(HERE, "games")


def png(width, height):
    """A small opaque PNG picture."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    rows = b"".join(b"\0" + b"\x80\x20\x20" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


class WebServer:
    """An http server on 127.0.0.1 that only counts the requests it gets."""
    def __init__(self):
        self.requests = []
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                outer.requests.append(self.path)
                self.send_response(200)
                self.send_header("Content-Type", "image/png")
                self.end_headers()
                self.wfile.write(png(1, 1))

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()


def game_folder(root, name, built, page=True, config=None):
    folder = os.path.join(root, name)
    velnor_ui.copy_game(os.path.join(GAMES, name), os.path.join(built, name, name + ".zlt"), folder,
                        page=page, extra=[os.path.join(HERE, "harness.js")] if page else [])
    # Files the game includes, built next to it.
    data = os.path.join(built, name, "data")
    if os.path.isdir(data):
        shutil.copytree(data, os.path.join(folder, "data"), dirs_exist_ok=True,
                        ignore=shutil.ignore_patterns("*.zsrc"))
    os.makedirs(os.path.join(folder, "pics"), exist_ok=True)
    with open(os.path.join(folder, "pics", "dot.png"), "wb") as f:
        f.write(png(3, 2))
    with open(os.path.join(root, "outside.png"), "wb") as f:
        f.write(png(5, 5))
    if config:
        with open(os.path.join(folder, "config.xml"), "w") as f:
            f.write("<config " + " ".join(f'{k}="{v}"' for k, v in config.items()) + "/>")
    return folder


def entries(log, kind):
    return [entry[1] if len(entry) > 1 else None for entry in log if entry[0] == kind]


def first(log, kind):
    found = entries(log, kind)
    return found[0] if found else None


# --- groups -----------------------------------------------------------------------------

def session(velnor, built, root, check):
    """A whole game session driven by the game's own page, with links and requests."""
    web = WebServer()
    folder = game_folder(root, "session", built)
    with open(os.path.join(folder, "testconfig.js"), "w") as f:
        f.write(f"window.testPort = {web.port};\n")
    try:
        with Session(velnor, [folder]) as s:
            s.find_window()
            s.log(until="press a key", timeout=60)
            s.activate()
            s.key("k")
            log = s.log(until="done", timeout=60)
            check.equal("page object methods", (first(log, "methods") or "").split(" "),
                        ["restartGame", "executeAction", "selectObject", "loadGame", "saveGame",
                         "saveSlotSelected", "msgResult", "errorResult", "userMenuResult",
                         "inputResult", "setMute", "setInputString", "runInputString", "alert",
                         "interruptGame"])
            # setPreference, saveTranscript and the home screen's four, the continue point's two and undo.
            check.equal("methods added to those", first(log, "added methods"), 9)
            check.equal("input dialog", first(log, "input"), "Name?")
            check.true("greeting in Cyrillic", "Hello Мир" in (first(log, "greeted") or ""))
            check.equal("actions", first(log, "acts"), ["Menu", "Message", "Picture", "Change", "Hold"])
            check.equal("objects", first(log, "objs"), ["Lamp"])
            check.equal("menu", first(log, "menu"), ["First", "Second"])
            check.equal("message", first(log, "msg"), "Note this")
            check.equal("picture path", first(log, "view"), "pics\\dot.png")
            check.equal("picture from the game folder", first(log, "picture"), 3)
            check.equal("save slots", first(log, "save slots"),
                        {"open": 0, "slots": ["-empty-"] * 5})
            check.equal("open slots", first(log, "open slots"),
                        {"open": 1, "slots": ["-empty-", "2", "-empty-", "-empty-", "-empty-"]})
            page = first(log, "exec links")
            check.true("code links do not navigate", page and page.endswith("/gameAwesomium.html"), page)
            check.equal("page stays after web links", first(log, "still here"), page)
            check.equal("web picture blocked", first(log, "web picture"), "error")
            check.equal("web fetch blocked", first(log, "web fetch"), "error")
            check.equal("picture outside the game folder", first(log, "outside picture"), "error")
            check.equal("file outside the game folder", first(log, "outside file"), "error")
            check.equal("game picture", first(log, "game picture"), 3)
            check.true("caption is the page's title", s.title().startswith("T[") and "Мир" in s.title())
            # Links followed by the page's script, window.open and a change of location, even
            # one a key press made, open nothing: only the user's own press on a link does
            # (hostile_page_test.py).
            time.sleep(1)
            check.equal("opened in the browser", s.browser_opened(), [])
            check.equal("requests that reached the web", web.requests, [])
            s.close()
            status = s.wait_exit()
            check.equal("exit status", status, 0)
            if status != 0:
                print(s.output()[-8000:])
    finally:
        web.stop()


def keys(velnor, built, root, check):
    """Backspace, Alt+Enter, the window's size and limits, its class; closing it."""
    folder = game_folder(root, "keys", built, config={"width": 640, "height": 480,
                                                        "minWidth": 500, "minHeight": 400})
    with Session(velnor, [folder]) as s:
        s.find_window()
        log = s.log(until="ready")
        check.equal("web view size", first(log, "ready"), [640, 480])
        check.equal("window class", s.x.property(int(s.window), "WM_CLASS"), b"velnor\0velnor\0")
        before = s.geometry()
        check.equal("content size", before[2:], (640, 480))
        s.activate()
        # Outside a text field Backspace never reaches the page; other keys do.
        s.click(400, 300)
        s.key("BackSpace")
        s.key("XF86Back")
        s.key("b")
        log = s.wait_title(lambda t: '["b","page",""]' in t, what="the key b")
        log = s.log()
        check.equal("Backspace and Back outside a field",
                    [k for k in entries(log, "keydown") if k[0] in ("Backspace", "BrowserBack")], [])
        check.true("other keys reach the page", ["b", "page", ""] in entries(log, "keydown"), str(log))
        # Inside it, Backspace edits the field.
        s.click(100, 15)
        s.log(until="focus")
        time.sleep(0.2)
        s.key("x", "y", "BackSpace")
        log = s.wait_title(lambda t: '["Backspace","field","xy"]' in t and '["Backspace","field","x"]' in t,
                           what="Backspace in the field")
        # Alt+Enter enters full-screen mode and is kept from the page; again, it leaves it.
        s.key("alt+Return")
        s.wait_geometry = None
        screen = (0, 0, 1280, 1024)
        wait_for(lambda: s.geometry() == screen, "full-screen window", s.geometry)
        s.key("alt+Return")
        wait_for(lambda: s.geometry() == before, "window restored", s.geometry)
        log = s.log()
        check.equal("Alt+Enter kept from the page",
                    [k for k in entries(log, "keydown") if k[0] == "Enter"], [])
        # The window manager keeps the window at the minimum size.
        s.xdotool("windowsize", s.window, 300, 200)
        time.sleep(0.5)
        size = s.geometry()[2:]
        check.true("minimum size", size[0] >= 500 and size[1] >= 400, str(size))
        s.close()
        check.equal("exit status", s.wait_exit(), 0)


def fixed(velnor, built, root, check):
    """No full-screen mode, no resizing: Alt+Enter does nothing and is not passed on."""
    folder = game_folder(root, "keys", built, config={"width": 600, "height": 400,
                                                        "resizeable": "false",
                                                        "fullscreenAvailable": "false"})
    with Session(velnor, [folder]) as s:
        s.find_window()
        s.log(until="ready")
        before = s.geometry()
        check.equal("content size", before[2:], (600, 400))
        hints = s.prop("WM_NORMAL_HINTS")
        check.true("fixed size", "minimum size: 600 by 400" in hints and "maximum size: 600 by 400" in hints, hints)
        s.activate()
        s.click(300, 300)
        s.key("alt+Return")
        s.key("b")
        log = s.log(until="keyup")
        time.sleep(0.3)
        check.equal("window unchanged", s.geometry(), before)
        check.equal("Alt+Enter not passed on", [k for k in entries(log, "keydown") if k[0] == "Enter"], [])
        s.close()
        check.equal("exit status", s.wait_exit(), 0)


def start_fullscreen(velnor, built, root, check):
    """Starting in full-screen mode; the first Alt+Enter gives the normal window of its size."""
    folder = game_folder(root, "keys", built, config={"width": 640, "height": 480, "resizeable": "false",
                                                        "startFullscreen": "true"})
    with Session(velnor, [folder]) as s:
        s.find_window()
        s.log(until="ready")
        wait_for(lambda: s.geometry() == (0, 0, 1280, 1024), "full-screen start", s.geometry)
        s.activate()
        s.key("alt+Return")
        wait_for(lambda: s.geometry()[2:] == (640, 480), "normal window", s.geometry)
        # The window manager hears of the fixed size again a moment after the window's size.
        wait_for(lambda: "maximum size: 640 by 480" in s.prop("WM_NORMAL_HINTS"), "the fixed size again",
                 lambda: s.prop("WM_NORMAL_HINTS"))
        s.close()
        check.equal("exit status", s.wait_exit(), 0)


def fallback(velnor, built, root, check):
    """A game folder without a page plays on the pack's page, with the game's pictures."""
    folder = game_folder(root, "fallback", built, page=False)
    with Session(velnor, [folder]) as s:
        s.find_window()
        title = s.wait_title(lambda t: t.startswith("fallback "), timeout=30, what="the game's probe")
        check.equal("pack page and what it can reach", title, "fallback asset: 3 error error included")
        s.close()
        check.equal("exit status", s.wait_exit(), 0)


def close_in_dialog(velnor, built, root, check):
    """Closing the window while the game waits in a message dialog ends the program."""
    folder = game_folder(root, "session", built)
    with open(os.path.join(folder, "testconfig.js"), "w") as f:
        f.write("window.testPort = 9;\n")
    # The page of this run starts the game and holds the first dialog open.
    with open(os.path.join(folder, "gameAwesomium.html"), "w") as f:
        f.write('<!DOCTYPE html><html><head><meta charset="utf-8"><script src="harness.js"></script>'
                '</head><body><div id="main"></div><script>harness.run(async function () {'
                ' ZltLibAwesomium.restartGame(); await harness.next("input");'
                ' ZltLibAwesomium.inputResult("x"); await harness.mainHas("Hello x");'
                ' var shown = false; harness.next("msg").then(function () { shown = true; });'
                ' while (!shown) { ZltLibAwesomium.executeAction(4); await harness.delay(300); }'
                ' harness.note("holding"); });'
                '</script></body></html>')
    with Session(velnor, [folder]) as s:
        s.find_window()
        s.log(until="holding")
        started = time.monotonic()
        s.close()
        check.equal("exit status", s.wait_exit(), 0)
        check.true("ends at once", time.monotonic() - started < 5, str(time.monotonic() - started))


def startup_error(velnor, built, root, check):
    """A start-up error shows its message; no player window, and the program ends."""
    with Session(velnor, ["-no-such-option"]) as s:
        box = s.find_window()
        check.equal("message caption", s.title(), "Ошибка")
        s.activate()
        s.key("Return")
        check.equal("exit status", s.wait_exit(), 0)
        check.true("message on standard error", "Неизвестная опция: [-no-such-option]" in s.output(),
                   s.output())


def installed(velnor, built, root, check):
    """cmake --install: the program finds its pack in the data folder, and .zlt files are
    games that open in Velnor."""
    build = os.path.dirname(os.path.dirname(velnor))
    prefix = os.path.join(root, "prefix")
    result = subprocess.run(["cmake", "--install", build, "--prefix", prefix], capture_output=True, text=True)
    check.equal("install status", result.returncode, 0)
    share = os.path.join(prefix, "share")
    for path in ("games/velnor", "libexec/velnor/velnor-sound-decoder", "share/velnor/assets.pak", "share/applications/io.github.velnor.Velnor.desktop",
                 "share/mime/packages/velnor-zlt.xml", "share/mime/application/x-zlt-game.xml",
                 "share/metainfo/io.github.velnor.Velnor.metainfo.xml", "share/icons/hicolor/scalable/apps/velnor.svg",
                 "share/icons/hicolor/16x16/apps/velnor.png", "share/icons/hicolor/256x256/mimetypes/application-x-zlt-game.png",
                 "share/man/man1/velnor.1.gz", "bin/zlt", "share/locale/en/LC_MESSAGES/velnor.mo"):
        check.true("installed " + path, os.path.exists(os.path.join(prefix, path)))
    folder = game_folder(root, "fallback", built, page=False)
    # The desktop finds the program on the PATH, as it would after an install into /usr.
    env = dict(os.environ, XDG_DATA_DIRS=share, XDG_DATA_HOME=os.path.join(root, "nothing"),
               XDG_CONFIG_HOME=os.path.join(root, "nothing"),
               PATH=os.path.join(prefix, "games") + os.pathsep + os.environ.get("PATH", ""))
    kind = subprocess.run(["gio", "info", "-a", "standard::content-type",
                           os.path.join(folder, "fallback.zlt")], env=env, capture_output=True, text=True)
    check.true("file type of a game", "application/x-zlt-game" in kind.stdout, kind.stdout + kind.stderr)
    handler = subprocess.run(["gio", "mime", "application/x-zlt-game"], env=env, capture_output=True, text=True)
    check.true("program of the file type", "io.github.velnor.Velnor.desktop" in handler.stdout, handler.stdout + handler.stderr)
    # The installed program speaks English from the prefix's own catalog.
    quiet = {k: v for k, v in os.environ.items() if not k.startswith(("LC_", "LANGUAGE", "DISPLAY", "WAYLAND"))}
    english = subprocess.run([os.path.join(prefix, "games", "velnor"), "-no-such-option"], capture_output=True,
                             text=True, timeout=20, env=dict(quiet, LANG="en_US.UTF-8"))
    check.true("installed catalog", "Error: Unknown option: [-no-such-option]" in english.stderr, english.stderr)
    with Session(os.path.join(prefix, "games", "velnor"), [folder]) as s:
        s.find_window()
        title = s.wait_title(lambda t: t.startswith("fallback "), timeout=30, what="the game's probe")
        check.equal("the installed pack's page", title, "fallback asset: 3 error error included")
        s.close()
        check.equal("exit status", s.wait_exit(), 0)


def hostile_page(velnor, built, root, check):
    """A page file that is empty or a named pipe: the pack's page, never a blank or hung window."""
    for kind in ("empty", "fifo"):
        folder = game_folder(os.path.join(root, kind), "fallback", built, page=False)
        page = os.path.join(folder, "gameAwesomium.html")
        if kind == "empty":
            open(page, "w").close()
        else:
            os.mkfifo(page)
        with Session(velnor, [folder]) as s:
            s.find_window()
            title = s.wait_title(lambda t: t.startswith("fallback "), timeout=30,
                                 what=f"the game's probe with a {kind} page file")
            check.equal(f"pack page for a {kind} page file", title, "fallback asset: 3 error error included")
            s.close()
            check.equal(f"exit status with a {kind} page file", s.wait_exit(), 0)


def window_sizes(velnor, built, root, check):
    """Sizes config.xml gets wrong: a width of 0 gives the smallest web view, a negative height
    the default one, negative limits are no limits, and GTK is never handed nonsense."""
    folder = game_folder(root, "keys", built, config={"width": 0, "height": -5, "minWidth": -5,
                                                        "minHeight": -1, "maxWidth": -100, "maxHeight": -1})
    with Session(velnor, [folder]) as s:
        s.find_window()
        log = s.log(until="ready")
        check.equal("web view size", first(log, "ready"), [200, 600])
        check.equal("content size", s.geometry()[2:], (200, 600))
        hints = s.prop("WM_NORMAL_HINTS")
        check.true("no maximum size", "maximum size" not in hints, hints)
        s.close()
        check.equal("exit status", s.wait_exit(), 0)
        output = s.output()
        check.true("no complaint from GTK", "CRITICAL" not in output and "WARNING" not in output, output[-4000:])


def deep_config(velnor, built, root, check):
    """A config.xml of 100,000 nested elements: the parse message, then the program ends."""
    folder = game_folder(root, "keys", built)
    with open(os.path.join(folder, "config.xml"), "w") as f:
        f.write("<c>" + "<a>" * 100000 + "</a>" * 100000 + "</c>")
    with Session(velnor, [folder]) as s:
        s.find_window()
        check.equal("message caption", s.title(), "Ошибка")
        s.activate()
        s.key("Return")
        check.equal("exit status", s.wait_exit(), 0)
        message = f'Не удалось загрузить XML-структуру из файла "{os.path.join(folder, "config.xml")}".'
        check.true("message on standard error", message in s.output(), s.output()[-4000:])


def wav(rate, seconds):
    """A WAV file of 8-bit mono samples just above silence."""
    data = b"\x81" * (rate * seconds)
    return (b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " +
            struct.pack("<IHHIIHH", 16, 1, 1, rate, rate, 1, 8) + b"data" + struct.pack("<I", len(data)) + data)


def corrupt_mod():
    """21 KB of random bytes with the MOD tag at offset 1080: decoded whole, it never ends."""
    r = random.Random(1080)
    data = bytearray(r.getrandbits(8) for _ in range(21 * 1024))
    data[1080:1084] = b"M.K."
    return bytes(data)


def hostile_sound(velnor, built, root, check):
    """A corrupt MOD file that would eat all memory: the unknown-format message, and the game
    goes on to play the next sound (the decoder next to the program decodes it)."""
    folder = game_folder(root, "sounds", built, page=False)
    with open(os.path.join(folder, "corrupt.mod"), "wb") as f:
        f.write(corrupt_mod())
    with open(os.path.join(folder, "tone.wav"), "wb") as f:
        f.write(wav(8000, 60))
    message = "Ошибка: Неизвестный формат звукового файла: corrupt.mod"
    with Session(velnor, [folder]) as s:
        s.find_window()
        wait_for(lambda: message in s.output(), "the unknown-format message", lambda: s.output()[-3000:], timeout=30)
        found = s.xdotool("search", "--sync", "--name", "^Ошибка$").split()
        check.true("message box", len(found) == 1, str(found))
        s.xdotool("windowactivate", "--sync", found[0])
        s.key("Return")
        title = s.wait_title(lambda t: t.startswith("sounds "), timeout=30, what="the game's report")
        check.equal("the next sound plays, the corrupt one does not", title, "sounds -1 0")
        s.close()
        check.equal("exit status", s.wait_exit(), 0)


# --- the library thread's boxes and closing while the game is busy ----------------------

def busy_folder(root, built, label, plan, game="hold"):
    """A folder with the game `game` on the holding game's page, which follows `plan`."""
    folder = velnor_ui.copy_game(os.path.join(GAMES, "hold"), os.path.join(built, game, game + ".zlt"),
                                 os.path.join(root, label), extra=[os.path.join(HERE, "harness.js")])
    with open(os.path.join(folder, "testconfig.js"), "w") as f:
        f.write(f"window.testPlan = {json.dumps(plan)};\n")
    return folder


def in_parallel(velnor, built, runs):
    """Runs `group:argument` of this script for each of `runs` at once, each in a process and
    on a display of its own; their reports, in order."""
    children = [subprocess.Popen([sys.executable, os.path.abspath(__file__), velnor, built, run],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
                for run in runs]
    reports = []
    for child in children:
        try:
            out, _ = child.communicate(timeout=150)
        except subprocess.TimeoutExpired:
            child.kill()
            out, _ = child.communicate()
            out += "\nFAIL did not finish in time"
        reports.append((child.returncode, out))
    return reports


# Where the library thread shows a box, and what the page does around it: the game, the
# test-only point (None: a real cause), the page's plan, and whether the box comes when the
# window is closed.
BOX_ROWS = {
    "thread-start": ("hold", "thread-start", {}, False),
    "first-start": ("loud", None, {}, False),  # the start plays a sound file that is not there
    "page-call": ("hold", "page-call", {}, False),
    "stop": ("hold", "stop", {"restart": True}, False),
    "restart": ("hold", "restart", {"restart": True}, False),
    "close": ("hold", "close", {}, True),
}


def library_box(velnor, built, root, check, row):
    """One row: the box shows, Return closes it, and the game goes on or the program ends."""
    game, point, plan, at_close = BOX_ROWS[row]
    folder = busy_folder(root, built, row, plan, game)
    text = (f"Ошибка: Проверочное сообщение в точке {point}" if point
            else "Ошибка: Не удалось открыть звуковой файл: missing.wav")
    with Session(velnor, [folder], extra_env={"VELNOR_TEST_BOX_AT": point} if point else {}) as s:
        s.find_window(skip_title="Ошибка")
        if at_close:
            s.log(until="clicked", timeout=60)
            s.close()
        s.answer_box(s.find_box())
        if not at_close:
            log = s.log(until="clicked", timeout=60)
            if plan.get("restart"):
                check.true(f"{row}: restarted", ["restarted"] in log, str(log))
            s.close()
        status = s.wait_exit()
        check.equal(f"{row}: exit status", status, 0)
        check.true(f"{row}: the box's text", text in s.output(), s.output()[-3000:])


def library_boxes(velnor, built, root, check):
    """A box of the library thread at each moment where the window once waited for it."""
    for row, (status, out) in zip(BOX_ROWS, in_parallel(velnor, built, [f"library_box:{r}" for r in BOX_ROWS])):
        check.true(f"box at {row}", status == 0, out[-4000:])


# The busy actions of the holding game, by row; "alert" is the page's own box (ZltLibAwesomium.alert).
BUSY_ROWS = {"loop": 1, "timer": 2, "sleep": 3, "message": 4, "alert": None}
BUSY_TRIES = 10


def press_alt_f4(s):
    """Alt+F4 on the player's window; the exit status, the number of repeats and the time of
    the last press."""
    # The key goes to the window that has the focus: wait until it is the player's. A
    # press the window manager still missed is repeated (after 3 s); the time counts
    # from the last press.
    s.activate()
    for press in range(3):
        wait_for(lambda: s.active_window() == s.window, "the player's window to get the focus",
                 s.active_window)
        time.sleep(0.3)  # the window manager's own turn after the focus change
        started = time.monotonic()
        s.key("alt+F4")
        try:
            status = s.player.wait(3)
            break
        except subprocess.TimeoutExpired:
            if s.window in s.viewable_windows() and press < 2:
                s.activate()
                continue
        try:
            status = s.player.wait(20)
            break
        except subprocess.TimeoutExpired:
            stacks = subprocess.run(["gdb", "-p", str(s.player.pid), "-batch", "-ex", "thread apply all bt 12"],
                                    capture_output=True, text=True).stdout if shutil.which("gdb") else ""
            raise Failure(f"velnor did not end (window still shown: {s.window in s.viewable_windows()}):"
                          f"\n{s.output()[-2000:]}\n{stacks[-6000:]}")
    return status, press, started


def close_busy(velnor, built, root, check, row):
    """One try: closing the window while the game is busy ends the program at once, with
    status 0."""
    plan = {"alert": True} if BUSY_ROWS[row] is None else {"busy": BUSY_ROWS[row]}
    folder = busy_folder(root, built, row, plan)
    with Session(velnor, [folder]) as s:
        s.find_window(skip_title="")
        s.log(until="busy", timeout=60)
        if BUSY_ROWS[row] is None:
            # The window manager keeps the focus on the modal box; the window's close button
            # is what the user has.
            press = 0
            started = time.monotonic()
            s.close()
            status = s.wait_exit(timeout=20)
        else:
            status, press, started = press_alt_f4(s)
        took = time.monotonic() - started
        if press:
            print(f"NOTE {row}: Alt+F4 pressed {press + 1} times")
        print(f"TOOK {took:.3f}")
        check.equal(f"{row}: exit status", status, 0)
        check.true(f"{row}: ends at once", took < 5, f"{took:.1f} s")
        check.true(f"{row}: the game's thread ended", "did not end" not in s.output(), s.output()[-3000:])


def close_while_busy(velnor, built, root, check):
    """Closing the window while the game loops, prints every millisecond, sleeps or holds a
    message open, or while the page's alert box is open: every try ends cleanly (the tries of
    a row run side by side)."""
    for row in BUSY_ROWS:
        reports = in_parallel(velnor, built, [f"close_busy:{row}"] * BUSY_TRIES)
        failed = [out for status, out in reports if status != 0]
        took = []
        for status, out in reports:
            for line in out.splitlines():
                if line.startswith("NOTE"):
                    print(line)
                elif line.startswith("TOOK "):
                    took.append(float(line.split()[1]))
        if took:
            print(f"{row}: from closing the window to the end of the program {min(took):.2f} to {max(took):.2f} s")
        check.true(f"{row}: {BUSY_TRIES - len(failed)} of {BUSY_TRIES} tries ended cleanly", not failed,
                   failed[0][-4000:] if failed else "")


def close_everything(velnor, built, root, check):
    """Alt+F4 while a sound plays, the counter runs and the game waits in a message dialog:
    the program ends, with status 0, and its game thread ends with it."""
    folder = game_folder(root, "closing", built, page=False)
    with open(os.path.join(folder, "tone.wav"), "wb") as f:
        f.write(wav(8000, 60))
    with Session(velnor, [folder]) as s:
        s.find_window()
        title = s.wait_title(lambda t: t.startswith("holding"), timeout=30, what="the game's dialog")
        check.equal("the sound plays while the dialog is open", title, "holding -1")
        time.sleep(0.5)  # the dialog is drawn after the title
        status, press, started = press_alt_f4(s)
        took = time.monotonic() - started
        print(f"from Alt+F4 to the end of the program {took:.3f} s")
        check.equal("exit status", status, 0)
        check.true("ends at once", took < 5, f"{took:.1f} s")
        check.true("the game's thread ended", "did not end" not in s.output(), s.output()[-3000:])


GROUPS = {
    "session": session, "keys": keys, "fixed": fixed, "start_fullscreen": start_fullscreen,
    "fallback": fallback, "close_in_dialog": close_in_dialog, "startup_error": startup_error,
    "installed": installed, "hostile_page": hostile_page, "window_sizes": window_sizes,
    "deep_config": deep_config, "hostile_sound": hostile_sound,
    "library_boxes": library_boxes, "close_while_busy": close_while_busy,
    "close_everything": close_everything,
}
# One row of a group above, run by that group in a process of its own: "name:row".
ROWS = {"library_box": library_box, "close_busy": close_busy}


if __name__ == "__main__":
    sys.exit(velnor_ui.run_group(GROUPS, ROWS))
