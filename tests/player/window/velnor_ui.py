"""Runs the real velnor program on a virtual display of its own and watches it.

Each Session starts Xvfb on a free display (-displayfd), optionally openbox, a private home
folder (documents folder, desktop settings) and a recorder that stands in for the user's web
browser: whatever the player opens "in the browser" is written to a file instead.
The test pages report through their document title, which the player shows as the window's
caption; title() reads it back as UTF-8 (_NET_WM_NAME).
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import xwin

HERE = os.path.dirname(os.path.abspath(__file__))


class Failure(Exception):
    pass


class Checks:
    def __init__(self):
        self.failures = []

    def equal(self, name, got, expected):
        if got != expected:
            self.failures.append(f"{name}: got {got!r}, expected {expected!r}")

    def true(self, name, condition, detail=""):
        if not condition:
            self.failures.append(f"{name} {detail}")


def run_checks(label, body):
    """Runs body(root, check) in a fresh temporary folder `root`, with failures collected in
    `check`; prints each failure and a closing line for `label`; the exit status."""
    root = tempfile.mkdtemp(prefix=f"velnor-{label.replace(':', '-').replace(' ', '-')}-")
    check = Checks()
    try:
        body(root, check)
    except Failure as failure:
        check.failures.append(str(failure))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    for failure in check.failures:
        print("FAIL", failure)
    print(f"{label}: {'FAILED' if check.failures else 'passed'}")
    return 1 if check.failures else 0


def run_group(groups, rows=None):
    """The main function of a window test script: `SCRIPT VELNOR ARG GROUP` runs the group
    GROUP of `groups` (or `NAME:ROW`, the row ROW of `rows[NAME]`) as f(velnor, arg, root,
    check), ARG being an absolute path (the built games, or a program); see run_checks."""
    velnor, arg, group = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
    name, _, row = group.partition(":")
    if row:
        return run_checks(group, lambda root, check: rows[name](velnor, arg, root, check, row))
    return run_checks(group, lambda root, check: groups[group](velnor, arg, root, check))


def run(args, env, check=True, timeout=10):
    result = subprocess.run(args, env=env, capture_output=True, text=True, timeout=timeout)
    if check and result.returncode != 0:
        raise Failure(f"{args[0]} failed: {result.stderr.strip()}")
    return result.stdout


class Session:
    """bare: the player as on a fresh machine: a home folder with nothing in it (no Documents,
    no desktop settings), no session bus at all, an audio driver that cannot open, LANG=C.UTF-8.
    user: when the tests run as root, the player runs as this user (setpriv), with the home and
    runtime folders made over to it. extra_env: variables set for the player on top."""

    def __init__(self, velnor, args, window_manager=True, screen="1280x1024x24", bare=False, user=None,
                 extra_env=None):
        self.temp = tempfile.mkdtemp(prefix="velnor-ui-")
        self.processes = []
        self.player = None
        self.window = None
        self.bare = bare
        self.account = None
        if user and os.geteuid() == 0 and shutil.which("setpriv"):
            import pwd
            self.account = pwd.getpwnam(user)
        self._start_display(screen)
        self.env = self._bare_environment() if bare else self._environment()
        self.env.update(extra_env or {})
        self.x = xwin.Display(self.display)
        if window_manager:
            self._start_window_manager()
        self.stdout = open(os.path.join(self.temp, "player.out"), "w+")
        command = [velnor] + list(args)
        if self.account:
            self._hand_over()
            command = ["setpriv", f"--reuid={self.account.pw_uid}", f"--regid={self.account.pw_gid}",
                       "--clear-groups", "--"] + command
        self.started = time.time()
        self.player = subprocess.Popen(command, env=self.env, stdout=self.stdout,
                                       stderr=subprocess.STDOUT, cwd=self.temp)

    # --- set-up -----------------------------------------------------------------------
    def _start_display(self, screen):
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen,
                                 "-nolisten", "tcp"],
                                pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        os.close(write_end)
        self.processes.append(xvfb)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    raise Failure("Xvfb did not start")
                number += chunk
        self.display = ":" + number.decode().strip()

    def _environment(self):
        home = self.home = os.path.join(self.temp, "home")
        config = os.path.join(home, ".config")
        data = os.path.join(home, ".local", "share")
        os.makedirs(os.path.join(home, "Documents"))
        os.makedirs(config)
        os.makedirs(os.path.join(data, "applications"))
        with open(os.path.join(config, "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOCUMENTS_DIR="$HOME/Documents"\n')
        self.browser_log = os.path.join(self.temp, "browser.log")
        with open(os.path.join(data, "applications", "test-browser.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Test browser\n"
                    f"Exec={sys.executable} {HERE}/record_url.py {self.browser_log} %u\n"
                    "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
        with open(os.path.join(config, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\nx-scheme-handler/http=test-browser.desktop\n"
                    "x-scheme-handler/https=test-browser.desktop\n")
        # The interface's language comes from LANG alone (C.UTF-8: the texts as they stand)
        # unless a test sets its own through extra_env.
        env = {key: value for key, value in os.environ.items()
               if not key.startswith(("XDG_", "DBUS_", "WAYLAND_", "LC_", "LANGUAGE"))}
        env.update({
            "DISPLAY": self.display, "HOME": home, "XDG_CONFIG_HOME": config,
            "XDG_DATA_HOME": data, "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_RUNTIME_DIR": self._runtime_dir(),
            # No session bus, no accessibility bus, no sound card: none is needed here.
            "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/bus", "NO_AT_BRIDGE": "1",
            "SDL_AUDIODRIVER": "dummy", "GDK_BACKEND": "x11", "LANG": "C.UTF-8",
        })
        return env

    def _bare_environment(self):
        self.home = os.path.join(self.temp, "home")
        os.makedirs(self.home)
        self.browser_log = os.path.join(self.temp, "browser.log")
        env = {key: value for key, value in os.environ.items()
               if not key.startswith(("XDG_", "DBUS_", "WAYLAND_", "SDL_", "NO_AT_BRIDGE", "GTK_", "LC_",
                                       "LANGUAGE"))}
        env.update({
            "DISPLAY": self.display, "HOME": self.home, "XDG_RUNTIME_DIR": self._runtime_dir(),
            "SDL_AUDIODRIVER": "no-such-audio-driver", "GDK_BACKEND": "x11", "LANG": "C.UTF-8",
        })
        if self.account:
            env.update({"USER": self.account.pw_name, "LOGNAME": self.account.pw_name})
        return env

    def _hand_over(self):
        """The player's user may enter the session's folder and owns its home and runtime folders."""
        os.chmod(self.temp, 0o755)
        for folder in (self.home, self.env["XDG_RUNTIME_DIR"]):
            for root, dirs, files in os.walk(folder):
                for name in dirs + files:
                    os.chown(os.path.join(root, name), self.account.pw_uid, self.account.pw_gid)
            os.chown(folder, self.account.pw_uid, self.account.pw_gid)

    def _runtime_dir(self):
        path = os.path.join(self.temp, "runtime")
        os.makedirs(path, mode=0o700)
        return path

    def _start_window_manager(self):
        wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(wm)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            out = run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], self.env, check=False)
            if "window id" in out:
                return
            time.sleep(0.05)
        raise Failure("openbox did not start")

    # --- watching the player -----------------------------------------------------------
    def output(self):
        self.stdout.flush()
        self.stdout.seek(0)
        return self.stdout.read()

    def viewable_windows(self, name_class="velnor"):
        """The program's mapped toplevels (GTK also makes an unmapped leader window)."""
        out = run(["xdotool", "search", "--classname", f"^{name_class}$"], self.env, check=False)
        return [line for line in out.split()
                if "IsViewable" in run(["xwininfo", "-id", line], self.env, check=False)]

    def window_title(self, window):
        raw = self.x.property(int(window, 0), "_NET_WM_NAME")
        return raw.decode("utf-8", "replace") if raw else ""

    def find_window(self, timeout=20, name_class="velnor", skip_title=None):
        """The first mapped window of the program; with skip_title, one whose caption is not
        that (so that a message box is not taken for the player's window)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.player.poll() is not None:
                raise Failure(f"velnor ended with {self.player.returncode}:\n{self.output()}")
            for line in self.viewable_windows(name_class):
                if skip_title is not None and self.window_title(line) == skip_title:
                    continue
                self.window = line
                return line
            time.sleep(0.05)
        raise Failure("no velnor window appeared:\n" + self.output())

    def find_box(self, caption="Ошибка", timeout=30):
        """A mapped message box of the program with that caption."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for line in self.viewable_windows():
                if self.window_title(line) == caption:
                    return line
            if self.player.poll() is not None:
                raise Failure(f"velnor ended with {self.player.returncode}:\n{self.output()}")
            time.sleep(0.05)
        raise Failure(f"no box {caption!r} appeared:\n" + self.output())

    def answer_box(self, box, timeout=10):
        """Return on the box, as the user closes it; waits until it is gone."""
        self.xdotool("windowactivate", "--sync", box)
        self.xdotool("windowfocus", "--sync", box)
        self.key("Return")
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if box not in self.viewable_windows():
                return
            time.sleep(0.05)
        raise Failure("the box did not close on Return:\n" + self.output())

    def prop(self, name, window=None):
        return run(["xprop", "-id", window or self.window, name], self.env, check=False)

    def title(self):
        raw = self.x.property(int(self.window, 0), "_NET_WM_NAME")
        return raw.decode("utf-8", "replace") if raw else ""

    def wait_title(self, predicate, timeout=20, what="the expected caption"):
        deadline = time.monotonic() + timeout
        title = ""
        while time.monotonic() < deadline:
            if self.player.poll() is not None:
                raise Failure(f"velnor ended with {self.player.returncode}:\n{self.output()}")
            title = self.title()
            if predicate(title):
                return title
            time.sleep(0.03)
        raise Failure(f"timed out waiting for {what}; caption: {title[:3000]}")

    def log(self, timeout=30, until=None):
        """The test page's log: its title is "T" followed by a JSON array of entries."""
        def parse(title):
            if not title.startswith("T["):
                return None
            try:
                return json.loads(title[1:])
            except ValueError:
                return None

        def ready(title):
            entries = parse(title)
            return entries is not None and (until is None or any(e[0] == until for e in entries))

        return parse(self.wait_title(ready, timeout, f"log entry {until!r}"))

    def geometry(self):
        info = run(["xwininfo", "-id", self.window], self.env)
        values = {}
        for line in info.splitlines():
            line = line.strip()
            for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
                if line.startswith(key + ":"):
                    values[key] = int(line.split(":")[1])
        return (values["Absolute upper-left X"], values["Absolute upper-left Y"],
                values["Width"], values["Height"])

    def xdotool(self, *args):
        return run(["xdotool"] + [str(a) for a in args], self.env)

    def activate(self):
        self.xdotool("windowactivate", "--sync", self.window)
        self.xdotool("windowfocus", "--sync", self.window)

    def active_window(self):
        """The window that has the focus, as xdotool names it (decimal); "" for none."""
        out = run(["xdotool", "getactivewindow"], self.env, check=False).strip()
        return out

    def key(self, *keys):
        self.xdotool("key", "--clearmodifiers", *keys)

    def click(self, x, y):
        self.xdotool("mousemove", "--window", self.window, x, y, "click", "1")

    def browser_opened(self):
        if not os.path.exists(self.browser_log):
            return []
        with open(self.browser_log) as f:
            return [line.strip() for line in f if line.strip()]

    def close(self):
        """Asks the window to close, as the window manager's close button does."""
        self.x.close_window(int(self.window, 0))

    def wait_exit(self, timeout=15):
        try:
            return self.player.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure("velnor did not end:\n" + self.output())

    def pixel(self, x, y):
        """The (red, green, blue) of one pixel of the player's window."""
        return self.x.pixel(int(self.window, 0), x, y)

    def screenshot(self, path):
        run(["import", "-window", "root", path], self.env)

    def error_boxes(self):
        """The windows captioned "Ошибка" (message boxes) on the display."""
        return run(["xdotool", "search", "--name", "^Ошибка$"], self.env, check=False).split()

    def finish(self):
        self.x.close()
        if self.player and self.player.poll() is None:
            self.player.kill()
            self.player.wait()
        for process in reversed(self.processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.stdout.close()
        shutil.rmtree(self.temp, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.finish()
        return False




def wait_for(predicate, what, show, timeout=10):
    """Waits until `predicate()` holds; else fails naming `what` with `show()` (what was seen)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.05)
    raise Failure(f"timed out waiting for {what}: {show()}")


def probe(s):
    """The report a test game's page script puts in the window's caption as "P{...}" (JSON);
    None while the caption holds none."""
    title = s.title()
    if not title.startswith("P{"):
        return None
    try:
        return json.loads(title[1:])
    except ValueError:
        return None


def wait_probe(s, predicate, what, timeout=20, repeat=None, step=0.05):
    """The first probe report for which `predicate` holds; `repeat` is called between looks."""
    deadline = time.monotonic() + timeout
    seen = None
    while time.monotonic() < deadline:
        if s.player.poll() is not None:
            raise Failure(f"velnor ended with {s.player.returncode}:\n{s.output()}")
        report = probe(s)
        if report is not None:
            seen = report
            if predicate(report):
                return report
        if repeat:
            repeat()
        time.sleep(step)
    raise Failure(f"timed out waiting for {what}; last report: {seen}")

def copy_game(source_folder, built_game, target, page=True, extra=()):
    """A game folder in `target`: the built game file, the folder's page and pictures."""
    os.makedirs(target, exist_ok=True)
    shutil.copy(built_game, target)
    for name in os.listdir(source_folder):
        path = os.path.join(source_folder, name)
        if name.endswith(".zsrc") or (not page and name == "gameAwesomium.html"):
            continue
        if os.path.isdir(path):
            shutil.copytree(path, os.path.join(target, name))
        else:
            shutil.copy(path, target)
    for name in extra:
        shutil.copy(name, target)
    return target
