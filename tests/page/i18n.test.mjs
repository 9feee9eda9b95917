// The interface in English: the player gives the page the catalog's strings through
// zltSetInterfaceStrings; the page's markup texts, its attributes and every dialog, label and
// state it makes itself then speak English, <html lang> follows, and the game's own texts stay
// as the game wrote them. Without strings (or with "ru") the page is exactly as it stands.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { launch, openPage, defaultSkin, repoRoot, shotDir } from './harness.mjs';
import { makeGameFolder } from './gamefolder.mjs';

const axePath = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

// The English catalog as the player sends it: message id → translation.
function catalog(file) {
  const strings = {};
  let id = null; let str = null; let field = null;
  const unquote = (s) => JSON.parse(s);
  const flush = () => { if (id && str) strings[id] = str; id = str = field = null; };
  for (const line of readFileSync(file, 'utf8').split('\n').concat([''])) {
    const l = line.trim();
    if (l.startsWith('msgid ')) { flush(); field = 'id'; id = unquote(l.slice(6)); }
    else if (l.startsWith('msgstr ')) { field = 'str'; str = unquote(l.slice(7)); }
    else if (l.startsWith('"') && field === 'id') id += unquote(l);
    else if (l.startsWith('"') && field === 'str') str += unquote(l);
    else if (l === '') flush();
  }
  return strings;
}
const english = catalog(join(repoRoot, 'po', 'en.po'));

// The game's own texts of the scene below: they stay in Russian in every language.
const GAME = {
  main: 'Комната. Пусто', acts: ['Осмотреться', 'Уйти'], objs: ['Фонарь'], vars: 'Здоровье: 10',
  msg: 'Дверь заперта.', menu: ['Налево', 'Направо'], prompt: 'Как вас зовут?', loc: 'Маяк',
};
const gameTexts = new Set([GAME.main, ...GAME.acts, ...GAME.objs, GAME.vars, GAME.msg, ...GAME.menu,
  GAME.prompt, GAME.loc, 'Комната.', 'Пусто']);

let browser;
let folder;
before(async () => { browser = await launch(); folder = makeGameFolder(); });
after(async () => { await browser?.close(); folder?.remove(); });

async function withPage(fn, { clock = false } = {}) {
  const p = await openPage(browser, { url: folder.url, clock, width: 1024, height: 768 });
  try {
    await p.call('zltSetGroupedContent', {
      skin: defaultSkin(), main: GAME.main, vars: GAME.vars,
      acts: GAME.acts.map((desc) => ({ image: '', desc })),
      objs: GAME.objs.map((desc) => ({ image: 'pics\\lamp.png', desc, selected: 0 })),
    });
    if (clock) await p.frame();
    await fn(p);
    assert.deepEqual(p.errors, []);
  } finally { await p.close(); }
}

// Every text node and every title, aria-label, placeholder, alt and ARIA text of the document that holds
// a Cyrillic letter, outside scripts and styles, whether shown now or not.
const cyrillic = (p) => p.page.evaluate(() => {
  const found = [];
  const has = (s) => /[\u0400-\u04FF]/.test(s);
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT);
  for (let n = walker.currentNode; n; n = walker.nextNode()) {
    if (n.nodeType === Node.TEXT_NODE) {
      if (!n.parentElement.closest('script, style') && has(n.nodeValue)) found.push(n.nodeValue.trim());
    } else {
      for (const a of ['title', 'aria-label', 'placeholder', 'alt', 'aria-description', 'aria-roledescription',
        'aria-valuetext']) {
        const v = n.getAttribute(a);
        if (v && has(v)) found.push(`${a}=${v}`);
      }
    }
  }
  return found;
});
async function assertNoRussianLeft(p, state) {
  const left = (await cyrillic(p)).filter((t) => !gameTexts.has(t));
  assert.deepEqual(left, [], `${state}: texts left in Russian`);
}

const openDialog = (p) => p.page.evaluate(() => ({
  title: document.getElementById('dialog-title').textContent,
  label: document.getElementById('dialog').getAttribute('aria-label'),
  buttons: Array.from(document.querySelectorAll('#dialog-buttons .btn')).map((b) => b.textContent),
}));

