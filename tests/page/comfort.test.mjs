// Comfort of play on the page: the themes (only the colours the game left at the defaults,
// axe's colour contrast in every theme), the preferences dialog and what it asks of the player,
// sound off at start, the text size menu, the default text size that grows with the window,
// the layout at every text size from 50 % to 300 % of an 800x600 window, and the transcript
// built from the session's history (sanitised, the player's turns marked, within its limit).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { launch, openPage, defaultSkin, darkSkin, shotDir, SCENE } from './harness.mjs';

const axePath = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

async function withPage(fn, opts) {
  const p = await openPage(browser, opts);
  try {
    await fn(p);
    assert.deepEqual(p.errors, []);
  } finally { await p.close(); }
}

const style = (p, sel, ...props) => p.page.$eval(sel, (e, props) => {
  const cs = getComputedStyle(e);
  return props.map((name) => cs.getPropertyValue(name));
}, props);

const CONTENT = {
  main: SCENE,
  acts: [{ image: '', desc: 'Войти в башню' }, { image: '', desc: 'Пойти к сараю' }],
  vars: 'Здоровье: 10<br />День: 3',
  objs: [{ image: '', desc: 'Фонарь', selected: 1 }, { image: '', desc: 'Ключ', selected: 0 }],
};

async function contrast(p) {
  await p.page.addScriptTag({ path: axePath });
  return p.page.evaluate(async () => {
    const result = await window.axe.run(document, { runOnly: ['color-contrast'], resultTypes: ['violations'] });
    return result.violations.flatMap((v) => v.nodes.map((n) => n.target.join(' ') + ': ' + n.failureSummary));
  });
}

const rgb = (hex) => `rgb(${[1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)).join(', ')})`;
const LIGHT = { bg: rgb('#F7F6F2'), fg: rgb('#1C1C1C'), link: rgb('#1A4DB3') };
const DARK = { bg: rgb('#1E1F23'), fg: rgb('#E4E2DD'), link: rgb('#8CB4FF') };
const GAME = { bg: rgb('#E5E5E5'), fg: rgb('#000000'), link: rgb('#0000FF') };

test('themes: the default colours follow the theme, the colours a game chose stay', async () => {
  const cases = [
    // theme, the desktop's scheme, skin, expected colours
    ['game', 'light', defaultSkin(), GAME],
    ['light', 'dark', defaultSkin(), LIGHT],
    ['dark', 'light', defaultSkin(), DARK],
    ['system', 'dark', defaultSkin(), DARK],
    ['system', 'light', defaultSkin(), LIGHT],
    ['dark', 'light', darkSkin(), { bg: rgb('#1B1D22'), fg: rgb('#D8D4CC'), link: rgb('#E0A85A') }],
    // The game chose its text colour: the background stays with it, and so does the link.
    ['dark', 'light', defaultSkin({ fontColor: '#333333' }), { bg: GAME.bg, fg: rgb('#333333'), link: GAME.link }],
    // The game chose only its link colour: background and text follow the theme.
    ['dark', 'light', defaultSkin({ linkColor: '#AA0000' }), { bg: DARK.bg, fg: DARK.fg, link: rgb('#AA0000') }],
  ];
  for (const [theme, scheme, skin, want] of cases) {
    await withPage(async (p) => {
      await p.page.emulateMedia({ colorScheme: scheme });
      await p.call('zltSetPreferences', { zoom: 100, theme, language: '', sound: true });
      await p.call('zltSetGroupedContent', { skin, main: 'Текст <a href="EXEC:x">ссылка</a>' });
      const [bg, fg] = await style(p, 'body', 'background-color', 'color');
      const [link] = await style(p, '#main-text a', 'color');
      assert.deepEqual({ bg, fg, link }, want, `${theme} under a ${scheme} desktop`);
    });
  }
  // "Как в системе" follows a change of the desktop's scheme while the page is open.
  await withPage(async (p) => {
    await p.page.emulateMedia({ colorScheme: 'light' });
    await p.call('zltSetPreferences', { theme: 'system' });
    await p.call('zltSetGroupedContent', { skin: defaultSkin(), main: 'Текст' });
    assert.deepEqual(await style(p, 'body', 'background-color'), [LIGHT.bg]);
    await p.page.emulateMedia({ colorScheme: 'dark' });
    await p.frame();
    assert.deepEqual(await style(p, 'body', 'background-color'), [DARK.bg]);
  });
});

