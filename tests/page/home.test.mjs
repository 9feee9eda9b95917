// The home screen: the recent list as the player sends it (order, facts, greyed entries), its
// keys (arrows, Enter, 1-9, Delete, Ctrl+O, Ctrl+L, Esc) and what each asks of the player,
// the focus kept inside, a player without the home screen's methods, axe in both skins, and
// screenshots at 640x480 and 1920x1080.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { launch, openPage, defaultSkin, darkSkin, shotDir, pageMethodNames } from './harness.mjs';

const require = createRequire(import.meta.url);
const axePath = require.resolve('axe-core/axe.min.js');

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const GAMES = [
  { path: '/home/u/Игры/Маяк/lighthouse.zlt', title: 'Маяк', folder: '/home/u/Игры/Маяк',
    lastPlayed: 1767600000, found: true, continuePoint: true },
  { path: '/home/u/Игры/barn', title: '', folder: '/home/u/Игры',
    lastPlayed: 1767500000, found: true, continuePoint: false },
  { path: '/media/usb/Пропавшая/game.zlt', title: 'Пропавшая игра', folder: '/media/usb/Пропавшая',
    lastPlayed: 1767400000, found: false, continuePoint: false },
];

const homeShown = (p) => p.page.evaluate(() => !document.getElementById('home').hidden);
const focused = (p) => p.page.evaluate(() => {
  const a = document.activeElement;
  return a && a.closest('#home') ? (a.querySelector('.home-name')?.textContent ?? a.textContent.trim()) : `outside:${a?.id}`;
});
const requests = async (p) => (await p.calls())
  .filter((c) => ['openGame', 'openGameDialog', 'forgetRecentGame', 'listRecentGames', 'loadGame'].includes(c.name))
  .map((c) => `${c.name}(${c.args.map((a) => JSON.stringify(a)).join(',')})`);
const announced = (p) => p.page.waitForFunction(() => document.getElementById('announcer').textContent !== '')
  .then(() => p.page.textContent('#announcer'));

async function withHome(fn, { gameOpen = false, games = GAMES, ...opts } = {}) {
  const p = await openPage(browser, opts);
  try {
    if (gameOpen) await p.call('zltSetGroupedContent', { skin: defaultSkin(), main: 'Комната.', acts: [{ image: '', desc: 'Осмотреться' }] });
    await p.call('zltRecentGames', { gameOpen, games });
    await p.clearCalls();
    await fn(p);
    assert.deepEqual(p.errors, []);
  } finally { await p.close(); }
}

test('the list: newest first as sent, names, folders, greyed missing games, continue points', async () => {
  await withHome(async (p) => {
    assert.equal(await homeShown(p), true);
    const rows = await p.page.$$eval('#home-list .home-entry', (lis) => lis.map((li) => ({
      num: li.querySelector('.home-num')?.textContent,
      name: li.querySelector('.home-name').textContent,
      meta: li.querySelector('.home-meta').textContent.split(' · ')[0],
      badge: li.querySelector('.home-badge')?.textContent ?? '',
      missing: li.classList.contains('missing'),
      disabled: li.querySelector('.home-game').getAttribute('aria-disabled'),
      remove: li.querySelector('.home-remove').getAttribute('aria-label'),
    })));
    assert.deepEqual(rows, [
      { num: '1', name: 'Маяк', meta: '/home/u/Игры/Маяк', badge: 'Можно продолжить', missing: false, disabled: null,
        remove: 'Убрать «Маяк» из списка' },
      { num: '2', name: 'barn', meta: '/home/u/Игры', badge: '', missing: false, disabled: null,
        remove: 'Убрать «barn» из списка' },
      { num: '3', name: 'Пропавшая игра', meta: '/media/usb/Пропавшая', badge: 'Не найдена', missing: true,
        disabled: 'true', remove: 'Убрать «Пропавшая игра» из списка' },
    ]);
    // When it was last played is part of the entry's description.
    const described = await p.page.$eval('#home-list .home-game', (b) =>
      document.getElementById(b.getAttribute('aria-describedby')).textContent);
    assert.match(described, /последний раз: .*2026/);
    // Without a game there is nothing to go back to, and the game's part of the page is inert.
    assert.equal(await p.page.isHidden('#home-back'), true);
    assert.equal(await p.page.evaluate(() => document.getElementById('app').inert), true);
    assert.equal(await focused(p), 'Маяк');

    // An empty list says how games get there.
    await p.call('zltRecentGames', { gameOpen: false, games: [] });
    assert.equal(await p.page.isVisible('#home-empty'), true);
    assert.equal(await p.page.isHidden('#home-list'), true);
  });
});

