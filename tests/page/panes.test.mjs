// The page's panes as the player drives them: grouped content in its parts and order, the
// formats, clicks and keys on the lists, the input line, pictures and links.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPage, defaultSkin, T1 } from './harness.mjs';
import { makeGameFolder } from './gamefolder.mjs';

let browser;
let folder;
before(async () => { browser = await launch(); folder = makeGameFolder(); });
after(async () => { await browser?.close(); folder?.remove(); });

const acts = (...descs) => descs.map((desc) => ({ image: '', desc }));
const texts = (p, sel) => p.page.$$eval(sel, (els) => els.map((e) => e.textContent.trim()));

test('on load the page asks for the recent games and a continue point, then (there is none) to start the game, once each', async () => {
  const p = await openPage(browser);
  try {
    await p.page.waitForTimeout(100);
    assert.deepEqual(await p.calls(), [{ name: 'listRecentGames', args: [] }, { name: 'getContinuePoint', args: [] },
      { name: 'restartGame', args: [] }]);
    assert.deepEqual(p.errors, []);
  } finally { await p.close(); }
});

test('grouped content applies only the parts it carries, skin first and script last', async () => {
  const p = await openPage(browser);
  try {
    await p.call('zltSetGroupedContent', {
      skin: defaultSkin(), main: 'Первая сцена', acts: acts('Налево', 'Направо'),
      vars: 'Сила: 5', objs: [{ image: '', desc: 'Ключ', selected: 0 }],
    });
    // A new format and the text in one object: the text is drawn with the new format, and the
    // script sees the pane already drawn.
    await p.call('zltSetGroupedContent', {
      skin: defaultSkin({ mainDescTextFormat: "<div class='scene'>%TEXT%</div>" }),
      main: 'Вторая сцена',
      js: "window.__seen = document.querySelector('#main-text .scene').textContent;",
    });
    assert.equal(await p.page.evaluate(() => window.__seen), 'Вторая сцена');
    // Parts that were not sent stay as they were.
    assert.deepEqual(await texts(p, '#acts-list .item-body'), ['Налево', 'Направо']);
    assert.equal(await p.page.textContent('#vars-text'), 'Сила: 5');
    assert.deepEqual(await texts(p, '#objs-list .item-body'), ['Ключ']);

    // Script alone changes nothing else; its errors do not break the page.
    await p.call('zltSetGroupedContent', { js: 'window.__ran = (window.__ran || 0) + 1;' });
    await p.call('zltSetGroupedContent', { js: 'this is not script' });
    assert.equal(await p.page.evaluate(() => window.__ran), 1);
    assert.equal(await p.page.textContent('#main-text'), 'Вторая сцена');

    // The queued slot dialog requests reach the player.
    await p.clearCalls();
    await p.call('zltSetGroupedContent', { js: ';zltLoadGame();' });
    await p.call('zltSetGroupedContent', { js: ';zltSaveGame();' });
    assert.deepEqual((await p.calls()).map((c) => c.name), ['loadGame', 'saveGame']);
  } finally { await p.close(); }
});

test('an empty action list empties the pane, and an empty inventory says so', async () => {
  const p = await openPage(browser);
  try {
    await p.call('zltSetGroupedContent', { acts: acts('Один', 'Два'), objs: [{ image: '', desc: 'Ключ', selected: 0 }] });
    assert.equal(await p.page.isVisible('#pane-acts'), true);
    await p.call('zltSetGroupedContent', { acts: [], objs: [] });
    assert.equal(await p.page.$$eval('#acts-list .item', (e) => e.length), 0);
    assert.equal(await p.page.isVisible('#pane-acts'), false);
    assert.equal(await p.page.isVisible('#objs-empty'), true);
    // Number keys do nothing without actions.
    await p.clearCalls();
    await p.page.keyboard.press('1');
    assert.deepEqual(await p.calls(), []);
  } finally { await p.close(); }
});

