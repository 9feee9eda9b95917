// Grouped content from a game that refreshes faster than the page draws: drawn at most once
// per frame, merged meanwhile without losing a part or a script, and a growing description
// drawn by appending what was added.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openPage, defaultSkin } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const mainText = (p) => p.page.textContent('#main-text');

test('calls between two frames are drawn once, merged: the latest part wins, every script runs in order', async () => {
  const p = await openPage(browser);
  try {
    await p.call('zltSetGroupedContent', { skin: defaultSkin(), main: 'start' });
    await p.page.evaluate(() => { window.__seen = []; });
    const record = (i) => `window.__seen.push([${i}, document.getElementById('main-text').textContent]);`;
    const calls = [];
    for (let i = 1; i <= 100; i++) {
      const content = { main: 'tick ' + i, vars: 'count ' + i, js: record(i) };
      if (i === 40) content.acts = [{ image: '', desc: 'Only once' }];
      if (i === 50) content.js = 'this is not script';
      calls.push(['zltSetGroupedContent', content]);
    }
    // The first call after a frame is drawn at once; the others wait for the next frame.
    const drawnAtOnce = await p.page.evaluate((list) => {
      for (const [f, a] of list) window[f](a);
      return document.getElementById('main-text').textContent;
    }, calls);
    assert.equal(drawnAtOnce, 'tick 1');
    await p.frame();
    assert.equal(await mainText(p), 'tick 100');
    assert.equal(await p.page.textContent('#vars-text'), 'count 100');
    assert.deepEqual(await p.page.$$eval('#acts-list .item-body', (e) => e.map((x) => x.textContent.trim())),
      ['Only once']);
    const seen = await p.page.evaluate(() => window.__seen);
    // 99 scripts (one was broken), in order: the first saw its own text, the rest the merged one.
    assert.deepEqual(seen.map((s) => s[0]), Array.from({ length: 100 }, (_, i) => i + 1).filter((i) => i !== 50));
    assert.deepEqual(seen[0], [1, 'tick 1']);
    assert.ok(seen.slice(1).every((s) => s[1] === 'tick 100'), JSON.stringify(seen.slice(0, 5)));
  } finally { await p.close(); }
});

test('a dialog, the picture or the input line sent after content comes after that content', async () => {
  const p = await openPage(browser);
  try {
    await p.call('zltSetGroupedContent', { skin: defaultSkin(), main: 'first' });
    const cases = [
      ['zltMsg', 'hello', () => document.querySelector('.dialog-text')?.textContent],
      ['zltSetInputString', 'typed', () => document.getElementById('input-line').value],
      ['zltView', '', () => document.getElementById('view-img').getAttribute('src')],
    ];
    for (const [fn, arg] of cases) {
      const shownWith = await p.page.evaluate(([f, a]) => {
        window.zltSetGroupedContent({ main: 'one ' + f });
        window.zltSetGroupedContent({ main: 'two ' + f });
        window[f](a);
        return document.getElementById('main-text').textContent;
      }, [fn, arg]);
      assert.equal(shownWith, 'two ' + fn, fn);
      await p.frame();
    }
    assert.equal(await p.page.evaluate(cases[0][2]), 'hello');
    assert.equal(await p.page.evaluate(cases[1][2]), 'typed');
  } finally { await p.close(); }
});

test('a description that only grew gets the added part appended; one that cannot be split is redrawn', async () => {
  const p = await openPage(browser);
  try {
    await p.call('zltSetGroupedContent', { skin: defaultSkin({ useHtml: 1 }), main: 'line 1<br />' });
    const mark = () => p.page.evaluate(() => { document.getElementById('main-text').firstChild.__kept = true; });
    const kept = () => p.page.evaluate(() => document.getElementById('main-text').firstChild.__kept === true);
    await mark();
    let text = 'line 1<br />';
    for (let i = 2; i <= 30; i++) {
      text += `line <b>${i}</b><br />`;
      await p.call('zltSetGroupedContent', { main: text });
    }
    assert.equal(await kept(), true, 'the first line was drawn again');
    assert.equal(await p.page.$$eval('#main-text b', (b) => b.length), 29);
    assert.equal(await mainText(p), text.replace(/<[^>]+>/g, ''));

    // An element left open: the added text belongs inside it, so the whole text is drawn.
    await p.call('zltSetGroupedContent', { main: 'start <i>open' });
    await mark();
    await p.call('zltSetGroupedContent', { main: 'start <i>open and more</i> after' });
    assert.equal(await kept(), false);
    assert.equal(await p.page.textContent('#main-text i'), 'open and more');
    // A text that changed at the start is drawn anew too.
    await p.call('zltSetGroupedContent', { main: 'other start <i>open and more</i> after' });
    assert.equal(await mainText(p), 'other start open and more after');
  } finally { await p.close(); }
});

