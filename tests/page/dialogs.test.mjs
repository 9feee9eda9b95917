// The dialogs: each one's answer by mouse and by keyboard, exactly once; Esc; focus kept
// inside an open dialog and given back after it; dialogs that arrive while one is open.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPage, defaultSkin } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const answers = async (p) => (await p.calls())
  .map((c) => `${c.name}(${c.args.map((a) => JSON.stringify(a)).join(',')})`);
const dialogOpen = (p) => p.page.evaluate(() => document.getElementById('dialog').open);
const focusedText = (p) => p.page.evaluate(() => (document.activeElement.textContent || '').trim());

async function withPage(fn, opts) {
  const p = await openPage(browser, opts);
  try {
    await p.call('zltSetGroupedContent', {
      skin: defaultSkin({ msgTextFormat: '<p class="m">%TEXT%</p>', inputTextFormat: '<em>%TEXT%</em>' }),
      main: 'Комната.', acts: [{ image: '', desc: 'Осмотреться' }, { image: '', desc: 'Уйти' }],
    });
    await p.clearCalls();
    await fn(p);
    assert.deepEqual(p.errors, []);
  } finally { await p.close(); }
}

test("error report in author's mode: \"Копировать подробности\" copies the facts and the failing line through the player", async () => {
  const report = { desc: 'Неизвестное действие &amp; ошибка', loc: '<b>Маяк</b>', actIndex: 2, line: 14, code: "GOTO 'x' & y" };
  const buttons = (p) => p.page.$$eval('#dialog-buttons .btn', (els) => els.map((e) => e.textContent));
  // An ordinary page has no such button: only the player's author's mode gives velnorAuthor.
  await withPage(async (p) => {
    await p.call('zltError', report);
    assert.deepEqual(await buttons(p), ['OK']);
  });
  await withPage(async (p) => {
    await p.call('zltError', report);
    assert.deepEqual(await buttons(p), ['OK', 'Копировать подробности']);
    await p.page.click('#dialog-buttons .btn:nth-child(2)');
    assert.deepEqual(await p.page.evaluate(() => window.__copied),
      ["Описание: Неизвестное действие & ошибка\nЛокация: Маяк\nДействие: 2\nСтрока: 14\nКод: GOTO 'x' & y"]);
    // Copying does not close the report; OK still answers once.
    assert.equal(await dialogOpen(p), true);
    assert.deepEqual(await answers(p), []);
    await p.page.click('#dialog-buttons .btn:nth-child(1)');
    assert.deepEqual(await answers(p), ['errorResult()']);
  }, { init: () => { window.__copied = []; window.velnorAuthor = { copy: (t) => window.__copied.push(t) }; } });
});

test('message: msgTextFormat, OK by mouse, Enter and Esc each answer once', async () => {
  await withPage(async (p) => {
    await p.page.focus('#acts-list .item:nth-child(2)');
    await p.call('zltMsg', 'Дверь <b>заперта</b>.');
    assert.equal(await dialogOpen(p), true);
    assert.equal(await p.page.innerHTML('#dialog-body .dialog-text'), '<p class="m">Дверь <b>заперта</b>.</p>');
    assert.equal(await p.page.getAttribute('#dialog', 'aria-modal'), 'true');
    await p.page.click('#dialog-buttons .btn');
    assert.equal(await dialogOpen(p), false);
    // Focus is back where it was.
    assert.equal(await focusedText(p), '2Уйти');

    await p.call('zltMsg', 'второе');
    await p.page.keyboard.press('Enter');
    await p.call('zltMsg', 'третье');
    await p.page.keyboard.press('Escape');
    // Two clicks at once still give one answer.
    await p.call('zltMsg', 'четвёртое');
    await p.page.evaluate(() => { const b = document.querySelector('#dialog-buttons .btn'); b.click(); b.click(); });
    assert.deepEqual(await answers(p), ['msgResult()', 'msgResult()', 'msgResult()', 'msgResult()']);
  });
});

test('error report: Russian labels, the four facts, errorResult on close', async () => {
  await withPage(async (p) => {
    await p.call('zltError', { desc: 'Неизвестное действие &amp; ошибка', loc: 'Маяк', actIndex: 2, line: 14 });
    assert.equal(await p.page.textContent('#dialog-title'), 'Ошибка');
    const facts = await p.page.$$eval('#dialog-body dt, #dialog-body dd', (els) => els.map((e) => e.textContent));
    assert.deepEqual(facts, ['Описание:', 'Неизвестное действие & ошибка', 'Локация:', 'Маяк',
      'Действие:', '2', 'Строка:', '14']);
    await p.page.keyboard.press('Escape');
    // An error outside any location and action.
    await p.call('zltError', { desc: 'Ошибка', loc: '', actIndex: -1, line: 0 });
    const second = await p.page.$$eval('#dialog-body dd', (els) => els.map((e) => e.textContent));
    assert.deepEqual(second, ['Ошибка', '—', '—', '0']);
    await p.page.click('text=OK');
    assert.deepEqual(await answers(p), ['errorResult()', 'errorResult()']);
  });
});

