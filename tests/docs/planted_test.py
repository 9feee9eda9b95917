#!/usr/bin/env python3
"""The completeness check of the language reference catches what is missing: for each case,
a copy of docs/language with one planted fault must fail the doc-example test with the
message that names the missing entry; the unchanged copy must pass.

usage: planted_test.py ZLT DOCS_FOLDER SRC_FOLDER
"""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# (name, page, text to replace, replacement, message the failure must hold)
CASES = [
    ("a statement's heading renamed", "statements.md", "### `WAIT`\n", "### Pausing\n",
     "the statement WAIT has no entry (no heading names it)"),
    ("an alias left out of a heading", "statements.md", "### `GOTO`, `GT`\n", "### `GOTO`\n",
     "the statement GT has no entry (no heading names it)"),
    ("a function's heading renamed", "functions.md", "### `MID`\n", "### Parts of texts\n",
     "the function MID has no entry (no heading names it)"),
    ("an operator's heading renamed", "expressions.md", "### `MOD`\n", "### Remainders\n",
     "the operator MOD has no entry (no heading names it)"),
    ("an error text that differs from the engine's", "README.md",
     "| 124 | Regular expression's error! |", "| 124 | Regular expression error! |",
     "the error | 124 | Regular expression's error! | has no entry"),
    ("a skin variable never shown as a name", "skin.md", "`FSIZE`", "FSIZE",
     "the skin variable FSIZE has no entry (no `FSIZE` in the text)"),
    ("an event variable never shown as a name", "*", "`ONGLOAD`", "ONGLOAD",
     "the system variable ONGLOAD has no entry (no `ONGLOAD` in the text)"),
]


def run(zlt, folder, src):
    p = subprocess.run([sys.executable, os.path.join(HERE, "doc_examples_test.py"), zlt, folder,
                        "--sources", src], capture_output=True, text=True, timeout=120)
    return p.returncode, p.stdout


def plant(folder, page, old, new):
    pages = sorted(n for n in os.listdir(folder) if n.endswith(".md")) if page == "*" else [page]
    changed = 0
    for name in pages:
        path = os.path.join(folder, name)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        changed += text.count(old)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text.replace(old, new))
    return changed


def main():
    zlt, docs, src = sys.argv[1:4]
    failures = []
    root = tempfile.mkdtemp(prefix="doc-planted-")
    try:
        clean = os.path.join(root, "clean")
        shutil.copytree(docs, clean)
        status, out = run(zlt, clean, src)
        if status != 0:
            failures.append("the unchanged copy fails:\n" + out)
        for k, (name, page, old, new, message) in enumerate(CASES):
            folder = os.path.join(root, "case%d" % k)
            shutil.copytree(docs, folder)
            if plant(folder, page, old, new) == 0:
                failures.append("%s: %r is not in %s" % (name, old, page))
                continue
            status, out = run(zlt, folder, src)
            if status == 0 or message not in out:
                failures.append("%s: status %d, no %r in:\n%s" % (name, status, message, out[-2000:]))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    for f in failures:
        print("FAIL " + f)
    print("%d passed, %d failed" % (len(CASES) + 1 - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