test('actions and objects go through their formats; the selected object uses its own', async () => {
  const p = await openPage(browser);
  try {
    await p.call('zltSetGroupedContent', {
      skin: defaultSkin({
        actsListItemFormat: '<b>%TEXT%</b> [%IMAGE%]',
        objsListItemFormat: '<i>%TEXT%</i>',
        objsListSelItemFormat: '<u>%TEXT%</u>',
        varsDescTextFormat: '<small>%TEXT%</small>',
      }),
      vars: 'Сила: 5',
      acts: [{ image: 'pics\\a b.png', desc: 'Go $1 & back' }],
      objs: ['Лампа', 'Ключ', 'Верёвка'].map((desc, i) => ({ image: '', desc, selected: i === 1 ? 1 : 0 })),
    });
    assert.equal(await p.page.innerHTML('#acts-list .item-body'), '<b>Go $1 &amp; back</b> [pics/a%20b.png]');
    assert.deepEqual(await p.page.$$eval('#objs-list .item-body', (els) => els.map((e) => e.innerHTML)),
      ['<i>Лампа</i>', '<u>Ключ</u>', '<i>Верёвка</i>']);
    assert.equal(await p.page.innerHTML('#vars-text'), '<small>Сила: 5</small>');
    assert.deepEqual(await p.page.$$eval('#objs-list .item', (els) => els.map((e) => e.getAttribute('aria-selected'))),
      ['false', 'true', 'false']);

    // A format change alone redraws the list from what the page already has.
    await p.call('zltSetGroupedContent', { skin: defaultSkin({ actsListItemFormat: '→ %TEXT%' }) });
    assert.equal(await p.page.textContent('#acts-list .item-body'), '→ Go $1 & back');
  } finally { await p.close(); }
});

test('clicks and keys on the lists run actions and select objects', async () => {
  const p = await openPage(browser);
  try {
    await p.call('zltSetGroupedContent', {
      acts: acts('A1', 'A2', 'A3'),
      objs: [{ image: '', desc: 'O1', selected: 0 }, { image: '', desc: 'O2', selected: 0 }],
    });
    // Past the moment after a new action list in which presses are not taken for it.
    await p.page.waitForTimeout(400);
    await p.clearCalls();
    await p.page.click('#acts-list .item:nth-child(2)');
    await p.page.click('#objs-list .item:nth-child(2)');
    // Number keys run actions 1-9 while the input line is not focused.
    await p.page.focus('#main-scroller');
    await p.page.keyboard.press('3');
    await p.page.keyboard.press('4'); // there is no fourth action
    // Arrow keys move in a list, Enter and Space activate.
    await p.page.focus('#acts-list .item:first-child');
    await p.page.keyboard.press('ArrowDown');
    await p.page.keyboard.press('ArrowDown');
    await p.page.keyboard.press('Enter');
    await p.page.keyboard.press('Home');
    await p.page.keyboard.press(' ');
    await p.page.keyboard.press('ArrowUp'); // wraps to the last
    await p.page.keyboard.press('Enter');
    await p.page.focus('#objs-list .item:first-child');
    await p.page.keyboard.press('ArrowDown');
    await p.page.keyboard.press('Enter');
    // In the input line, digits are text.
    await p.page.focus('#input-line');
    await p.page.keyboard.press('2');
    const calls = (await p.calls()).map((c) => `${c.name}(${c.args.join(',')})`);
    assert.deepEqual(calls, ['executeAction(1)', 'selectObject(1)', 'executeAction(2)',
      'executeAction(2)', 'executeAction(0)', 'executeAction(2)', 'selectObject(1)', 'setInputString(2)']);
    // Only one item of a list is in the tab order.
    assert.deepEqual(await p.page.$$eval('#acts-list .item', (els) => els.map((e) => e.tabIndex)), [-1, -1, 0]);
  } finally { await p.close(); }
});

test('after the action list is replaced, keyboard focus stays in the list', async () => {
  const p = await openPage(browser);
  try {
    await p.call('zltSetGroupedContent', { acts: acts('A1', 'A2', 'A3') });
    await p.page.focus('#acts-list .item:nth-child(3)');
    await p.call('zltSetGroupedContent', { acts: acts('B1', 'B2') });
    assert.equal(await p.page.evaluate(() => document.activeElement.textContent.trim()), '1B1');
    await p.call('zltSetGroupedContent', { acts: [] });
    assert.equal(await p.page.evaluate(() => document.activeElement.id), 'main-scroller');
  } finally { await p.close(); }
});

test('the input line: typing sends the text, Enter runs it, the player can fill it', async () => {
  const p = await openPage(browser);
  try {
    await p.clearCalls();
    await p.page.click('#input-line');
    await p.page.keyboard.type('взять');
    await p.page.keyboard.press('Enter');
    const calls = await p.calls();
    assert.deepEqual(calls.at(-2), { name: 'setInputString', args: ['взять'] });
    assert.deepEqual(calls.at(-1), { name: 'runInputString', args: [] });
    assert.equal(calls.filter((c) => c.name === 'runInputString').length, 1);
    await p.clearCalls();
    await p.call('zltSetInputString', 'осмотреть <сундук>');
    assert.equal(await p.page.inputValue('#input-line'), 'осмотреть <сундук>');
    assert.deepEqual(await p.calls(), [], 'filling the line is not echoed back to the player');
  } finally { await p.close(); }
});

