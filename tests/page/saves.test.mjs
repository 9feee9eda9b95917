// Saves on the page: slot details shown as text (also hostile ones), the question before
// saving over a save, the notice after a save, the continue dialog at the start, and the undo
// button and Ctrl+Z with their conditions.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPage, defaultSkin } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const answers = async (p) => (await p.calls())
  .map((c) => `${c.name}(${c.args.map((a) => JSON.stringify(a)).join(',')})`);
const rowTexts = (p) => p.page.$$eval('#dialog-body .item .item-body', (els) => els.map((e) => e.textContent));

async function withGame(fn, opts) {
  const p = await openPage(browser, opts);
  try {
    await p.call('zltSetGroupedContent', { skin: defaultSkin(), main: 'Комната.', acts: [{ image: '', desc: 'Уйти' }] });
    await p.clearCalls();
    await fn(p);
    assert.deepEqual(p.errors, []);
  } finally { await p.close(); }
}

const lighthouse = {
  savedAt: '2027-01-03T21:14:09', location: 'Маяк', firstLine: 'The storm howls…', playTimeMs: 3900000,
};

test('slot details: the line of each slot, a slot without details as before, hostile values as text', async () => {
  await withGame(async (p) => {
    const hostile = '<img src=x onerror="window.__pwned=1">';
    await p.call('zltShowSaveSlotsDialog', {
      open: 1,
      slots: ['1', '2', '3', '4', '-empty-'],
      details: [
        lighthouse,
        null,
        { savedAt: 'yesterday', location: hostile, firstLine: 42, playTimeMs: 'long' },
        { savedAt: '2027-13-01T00:00:00', location: '', playTimeMs: 59999 },
      ],
    });
    assert.deepEqual(await rowTexts(p), [
      'Слот 1 · 3 января, 21:14 · Маяк · «The storm howls…» · 1 ч 05 мин',
      'Слот 2 — сохранение',
      'Слот 3 · ' + hostile,
      'Слот 4 · 0 мин',
      'Слот 5',
    ]);
    assert.equal(await p.page.$$eval('#dialog img', (els) => els.length), 0, 'no markup was made from the details');
    assert.equal(await p.page.evaluate(() => window.__pwned), undefined);
    await p.page.keyboard.press('Escape');
  });
});

test('saving over a save asks first: yes saves, no cancels; an empty slot saves at once', async () => {
  await withGame(async (p) => {
    const list = { open: 0, slots: ['1', '-empty-'], details: [lighthouse, null] };
    await p.call('zltShowSaveSlotsDialog', list);
    await p.page.keyboard.press('1');
    await p.settle();  // the question takes no key or click in its first 0.4 s
    assert.equal(await p.page.textContent('#dialog-title'), 'Перезаписать слот 1?');
    assert.match(await p.page.textContent('#dialog-body'), /Маяк/);
    await p.page.click('#dialog-buttons >> text=Отмена');
    await p.call('zltShowSaveSlotsDialog', list);
    await p.page.keyboard.press('1');
    await p.settle();
    await p.page.click('#dialog-buttons .btn.primary');
    await p.call('zltShowSaveSlotsDialog', list);
    await p.page.keyboard.press('2');
    assert.equal(await p.page.evaluate(() => document.getElementById('dialog').open), false);
    assert.deepEqual(await answers(p), ['saveSlotSelected(-1,0)', 'saveSlotSelected(1,0)', 'saveSlotSelected(2,0)']);
  });
});

test('the notice after a save names the slot and the time, and leaves the focus where it was', async () => {
  await withGame(async (p) => {
    await p.page.focus('#input-line');
    await p.call('zltSlotSaved', { slot: 2, details: lighthouse });
    assert.equal(await p.page.textContent('#save-notice'), 'Сохранено в слот 2 — 21:14');
    assert.equal(await p.page.getAttribute('#save-notice', 'role'), 'status');
    assert.equal(await p.page.evaluate(() => document.activeElement.id), 'input-line');
    await p.call('zltSlotSaved', { slot: 3, details: '<b>x</b>' });
    assert.equal(await p.page.textContent('#save-notice'), 'Сохранено в слот 3');
  });
});

test('the start with a continue point: the dialog shows its details; Продолжить and Новая игра', async () => {
  for (const [button, expected] of [['Продолжить', 'continueGame'], ['Новая игра', 'restartGame'], ['Escape', 'continueGame']]) {
    const p = await openPage(browser, {});
    try {
      await p.page.evaluate((d) => { window.__continuePoint = d; }, lighthouse);
      // The page loaded before the point was set: ask again as the page does at its start.
      await p.page.evaluate(() => { window.VelnorPage.saves.start(); });
      await p.page.waitForSelector('#dialog[open][data-kind="continue"]');
      assert.match(await p.page.textContent('#dialog-body'), /Маяк · «The storm howls…»/);
      await p.settle();
      await p.clearCalls();
      if (button === 'Escape') await p.page.keyboard.press('Escape');
      else await p.page.click(`#dialog-buttons >> text=${button}`);
      assert.deepEqual((await p.calls()).map((c) => c.name), [expected], button);
    } finally { await p.close(); }
  }
});

test('the start without a continue point: the page starts the game unless the player says it has (false)', async () => {
  for (const [answer, expected] of [[null, ['restartGame']], [false, []]]) {
    const p = await openPage(browser, {});
    try {
      await p.page.evaluate((d) => { window.__continuePoint = d; }, answer);
      await p.settle();
      await p.clearCalls();
      await p.page.evaluate(() => { window.VelnorPage.saves.start(); });
      await p.settle();
      assert.deepEqual((await p.calls()).map((c) => c.name), ['getContinuePoint', ...expected], String(answer));
      assert.equal(await p.page.$('#dialog[open]'), null);
    } finally { await p.close(); }
  }
});

test('undo: the button and Ctrl+Z follow zltUndoAvailable; not while busy, a dialog is open, or in the input line', async () => {
  await withGame(async (p) => {
    const undos = async () => (await p.callsOf('undoTurn')).length;
    assert.equal(await p.page.isDisabled('#btn-undo'), true);
    await p.page.keyboard.press('Control+z');
    assert.equal(await undos(), 0, 'nothing to take back yet');
    await p.call('zltUndoAvailable', true);
    assert.equal(await p.page.isDisabled('#btn-undo'), false);
    await p.page.click('#btn-undo');
    await p.page.focus('#main-scroller');
    await p.page.keyboard.press('Control+z');
    assert.equal(await undos(), 2);
    await p.page.focus('#input-line');
    await p.page.keyboard.press('Control+z');
    assert.equal(await undos(), 2, 'Ctrl+Z in the input line is the text field\'s own');
    await p.call('zltMsg', 'Сообщение');
    await p.page.evaluate(() => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'z', ctrlKey: true, bubbles: true })));
    await p.page.evaluate(() => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'z', ctrlKey: true, bubbles: true })));
    assert.equal(await undos(), 2, 'not while a dialog is open');
    await p.page.click('#dialog-buttons .btn');
    await p.call('zltSetBusy', true);
    await p.page.evaluate(() => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'z', ctrlKey: true, bubbles: true })));
    assert.equal(await undos(), 2, 'not while the game is busy');
    await p.call('zltSetBusy', false);
    await p.call('zltUndoAvailable', false);
    assert.equal(await p.page.isDisabled('#btn-undo'), true);
  });
});