for (const theme of ['game', 'light', 'dark', 'system']) {
  test(`axe colour contrast under the ${theme} theme: page, selected object, message, menu and dialog`, async () => {
    await withPage(async (p) => {
      await p.page.emulateMedia({ colorScheme: 'dark' });
      await p.call('zltSetPreferences', { theme });
      await p.call('zltSetGroupedContent', { skin: defaultSkin(), ...CONTENT });
      assert.deepEqual(await contrast(p), [], 'page');
      await p.page.click('#btn-zoom');
      assert.deepEqual(await contrast(p), [], 'text size menu');
      await p.page.keyboard.press('Escape');
      await p.page.keyboard.press('Control+Comma');
      assert.equal(await p.page.isVisible('#prefs-theme'), true);
      assert.deepEqual(await contrast(p), [], 'preferences');
      await p.page.keyboard.press('Escape');
      await p.call('zltMsg', 'Дверь заперта. <a href="EXEC:x">Стучать</a>');
      assert.deepEqual(await contrast(p), [], 'message');
    });
  });
}

test('preferences dialog: Ctrl+, shows the four preferences in force and each change asks the player', async () => {
  await withPage(async (p) => {
    await p.call('zltSetPreferences', { zoom: 125, theme: 'dark', language: 'en', sound: true,
      zoomSteps: [50, 100, 125, 200, 300] });
    await p.call('zltSetGroupedContent', { skin: defaultSkin(), ...CONTENT });
    await p.page.keyboard.press('Control+Comma');
    const shown = await p.page.evaluate(() => ({
      title: document.getElementById('dialog-title').textContent,
      zoom: document.getElementById('prefs-zoom').value,
      zoomOptions: Array.from(document.getElementById('prefs-zoom').options).map((o) => o.value),
      theme: document.getElementById('prefs-theme').value,
      language: document.getElementById('prefs-language').value,
      sound: document.getElementById('prefs-sound').checked,
      focus: document.activeElement.id,
    }));
    assert.deepEqual(shown, { title: 'Настройки', zoom: '125', zoomOptions: ['50', '100', '125', '200', '300'],
      theme: 'dark', language: 'en', sound: true, focus: 'prefs-zoom' });
    // A second Ctrl+, while it is open opens nothing more.
    await p.page.keyboard.press('Control+Comma');
    await p.clearCalls();
    await p.page.selectOption('#prefs-zoom', '200');
    await p.page.selectOption('#prefs-theme', 'light');
    await p.page.selectOption('#prefs-language', 'ru');
    await p.page.uncheck('#prefs-sound');
    assert.deepEqual((await p.callsOf('setPreference')).map((c) => c.args),
      [['zoom', 200], ['theme', 'light'], ['language', 'ru'], ['sound', false]]);
    // The theme shows at once; the size label follows.
    assert.deepEqual(await style(p, 'body', 'background-color'), [LIGHT.bg]);
    assert.equal(await p.page.textContent('#zoom-label'), '200 %');
    await p.page.keyboard.press('Escape');
    assert.equal(await p.page.isVisible('#dialog'), false);
    // The toolbar's button opens it too.
    await p.page.click('#btn-prefs');
    assert.equal(await p.page.isVisible('#prefs-language'), true);
    await p.page.click('#dialog-buttons button');
    assert.equal(await p.page.isVisible('#dialog'), false);
  });
});

test('sound off at start: the switch shows it once; a later word of the player does not toggle it', async () => {
  await withPage(async (p) => {
    await p.clearCalls();
    await p.call('zltSetPreferences', { theme: 'game', sound: false });
    assert.equal(await p.page.getAttribute('#btn-mute', 'aria-pressed'), 'true');
    assert.deepEqual((await p.callsOf('setMute')).map((c) => c.args), [[true]]);
    await p.page.click('#btn-mute');
    await p.call('zltSetPreferences', { theme: 'dark', sound: false });
    assert.equal(await p.page.getAttribute('#btn-mute', 'aria-pressed'), 'false');
  });
});