test('keys: arrows move, Enter and 1-9 open, a missing game only says so, Delete removes', async () => {
  await withHome(async (p) => {
    const k = (key) => p.page.keyboard.press(key);
    await k('ArrowDown');
    assert.equal(await focused(p), 'barn');
    await k('ArrowDown');
    await k('ArrowDown');
    assert.equal(await focused(p), 'Маяк', 'the arrows wrap round');
    await k('End');
    assert.equal(await focused(p), 'Пропавшая игра');
    await k('Home');
    await k('Enter');
    await k('2');
    assert.deepEqual(await requests(p), ['openGame("/home/u/Игры/Маяк/lighthouse.zlt")', 'openGame("/home/u/Игры/barn")']);
    await p.clearCalls();

    // The missing game opens nothing, by key, number or click.
    await k('3');
    assert.match(await announced(p), /«Пропавшая игра» не найдена/);
    await p.page.click('#home-list .missing .home-game', { force: true });
    assert.deepEqual(await requests(p), []);

    // Delete on the missing game removes it; the focus stays in the list.
    await p.page.focus('#home-list .missing .home-game');
    await k('Delete');
    assert.deepEqual(await requests(p), ['forgetRecentGame("/media/usb/Пропавшая/game.zlt")']);
    assert.deepEqual(await p.page.$$eval('.home-name', (n) => n.map((e) => e.textContent)), ['Маяк', 'barn']);
    assert.equal(await focused(p), 'barn');
    assert.match(await announced(p), /«Пропавшая игра» убрана из списка/);
    // The remove button by mouse.
    await p.clearCalls();
    await p.page.click('#home-list .home-entry:first-child .home-remove');
    assert.deepEqual(await requests(p), ['forgetRecentGame("/home/u/Игры/Маяк/lighthouse.zlt")']);
    // The player's answer with the new list keeps the focus in the list.
    await p.call('zltRecentGames', { gameOpen: false, games: [GAMES[1]] });
    assert.equal(await focused(p), 'barn');
  });
});

test('Ctrl+O opens the dialog on the home screen, the slot dialog inside a game; Ctrl+L and Esc', async () => {
  await withHome(async (p) => {
    const k = (key) => p.page.keyboard.press(key);
    // A game is open: the library is hidden until asked for.
    assert.equal(await homeShown(p), false);
    await p.page.focus('#acts-list .item');
    await k('Control+O');
    assert.deepEqual(await requests(p), ['loadGame()']);
    await p.clearCalls();

    await k('Control+L');
    assert.equal(await homeShown(p), true);
    assert.equal(await p.page.isVisible('#home-back'), true);
    await k('Control+O');
    await p.page.click('#home-open-folder');
    await p.page.click('#home-open');
    assert.deepEqual(await requests(p), ['listRecentGames()', 'openGameDialog()', 'openGameDialog("folder")', 'openGameDialog()']);
    // The game's keys wait while the library is shown.
    await p.clearCalls();
    await k('Control+S');
    assert.deepEqual((await p.calls()).map((c) => c.name), []);

    // Tab never leaves the home screen.
    for (const key of ['Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab']) {
      await k(key);
      assert.ok(!(await focused(p)).startsWith('outside'), `${key} left the home screen`);
    }
    await k('Escape');
    assert.equal(await homeShown(p), false);
    assert.equal(await p.page.evaluate(() => document.activeElement.closest('#acts-list') !== null), true,
      'the focus is back where it was');
    // The toolbar's button.
    await p.page.click('#btn-home');
    assert.equal(await homeShown(p), true);
    await p.page.click('#home-back');
    assert.equal(await homeShown(p), false);
  }, { gameOpen: true });
});

test('a player without the home screen: no button, no library, Ctrl+O and Ctrl+L as before', async () => {
  const old = pageMethodNames.slice(0, 15);
  const p = await openPage(browser, { methods: old });
  try {
    assert.equal(await p.page.isHidden('#btn-home'), true);
    assert.equal(await homeShown(p), false);
    await p.page.keyboard.press('Control+L');
    assert.equal(await homeShown(p), false);
    await p.page.keyboard.press('Control+O');
    assert.deepEqual((await p.calls()).map((c) => c.name), ['restartGame', 'loadGame']);
    assert.deepEqual(p.errors, []);
  } finally { await p.close(); }
});

async function axe(p) {
  await p.page.addScriptTag({ path: axePath });
  return p.page.evaluate(async () => {
    const result = await window.axe.run(document, {
      resultTypes: ['violations'], preload: false,
      rules: { 'document-title': { enabled: false } },
    });
    return result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => ({ id: v.id, nodes: v.nodes.map((n) => n.target.join(' ')).slice(0, 5) }));
  });
}

for (const [skinName, skin] of [['default', defaultSkin()], ['dark', darkSkin()]]) {
  test(`the home screen with the ${skinName} skin: axe, and screenshots at 640x480 and 1920x1080`, async () => {
    for (const [width, height] of [[640, 480], [1920, 1080]]) {
      await withHome(async (p) => {
        await p.call('zltSetGroupedContent', { skin });
        await p.page.keyboard.press('Control+L');
        assert.deepEqual(await axe(p), []);
        // Nothing of the home screen is cut off sideways.
        const overflow = await p.page.evaluate(() => {
          const home = document.getElementById('home');
          return home.scrollWidth - home.clientWidth;
        });
        assert.ok(overflow <= 0, `the home screen is ${overflow}px too wide`);
        await p.page.screenshot({ path: join(shotDir(), `home-${skinName}-${width}x${height}.png`) });
      }, { width, height, gameOpen: true });
    }
  });
}
