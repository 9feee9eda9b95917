#!/usr/bin/env python3
"""The real velnor on the demo game as on a fresh machine: a home folder without Documents,
an audio driver that cannot open, no session bus, LANG=C.UTF-8, and (when the tests run as
root) an ordinary user. The first text (the demo's name prompt) is reached, the game is
played on and saved (which makes HOME/Documents), and Alt+F4 through the window manager
ends the program with status 0; then STARTS more starts, several at once, must each reach
the first text with no message box.

The page gives no caption of its own, so what the window shows is read from its pixels: a
dialog of the page lays a dark veil over the whole page, and the demo's first text is such a
dialog (the keeper's name is asked for before anything else).

usage: bare_machine_test.py PATH_TO_VELNOR PATH_TO_DEMO [STARTS [AT_ONCE]]
"""
import concurrent.futures
import glob
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import velnor_ui  # noqa: E402
from sanitizer_files import readable_sanitizer_files  # noqa: E402

USER = "nobody"
SHIFT = 9  # the character shift of saved-state lines


def veiled(rgb):
    """A corner of the page under a dialog's veil: the light grey page at about 60 %."""
    return rgb is not None and max(rgb) - min(rgb) < 12 and 90 <= rgb[0] <= 175


def clear(rgb):
    return rgb is not None and max(rgb) - min(rgb) < 12 and rgb[0] >= 190


def corners(s):
    _, _, width, height = s.geometry()
    return [(4, height // 2), (width - 4, height - 4)]


def wait_page(s, state, timeout, what):
    deadline = time.monotonic() + timeout
    seen = None
    while time.monotonic() < deadline:
        if s.player.poll() is not None:
            raise velnor_ui.Failure(f"velnor ended with {s.player.returncode}:\n{s.output()}")
        if s.error_boxes():
            raise velnor_ui.Failure("a message box appeared:\n" + s.output())
        seen = [s.pixel(x, y) for x, y in corners(s)]
        if all(state(rgb) for rgb in seen):
            return
        time.sleep(0.05)
    raise velnor_ui.Failure(f"timed out waiting for {what}; corner pixels {seen}\n{s.output()}")


def audio_opening(pid):
    """Whether the player's thread that opens the audio device is still there."""
    for task in glob.glob(f"/proc/{pid}/task/*/comm"):
        try:
            if open(task).read().strip() == "velnor-audio":
                return True
        except OSError:
            pass
    return False


def read_state(path):
    """The lines of a saved state: line 0 and 1 plain, the others unshifted."""
    units = open(path, "rb").read().decode("utf-16-le").split("\r\n")
    decode = lambda line: "".join(chr(SHIFT) if ord(c) == 65536 - SHIFT else chr((ord(c) + SHIFT) % 65536)
                                  for c in line)
    return units[:2] + [decode(line) for line in units[2:]]


def one_game(velnor, demo, failures):
    with velnor_ui.Session(velnor, [demo], bare=True, user=USER) as s:
        s.find_window(timeout=30)
        wait_page(s, veiled, 30, "the first text (the name prompt)")
        s.activate()
        # The name dialog takes Enter only after its first 0.4 s.
        time.sleep(0.45)
        s.xdotool("type", "--delay", "20", "Ingrid")
        s.key("Return")
        wait_page(s, clear, 15, "the shore, after the name")
        s.key("ctrl+s")
        wait_page(s, veiled, 15, "the save dialog")
        # A dialog takes no key in its first 0.4 s (keys typed for the page before it).
        time.sleep(0.45)
        s.key("1")
        documents = os.path.join(s.home, "Documents")
        deadline = time.monotonic() + 15
        saves = []
        while not saves and time.monotonic() < deadline:
            saves = glob.glob(os.path.join(documents, "Сохранения игр Velnor", "*", "1.sav"))
            time.sleep(0.05)
        if not saves:
            failures.append("no save was made under " + documents + "\n" + s.output())
        else:
            lines = read_state(saves[0])
            if lines[0] != "ZLTSAVEDGAME" or lines[10] != "shore" or "Ingrid" not in lines[8]:
                failures.append(f"the save does not hold the shore: {lines[:11]!r}")
            if s.account and os.stat(documents).st_uid != s.account.pw_uid:
                failures.append("Documents was not made by the player's user")
        # SDL's audio start may still be stuck on the session bus's automatic launch (it
        # sometimes never returns); the player has then said nothing about the driver yet.
        opening = audio_opening(s.player.pid)
        s.activate()
        s.key("alt+F4")
        status = s.wait_exit(timeout=20)
        if status != 0:
            failures.append(f"exit status {status}\n{s.output()}")
        if s.error_boxes():
            failures.append("a message box is open")
        output = s.output()
        if opening:
            print("the audio device was still opening when the window was closed")
        elif "no sound" not in output or "no-such-audio-driver" not in output:
            failures.append("the missing audio driver was not reported on standard error:\n" + output)


def one_start(velnor, demo):
    """True when the start reached the first text with no box."""
    with velnor_ui.Session(velnor, [demo], bare=True, user=USER) as s:
        try:
            s.find_window(timeout=30)
            wait_page(s, veiled, 30, "the first text")
        except velnor_ui.Failure as failure:
            print(f"a start failed: {failure}")
            return False
        s.close()
        s.wait_exit(timeout=20)
        return True


def readable_copy(velnor, demo, folder):
    """Where the player's user cannot reach the build tree (a build below root's home), a
    copy of the program, its pack and the demo in a folder it can read; else the originals."""
    if os.geteuid() != 0 or not shutil.which("setpriv"):
        return velnor, demo
    account = pwd.getpwnam(USER)
    pack = os.path.join(os.path.dirname(velnor), "assets.pak")
    probe = subprocess.run(["setpriv", f"--reuid={account.pw_uid}", f"--regid={account.pw_gid}",
                            "--clear-groups", "--", "test", "-x", velnor, "-a", "-r", pack, "-a", "-r", demo])
    if probe.returncode == 0:
        return velnor, demo
    os.chmod(folder, 0o755)
    for name in ("bin", "game"):
        os.makedirs(os.path.join(folder, name), mode=0o755)
    shutil.copy(velnor, os.path.join(folder, "bin"))
    shutil.copy(pack, os.path.join(folder, "bin"))
    shutil.copy(demo, os.path.join(folder, "game"))
    readable_sanitizer_files(os.path.join(folder, "sanitizers"))
    print(f"the build tree is closed to {USER}: running a copy in {folder}")
    return os.path.join(folder, "bin", os.path.basename(velnor)), os.path.join(folder, "game", os.path.basename(demo))


def main():
    velnor, demo = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    copies = tempfile.mkdtemp(prefix="velnor-bare-")
    try:
        return run_all(*readable_copy(velnor, demo, copies), sys.argv)
    finally:
        shutil.rmtree(copies, ignore_errors=True)


def run_all(velnor, demo, argv):
    starts = int(argv[3]) if len(argv) > 3 else 50
    at_once = int(argv[4]) if len(argv) > 4 else 5
    failures = []
    try:
        one_game(velnor, demo, failures)
    except velnor_ui.Failure as failure:
        failures.append(str(failure))
    began = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(at_once) as pool:
        reached = sum(pool.map(lambda _: one_start(velnor, demo), range(starts)))
    print(f"{reached} of {starts} starts reached the first text ({at_once} at once, "
          f"{time.monotonic() - began:.1f} s)")
    if reached != starts:
        failures.append(f"only {reached} of {starts} starts reached the first text")
    for failure in failures:
        print("FAIL " + failure)
    print("passed" if not failures else f"FAILED: {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