test('pictures: backslash paths load from the game folder, items without one show none', async () => {
  const p = await openPage(browser, { url: folder.url });
  try {
    await p.call('zltSetGroupedContent', {
      main: 'Маяк. <img src="pics\\lamp.png"> <img src="pics/missing.png" alt="пропажа">',
      acts: [{ image: 'pics\\lamp.png', desc: 'С картинкой' }, { image: '', desc: 'Без картинки' }],
      objs: [{ image: '', desc: 'Ключ', selected: 0 }, { image: 'pics\\nothing.png', desc: 'Пропавшая', selected: 0 }],
    });
    await p.call('zltView', 'pics\\sea view.png');
    await p.page.waitForFunction(() => Array.from(document.images).every((i) => i.complete));
    const shown = await p.page.$$eval('img', (imgs) => imgs
      .filter((i) => i.getClientRects().length > 0)
      .map((i) => ({ src: i.getAttribute('src'), ok: i.naturalWidth > 0, alt: i.getAttribute('alt') })));
    assert.deepEqual(shown, [
      { src: 'pics/lamp.png', ok: true, alt: 'lamp' },
      { src: 'pics/lamp.png', ok: true, alt: '' },
      { src: 'pics/sea%20view.png', ok: true, alt: 'Картинка: sea view' },
    ]);
    assert.equal(await p.page.isVisible('#pane-view'), true);
    // A click shows the picture large; Esc closes it, and the player is told nothing.
    await p.clearCalls();
    await p.page.click('#view-open');
    await p.settle();
    assert.equal(await p.page.getAttribute('#dialog-body img', 'src'), 'pics/sea%20view.png');
    await p.page.keyboard.press('Escape');
    assert.equal(await p.page.evaluate(() => document.getElementById('dialog').open), false);
    assert.deepEqual(await p.calls(), []);
    // An empty path hides the picture and its pane.
    await p.call('zltView', '');
    assert.equal(await p.page.isVisible('#pane-view'), false);
  } finally { await p.close(); }
});

test('links in texts are left to the player: EXEC and web links navigate as written', async () => {
  const p = await openPage(browser);
  try {
    await p.call('zltSetGroupedContent', {
      main: `<a id="code" href="EXEC:GOTO 'дом'">домой</a> <a id="web" href="https://example.org/">сайт</a>`,
      acts: [{ image: '', desc: `<a id="actlink" href="exec:p 'x'">ссылка</a> в действии` }],
    });
    await p.page.evaluate(() => {
      window.__nav = [];
      // Record what a click would do, and stop it here: the test browser has no player.
      window.addEventListener('click', (e) => {
        const a = e.target.closest('a');
        window.__nav.push({ href: a && a.getAttribute('href'), prevented: e.defaultPrevented });
        e.preventDefault();
      });
    });
    await p.clearCalls();
    for (const id of ['#code', '#web', '#actlink']) await p.page.click(id);
    assert.deepEqual(await p.page.evaluate(() => window.__nav), [
      { href: "EXEC:GOTO 'дом'", prevented: false },
      { href: 'https://example.org/', prevented: false },
      { href: "exec:p 'x'", prevented: false },
    ]);
    assert.deepEqual(await p.calls(), [], 'a link inside an action does not also run the action');
  } finally { await p.close(); }
});

test('new main text: appended text scrolls into view and is announced; new scenes start at the top', async () => {
  const p = await openPage(browser, { width: 800, height: 500 });
  try {
    const para = (n) => Array.from({ length: n }, (_, i) => `Строка ${i + 1} длинного описания.`).join('<br />');
    const first = para(30);
    await p.call('zltSetGroupedContent', { main: first, acts: acts('A') });
    const top = () => p.page.$eval('#main-scroller', (s) => s.scrollTop);
    assert.equal(await top(), 0);
    await p.page.waitForFunction(() => document.getElementById('announcer').textContent.startsWith('Строка 1 '));

    const added = first + '<br /><br />Вдалеке раздался колокол.';
    await p.call('zltSetGroupedContent', { main: added });
    await p.page.waitForFunction(() => {
      const s = document.getElementById('main-scroller');
      return s.scrollTop > 0 && Math.abs(s.scrollHeight - s.clientHeight - s.scrollTop) < 2;
    });
    await p.page.waitForFunction(() => document.getElementById('announcer').textContent === 'Вдалеке раздался колокол.');

    await p.call('zltSetGroupedContent', { main: 'Новая локация.' });
    assert.equal(await top(), 0);
    assert.equal(await p.page.getAttribute('#announcer', 'aria-live'), 'polite');
  } finally { await p.close(); }
});