test('text size menu: steps up, down and back to normal; keys move in it; Esc closes it', async () => {
  await withPage(async (p) => {
    await p.call('zltSetPreferences', { zoom: 100, zoomSteps: [50, 90, 100, 110, 300] });
    await p.clearCalls();
    await p.page.click('#btn-zoom');
    assert.equal(await p.page.getAttribute('#btn-zoom', 'aria-expanded'), 'true');
    assert.equal(await p.page.evaluate(() => document.activeElement.dataset.zoom), '1');
    await p.page.keyboard.press('Enter');
    await p.page.keyboard.press('Enter');
    await p.page.keyboard.press('ArrowDown');
    await p.page.keyboard.press('Enter');
    await p.page.keyboard.press('End');
    await p.page.keyboard.press('Enter');
    assert.deepEqual((await p.callsOf('setPreference')).map((c) => c.args),
      [['zoom', 110], ['zoom', 300], ['zoom', 110], ['zoom', 100]]);
    assert.equal(await p.page.textContent('#zoom-label'), '100 %');
    await p.page.keyboard.press('Escape');
    assert.equal(await p.page.isVisible('#zoom-menu'), false);
    assert.equal(await p.page.evaluate(() => document.activeElement.id), 'btn-zoom');
    // The player's word is what the label shows.
    await p.call('zltSetPreferences', { zoom: 250 });
    assert.equal(await p.page.textContent('#zoom-label'), '250 %');
    // A click elsewhere closes the menu.
    await p.page.click('#btn-zoom');
    await p.page.mouse.click(400, 400);
    assert.equal(await p.page.isVisible('#zoom-menu'), false);
  });
});

test('default text size grows with the window; a size the game set stays', async () => {
  const sizes = {};
  for (const width of [800, 1200, 1600]) {
    await withPage(async (p) => {
      await p.call('zltSetGroupedContent', { skin: defaultSkin(), main: 'Текст' });
      sizes[width] = parseFloat((await style(p, '#main-text', 'font-size'))[0]);
      await p.call('zltSetGroupedContent', { skin: defaultSkin({ fontSize: 16 }) });
      assert.deepEqual(await style(p, '#main-text', 'font-size'), ['16px'], `${width}: the game's size`);
    }, { width, height: 700 });
  }
  assert.equal(sizes[800], 18);
  assert.ok(sizes[1200] > 18 && sizes[1200] < sizes[1600], JSON.stringify(sizes));
  assert.ok(sizes[1600] >= 20 && sizes[1600] <= 22, JSON.stringify(sizes));
});

// What a page zoom of 800x600 leaves for the page's own layout, in CSS pixels.
const ZOOMS = [[50, 1600, 1200], [100, 800, 600], [150, 533, 400], [200, 400, 300], [300, 267, 200]];

function measure() {
  const vw = innerWidth;
  const vh = innerHeight;
  const box = (e) => { const r = e.getBoundingClientRect(); return { x: r.left, y: r.top, r: r.right, b: r.bottom }; };
  const shown = (e) => e && e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden';
  const panes = ['.toolbar', '#pane-main', '#pane-acts', '#pane-view', '#pane-vars', '#pane-objs', '#inputbar']
    .map((s) => [s, document.querySelector(s)]).filter(([, e]) => shown(e)).map(([s, e]) => [s, box(e)]);
  const overlaps = [];
  for (let i = 0; i < panes.length; i++) {
    for (let j = i + 1; j < panes.length; j++) {
      const [a, A] = panes[i];
      const [b, B] = panes[j];
      if (Math.min(A.r, B.r) - Math.max(A.x, B.x) > 0.5 && Math.min(A.b, B.b) - Math.max(A.y, B.y) > 0.5) {
        overlaps.push(`${a} & ${b}`);
      }
    }
  }
  const clipped = [];
  const out = (r) => r.x < -0.5 || r.y < -0.5 || r.r > vw + 0.5 || r.b > vh + 0.5;
  for (const c of Array.from(document.querySelectorAll('.toolbar button, #inputbar input, #inputbar button, ' +
    'dialog[open] button, dialog[open] select, dialog[open] input, #zoom-menu button')).filter(shown)) {
    // A dialog's body that scrolls reaches what lies below its fold: only its width counts.
    const body = c.closest('.dialog-body');
    const scrolls = body && body.scrollHeight > body.clientHeight && getComputedStyle(body).overflowY === 'auto';
    const r = box(c);
    if (scrolls ? r.x < -0.5 || r.r > vw + 0.5 : out(r)) clipped.push(c.id || c.textContent.trim());
    if (c.tagName === 'BUTTON' && c.scrollWidth > c.clientWidth + 1) clipped.push((c.id || c.textContent.trim()) + ' text');
  }
  for (const [s, r] of panes) if (out(r)) clipped.push(s);
  const main = box(document.getElementById('pane-main'));
  return { overlaps, clipped, mainHeight: main.b - main.y,
    docScrolls: document.documentElement.scrollHeight > vh + 1 || document.documentElement.scrollWidth > vw + 1 };
}

