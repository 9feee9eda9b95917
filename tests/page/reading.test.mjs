// The reading loop: the session's history (zltHistory), the command line, the player's own
// lines in the text and the scenes before this one, dialogs and actions that keep stray
// presses, the text column at large sizes and the small signals. Timings run on the fake
// clock where they matter.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { launch, openPage, defaultSkin, shotDir, SCENE } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const acts = (...descs) => descs.map((desc) => ({ image: '', desc }));
const kinds = (p) => p.page.evaluate(() => window.zltHistory.entries().map((e) => `${e.kind}:${e.text}`));
const named = (p, ...names) => p.callsOf(...names).then((calls) => calls.map((c) => `${c.name}(${c.args.join(',')})`));
const focused = (p) => p.page.evaluate(() => document.activeElement.id ||
  (document.activeElement.textContent || '').trim());
const dialogOpen = (p) => p.page.evaluate(() => document.getElementById('dialog').open);

async function withPage(fn, opts = {}) {
  const p = await openPage(browser, opts);
  try {
    await p.call('zltSetGroupedContent', { skin: defaultSkin(), main: 'Комната.', acts: acts('Осмотреться', 'Уйти') });
    if (opts.clock) await p.page.clock.runFor(400);
    else await p.page.waitForTimeout(400);
    await p.clearCalls();
    await fn(p);
    assert.deepEqual(p.errors, []);
  } finally { await p.close(); }
}

test('history: every kind of entry in order, across scene changes; sanitised HTML; cleared on restart', async () => {
  await withPage(async (p) => {
    await p.page.click('#acts-list .item:nth-child(1)');
    await p.call('zltSetGroupedContent', { main: 'Комната.<br />Пыльно.' });
    await p.page.fill('#input-line', 'взять лампу');
    await p.page.press('#input-line', 'Enter');
    await p.call('zltMsg', 'Лампа <b>горит</b>.');
    await p.page.keyboard.press('Enter');
    await p.call('zltMenu', [{ image: '', desc: 'Север' }, { image: '', desc: '<i>Юг</i>' }]);
    await p.page.keyboard.press('2');
    await p.call('zltInput', 'Имя?');
    await p.page.keyboard.type('Анна');
    await p.page.keyboard.press('Enter');
    await p.call('zltView', 'pics\\маяк.png');
    await p.call('zltError', { desc: 'Нет такой локации', loc: 'x', actIndex: 1, line: 2 });
    await p.page.keyboard.press('Enter');
    await p.call('zltSetGroupedContent', {
      main: 'Новая <b onclick="alert(1)">сцена</b><script>window.__ran = 1</script><a href="javascript:alert(2)">x</a>',
    });
    assert.deepEqual(await kinds(p), [
      'scene:Комната.', 'action:Осмотреться', 'scene:Пыльно.', 'command:взять лампу',
      'message:Лампа горит.', 'menu:Юг', 'input:Анна', 'picture:маяк.png',
      'error:Нет такой локации', 'scene:Новая сценаx',
    ]);
    const last = await p.page.evaluate(() => window.zltHistory.entries().at(-1));
    assert.equal(last.html, 'Новая <b>сцена</b><a>x</a>');
    assert.ok(Math.abs(last.time - Date.now()) < 60000);
    // entries() hands out copies: changing them changes nothing.
    await p.page.evaluate(() => { window.zltHistory.entries()[0].text = 'подмена'; });
    assert.equal((await kinds(p))[0], 'scene:Комната.');
    // Other parts of the page add entries; unknown kinds are not kept.
    await p.page.evaluate(() => { window.zltHistory.add({ kind: 'command', text: 'сохранить' }); window.zltHistory.add({ kind: 'bogus', text: 'x' }); });
    assert.equal((await kinds(p)).at(-1), 'command:сохранить');
    // The history dialog shows them, newest last, with links that do nothing.
    await p.page.keyboard.press('Control+h');
    await p.settle();
    assert.equal(await p.page.textContent('#dialog-title'), 'История');
    const rows = await p.page.$$eval('#dialog-body .history-entry', (els) => els.map((e) => e.textContent));
    assert.equal(rows.length, 11);
    assert.equal(rows[3], '› взять лампу');
    assert.equal(await p.page.$$eval('#dialog-body a[href]', (a) => a.length), 0);
    await p.page.keyboard.press('Escape');
    // A restart (after its question) starts the history anew.
    await p.page.click('#btn-restart');
    await p.settle();
    await p.page.click('text=Начать заново');
    assert.deepEqual(await kinds(p), []);
  });
});

