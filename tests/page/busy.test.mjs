// The busy state: what the page shows half a second and three seconds into a busy stretch of
// the game, the interrupt button by mouse and keyboard, and that a short stretch shows
// nothing. The page's timers run on a fake clock.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { launch, openPage, defaultSkin, darkSkin, shotDir } from './harness.mjs';

const axePath = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

async function withPage(fn, { skin = defaultSkin(), width = 1024, height = 768 } = {}) {
  const p = await openPage(browser, { clock: true, width, height });
  try {
    await p.call('zltSetGroupedContent', {
      skin, main: 'Комната.', acts: [{ image: '', desc: 'Ждать' }, { image: '', desc: 'Уйти' }],
    });
    await p.frame();
    await p.clearCalls();
    await fn(p);
    assert.deepEqual(p.errors, []);
  } finally { await p.close(); }
}

// What the page shows of the busy state now.
const shown = (p) => p.page.evaluate(() => ({
  bar: !document.getElementById('busy-bar').hidden,
  button: !document.getElementById('btn-interrupt').hidden,
  ariaBusy: document.getElementById('story').getAttribute('aria-busy'),
  focus: document.activeElement.id || (document.activeElement.textContent || '').trim(),
}));
const interrupts = async (p) => (await p.callsOf('interruptGame')).length;

test('busy: nothing before 0.5 s, then the busy bar and aria-busy, the button at 3 s; all gone when idle', async () => {
  await withPage(async (p) => {
    await p.page.focus('#acts-list .item:nth-child(2)');
    await p.call('zltSetBusy', true);
    const steps = [
      [499, { bar: false, button: false, ariaBusy: null, focus: '2Уйти' }],
      [1, { bar: true, button: false, ariaBusy: 'true', focus: '2Уйти' }],
      [2499, { bar: true, button: false, ariaBusy: 'true', focus: '2Уйти' }],
      // The button takes the focus from the action list.
      [1, { bar: true, button: true, ariaBusy: 'true', focus: 'btn-interrupt' }],
    ];
    for (const [ms, expected] of steps) {
      await p.page.clock.runFor(ms);
      assert.deepEqual(await shown(p), expected, `after ${ms} ms more`);
    }
    assert.equal(await p.page.textContent('#btn-interrupt'), 'Прервать');
    assert.equal(await p.page.getAttribute('#busy-bar', 'role'), 'status');
    await p.call('zltSetBusy', false);
    // Focus goes back where it was.
    assert.deepEqual(await shown(p), { bar: false, button: false, ariaBusy: null, focus: '2Уйти' });
    assert.equal(await interrupts(p), 0);
  });
});

test('busy: a short stretch shows nothing, and a repeated "busy" does not restart the timers', async () => {
  await withPage(async (p) => {
    await p.call('zltSetBusy', true);
    await p.page.clock.runFor(400);
    await p.call('zltSetBusy', false);
    await p.page.clock.runFor(5000);
    assert.equal((await shown(p)).bar, false);

    await p.call('zltSetBusy', true);
    await p.page.clock.runFor(300);
    await p.call('zltSetBusy', true);
    await p.page.clock.runFor(200);
    assert.equal((await shown(p)).bar, true);
    await p.page.clock.runFor(2500);
    assert.equal((await shown(p)).button, true);
  });
});

test('busy: the button interrupts by click, Enter, Space and Esc; Esc does nothing before it is offered', async () => {
  await withPage(async (p) => {
    const offer = async () => {
      await p.call('zltSetBusy', false);
      await p.call('zltSetBusy', true);
      await p.page.clock.runFor(3000);
    };
    await p.call('zltSetBusy', true);
    await p.page.clock.runFor(1000);
    await p.page.keyboard.press('Escape');
    assert.equal(await interrupts(p), 0);

    await p.page.clock.runFor(2000);
    await p.page.click('#btn-interrupt');
    assert.equal(await interrupts(p), 1);
    assert.equal(await p.page.textContent('#busy-text'), 'Прерываю…');
    for (const key of ['Enter', 'Space', 'Escape']) {
      await offer();
      await p.page.keyboard.press(key);
    }
    assert.equal(await interrupts(p), 4);
    // Once idle, Esc is the page's own again.
    await p.call('zltSetBusy', false);
    await p.page.keyboard.press('Escape');
    assert.equal(await interrupts(p), 4);
  });
});

test('busy: the button leaves the input line its focus; a dialog of the game is not covered', async () => {
  await withPage(async (p) => {
    await p.page.focus('#input-line');
    await p.page.keyboard.type('идти');
    await p.call('zltSetBusy', true);
    await p.page.clock.runFor(3000);
    assert.deepEqual(await shown(p), { bar: true, button: true, ariaBusy: 'true', focus: 'input-line' });
    await p.page.keyboard.type(' на север');
    assert.equal(await p.page.inputValue('#input-line'), 'идти на север');

    // The player says "not busy" when the game opens a dialog; Esc then answers the dialog.
    await p.call('zltSetBusy', false);
    await p.call('zltMsg', 'Готово.');
    await p.page.clock.runFor(400);
    await p.page.keyboard.press('Escape');
    assert.deepEqual((await p.calls()).map((c) => c.name).filter((n) => n !== 'setInputString'),
      ['msgResult']);
  });
});

for (const [name, skin, width] of [['default', defaultSkin(), 1024], ['dark', darkSkin(), 480]]) {
  test(`busy: the offered button with the ${name} skin at ${width} px has no serious axe finding and fits`, async () => {
    await withPage(async (p) => {
      await p.call('zltSetBusy', true);
      await p.page.clock.runFor(3000);
      // axe waits on timers of its own: time flows from here on.
      await p.page.clock.resume();
      await p.page.screenshot({ path: join(shotDir(), `busy-${name}.png`) });
      await p.page.addScriptTag({ path: axePath });
      const bad = await p.page.evaluate(async () => {
        const result = await window.axe.run(document, {
          resultTypes: ['violations'], preload: false,
          rules: { 'document-title': { enabled: false } },
        });
        return result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
          .map((v) => ({ id: v.id, nodes: v.nodes.map((n) => n.target.join(' ')) }));
      });
      assert.deepEqual(bad, []);
      const box = await p.page.evaluate(() => {
        const r = document.getElementById('busy-bar').getBoundingClientRect();
        const b = document.getElementById('btn-interrupt');
        return { inside: r.left >= 0 && r.right <= innerWidth && r.top >= 0 && r.bottom <= innerHeight,
          buttonText: b.scrollWidth <= b.clientWidth + 1 };
      });
      assert.deepEqual(box, { inside: true, buttonText: true });
    }, { skin, width, height: 640 });
  });
}