test('menu: items through menuListItemFormat; chosen by click, arrows, digits; Esc gives -1', async () => {
  await withPage(async (p) => {
    const items = [{ image: '', desc: 'Север' }, { image: 'pics\\x.png', desc: 'Юг' }, { image: '', desc: 'Восток' }];
    await p.call('zltSetGroupedContent', { skin: defaultSkin({ menuListItemFormat: '[%IMAGE%] %TEXT%' }) });
    await p.call('zltMenu', items);
    assert.deepEqual(await p.page.$$eval('#dialog-body .item-body', (els) => els.map((e) => e.textContent)),
      ['[] Север', '[pics/x.png] Юг', '[] Восток']);
    assert.equal(await focusedText(p), '1[] Север');
    await p.page.click('#dialog-body .item:nth-child(2)');

    await p.call('zltMenu', items);
    await p.page.keyboard.press('ArrowDown');
    await p.page.keyboard.press('ArrowDown');
    await p.page.keyboard.press('Enter');
    await p.call('zltMenu', items);
    await p.page.keyboard.press('3');
    await p.call('zltMenu', items);
    await p.page.keyboard.press('Escape');
    await p.call('zltMenu', items);
    await p.page.click('text=Отмена');
    assert.deepEqual(await answers(p), ['userMenuResult(1)', 'userMenuResult(2)', 'userMenuResult(2)',
      'userMenuResult(-1)', 'userMenuResult(-1)']);
    assert.equal(await dialogOpen(p), false);
  });
});

test('menu with no items answers -1 without a dialog', async () => {
  await withPage(async (p) => {
    await p.call('zltMenu', []);
    await p.page.waitForFunction(() => window.__calls.length > 0);
    assert.equal(await dialogOpen(p), false);
    assert.deepEqual(await answers(p), ['userMenuResult(-1)']);
  });
});

test('text input: inputTextFormat prompt; OK and Enter send the text, Esc and Cancel send ""', async () => {
  await withPage(async (p) => {
    await p.call('zltInput', 'Как вас зовут?');
    assert.equal(await p.page.innerHTML('#dialog-body .dialog-text'), '<em>Как вас зовут?</em>');
    // The field has the focus and is named by the prompt.
    assert.equal(await p.page.evaluate(() => document.activeElement.className), 'dialog-field');
    await p.page.keyboard.type('Анна');
    await p.page.keyboard.press('Enter');
    await p.call('zltInput', 'Ещё раз');
    await p.page.fill('.dialog-field', 'Борис');
    await p.page.click('text=OK');
    await p.call('zltInput', 'И ещё');
    await p.page.keyboard.type('не отправится');
    await p.page.keyboard.press('Escape');
    await p.call('zltInput', 'Последний');
    await p.page.click('text=Отмена');
    assert.deepEqual(await answers(p), ['inputResult("Анна")', 'inputResult("Борис")', 'inputResult("")', 'inputResult("")']);
  });
});

test('save slots: slots 2 and 5 saved; empty ones shown empty; choice by click and keys; cancel -1', async () => {
  await withPage(async (p) => {
    const slots = ['-empty-', '2', '-empty-', '-empty-', '5'];
    await p.call('zltShowSaveSlotsDialog', { open: 1, slots });
    assert.equal(await p.page.textContent('#dialog-title'), 'Загрузить игру');
    const rows = await p.page.$$eval('#dialog-body .item', (els) => els.map((e) =>
      [e.querySelector('.item-body').textContent, e.querySelector('.item-state')?.textContent || '', e.getAttribute('aria-disabled')]));
    assert.deepEqual(rows, [['Слот 1', 'пусто', 'true'], ['Слот 2 — сохранение', '', null],
      ['Слот 3', 'пусто', 'true'], ['Слот 4', 'пусто', 'true'], ['Слот 5 — сохранение', '', null]]);
    // Opening starts at the first saved slot; an empty slot cannot be opened.
    assert.equal(await focusedText(p), '2Слот 2 — сохранение');
    await p.page.click('#dialog-body .item:nth-child(1)', { force: true });
    assert.equal(await dialogOpen(p), true);
    await p.page.keyboard.press('End');
    await p.page.keyboard.press('Enter');

    await p.call('zltShowSaveSlotsDialog', { open: 0, slots });
    assert.equal(await p.page.textContent('#dialog-title'), 'Сохранить игру');
    assert.equal(await focusedText(p), '1Слот 1пусто', 'saving starts at the first free slot');
    await p.page.click('#dialog-body .item:nth-child(2)');
    // Slot 2 holds a save: the page asks before saving over it.
    assert.equal(await p.page.textContent('#dialog-title'), 'Перезаписать слот 2?');
    await p.settle();  // the question takes no click in its first 0.4 s
    await p.page.click('#dialog-buttons .btn.primary');
    await p.call('zltShowSaveSlotsDialog', { open: 0, slots });
    await p.page.keyboard.press('4');
    await p.call('zltShowSaveSlotsDialog', { open: 1, slots });
    await p.page.keyboard.press('Escape');
    await p.call('zltShowSaveSlotsDialog', { open: 0, slots });
    await p.page.click('text=Отмена');
    assert.deepEqual(await answers(p), ['saveSlotSelected(5,1)', 'saveSlotSelected(2,0)', 'saveSlotSelected(4,0)',
      'saveSlotSelected(-1,1)', 'saveSlotSelected(-1,0)']);
  });
});