// Each dialog of the page, opened from the filled scene, with what it shows in English.
const DIALOGS = [
  ['message', async (p) => p.call('zltMsg', GAME.msg), { title: '', label: 'Message', buttons: ['OK'] }],
  ['error', async (p) => p.call('zltError', { desc: 'Location not found!', loc: GAME.loc, actIndex: 1, line: 3 }),
    { title: 'Error', label: null, buttons: ['OK'] }],
  ['menu', async (p) => p.call('zltMenu', GAME.menu.map((desc) => ({ image: '', desc }))),
    { title: 'Choose', label: null, buttons: ['Cancel'] }],
  ['input', async (p) => p.call('zltInput', GAME.prompt), { title: '', label: 'Text input', buttons: ['Cancel', 'OK'] }],
  ['input without a prompt', async (p) => p.call('zltInput', ''), { title: '', label: 'Text input', buttons: ['Cancel', 'OK'] }],
  ['opening a save', async (p) => p.call('zltShowSaveSlotsDialog', { open: 1, slots: ['-empty-', '2', '-empty-'] }),
    { title: 'Load game', label: null, buttons: ['Cancel'] }],
  ['saving', async (p) => p.call('zltShowSaveSlotsDialog', { open: 0, slots: ['1', '-empty-'] }),
    { title: 'Save game', label: null, buttons: ['Cancel'] }],
  ['no slots', async (p) => p.call('zltShowSaveSlotsDialog', { open: 0, slots: [] }),
    { title: 'Save game', label: null, buttons: ['Cancel'] }],
  ['restart', async (p) => p.page.click('#btn-restart'), { title: 'Restart the game?', label: null, buttons: ['Cancel', 'Restart'] }],
  ['picture', async (p) => {
    await p.call('zltView', 'pics\\lamp.png');
    await p.page.waitForFunction(() => document.getElementById('view-img').complete);
    await p.page.click('#view-open');
  }, { title: '', label: 'Picture: lamp', buttons: ['Close'] }],
];

