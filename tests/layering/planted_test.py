#!/usr/bin/env python3
"""The layering check catches what it is there for: on a copy of the tree it passes, and
each planted fault (one per case, on a fresh copy) makes it fail with the line that names
the fault. Usage: planted_test.py ROOT."""
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.abspath(sys.argv[1])
CHECK = os.path.join(ROOT, "tools", "check-layers.py")

# (file under src/, the line put first in it or (old, new) replaced in it, expected output)
CASES = [
    ("shell/config.cpp", '#include "bridge/libthread.h"', 'shell may not include bridge ("bridge/libthread.h")'),
    ("presentation/skin.h", '#include "bridge/exchange.h"', "presentation may not include bridge"),
    ("bridge/protocol/page.h", '#include "presentation/skin.h"', "bridge/protocol may not include presentation"),
    ("sound/sound.cpp", '#include "bridge/gamesound.h"', "sound may not include bridge"),
    ("pagehost/interceptor.cpp", '#include "desktop/view_gtk.h"', "pagehost may not include desktop"),
    ("desktop/view_gtk.cpp", '#include "app/listener.h"', "desktop may not include app"),
    ("bridge/libthread.cpp", '#include "sound/sound.h"', "bridge may not include sound"),
    ("shell/utils.cpp", '#include "text.h"', '"text.h" is private to the engine'),
    ("bridge/methods.cpp", "#include <gtk/gtk.h>", "<gtk/gtk.h> is a platform header; bridge runs without one"),
    ("shell/startup.cpp", "#include <webkit2/webkit2.h>", "platform header; shell runs without one"),
    ("presentation/pagetext.cpp", "#include <SDL_mixer.h>", "platform header; presentation runs without one"),
    ("pagehost/pagecrash.cpp", "#include <gdk/gdk.h>", "platform header; pagehost runs without one"),
    ("bridge/content.cpp", '#include "../shell/utils.h"', 'climbs out with ".."'),
    ("bridge/slots.cpp", '#include "missing_header.h"', '"missing_header.h" names no file of the tree'),
    ("shell/CMakeLists.txt", ("PUBLIC zltengine", "PUBLIC zltengine velnor_bridge"),
     "velnor_shell links bridge it may not use"),
    ("bridge/CMakeLists.txt", ("velnor_presentation velnor_shell", "velnor_shell"),
     "velnor_bridge does not link presentation"),
]


def run_check(root):
    result = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
    return result.returncode, result.stdout + result.stderr


def plant(src, relative, change):
    path = os.path.join(src, relative)
    with open(path, encoding="utf-8") as handle:
        text = handle.read()
    if isinstance(change, tuple):
        assert change[0] in text, f"{relative} no longer holds {change[0]!r}"
        text = text.replace(change[0], change[1], 1)
    else:
        text = change + "\n" + text
    with open(path, "w", encoding="utf-8") as handle:
        handle.write(text)


def main():
    failures = []
    with tempfile.TemporaryDirectory() as work:
        clean = os.path.join(work, "clean")
        shutil.copytree(os.path.join(ROOT, "src"), os.path.join(clean, "src"))
        status, output = run_check(clean)
        if status != 0:
            failures.append(f"the unchanged tree fails:\n{output}")
        for index, (relative, change, expected) in enumerate(CASES):
            copy = os.path.join(work, f"case{index}")
            shutil.copytree(os.path.join(clean, "src"), os.path.join(copy, "src"))
            plant(os.path.join(copy, "src"), relative, change)
            status, output = run_check(copy)
            if status != 1 or expected not in output:
                failures.append(f"{relative} with {change!r}: status {status}, expected {expected!r} in:\n{output}")
            shutil.rmtree(copy)
    for failure in failures:
        print("FAIL", failure)
    print(f"{len(CASES) - len(failures)} of {len(CASES)} planted faults caught" if not failures else "FAILED")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
