#!/usr/bin/env python3
"""The layering check of the player's sources.

Every folder under src/ is one layer and may include only the layers its row of LAYERS
names (its own folder always). Usage: check-layers.py ROOT, where ROOT holds src/. Exit
status 0 when every rule holds; otherwise 1, with one line per broken rule:

  - a quoted #include that reaches a folder the including folder may not use;
  - an include of one of the engine's private headers from outside the engine;
  - an include that climbs out with ".." (a layer names another by its folder instead);
  - a quoted include that names no file of the tree (generated headers excepted);
  - a GTK, WebKit, JavaScriptCore, libsoup or SDL header in a layer that must run without
    a window, a web view or a sound device;
  - a layer's CMake target that links other layers than its row names, or misses one.
"""
import os
import re
import sys

# folder (under src/) -> the folders it may include, besides itself.
LAYERS = {
    "engine": set(),
    "shell": {"engine"},
    "presentation": {"shell", "engine", "bridge/protocol"},
    "bridge/protocol": set(),
    "bridge": {"presentation", "shell", "engine", "bridge/protocol"},
    "sound": {"shell"},
    "pagehost": {"shell", "bridge/protocol"},
    "desktop": {"engine", "shell", "presentation", "bridge/protocol", "bridge", "sound", "pagehost"},
    "app": {"engine", "shell", "presentation", "bridge/protocol", "bridge", "sound", "pagehost", "desktop"},
}

# Each layer's CMake target; its target_link_libraries must name exactly the targets of its row.
TARGETS = {
    "engine": "zltengine",
    "shell": "velnor_shell",
    "presentation": "velnor_presentation",
    "bridge/protocol": "velnor_protocol",
    "bridge": "velnor_bridge",
    "sound": "velnor_sound",
    "pagehost": "velnor_pagehost",
    "desktop": "velnor_desktop",
    "app": "velnor",
}

# The engine's headers a host may include.
ENGINE_PUBLIC = {"zlt.h", "zltpaths.h"}

# Headers written into the build tree, by the folder that includes them.
GENERATED = {"desktop": {"updater_address.h"}}

# Layers that run without a window, a web view or a sound device.
NO_PLATFORM = {"shell", "presentation", "bridge", "bridge/protocol", "pagehost"}
PLATFORM_HEADER = re.compile(r"^(gtk|gdk|webkit2?|JavaScriptCore|jsc|libsoup|SDL2?)(/|\.h$|_)|^SDL")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
LINK = re.compile(r"target_link_libraries\(\s*(\S+)([^)]*)\)", re.S)


def layer_of(relative):
    """The layer of a path relative to src/: the longest folder of LAYERS it lies in."""
    best = None
    for folder in LAYERS:
        if relative == folder or relative.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def resolve(src, including_dir, name):
    """The file a quoted include names, relative to src/, as the build finds it: next to the
    including file, from src/, or from one of the layers' own folders; None when not found."""
    for base in [including_dir, src] + [os.path.join(src, f) for f in LAYERS]:
        candidate = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(candidate):
            return os.path.relpath(candidate, src)
    return None


def check_includes(src):
    problems = []
    for directory, _, files in os.walk(src):
        for file_name in sorted(files):
            if not file_name.endswith((".h", ".cpp", ".inc", ".in")):
                continue
            path = os.path.join(directory, file_name)
            here = layer_of(os.path.relpath(path, src))
            if here is None:
                problems.append(f"{os.path.relpath(path, src)}: in no layer (a folder of src/ not in the table)")
                continue
            with open(path, encoding="utf-8", errors="replace") as handle:
                text = handle.read()
            for match in INCLUDE.finditer(text):
                line = text.count("\n", 0, match.start()) + 1
                where = f"src/{os.path.relpath(path, src)}:{line}"
                kind, name = match.groups()
                if kind == "<":
                    if here in NO_PLATFORM and PLATFORM_HEADER.match(name):
                        problems.append(f"{where}: <{name}> is a platform header; {here} runs without one")
                    continue
                if ".." in name.split("/"):
                    problems.append(f'{where}: "{name}" climbs out with ".."; name the folder from src/')
                    continue
                target = resolve(src, directory, name)
                if target is None:
                    if name not in GENERATED.get(here, set()):
                        problems.append(f'{where}: "{name}" names no file of the tree')
                    continue
                there = layer_of(target)
                if there == here:
                    continue
                if there not in LAYERS[here]:
                    problems.append(f'{where}: {here} may not include {there} ("{name}")')
                elif there == "engine" and os.path.basename(target) not in ENGINE_PUBLIC:
                    problems.append(f'{where}: "{name}" is private to the engine; hosts use '
                                    + ", ".join(sorted(ENGINE_PUBLIC)))
    return problems


def check_links(src):
    problems = []
    layer_of_target = {target: layer for layer, target in TARGETS.items()}
    for layer, target in TARGETS.items():
        cmake = os.path.join(src, layer, "CMakeLists.txt")
        if not os.path.isfile(cmake):
            problems.append(f"src/{layer}/CMakeLists.txt: missing")
            continue
        with open(cmake, encoding="utf-8") as handle:
            text = handle.read()
        linked = set()
        for match in LINK.finditer(text):
            if match.group(1) != target:
                continue
            for word in match.group(2).split():
                if word in layer_of_target and word != target:
                    linked.add(layer_of_target[word])
        if linked != LAYERS[layer]:
            extra = sorted(linked - LAYERS[layer])
            missing = sorted(LAYERS[layer] - linked)
            detail = "; ".join(part for part in (
                "links " + ", ".join(extra) + " it may not use" if extra else "",
                "does not link " + ", ".join(missing) if missing else "") if part)
            problems.append(f"src/{layer}/CMakeLists.txt: {target} {detail}")
    return problems


def main():
    if len(sys.argv) != 2:
        print("usage: check-layers.py ROOT (the folder that holds src/)", file=sys.stderr)
        return 2
    src = os.path.join(sys.argv[1], "src")
    problems = check_includes(src) + check_links(src)
    for problem in problems:
        print(problem)
    if problems:
        print(f"layering: {len(problems)} broken rule(s)")
        return 1
    print("layering: every include and every link follows the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