test('English: markup, attributes, <html lang> and every dialog; the game\'s texts untouched', async () => {
  await withPage(async (p) => {
    const gameBefore = await p.page.evaluate(() => ['main-text', 'acts-list', 'objs-list', 'vars-text']
      .map((id) => document.getElementById(id).innerHTML.replace(/ title="[^"]*"/g, '')));
    await p.call('zltSetInterfaceStrings', { lang: 'en', strings: english });
    assert.equal(await p.page.getAttribute('html', 'lang'), 'en');
    await assertNoRussianLeft(p, 'main');
    const toolbar = await p.page.$$eval('.toolbar .tool', (bs) => bs.map((b) => [b.textContent.trim(), b.title]));
    assert.deepEqual(toolbar, [['Library', 'Library (Ctrl+L)'], ['Restart', 'Restart (Ctrl+R)'], ['Save', 'Save game (Ctrl+S)'],
      ['Load', 'Load game (Ctrl+O)'], ['Undo', 'Undo the turn (Ctrl+Z)'], ['History', 'History (Ctrl+H)'],
      ['Transcript', 'Save the transcript (Ctrl+T)'],
      ['Text size100 %', 'Text size (Ctrl+=, Ctrl+-, Ctrl+0)'], ['Preferences', 'Preferences (Ctrl+,)'],
      ['Sound on', 'Turn sound off (Ctrl+M)']]);
    assert.equal(await p.page.getAttribute('#input-line', 'placeholder'), 'Type a command and press Enter');
    assert.deepEqual(await p.page.evaluate(() => ['main-text', 'acts-list', 'objs-list', 'vars-text']
      .map((id) => document.getElementById(id).innerHTML.replace(/ title="[^"]*"/g, ''))), gameBefore, 'the game\'s panes are as they were (the page\'s own hints aside)');

    for (const [state, open, expected] of DIALOGS) {
      await open(p);
      assert.deepEqual(await openDialog(p), expected, state);
      await assertNoRussianLeft(p, state);
      await p.settle();  // a dialog takes no key in its first 0.4 s
      await p.page.keyboard.press('Escape');
    }
    await p.call('zltError', { desc: 'Location not found!', loc: GAME.loc, actIndex: 1, line: 3 });
    assert.deepEqual(await p.page.$$eval('#dialog-body dt, #dialog-body dd', (els) => els.map((e) => e.textContent)),
      ['Description:', 'Location not found!', 'Location:', GAME.loc, 'Action:', '1', 'Line:', '3']);
    await p.page.keyboard.press('Escape');
    await p.call('zltShowSaveSlotsDialog', { open: 0, slots: ['1', '-empty-'] });
    assert.deepEqual(await p.page.$$eval('#dialog-body .item', (els) => els.map((e) => e.textContent.trim())),
      ['1Slot 1 — saved gameoverwrite', '2Slot 2empty']);
    await p.page.keyboard.press('Escape');
    await p.page.click('#btn-mute');
    assert.equal(await p.page.getAttribute('#btn-mute', 'title'), 'Turn sound on (Ctrl+M)');
    await p.page.screenshot({ path: join(shotDir(), 'english-1024x768.png') });
  });
});

test('English: the busy bar, its interrupt button and the long wait', async () => {
  await withPage(async (p) => {
    await p.call('zltSetInterfaceStrings', { lang: 'en', strings: english });
    await p.call('zltSetBusy', true);
    await p.page.clock.runFor(600);
    assert.equal(await p.page.textContent('#busy-text'), 'The game is busy…');
    await p.page.clock.runFor(3000);
    assert.deepEqual(await p.page.evaluate(() => [document.getElementById('busy-text').textContent,
      document.getElementById('btn-interrupt').textContent, document.getElementById('btn-interrupt').title]),
    ['The game has not answered for a long time.', 'Interrupt', 'Stop the game\'s code (Esc)']);
    await assertNoRussianLeft(p, 'busy');
    await p.page.click('#btn-interrupt');
    assert.equal(await p.page.textContent('#busy-text'), 'Interrupting…');
    await p.page.clock.runFor(60000);
    await assertNoRussianLeft(p, 'long wait');
  }, { clock: true });
});

test('English at 800x600: the toolbar, the busy bar and a dialog\'s buttons hold their texts whole', async () => {
  const p = await openPage(browser, { url: folder.url, clock: true, width: 800, height: 600 });
  try {
    await p.call('zltSetGroupedContent', { skin: defaultSkin(), main: GAME.main, acts: [{ image: '', desc: 'Уйти' }] });
    await p.call('zltSetInterfaceStrings', { lang: 'en', strings: english });
    await p.call('zltSetBusy', true);
    await p.page.clock.runFor(3600);
    await p.call('zltShowSaveSlotsDialog', { open: 1, slots: ['-empty-', '2'] });
    await p.frame();
    const cut = await p.page.evaluate(() => Array.from(document.querySelectorAll(
      '.toolbar, .toolbar .tool span, #busy-text, #btn-interrupt, #dialog-title, #dialog-buttons .btn'))
      // Labels hidden on purpose (kept for screen readers in a 1 px box) are not cut texts.
      .filter((e) => e.getClientRects().length > 0 && e.clientWidth > 1 && e.scrollWidth > e.clientWidth + 1)
      .map((e) => e.id || e.className || e.textContent));
    assert.deepEqual(cut, []);
    await p.page.screenshot({ path: join(shotDir(), 'english-800x600.png') });
    assert.deepEqual(p.errors, []);
  } finally { await p.close(); }
});

test('English: no serious or critical accessibility violation, the language tag included', async () => {
  await withPage(async (p) => {
    await p.call('zltSetInterfaceStrings', { lang: 'en', strings: english });
    for (const [state, open] of [['main', null], ...DIALOGS.map(([s, o]) => [s, o])]) {
      if (open) await open(p);
      await p.page.addScriptTag({ path: axePath });
      const bad = await p.page.evaluate(async () => (await window.axe.run(document, {
        resultTypes: ['violations'], preload: false, rules: { 'document-title': { enabled: false } },
      })).violations.filter((v) => v.impact === 'serious' || v.impact === 'critical').map((v) => v.id));
      assert.deepEqual(bad, [], state);
      if (open) {
        await p.settle();  // a dialog takes no key in its first 0.4 s
        await p.page.keyboard.press('Escape');
      }
    }
  });
});

test('Russian: no strings, "ru", and English given back to Russian all leave the page as it stands', async () => {
  await withPage(async (p) => {
    const page = () => p.page.evaluate(() => [document.documentElement.lang, document.body.innerHTML]);
    await p.frame();
    const asItStands = await page();
    assert.equal(asItStands[0], 'ru');
    for (const arg of [{ lang: 'ru', strings: {} }, null, { lang: 'en', strings: english }, { lang: 'ru' }]) {
      await p.call('zltSetInterfaceStrings', arg);
      if (arg && arg.lang === 'en') {
        assert.notDeepEqual(await page(), asItStands);
        continue;
      }
      assert.deepEqual(await page(), asItStands, JSON.stringify(arg && arg.lang));
    }
    await p.call('zltError', { desc: 'Location not found!', loc: GAME.loc, actIndex: 1, line: 3 });
    assert.deepEqual(await openDialog(p), { title: 'Ошибка', label: null, buttons: ['OK'] });
    await p.page.keyboard.press('Escape');
  });
});

test('strings from the player cannot inject markup, and a bad language tag falls back to "ru"', async () => {
  await withPage(async (p) => {
    const evil = { ...english, 'Заново': '<img src=x onerror="window.__hit=1">', 'Сообщение': 42 };
    await p.call('zltSetInterfaceStrings', { lang: 'en" onload="x', strings: evil });
    assert.equal(await p.page.getAttribute('html', 'lang'), 'ru');
    assert.equal(await p.page.textContent('#btn-restart span'), '<img src=x onerror="window.__hit=1">');
    await p.call('zltMsg', GAME.msg);
    assert.equal((await openDialog(p)).label, 'Сообщение', 'a string that is no text is not used');
    assert.equal(await p.page.evaluate(() => window.__hit), undefined);
  });
});