test('Tab stays inside an open dialog; the page behind does not react to keys', async () => {
  await withPage(async (p) => {
    await p.call('zltInput', 'Имя?');
    const inside = [];
    for (let i = 0; i < 5; i++) {
      await p.page.keyboard.press('Tab');
      inside.push(await p.page.evaluate(() => document.getElementById('dialog').contains(document.activeElement)));
    }
    for (let i = 0; i < 3; i++) {
      await p.page.keyboard.press('Shift+Tab');
      inside.push(await p.page.evaluate(() => document.getElementById('dialog').contains(document.activeElement)));
    }
    assert.deepEqual(inside, Array(8).fill(true));
    // A focus move by script onto the page behind is taken back into the dialog.
    await p.page.evaluate(() => document.getElementById('input-line').focus());
    assert.equal(await p.page.evaluate(() => document.getElementById('dialog').contains(document.activeElement)), true);
    await p.page.keyboard.press('Control+s');
    await p.page.focus('.dialog-field');
    await p.page.keyboard.press('Escape');
    assert.deepEqual(await answers(p), ['inputResult("")']);
  });
});

test('a dialog that arrives while another is open waits, and each is answered once', async () => {
  await withPage(async (p) => {
    await p.call('zltShowSaveSlotsDialog', { open: 0, slots: ['-empty-', '-empty-'] });
    await p.call('zltMsg', 'Пока вы выбирали слот…');
    assert.equal(await p.page.textContent('#dialog-title'), 'Сохранить игру');
    await p.page.keyboard.press('Escape');
    assert.equal(await p.page.textContent('#dialog-body'), 'Пока вы выбирали слот…');
    await p.settle();
    await p.page.keyboard.press('Escape');
    assert.equal(await dialogOpen(p), false);
    assert.deepEqual(await answers(p), ['saveSlotSelected(-1,0)', 'msgResult()']);
  });
});

test('a dialog closed by the browser itself still answers', async () => {
  await withPage(async (p) => {
    await p.call('zltMenu', [{ image: '', desc: 'Да' }]);
    await p.page.evaluate(() => document.getElementById('dialog').close());
    await p.page.waitForFunction(() => window.__calls.length > 0);
    assert.equal(await dialogOpen(p), false);
    assert.deepEqual(await answers(p), ['userMenuResult(-1)']);
  });
});

test('toolbar and shortcuts: save, load, mute switch, restart after asking', async () => {
  await withPage(async (p) => {
    await p.page.click('#btn-save');
    await p.page.click('#btn-load');
    await p.page.click('#btn-mute');
    assert.equal(await p.page.getAttribute('#btn-mute', 'aria-pressed'), 'true');
    await p.page.click('#btn-mute');
    await p.page.focus('#main-scroller');
    await p.page.keyboard.press('Control+s');
    await p.page.keyboard.press('Control+o');
    await p.page.keyboard.press('Control+m');
    // Restart asks first; cancelling does nothing, confirming restarts.
    await p.page.click('#btn-restart');
    await p.settle();
    await p.page.keyboard.press('Escape');
    await p.page.keyboard.press('Control+r');
    await p.settle();
    await p.page.click('#dialog-buttons .btn.primary');
    assert.deepEqual(await answers(p), ['saveGame()', 'loadGame()', 'setMute(true)', 'setMute(false)',
      'saveGame()', 'loadGame()', 'setMute(true)', 'restartGame()']);
  });
});

test('wrong argument shapes neither break the page nor leave a dialog without its answer', async () => {
  await withPage(async (p) => {
    for (const bad of [undefined, null, 7, 'text', { x: 1 }]) {
      await p.call('zltSetGroupedContent', bad);
      await p.call('zltSetGroupedContent', { acts: bad, objs: bad, skin: bad === null ? null : { fontSize: bad } });
      await p.call('zltView', bad);
      await p.call('zltSetInputString', bad);
      for (const fn of ['zltMsg', 'zltError', 'zltMenu', 'zltInput', 'zltShowSaveSlotsDialog']) {
        await p.call(fn, bad);
        // A dialog that opened is dismissed; a menu without items answers by itself.
        if (await dialogOpen(p)) await p.page.keyboard.press('Escape');
      }
    }
    await p.page.waitForTimeout(50);
    const names = (await p.calls()).map((c) => c.name);
    const count = (n) => names.filter((x) => x === n).length;
    assert.deepEqual([count('msgResult'), count('errorResult'), count('userMenuResult'), count('inputResult'),
      count('saveSlotSelected')], [5, 5, 5, 5, 5]);
    assert.equal(await dialogOpen(p), false);
    // The page still works.
    await p.call('zltSetGroupedContent', { main: 'Жив', acts: [{ image: '', desc: 'Дальше' }] });
    assert.equal(await p.page.textContent('#main-text'), 'Жив');
  });
});