test('layout at text sizes 50 % to 300 % of 800x600: nothing overlaps or is cut off; screenshots', async () => {
  const dir = shotDir();
  for (const [zoom, width, height] of ZOOMS) {
    await withPage(async (p) => {
      await p.call('zltSetPreferences', { zoom, theme: 'game' });
      await p.call('zltSetGroupedContent', { skin: defaultSkin(), ...CONTENT });
      for (const state of ['main', 'zoom menu', 'preferences']) {
        if (state === 'zoom menu') await p.page.click('#btn-zoom');
        if (state === 'preferences') {
          await p.page.keyboard.press('Escape');
          await p.page.keyboard.press('Control+Comma');
        }
        const m = await p.page.evaluate(measure);
        const where = `${zoom} % (${width}x${height}) ${state}`;
        assert.deepEqual(m.overlaps, [], where);
        assert.deepEqual(m.clipped, [], where);
        assert.equal(m.docScrolls, false, where);
        assert.ok(m.mainHeight >= 40, `${where}: the description keeps room (${m.mainHeight}px)`);
        await p.page.screenshot({ path: join(dir, `zoom-${zoom}-${state.replace(' ', '-')}.png`) });
      }
    }, { width, height });
  }
});

/* ---- Transcript ----------------------------------------------------------------------- */

const HOSTILE_SCENE = '<b>Зал</b> с <i>колоннами</i>.<script>window.ran = 1</script>' +
  '<img src="http://tracker.invalid/x.png" onerror="window.ran = 2">' +
  '<a href="javascript:alert(1)" onclick="window.ran = 3">ссылка</a>' +
  '<a href="EXEC:GOTO \'зал\'">назад</a><iframe src="https://example.invalid/"></iframe>' +
  '<span style="background: url(http://tracker.invalid/y.png)">фон</span>' +
  '<svg><script>window.ran = 4</script><a href="#top">якорь</a></svg>';

const SESSION = [
  { kind: 'scene', html: 'Маяк на краю мыса.<br />Дверь приоткрыта.', text: 'Маяк на краю мыса.\nДверь приоткрыта.', time: 1 },
  { kind: 'picture', text: 'pics/lighthouse.png', time: 2 },
  { kind: 'action', text: 'Войти в башню', time: 3 },
  { kind: 'scene', html: HOSTILE_SCENE, text: 'Зал с колоннами.ссылканазадфонякорь', time: 4 },
  { kind: 'message', text: 'Дверь захлопнулась & заперлась.', time: 5 },
  { kind: 'command', text: 'осмотреть <колонны>', time: 6 },
  { kind: 'menu', text: 'Налево', time: 7 },
  { kind: 'input', text: 'Смотритель', time: 8 },
  { kind: 'error', text: 'Неизвестное действие', time: 9 },
];

function installHistory(p, entries) {
  return p.page.evaluate((list) => { window.zltHistory = { entries: () => list.map((e) => ({ ...e })) }; }, entries);
}