test('history: capped at about 10 MB of text, the oldest entries dropped first', async () => {
  await withPage(async (p) => {
    const result = await p.page.evaluate(() => {
      const h = window.zltHistory;
      h.clear();
      const big = 'я'.repeat(1024 * 1024);
      for (let i = 0; i < 14; i += 1) h.add({ kind: 'scene', text: String(i) + big, html: String(i) });
      const all = h.entries();
      const size = all.reduce((n, e) => n + e.text.length + e.html.length, 0);
      return { first: parseInt(all[0].text, 10), last: parseInt(all.at(-1).text, 10), count: all.length, size };
    });
    assert.ok(result.size <= 10 * 1024 * 1024, `kept ${result.size}`);
    assert.ok(result.count >= 9 && result.count < 14, `kept ${result.count}`);
    assert.equal(result.last, 13);
    assert.equal(result.first, 14 - result.count);
  });
});

test('command line: Up and Down recall the last 50 commands, Esc clears, the player is told each change', async () => {
  await withPage(async (p) => {
    await p.page.focus('#input-line');
    for (let i = 1; i <= 55; i += 1) {
      await p.page.fill('#input-line', `к${i}`);
      await p.page.press('#input-line', 'Enter');
    }
    await p.page.fill('#input-line', 'черновик');
    await p.clearCalls();
    await p.page.keyboard.press('ArrowUp');
    assert.equal(await p.page.inputValue('#input-line'), 'к55');
    for (let i = 0; i < 60; i += 1) await p.page.keyboard.press('ArrowUp');
    assert.equal(await p.page.inputValue('#input-line'), 'к6');
    await p.page.keyboard.press('ArrowDown');
    assert.equal(await p.page.inputValue('#input-line'), 'к7');
    for (let i = 0; i < 60; i += 1) await p.page.keyboard.press('ArrowDown');
    assert.equal(await p.page.inputValue('#input-line'), 'черновик');
    await p.page.keyboard.press('Escape');
    assert.equal(await p.page.inputValue('#input-line'), '');
    const told = await named(p, 'setInputString');
    assert.deepEqual([told[0], told[1], told.at(-2), told.at(-1)],
      ['setInputString(к55)', 'setInputString(к54)', 'setInputString(черновик)', 'setInputString()']);
  });
});

test('command line: scroll keys move the text; printable keys typed elsewhere go to the line', async () => {
  await withPage(async (p) => {
    const long = Array.from({ length: 80 }, (_, i) => `Строка ${i + 1}.`).join('<br />');
    await p.call('zltSetGroupedContent', { main: long });
    const top = () => p.page.$eval('#main-scroller', (s) => s.scrollTop);
    await p.page.focus('#input-line');
    await p.page.keyboard.press('PageDown');
    const one = await top();
    assert.ok(one > 100, `PageDown scrolled to ${one}`);
    await p.page.keyboard.press('Control+End');
    assert.equal(await top(), await p.page.$eval('#main-scroller', (s) => s.scrollHeight - s.clientHeight));
    await p.page.keyboard.press('Control+Home');
    assert.equal(await top(), 0);
    // Typed on the text pane: the letters go to the line; a digit on an empty line runs its action.
    await p.page.focus('#main-scroller');
    await p.clearCalls();
    await p.page.keyboard.press('2');
    await p.page.keyboard.type('идти');
    await p.page.keyboard.press('2');
    assert.equal(await p.page.inputValue('#input-line'), 'идти2');
    assert.equal(await focused(p), 'input-line');
    assert.deepEqual(await named(p, 'executeAction'), ['executeAction(1)']);
    // Never while a dialog is open.
    await p.page.fill('#input-line', '');
    await p.call('zltMsg', 'Стоп.');
    await p.page.keyboard.type('abc');
    assert.equal(await p.page.inputValue('#input-line'), '');
    assert.equal(await dialogOpen(p), true);
  });
});

