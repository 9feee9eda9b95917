// The skin's settings as the page shows them: colours, font, pane visibility, scroll bars,
// the HTML mode, the scroll lock and the picture pane.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPage, defaultSkin, darkSkin } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const style = (p, sel, ...props) => p.page.$eval(sel, (e, props) => {
  const cs = getComputedStyle(e);
  return props.map((name) => cs.getPropertyValue(name));
}, props);
const visible = (p, ...ids) => Promise.all(ids.map((id) => p.page.isVisible('#' + id)));
const long = Array.from({ length: 60 }, (_, i) => `Строка ${i + 1}`).join('<br />');
const manyActs = Array.from({ length: 30 }, (_, i) => ({ image: '', desc: `Действие ${i + 1}` }));
const manyObjs = Array.from({ length: 30 }, (_, i) => ({ image: '', desc: `Предмет ${i + 1}`, selected: 0 }));

async function withPage(fn, opts) {
  const p = await openPage(browser, opts);
  try {
    await fn(p);
    assert.deepEqual(p.errors, []);
  } finally { await p.close(); }
}

test('colours and font: the defaults, a dark skin, and font names', async () => {
  await withPage(async (p) => {
    await p.call('zltSetGroupedContent', { skin: defaultSkin(), main: 'Текст <a href="EXEC:x">ссылка</a>', acts: [{ image: '', desc: 'Идти' }] });
    assert.deepEqual(await style(p, 'body', 'background-color', 'color'), ['rgb(229, 229, 229)', 'rgb(0, 0, 0)']);
    assert.deepEqual(await style(p, '#main-text', 'font-family', 'font-size'), ['sans-serif', '18px']);
    assert.deepEqual(await style(p, '#main-text a', 'color'), ['rgb(0, 0, 255)']);
    assert.deepEqual(await style(p, '#acts-list', 'font-size'), ['18px']);

    assert.deepEqual(await style(p, ':root', 'color-scheme'), ['light']);
    await p.call('zltSetGroupedContent', { skin: darkSkin() });
    assert.deepEqual(await style(p, ':root', 'color-scheme'), ['dark']);
    assert.deepEqual(await style(p, 'body', 'background-color', 'color'), ['rgb(27, 29, 34)', 'rgb(216, 212, 204)']);
    assert.deepEqual(await style(p, '#main-text', 'font-family', 'font-size'), ['"DejaVu Serif", sans-serif', '19px']);
    assert.deepEqual(await style(p, '#main-text a', 'color'), ['rgb(224, 168, 90)']);
    assert.deepEqual(await style(p, '#input-line', 'font-size', 'color'), ['19px', 'rgb(216, 212, 204)']);
    // The panes and the input line are drawn on the skin's dark colours, not on light ones.
    for (const sel of ['.side', '.toolbar', '#input-line']) {
      const [bg] = await style(p, sel, 'background-color');
      const [r, g, b] = bg.match(/[\d.]+/g).map(Number);
      assert.ok(r + g + b < 3 * 80, `${sel} background ${bg} is dark`);
    }

    for (const [name, family] of [['_sans', 'sans-serif'], ['', 'sans-serif'], ['Arial', 'Arial, sans-serif'],
      ['Times New Roman, serif', 'Times New Roman, serif, sans-serif'], ['Bad"Name', 'BadName, sans-serif']]) {
      await p.call('zltSetGroupedContent', { skin: defaultSkin({ fontName: name }) });
      const [got] = await style(p, '#main-text', 'font-family');
      // Quotes are the browser's to add or leave out; a quoted "serif" would not be the generic one.
      assert.equal(got.replace(/"(serif|sans-serif)"/g, 'QUOTED-$1').replace(/"/g, ''), family,
        `font name ${JSON.stringify(name)}`);
    }
    // A colour the page cannot read keeps the one before.
    await p.call('zltSetGroupedContent', { skin: defaultSkin({ backColor: 'not a colour' }) });
    assert.deepEqual(await style(p, 'body', 'background-color'), ['rgb(229, 229, 229)']);
  }, { width: 800, height: 600 }); // the default size at 800 px wide is 18 px
});

test('pane switches hide their panes; with the side panes gone the text takes the width', async () => {
  await withPage(async (p) => {
    await p.call('zltSetGroupedContent', {
      skin: defaultSkin(), main: 'Текст', vars: 'Сила', acts: [{ image: '', desc: 'Идти' }],
      objs: [{ image: '', desc: 'Ключ', selected: 0 }],
    });
    const ids = ['pane-acts', 'pane-vars', 'pane-objs', 'inputbar'];
    assert.deepEqual(await visible(p, ...ids), [true, true, true, true]);
    const cases = [
      [{ showActs: 0 }, [false, true, true, true]],
      [{ showVars: 0 }, [true, false, true, true]],
      [{ showObjs: 0 }, [true, true, false, true]],
      [{ showInput: 0 }, [true, true, true, false]],
      [{ showActs: 0, showVars: 0, showObjs: 0, showInput: 0 }, [false, false, false, false]],
    ];
    for (const [overrides, expected] of cases) {
      await p.call('zltSetGroupedContent', { skin: defaultSkin(overrides) });
      assert.deepEqual(await visible(p, ...ids), expected, JSON.stringify(overrides));
    }
    assert.equal(await p.page.isVisible('#side'), false);
    const width = await p.page.$eval('#pane-main', (e) => e.getBoundingClientRect().width);
    assert.equal(width, 1024);
    // With the action pane hidden, number keys do not run actions.
    await p.clearCalls();
    await p.page.keyboard.press('1');
    assert.deepEqual(await p.calls(), []);
    await p.call('zltSetGroupedContent', { skin: defaultSkin() });
    assert.deepEqual(await visible(p, ...ids, 'side'), [true, true, true, true, true]);
  });
});

test('scroll bars are hidden per pane and all at once; the panes still scroll', async () => {
  await withPage(async (p) => {
    await p.call('zltSetGroupedContent', { skin: defaultSkin(), main: long, vars: long, acts: manyActs, objs: manyObjs });
    const bars = () => p.page.evaluate(() => ['main', 'acts', 'vars', 'objs'].map((n) => {
      const s = document.getElementById(n + '-scroller');
      return s.offsetWidth - s.clientWidth > 0;
    }));
    assert.deepEqual(await bars(), [true, true, true, true]);
    const cases = [
      [{ hideScrollMain: 1 }, [false, true, true, true]],
      [{ hideScrollActs: 1 }, [true, false, true, true]],
      [{ hideScrollVars: 1 }, [true, true, false, true]],
      [{ hideScrollObjs: 1 }, [true, true, true, false]],
      [{ hideScrollAny: 1 }, [false, false, false, false]],
      [{}, [true, true, true, true]],
    ];
    for (const [overrides, expected] of cases) {
      await p.call('zltSetGroupedContent', { skin: defaultSkin(overrides) });
      assert.deepEqual(await bars(), expected, JSON.stringify(overrides));
    }
    // The arrows: the scroll bar's strip looks different without them, and the same again after.
    const strip = async () => {
      const r = await p.page.$eval('#main-scroller', (s) => {
        const b = s.getBoundingClientRect();
        return { x: b.right - (s.offsetWidth - s.clientWidth), y: b.top, width: s.offsetWidth - s.clientWidth, height: 40 };
      });
      return p.page.screenshot({ clip: r });
    };
    const withArrows = await strip();
    await p.call('zltSetGroupedContent', { skin: defaultSkin({ hideScrollArrows: 1 }) });
    assert.notDeepEqual(await strip(), withArrows, 'hideScrollArrows changes the scroll bar');
    await p.call('zltSetGroupedContent', { skin: defaultSkin({ hideScrollArrows: 0 }) });
    assert.deepEqual(await strip(), withArrows);

    await p.call('zltSetGroupedContent', { skin: defaultSkin({ hideScrollAny: 1 }) });
    await p.page.hover('#main-scroller');
    await p.page.mouse.wheel(0, 400);
    await p.page.waitForFunction(() => document.getElementById('main-scroller').scrollTop > 0);
  }, { width: 1024, height: 600 });
});

test('the HTML mode: plain texts keep their spaces and breaks, HTML texts flow as HTML', async () => {
  await withPage(async (p) => {
    const lines = () => p.page.$eval('#main-text', (e) => {
      const lh = parseFloat(getComputedStyle(e).lineHeight);
      const h = e.getBoundingClientRect().height - parseFloat(getComputedStyle(e).paddingTop) - parseFloat(getComputedStyle(e).paddingBottom);
      return Math.round(h / lh);
    });
    // As the player sends plain text: line feeds made <br />, runs of spaces left alone.
    await p.call('zltSetGroupedContent', { skin: defaultSkin({ useHtml: 0 }), main: 'a<br />b   c' });
    assert.equal(await lines(p), 2);
    assert.deepEqual(await style(p, '#main-text', 'white-space-collapse'), ['preserve']);
    // Game lines end with CR LF; the player leaves the CR before each <br />: one break each.
    await p.call('zltSetGroupedContent', { main: 'a\r<br />b\r<br />c' });
    assert.equal(await lines(p), 3);
    // As the player sends HTML: line feeds are the game's own and do not break lines.
    await p.call('zltSetGroupedContent', { skin: defaultSkin({ useHtml: 1 }), main: 'a\nb   c', vars: 'x\ny' });
    assert.equal(await lines(p), 1);
    assert.deepEqual(await style(p, '#main-text', 'white-space-collapse'), ['collapse']);
    // The switch alone redraws the panes.
    await p.call('zltSetGroupedContent', { skin: defaultSkin({ useHtml: 0 }) });
    assert.equal(await lines(p), 2);
    assert.equal(await p.page.$eval('#vars-text', (e) => Math.round(e.getBoundingClientRect().height / parseFloat(getComputedStyle(e).lineHeight))), 3);
    // The player resends the unchanged text with the switch: the reader's place is kept.
    await p.call('zltSetGroupedContent', { main: long });
    await p.page.$eval('#main-scroller', (s) => { s.scrollTop = 300; });
    await p.call('zltSetGroupedContent', { skin: defaultSkin({ useHtml: 1 }), main: long });
    assert.equal(await p.page.$eval('#main-scroller', (s) => s.scrollTop), 300);
  });
});

test('disableScroll keeps the text where the reader left it', async () => {
  await withPage(async (p) => {
    await p.call('zltSetGroupedContent', { skin: defaultSkin({ disableScroll: 1 }), main: long });
    await p.call('zltSetGroupedContent', { main: long + '<br />Ещё строка.' });
    await p.page.waitForTimeout(150);
    assert.equal(await p.page.$eval('#main-scroller', (s) => s.scrollTop), 0);
    await p.call('zltSetGroupedContent', { skin: defaultSkin({ disableScroll: 0 }), main: long + '<br />Ещё строка.<br />И ещё.' });
    await p.page.waitForFunction(() => document.getElementById('main-scroller').scrollTop > 0);
  }, { width: 1024, height: 600 });
});

test('the picture pane: shown with a picture; with viewAlwaysShow also without one', async () => {
  await withPage(async (p) => {
    await p.call('zltSetGroupedContent', { skin: defaultSkin(), main: 'Текст' });
    assert.equal(await p.page.isVisible('#pane-view'), false);
    await p.call('zltSetGroupedContent', { skin: defaultSkin({ viewAlwaysShow: 1 }) });
    assert.deepEqual(await visible(p, 'pane-view', 'view-empty', 'view-img'), [true, true, false]);
    await p.call('zltView', 'data:image/gif;base64,R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==');
    await p.page.waitForFunction(() => document.getElementById('view-img').complete);
    assert.deepEqual(await visible(p, 'pane-view', 'view-empty', 'view-img'), [true, false, true]);
    await p.call('zltSetGroupedContent', { skin: defaultSkin({ viewAlwaysShow: 0 }) });
    assert.equal(await p.page.isVisible('#pane-view'), true);
    await p.call('zltView', '');
    assert.equal(await p.page.isVisible('#pane-view'), false);
    // A picture that cannot be loaded is not shown broken.
    await p.call('zltView', 'pics\\no such picture.png');
    await p.page.waitForFunction(() => document.getElementById('view-img').classList.contains('broken'));
    assert.equal(await p.page.isVisible('#pane-view'), false);
  });
});
