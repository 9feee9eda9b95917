"""The English catalog against the sources: every velnor::tr / trMark text of the player, every
T() text of the page and every literal text of the page's markup has a translation in
po/en.po; and the check itself fails, naming the text and its place, when a catalog lacks one
or leaves it untranslated. Usage: catalog_test.py REPO"""
import os
import re
import subprocess
import sys
import tempfile

repo = os.path.abspath(sys.argv[1])
tool = os.path.join(repo, "tools", "i18n-strings.py")
catalog = os.path.join(repo, "po", "en.po")
failures = []


def check(po):
    return subprocess.run([sys.executable, tool, "check", po], capture_output=True, text=True)


result = check(catalog)
if result.returncode != 0:
    failures.append("po/en.po lacks translations:\n" + result.stdout + result.stderr)

with open(catalog, encoding="utf-8") as f:
    text = f.read()
# (what is done to the catalog, the text it then lacks, where the sources use it)
cases = [
    ("entry removed", re.sub(r'#: [^\n]*\nmsgid "Ошибка"\nmsgstr "Error"\n', "", text),
     '"Ошибка"', "src/shell/report.cpp"),
    ("left untranslated", text.replace('msgid "Заново"\nmsgstr "Restart"', 'msgid "Заново"\nmsgstr ""'),
     '"Заново"', "gameAwesomium.html"),
    ("page script's text removed", re.sub(r'#: [^\n]*\nmsgid "Прерываю…"\nmsgstr "[^"]*"\n', "", text),
     '"Прерываю…"', "page-busy.js"),
]
for name, changed, missing, place in cases:
    if changed == text:
        failures.append(f"{name}: the case did not change the catalog")
        continue
    with tempfile.NamedTemporaryFile("w", suffix=".po", encoding="utf-8", delete=False) as f:
        f.write(changed)
    try:
        result = check(f.name)
    finally:
        os.unlink(f.name)
    lines = [line for line in result.stdout.splitlines() if "has no translation of" in line]
    if result.returncode == 0:
        failures.append(f"{name}: the check passed")
    elif len(lines) != 1 or missing not in lines[0] or place not in lines[0]:
        failures.append(f"{name}: expected one line naming {missing} at {place}, got:\n{result.stdout}")

for failure in failures:
    print("FAIL", failure)
print("catalog: " + ("FAILED" if failures else "passed"))
sys.exit(1 if failures else 0)