test('transcript: Ctrl+T and the button hand the player the whole session as clean HTML and text', async () => {
  await withPage(async (p) => {
    await installHistory(p, SESSION);
    await p.clearCalls();
    await p.page.keyboard.press('Control+t');
    await p.page.click('#btn-transcript');
    const saved = await p.callsOf('saveTranscript');
    assert.equal(saved.length, 2);
    assert.deepEqual(saved[0].args, saved[1].args);
    const [html, text] = saved[0].args;

    assert.match(html, /^<!DOCTYPE html>/);
    assert.match(html, /<html lang="ru">/);
    assert.match(html, /Content-Security-Policy" content="default-src 'none'/);
    // Every text in order, the game's markup kept.
    const order = ['Маяк на краю мыса.<br>Дверь приоткрыта.', 'Картинка: pics/lighthouse.png', 'Войти в башню',
      '<b>Зал</b> с <i>колоннами</i>.', 'Дверь захлопнулась &amp; заперлась.', 'осмотреть &lt;колонны&gt;',
      'Налево', 'Смотритель', 'Неизвестное действие'];
    let at = 0;
    for (const part of order) {
      const found = html.indexOf(part, at);
      assert.ok(found >= 0, `"${part}" after position ${at}`);
      at = found;
    }
    // Nothing that runs or fetches.
    const body = html.slice(html.indexOf('<body>'));
    for (const bad of [/<script/i, /\son\w+=/i, /<iframe/i, /javascript:/i, /tracker\.invalid/, /example\.invalid/, /EXEC:/]) {
      assert.doesNotMatch(body, bad);
    }
    assert.match(body, /href="#top"/);
    assert.match(body, />назад</);
    // The player's turns are marked as the player's.
    assert.match(html, /<p class="player action"><span class="who">Игрок выбрал:<\/span> Войти в башню<\/p>/);
    assert.match(html, /<p class="player command"><span class="who">Игрок ввёл:<\/span> осмотреть &lt;колонны&gt;<\/p>/);

    assert.equal(text, ['Протокол игры', 'Маяк на краю мыса.\nДверь приоткрыта.', '[Картинка: pics/lighthouse.png]',
      '> Войти в башню', 'Зал с колоннами.ссылканазадфонякорь', '[Сообщение] Дверь захлопнулась & заперлась.',
      '> осмотреть <колонны>', '> Налево', '> Смотритель', '[Ошибка] Неизвестное действие'].join('\n\n') + '\n');

    // Opened as a page, the transcript runs nothing.
    const shown = await browser.newPage();
    try {
      await shown.setContent(html);
      assert.equal(await shown.evaluate(() => window.ran), undefined);
    } finally { await shown.close(); }
  });
});

test('transcript without the session history: what the description shows now', async () => {
  await withPage(async (p) => {
    await p.call('zltSetGroupedContent', { skin: defaultSkin(), main: 'Первая строка<br />Вторая <b>строка</b>' });
    await p.clearCalls();
    await p.page.keyboard.press('Control+t');
    const [[html, text]] = (await p.callsOf('saveTranscript')).map((c) => c.args);
    assert.match(html, /<section class="scene">Первая строка<br>Вторая <b>строка<\/b><\/section>/);
    assert.equal(text, 'Протокол игры\n\nПервая строка\nВторая строка\n');
  });
});

test('transcript over 10 MB: the oldest turns are left out first, the newest kept, both files within the limit', async () => {
  await withPage(async (p) => {
    const result = await p.page.evaluate(() => {
      const { build, LIMIT_BYTES } = window.VelnorPage.transcript;
      const chunk = 'Длинная сцена. '.repeat(4000);  // about 110 KB of UTF-8 per scene
      const entries = [];
      for (let i = 0; i < 120; i++) {
        entries.push({ kind: 'action', text: `Ход ${i}`, time: i });
        entries.push({ kind: 'scene', html: `<p>Сцена ${i}</p>` + chunk, text: `Сцена ${i} ` + chunk, time: i });
      }
      const full = build(entries);
      const size = (s) => new TextEncoder().encode(s).length;
      const small = build(entries.slice(0, 6), 3 * (size(chunk) + 200));
      return {
        html: size(full.html), text: size(full.text), limit: LIMIT_BYTES, omitted: full.omittedTurns,
        last: full.text.includes('Сцена 119 '), first: full.text.includes('Сцена 0 '),
        note: full.html.includes('Начало протокола опущено'),
        smallTurns: ['Ход 0', 'Ход 1', 'Ход 2'].map((t) => small.text.includes(t)), smallOmitted: small.omittedTurns,
      };
    });
    assert.ok(result.html <= result.limit && result.text <= result.limit, JSON.stringify(result));
    assert.ok(result.html > result.limit - 300000, `the limit is used: ${result.html}`);
    assert.ok(result.omitted > 0 && result.last && !result.first && result.note, JSON.stringify(result));
    // Whole turns go: with room for two scenes, the first turn is left out and the next two stay.
    assert.deepEqual(result.smallTurns, [false, true, true]);
    assert.equal(result.smallOmitted, 1);
  });
});