test('added text goes into the last added block: a line it starts is continued, and the pane reads as the whole text would', async () => {
  // Pieces as a game prints them: whole lines, a line in two halves, one in bold, and
  // enough of them to fill more than one block.
  const pieces = ['line 1<br />', 'half ', 'of a line<br />', 'a <b>bold</b> end', ' of it<br />'];
  const line = (i) => `Tick ${i}: the counter prints another line of text on every tick.<br />`;
  for (let i = 0; i < 70; i++) pieces.push(Array.from({ length: 10 }, (_, k) => line(i * 10 + k)).join(''));
  pieces.push('last ', 'words');
  const whole = pieces.join('');
  for (const useHtml of [0, 1]) {
    const grown = await openPage(browser);
    const atOnce = await openPage(browser);
    try {
      await grown.call('zltSetGroupedContent', { skin: defaultSkin({ useHtml }), main: pieces[0] });
      await grown.page.evaluate(() => { document.getElementById('main-text').firstChild.__kept = true; });
      let text = pieces[0];
      for (const piece of pieces.slice(1)) {
        text += piece;
        await grown.page.evaluate((t) => window.zltSetGroupedContent({ main: t }), text);
        await grown.frame();
      }
      await atOnce.call('zltSetGroupedContent', { skin: defaultSkin({ useHtml }), main: whole });
      // The lines as drawn: the text of each line with its height in the pane.
      const read = (p) => p.page.evaluate(() => {
        const pane = document.getElementById('main-text');
        const top = pane.getBoundingClientRect().top;
        const lines = [];
        const walk = document.createTreeWalker(pane, NodeFilter.SHOW_TEXT);
        for (let node = walk.nextNode(); node; node = walk.nextNode()) {
          const range = document.createRange();
          range.selectNodeContents(node);
          const at = Math.round(range.getBoundingClientRect().top - top);
          const last = lines[lines.length - 1];
          if (last && last[0] === at) last[1] += node.data;
          else lines.push([at, node.data]);
        }
        return lines;
      });
      const label = useHtml ? 'HTML' : 'plain text';
      const drawn = await read(grown);
      assert.deepEqual(drawn, await read(atOnce), label);
      assert.equal(drawn.length, 704, label);
      assert.equal(await grown.page.evaluate(() => document.getElementById('main-text').firstChild.__kept), true,
        `${label}: the first line was drawn again`);
      const blocks = await grown.page.$$eval('#main-text > .text-part', (b) => b.map((x) => x.textContent.length));
      // About 48,000 characters: two or three blocks, not one for each of the 700 pieces.
      assert.ok(blocks.length >= 2 && blocks.length <= 3, `${label}: ${blocks.length} blocks`);
    } finally {
      await grown.close();
      await atOnce.close();
    }
  }
});

test('which fragments count as closed', async () => {
  const p = await openPage(browser);
  try {
    const cases = [
      ['plain text', true], ['a<br />b<br>', true], ['<b>x</b> <i a="1>2">y</i>', true],
      ["<img src='a.png'> <p>x</p>", true], ['x <!-- note --> y', true], ['a < b and 1<2', true],
      ['<b>open', false], ['<b><i>x</b></i>', false], ['x</b>', false], ['<p>one<p>two', false],
      ['<a href="x', false], ['x <!-- open', false], ['Tom &amp', false], ['line\r', false],
      ['<script>1</script>', false], ['<style>p{}</style>', false], ['<div/>', false],
      ['<iframe src="x"></iframe>', false], ["<b title='a>b'>x</b>", true],
    ];
    const got = await p.page.evaluate((list) => list.map(([html]) => VelnorPage.text.htmlIsClosed(html)), cases);
    assert.deepEqual(got.map((g, i) => [cases[i][0], g]), cases);
  } finally { await p.close(); }
});
