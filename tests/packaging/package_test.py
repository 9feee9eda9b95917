#!/usr/bin/env python3
"""The Debian package as a user gets it: tools/package builds it from the existing build,
its contents are the ones a user needs, lintian finds no error and no warning but the kept
ones, and the programs unpacked from it (dpkg-deb -x, outside the build tree, so nothing is
found there by accident) work: velnor reaches the demo's first text under Xvfb and plays a
sound through the packaged decoder, zlt runs the demo.

usage: package_test.py SOURCE_ROOT BUILD_DIR VERSION GROUP
GROUP "build" makes the package (once, before the others); "contents", "lintian" and
"unpacked" check the package it made.
"""
import gzip
import json
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
WINDOW = os.path.join(HERE, "..", "player", "window")
sys.path.insert(0, WINDOW)
import velnor_ui  # noqa: E402
import bare_machine_test  # noqa: E402

# Every file the package must hold (directories aside).
EXPECTED = {
    "usr/games/velnor", "usr/bin/zlt", "usr/libexec/velnor/velnor-sound-decoder",
    "usr/share/velnor/assets.pak",
    "usr/share/applications/io.github.velnor.Velnor.desktop",
    "usr/share/metainfo/io.github.velnor.Velnor.metainfo.xml",
    "usr/share/mime/packages/velnor-zlt.xml",
    "usr/share/icons/hicolor/scalable/apps/velnor.svg",
    "usr/share/icons/hicolor/scalable/mimetypes/application-x-zlt-game.svg",
    "usr/share/man/man1/velnor.1.gz", "usr/share/man/man1/zlt.1.gz",
    "usr/share/doc/velnor/copyright", "usr/share/doc/velnor/changelog.gz",
    "usr/share/doc/velnor/README.md", "usr/share/doc/velnor/desktop-player.md",
    "usr/share/locale/en/LC_MESSAGES/velnor.mo",
} | {f"usr/share/icons/hicolor/{n}x{n}/{kind}/{name}.png"
     for n in (16, 24, 32, 48, 64, 128, 256)
     for kind, name in (("apps", "velnor"), ("mimetypes", "application-x-zlt-game"))}
# Lintian warnings the package keeps, each explained in docs/desktop-player.md.
KEPT_WARNINGS = {"package-section-games-but-has-usr-bin"}


def package_path(build, version):
    path = os.path.join(build, f"velnor_{version}_amd64.deb")
    if not os.path.isfile(path):
        raise velnor_ui.Failure(f"no package {path}: the package_build test makes it")
    return path


def build(source, build, version, root, check):
    os.makedirs(build, exist_ok=True)
    check.equal("the package made", build_package(source, build), os.path.join(build, f"velnor_{version}_amd64.deb"))


def build_package(source, build):
    env = dict(os.environ, VELNOR_BUILD_DIR=build)
    result = subprocess.run([os.path.join(source, "tools", "package"), "--no-setup"], env=env,
                            capture_output=True, text=True, timeout=600)
    if result.returncode != 0:
        raise velnor_ui.Failure("tools/package failed:\n" + result.stderr[-4000:])
    return result.stdout.strip().splitlines()[-1]


def field(package, name):
    return subprocess.run(["dpkg-deb", "-f", package, name], capture_output=True, text=True).stdout.strip()


def contents(source, build, version, root, check):
    package = package_path(build, version)
    listing = subprocess.run(["dpkg-deb", "--contents", package], capture_output=True, text=True, check=True).stdout
    files, owners = set(), set()
    for line in listing.splitlines():
        parts = line.split()
        owners.add(parts[1])
        if not parts[0].startswith("d"):
            files.add(parts[5].removeprefix("./"))
    check.equal("missing files", sorted(EXPECTED - files), [])
    check.equal("files outside /usr", sorted(f for f in files if not f.startswith("usr/")), [])
    check.equal("owners", owners, {"root/root"})
    for name, expected in (("Package", "velnor"), ("Version", version), ("Section", "games"),
                           ("Architecture", "amd64")):
        check.equal("field " + name, field(package, name), expected)
    check.true("maintainer", "@" in field(package, "Maintainer"), field(package, "Maintainer"))
    depends = field(package, "Depends")
    # dpkg-shlibdeps found the libraries the programs link.
    for library in ("libwebkit2gtk-4.1-0", "libgtk-3-0", "libsdl2-mixer-2.0-0", "libc6"):
        check.true("depends on " + library, library in depends, depends)
    check.true("long description", len(field(package, "Description").splitlines()) > 3)