test('echo: the command and the chosen action stand in the text as the player\'s lines, not sent to the game', async () => {
  await withPage(async (p) => {
    await p.page.fill('#input-line', 'осмотреться');
    await p.clearCalls();
    await p.page.press('#input-line', 'Enter');
    assert.deepEqual(await named(p, 'setInputString', 'runInputString'), ['runInputString()']);
    await p.call('zltSetGroupedContent', { main: 'Комната.<br />Стены в плесени.' });
    await p.page.click('#acts-list .item:nth-child(2)');
    await p.call('zltSetGroupedContent', { main: 'Комната.<br />Стены в плесени.<br />Дверь заперта.' });
    const parts = await p.page.$$eval('#main-text > *', (els) => els.map((e) =>
      `${e.className}|${e.textContent}|${getComputedStyle(e, '::before').content}`));
    assert.deepEqual(parts, ['echo||"› осмотреться"', 'text-part|Стены в плесени.|none',
      'echo||"› Уйти"', 'text-part|Дверь заперта.|none']);
    // The pane's text is the game's alone.
    assert.equal(await p.page.textContent('#main-text'), 'Комната.Стены в плесени.Дверь заперта.');
    // The echo looks apart from the game's text.
    const [echo, text] = await p.page.$$eval('#main-text > .echo, #main-text', (els) => els.map((e) => getComputedStyle(e).color));
    assert.notEqual(echo, text);
  });
});

test('earlier scenes: scrolling up past the top shows the scene before, with the player\'s lines', async () => {
  await withPage(async (p) => {
    await p.page.fill('#input-line', 'на север');
    await p.page.press('#input-line', 'Enter');
    await p.call('zltSetGroupedContent', { main: SCENE });
    assert.equal(await p.page.$eval('#main-scroller', (s) => s.scrollTop), 0);
    assert.equal(await p.page.$$eval('.past-scene', (e) => e.length), 0);
    await p.page.hover('#main-text');
    await p.page.mouse.wheel(0, -300);
    await p.page.waitForFunction(() => document.querySelectorAll('.past-scene').length === 1);
    assert.equal(await p.page.textContent('.past-scene'), 'Комната.');
    assert.equal(await p.page.getAttribute('.past-scene .echo', 'data-echo'), '› на север');
    // The text the reader was looking at did not move away.
    const gap = await p.page.evaluate(() => document.getElementById('main-text').getBoundingClientRect().top -
      document.getElementById('main-scroller').getBoundingClientRect().top);
    assert.ok(gap > -400 && gap < 400, `scene moved by ${gap}`);
    // A new scene starts alone again.
    await p.call('zltSetGroupedContent', { main: 'Третья.' });
    assert.equal(await p.page.$$eval('.past-scene', (e) => e.length), 0);
  });
});

test('dialog guard: keys in the first 400 ms after a message opens do nothing; a backdrop click keeps OK focused', async () => {
  await withPage(async (p) => {
    await p.page.focus('#input-line');
    await p.page.keyboard.type('look at th');
    await p.call('zltMsg', 'Прилив поднимается!');
    await p.page.keyboard.type('e');
    await p.page.keyboard.press(' ');
    await p.page.keyboard.press('Enter');
    await p.page.keyboard.press('1');
    // A click on OK in that moment (the second click of a double-click) does not answer either.
    await p.page.click('#dialog-buttons .btn');
    await p.page.clock.runFor(300);
    await p.page.keyboard.press('Escape');
    assert.equal(await dialogOpen(p), true);
    assert.deepEqual(await named(p, 'msgResult', 'executeAction'), []);
    assert.equal(await p.page.inputValue('#input-line'), 'look at th');
    await p.page.clock.runFor(150);
    // Past the guard: a click on the backdrop, then Enter answers.
    await p.page.mouse.click(5, 5);
    assert.equal(await focused(p), 'OK');
    await p.page.keyboard.press('Enter');
    assert.equal(await dialogOpen(p), false);
    assert.deepEqual(await named(p, 'msgResult'), ['msgResult()']);
    assert.equal(await focused(p), 'input-line');
  }, { clock: true });
});

