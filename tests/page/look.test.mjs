// Accessibility and layout: an axe-core check of every main state with the default and a dark
// skin (no serious or critical violation), and at window sizes from 640x480 to full HD no
// overlapping panes and no clipped controls. Screenshots of each state go to PAGE_SHOT_DIR.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { launch, openPage, defaultSkin, darkSkin, shotDir, SCENE } from './harness.mjs';
import { makeGameFolder } from './gamefolder.mjs';

const require = createRequire(import.meta.url);
const axePath = require.resolve('axe-core/axe.min.js');

let browser;
let folder;
before(async () => { browser = await launch(); folder = makeGameFolder(); });
after(async () => { await browser?.close(); folder?.remove(); });

function content(skin) {
  return {
    skin,
    main: SCENE + '<br /><br />' + SCENE.replace('Маяк', 'Старый маяк') + ' <img src="pics\\lamp.png">',
    acts: [
      { image: '', desc: 'Войти в башню' }, { image: 'pics\\lamp.png', desc: 'Взять фонарь' },
      { image: '', desc: 'Пойти к сараю' }, { image: '', desc: 'Вернуться на дорогу' },
    ],
    vars: 'Здоровье: 10<br />Деньги: 25 монет<br />День: 3',
    objs: [
      { image: 'pics\\lamp.png', desc: 'Фонарь', selected: 0 }, { image: '', desc: 'Ключ', selected: 1 },
      { image: '', desc: 'Верёвка', selected: 0 },
    ],
  };
}

// Each state is reached from the filled page by one page call.
const STATES = [
  ['main', null],
  ['message', ['zltMsg', 'Дверь заперта. Где-то внизу скрипнула <b>половица</b>.']],
  ['error', ['zltError', { desc: 'Неизвестное действие', loc: 'Маяк', actIndex: 1, line: 12 }]],
  ['menu', ['zltMenu', [{ image: '', desc: 'Налево' }, { image: 'pics\\lamp.png', desc: 'Направо' }, { image: '', desc: 'Назад' }]]],
  ['input', ['zltInput', 'Как зовут смотрителя?']],
  ['slots', ['zltShowSaveSlotsDialog', { open: 1, slots: ['-empty-', '2', '-empty-', '-empty-', '5'] }]],
  ['picture', ['__click', '#view-open']],
];
// A crowded scene: long lists and stats, checked for layout only.
const CROWDED = {
  acts: Array.from({ length: 24 }, (_, i) => ({ image: i % 3 ? '' : 'pics\\lamp.png', desc: `Действие номер ${i + 1}` })),
  objs: Array.from({ length: 30 }, (_, i) => ({ image: '', desc: `Предмет ${i + 1}`, selected: i === 4 ? 1 : 0 })),
  vars: Array.from({ length: 40 }, (_, i) => `Параметр ${i + 1}: ${i * 7}`).join('<br />'),
};
async function enter(p, call) {
  if (!call) return;
  if (call[0] === '__click') {
    await p.page.click(call[1]);
    await p.settle();
  } else await p.call(...call);
}
const SKINS = [['default', defaultSkin()], ['dark', darkSkin()]];

async function fill(p, skin) {
  await p.call('zltSetGroupedContent', content(skin));
  await p.call('zltView', 'pics\\sea view.png');
  await p.page.waitForFunction(() => Array.from(document.images).every((i) => i.complete));
}

async function axe(p) {
  await p.page.addScriptTag({ path: axePath });
  return p.page.evaluate(async () => {
    const result = await window.axe.run(document, {
      resultTypes: ['violations'],
      preload: false, // no fetching of the style sheets, which file: pages may not do
      // The page leaves its title empty on purpose: the player's window caption follows the
      // page's title, and the caption is the game's (from its config.xml, or set by the game).
      rules: { 'document-title': { enabled: false } },
    });
    return result.violations.map((v) => ({
      id: v.id, impact: v.impact, nodes: v.nodes.map((n) => n.target.join(' ')).slice(0, 5),
    }));
  });
}

