#!/usr/bin/env python3
"""The interface texts of the player and its page, for the translation catalogs in po/.

  i18n-strings.py pot OUT.pot        writes the template: every velnor::tr("...") and
                                     trMark("...") of the player's sources, every T("...") of
                                     the page's scripts and every literal text and attribute
                                     (title, aria-label, placeholder, alt and the
                                     other ARIA texts) of the page's markup
  i18n-strings.py check CATALOG.po   fails, naming each one, when a text of the sources has no
                                     translation in the catalog
Places are named by file only, so that the catalogs do not change with every moved line.

The C++ and script texts are found by xgettext; the markup's by this script, since xgettext
does not read HTML.
"""
import html.parser
import pathlib
import re
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
PAGE = ROOT / 'webui' / 'standalone_content'
ATTRIBUTES = ('title', 'aria-label', 'placeholder', 'alt', 'aria-description', 'aria-roledescription',
              'aria-valuetext')
LETTER = re.compile(r'[^\W\d_]')


def cpp_sources():
    # The engine knows nothing of the catalog: its texts are translated where the player shows them.
    return sorted(p for p in (ROOT / 'src').rglob('*')
                  if p.suffix in ('.cpp', '.h') and 'engine' not in p.relative_to(ROOT / 'src').parts[:1])


def xgettext(language, keywords, files, out):
    rel = [str(p.relative_to(ROOT)) for p in files]
    args = ['xgettext', '--language=' + language, '--from-code=UTF-8', '--no-wrap', '-k',
            '--package-name=Velnor', '--add-location=file', '-o', str(out)] + ['-k' + k for k in keywords] + rel
    subprocess.run(args, cwd=ROOT, check=True)


class MarkupTexts(html.parser.HTMLParser):
    """The visible literal texts of a page and their lines."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.texts = []  # (text, line)
        self.skip = 0

    def handle_starttag(self, tag, attrs):
        if tag in ('script', 'style'):
            self.skip += 1
        for name, value in attrs:
            if name in ATTRIBUTES and value and LETTER.search(value):
                self.texts.append((value, self.getpos()[0]))

    def handle_endtag(self, tag):
        if tag in ('script', 'style') and self.skip:
            self.skip -= 1

    def handle_data(self, data):
        text = data.strip()
        if not self.skip and text and LETTER.search(text):
            self.texts.append((text, self.getpos()[0]))


def po_quote(text):
    return '"' + text.replace('\\', '\\\\').replace('"', '\\"').replace('\n', '\\n') + '"'


def markup_pot(out):
    entries = {}
    for page in sorted(PAGE.glob('*.html')):
        parser = MarkupTexts()
        parser.feed(page.read_text(encoding='utf-8'))
        for text, _ in parser.texts:
            places = entries.setdefault(text, [])
            if str(page.relative_to(ROOT)) not in places:
                places.append(str(page.relative_to(ROOT)))
    lines = ['msgid ""', 'msgstr ""', '"Content-Type: text/plain; charset=UTF-8\\n"', '']
    for text, places in entries.items():
        lines += ['#: ' + ' '.join(places), 'msgid ' + po_quote(text), 'msgstr ""', '']
    out.write_text('\n'.join(lines), encoding='utf-8')


def write_pot(out):
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        parts = [tmp / 'player.pot', tmp / 'page.pot', tmp / 'markup.pot']
        xgettext('C++', ['tr', 'trMark'], cpp_sources(), parts[0])
        xgettext('JavaScript', ['T'], sorted(PAGE.glob('*.js')), parts[1])
        markup_pot(parts[2])
        present = [str(p) for p in parts if p.exists()]
        subprocess.run(['msgcat', '--use-first', '--no-wrap', '--add-location=file', '-o', str(out)] + present,
                       check=True)


def unquote(s):
    return re.sub(r'\\(.)', lambda m: {'n': '\n', 't': '\t'}.get(m.group(1), m.group(1)), s[1:-1])


def read_po(path):
    """Entries of a catalog as {msgid: (msgstr, places)}; obsolete entries are left out."""
    entries, places, field, values = {}, [], None, {}

    def flush():
        if 'msgid' in values:
            entries[values['msgid']] = (values.get('msgstr', ''), places[:])
        values.clear()
        places.clear()

    for raw in pathlib.Path(path).read_text(encoding='utf-8').splitlines() + ['']:
        line = raw.strip()
        if line.startswith('#~'):
            continue
        if line.startswith('#:'):
            if 'msgstr' in values:
                flush()
            places.extend(line[2:].split())
        elif line.startswith('msgid '):
            if 'msgstr' in values:
                flush()
            field = 'msgid'
            values[field] = unquote(line[6:])
        elif line.startswith('msgstr '):
            field = 'msgstr'
            values[field] = unquote(line[7:])
        elif line.startswith('"') and field:
            values[field] += unquote(line)
        elif line == '':
            flush()
            field = None
    return entries


def check(catalog):
    with tempfile.TemporaryDirectory() as tmp:
        pot = pathlib.Path(tmp) / 'velnor.pot'
        write_pot(pot)
        wanted = read_po(pot)
    have = read_po(catalog)
    missing = [(msgid, places) for msgid, (_, places) in wanted.items()
               if msgid and not have.get(msgid, ('', []))[0]]
    for msgid, places in missing:
        print(f'{pathlib.Path(catalog).name} has no translation of {po_quote(msgid)} '
              f'({", ".join(places)})')
    if missing:
        print(f'{len(missing)} text(s) without a translation: add them to {catalog} '
              f'(tools/i18n-strings.py pot po/velnor.pot, then msgmerge)')
        return 1
    print(f'{len(wanted) - 1} texts of the sources, each translated in {pathlib.Path(catalog).name}')
    return 0


def main(argv):
    if len(argv) == 3 and argv[1] == 'pot':
        write_pot(pathlib.Path(argv[2]).resolve())
        return 0
    if len(argv) == 3 and argv[1] == 'check':
        return check(argv[2])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