test('action guard: not within 350 ms of a new list, a double-click once, no key repeat; restart always asks', async () => {
  await withPage(async (p) => {
    await p.call('zltSetGroupedContent', { acts: acts('Взять', 'Бросить', 'Сыграть ещё раз') });
    await p.page.click('#acts-list .item:nth-child(1)');
    await p.page.keyboard.press('2');
    assert.deepEqual(await named(p, 'executeAction'), []);
    await p.page.clock.runFor(360);
    await p.page.dblclick('#acts-list .item:nth-child(1)');
    assert.deepEqual(await named(p, 'executeAction'), ['executeAction(0)']);
    await p.page.focus('#main-scroller');
    await p.page.keyboard.down('2');
    await p.page.keyboard.down('2');
    await p.page.keyboard.down('2');
    await p.page.keyboard.up('2');
    assert.deepEqual(await named(p, 'executeAction'), ['executeAction(0)', 'executeAction(1)']);
    // "Play again" asks first; No runs nothing, Yes runs the action.
    await p.page.keyboard.press('3');
    await p.page.clock.runFor(400);
    assert.equal(await p.page.textContent('#dialog-title'), 'Начать игру заново?');
    await p.page.keyboard.press('Escape');
    assert.deepEqual(await named(p, 'executeAction', 'restartGame'), ['executeAction(0)', 'executeAction(1)']);
    await p.page.click('#acts-list .item:nth-child(3)');
    await p.page.clock.runFor(400);
    await p.page.click('text=Начать заново');
    assert.deepEqual((await named(p, 'executeAction')).at(-1), 'executeAction(2)');
    // A game's script asking the player for a restart gets the same question.
    await p.page.evaluate(() => window.ZltLibAwesomium.restartGame());
    await p.page.clock.runFor(400);
    assert.equal(await p.page.textContent('#dialog-title'), 'Начать игру заново?');
    await p.page.click('text=Начать заново');
    assert.deepEqual(await named(p, 'restartGame'), ['restartGame()']);
  }, { clock: true });
});

test('regions: F6 cycles toolbar, text, actions, input line and side panes; the toolbar is one Tab stop', async () => {
  await withPage(async (p) => {
    await p.call('zltSetGroupedContent', { vars: 'Сила: 5', objs: [{ image: '', desc: 'Ключ', selected: 0 }] });
    await p.page.focus('#main-scroller');
    const seen = [];
    for (let i = 0; i < 6; i += 1) {
      await p.page.keyboard.press('F6');
      seen.push(await focused(p));
    }
    assert.deepEqual(seen, ['1Осмотреться', 'input-line', 'Ключ', 'btn-home', 'main-scroller', '1Осмотреться']);
    await p.page.keyboard.press('Shift+F6');
    assert.equal(await focused(p), 'main-scroller');
    // In the toolbar the arrows move; Tab leaves it at once.
    await p.page.focus('#btn-restart');
    await p.page.keyboard.press('ArrowRight');
    assert.equal(await focused(p), 'btn-save');
    await p.page.keyboard.press('Tab');
    assert.equal(await focused(p), 'main-scroller');
    await p.page.keyboard.press('Shift+Tab');
    assert.equal(await focused(p), 'btn-save');
    assert.deepEqual(await p.page.$$eval('.toolbar .tool', (b) => b.filter((x) => x.tabIndex === 0).map((x) => x.id)), ['btn-save']);
  });
});

test('layout: the text column keeps about 68 characters; actions and input line follow it; screenshots', async () => {
  const dir = shotDir();
  for (const [width, height] of [[800, 600], [1600, 1000]]) {
    const p = await openPage(browser, { width, height });
    try {
      await p.call('zltSetGroupedContent', {
        skin: defaultSkin(), main: SCENE, vars: 'Сила: 5<br />Ход: 3',
        acts: acts('Осмотреть сарай', 'Подняться наверх', 'Вернуться к лодке'),
        objs: [{ image: '', desc: 'Фонарь', selected: 0 }],
      });
      await p.page.fill('#input-line', 'осмотреть фонарь');
      const m = await p.page.evaluate(() => {
        const r = (id) => document.getElementById(id).getBoundingClientRect();
        const box = document.getElementById('main-text');
        const cs = getComputedStyle(box);
        const probe = document.createElement('span');
        probe.textContent = '0'.repeat(10);
        box.appendChild(probe);
        const ch = probe.getBoundingClientRect().width / 10;
        probe.remove();
        const content = box.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
        return { chars: content / ch, text: r('main-text'), acts: r('acts-list'), input: r('inputbar') };
      });
      assert.ok(m.chars <= 70, `${width}: ${m.chars.toFixed(1)} characters a line`);
      if (width === 1600) {
        assert.ok(m.chars >= 60, `${width}: ${m.chars.toFixed(1)} characters a line`);
        assert.ok(m.acts.top - m.text.bottom < 40, `actions ${m.acts.top - m.text.bottom}px below the text`);
        assert.ok(m.input.top - m.acts.bottom < 40, `input line ${m.input.top - m.acts.bottom}px below the actions`);
        assert.ok(m.input.width <= m.text.width + 40, `input line ${m.input.width}px wide, text ${m.text.width}px`);
        assert.ok(Math.abs((m.input.left + m.input.width / 2) - (m.text.left + m.text.width / 2)) < 20, 'input under the text');
      }
      await p.page.screenshot({ path: join(dir, `reading-${width}x${height}.png`) });
      assert.deepEqual(p.errors, []);
    } finally { await p.close(); }
  }
});