for (const [skinName, skin] of SKINS) {
  test(`accessibility with the ${skinName} skin: no serious or critical violation in any state`, async () => {
    const p = await openPage(browser, { width: 1280, height: 800, url: folder.url });
    try {
      await fill(p, skin);
      for (const [state, call] of STATES) {
        await enter(p, call);
        const bad = (await axe(p)).filter((v) => v.impact === 'serious' || v.impact === 'critical');
        assert.deepEqual(bad, [], `${state}: ${JSON.stringify(bad)}`);
        if (call) await p.page.keyboard.press('Escape');
      }
      // Roles and names the screen reader needs.
      const names = await p.page.evaluate(() => ({
        acts: document.getElementById('acts-list').getAttribute('role'),
        objs: document.getElementById('objs-list').getAttribute('role'),
        live: document.getElementById('announcer').getAttribute('aria-live'),
        view: document.getElementById('view-img').alt,
      }));
      assert.deepEqual(names, { acts: 'menu', objs: 'listbox', live: 'polite', view: 'Картинка: sea view' });
      assert.deepEqual(p.errors, []);
    } finally { await p.close(); }
  });
}

// Boxes of everything that must stay visible and apart.
function measure() {
  const vw = innerWidth;
  const vh = innerHeight;
  const box = (e) => { const r = e.getBoundingClientRect(); return { x: r.left, y: r.top, r: r.right, b: r.bottom }; };
  const shown = (e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden';
  const panes = ['.toolbar', '#pane-main', '#pane-acts', '#pane-view', '#pane-vars', '#pane-objs', '#inputbar']
    .map((s) => [s, document.querySelector(s)]).filter(([, e]) => shown(e)).map(([s, e]) => [s, box(e)]);
  const overlaps = [];
  for (let i = 0; i < panes.length; i++) {
    for (let j = i + 1; j < panes.length; j++) {
      const [a, A] = panes[i];
      const [b, B] = panes[j];
      const w = Math.min(A.r, B.r) - Math.max(A.x, B.x);
      const h = Math.min(A.b, B.b) - Math.max(A.y, B.y);
      if (w > 0.5 && h > 0.5) overlaps.push(`${a} & ${b}`);
    }
  }
  // Controls: inside the window, and not cut by the pane that holds them.
  const clipped = [];
  const controls = Array.from(document.querySelectorAll('.toolbar button, #inputbar input, #inputbar button, dialog[open] button, dialog[open] input'));
  for (const c of controls.filter(shown)) {
    const r = box(c);
    if (r.x < -0.5 || r.y < -0.5 || r.r > vw + 0.5 || r.b > vh + 0.5) clipped.push(c.id || c.textContent.trim() || c.className);
    if (c.scrollWidth > c.clientWidth + 1 && c.tagName === 'BUTTON') clipped.push((c.id || c.textContent.trim()) + ' text');
  }
  for (const [s, r] of panes) {
    if (r.x < -0.5 || r.y < -0.5 || r.r > vw + 0.5 || r.b > vh + 0.5) clipped.push(s);
  }
  const docScrolls = document.documentElement.scrollHeight > vh + 1 || document.documentElement.scrollWidth > vw + 1;
  return { overlaps, clipped, docScrolls, mainHeight: box(document.getElementById('pane-main')).b - box(document.getElementById('pane-main')).y };
}

const SIZES = [[640, 480], [800, 600], [1280, 720], [1920, 1080]];

test('layout from 640x480 to 1920x1080: nothing overlaps or is cut off; screenshots', async () => {
  const dir = shotDir();
  for (const [skinName, skin] of SKINS) {
    const p = await openPage(browser, { width: 640, height: 480, url: folder.url });
    try {
      await fill(p, skin);
      for (const [w, h] of SIZES) {
        await p.page.setViewportSize({ width: w, height: h });
        for (const [state, call] of [...STATES, ['crowded', null]]) {
          if (state === 'crowded') await p.call('zltSetGroupedContent', CROWDED);
          await enter(p, call);
          const m = await p.page.evaluate(measure);
          const where = `${skinName} ${w}x${h} ${state}`;
          assert.deepEqual(m.overlaps, [], where);
          assert.deepEqual(m.clipped, [], where);
          assert.equal(m.docScrolls, false, where);
          assert.ok(m.mainHeight >= 80, `${where}: the description keeps room (${m.mainHeight}px)`);
          if (w === 640 || w === 1920) {
            await p.page.screenshot({ path: join(dir, `${skinName}-${w}x${h}-${state}.png`) });
          }
          if (call) await p.page.keyboard.press('Escape');
          if (state === 'crowded') await p.call('zltSetGroupedContent', content(skin));
        }
      }
      assert.deepEqual(p.errors, []);
    } finally { await p.close(); }
  }
});