def lintian(source, build, version, root, check):
    package = package_path(build, version)
    result = subprocess.run(["lintian", "--no-tag-display-limit", package], capture_output=True, text=True)
    tags = [line for line in result.stdout.splitlines() if line[:2] in ("E:", "W:")]
    errors = [t for t in tags if t.startswith("E:")]
    check.equal("lintian errors", errors, [])
    warnings = {t.split()[2] for t in tags if t.startswith("W:")}
    check.equal("lintian warnings not kept on purpose", sorted(warnings - KEPT_WARNINGS), [])


def unpacked(source, build, version, root, check):
    package = package_path(build, version)
    tree = os.path.join(root, "unpacked")
    subprocess.run(["dpkg-deb", "-x", package, tree], check=True)
    usr = os.path.join(tree, "usr")
    demo = os.path.join(build, "examples", "demo.zlt")
    # The manual pages are gzipped roff that man reads.
    for page in ("velnor", "zlt"):
        text = gzip.open(os.path.join(usr, "share", "man", "man1", page + ".1.gz"), "rt").read()
        check.true(f"{page}.1 names itself", text.count(".TH " + page.upper() + " 1") == 1)
    # The desktop entry starts the packaged program by its full path, and is valid as installed.
    entry = os.path.join(usr, "share", "applications", "io.github.velnor.Velnor.desktop")
    check.true("Exec of the desktop entry", "\nExec=/usr/games/velnor %f\n" in open(entry).read())
    valid = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
    check.equal("the installed desktop entry is valid", (valid.returncode, valid.stdout), (0, ""))
    # zlt run: the demo starts with no error and shows its first text.
    run = subprocess.run([os.path.join(usr, "bin", "zlt"), "run", demo], input="", capture_output=True,
                         text=True, timeout=30)
    check.equal("zlt run status", run.returncode, 0)
    start = json.loads(run.stdout.splitlines()[0]) if run.stdout else {}
    check.equal("zlt run start", start.get("cmd"), "start")
    check.equal("zlt run: the demo loads and starts",
                [(r.get("op"), r.get("ok"), r.get("error")) for r in start.get("results", [])],
                [("ZLTLoadGameWorld", True, None), ("ZLTRestartGame", True, None)])
    check.true("zlt run: the first text", "The storm howls over the shore" in start.get("main", ""), run.stdout[:2000])
    # velnor on the demo reaches the first text (the name prompt's dialog veils the page), and
    # its window carries the icon, unpacked as from the build tree.
    for where, velnor in (("unpacked", os.path.join(usr, "games", "velnor")),
                          ("build tree", os.path.join(build, "bin", "velnor"))):
        with velnor_ui.Session(velnor, [demo]) as s:
            s.find_window(timeout=30)
            if where == "unpacked":
                bare_machine_test.wait_page(s, bare_machine_test.veiled, 30, "the demo's first text")
            sizes = re.findall(r"Icon \((\d+) x \1\)", s.prop("_NET_WM_ICON"))
            check.true(f"window icon ({where})", {"16", "32", "48", "128"} <= set(sizes), str(sizes))
            s.close()
            check.equal(f"velnor exit status ({where})", s.wait_exit(timeout=20), 0)
    # A sound played by the unpacked player: decoded by the decoder from usr/libexec/velnor.
    games = os.path.join(build, "tests", "player", "window", "games")
    sound = subprocess.run([sys.executable, os.path.join(WINDOW, "window_test.py"),
                            os.path.join(usr, "games", "velnor"), games, "hostile_sound"],
                           capture_output=True, text=True, timeout=120)
    check.true("sounds played by the unpacked player", sound.returncode == 0 and "hostile_sound: passed" in sound.stdout,
               sound.stdout[-3000:])


def main():
    source, build_dir, version, group = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3], sys.argv[4]
    groups = {"build": build, "contents": contents, "lintian": lintian, "unpacked": unpacked}
    return velnor_ui.run_checks(f"package {group}",
                                lambda root, check: groups[group](source, build_dir, version, root, check))


if __name__ == "__main__":
    sys.exit(main())