test('small signals: a changed stats line flashes, objects say they can be used, mute says its state, numbers past 9 line up', async () => {
  await withPage(async (p) => {
    await p.call('zltSetGroupedContent', { vars: 'Сила: 5<br />Ход: 3<br />Золото: 0' });
    assert.equal(await p.page.$$eval('.stat-flash', (e) => e.length), 0);
    await p.call('zltSetGroupedContent', { vars: 'Сила: 5<br />Ход: 4<br />Золото: 0' });
    const flash = await p.page.evaluate(() => {
      const marks = Array.from(document.querySelectorAll('.stat-flash')).map((m) => m.getBoundingClientRect());
      const lines = document.getElementById('vars-text').getBoundingClientRect();
      const lh = parseFloat(getComputedStyle(document.getElementById('vars-text')).lineHeight);
      return marks.map((m) => Math.round((m.top - lines.top - parseFloat(getComputedStyle(document.getElementById('vars-text')).paddingTop)) / lh));
    });
    assert.deepEqual(flash, [1], 'only the second line is marked');

    await p.call('zltSetGroupedContent', { objs: [{ image: '', desc: 'Ключ', selected: 0 }] });
    const obj = await p.page.$eval('#objs-list .item', (li) => ({
      title: li.title, described: document.getElementById(li.getAttribute('aria-describedby')).textContent,
    }));
    assert.deepEqual(obj, { title: 'Использовать: щелчок или Enter', described: 'Можно использовать' });

    assert.equal(await p.page.textContent('#btn-mute span'), 'Звук включён');
    await p.page.click('#btn-mute');
    assert.equal(await p.page.textContent('#btn-mute span'), 'Звук выключен');

    await p.call('zltSetGroupedContent', { acts: acts(...Array.from({ length: 12 }, (_, i) => `Действие ${i + 1}`)) });
    const lefts = await p.page.$$eval('#acts-list .item-body', (els) => els.map((e) => Math.round(e.getBoundingClientRect().left)));
    assert.equal(new Set(lefts).size, 1, `item texts start at ${[...new Set(lefts)]}`);
  });
});

test('focus after a turn: on the actions or the input line; the reader\'s place in the text is kept between turns', async () => {
  await withPage(async (p) => {
    // Reading in the text while the game's counter prints: the focus stays there.
    await p.page.focus('#main-scroller');
    await p.call('zltSetGroupedContent', { main: 'Комната.<br />Тикают часы.' });
    assert.equal(await focused(p), 'main-scroller');
    // A turn by a number key from the text: the focus goes to the new actions.
    await p.page.keyboard.press('1');
    await p.call('zltSetGroupedContent', { main: 'Коридор.', acts: acts('Назад', 'Дальше') });
    assert.equal(await focused(p), '1Назад');
    // A typed command: back to the input line, also when the actions changed.
    await p.page.waitForTimeout(400);
    await p.page.focus('#input-line');
    await p.page.keyboard.type('север');
    await p.page.keyboard.press('Enter');
    await p.page.focus('#main-scroller');
    await p.call('zltSetGroupedContent', { main: 'Север.', acts: acts('Юг') });
    assert.equal(await focused(p), 'input-line');
    // A turn that leaves no actions: the input line.
    await p.page.waitForTimeout(400);
    await p.page.click('#acts-list .item');
    await p.call('zltSetGroupedContent', { main: 'Тупик.', acts: [] });
    assert.equal(await focused(p), 'input-line');
  });
});
