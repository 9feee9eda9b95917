/* The transcript of the session (Ctrl+T or the toolbar's button): the session's history
   (window.zltHistory.entries(), oldest first, {kind, text, html, time}) written as an HTML
   document and as plain text, and handed to the player, which asks where to save them
   (ZltLibAwesomium.saveTranscript). Every main-pane text comes in order, with its markup
   (a game in HTML mode keeps its own) but never a script, a frame, a handler or an address
   that would run or fetch anything; the messages, the pictures by name, and the actions,
   menu choices, commands and input the player gave marked as the player's. Each file is
   at most 10 MB: the oldest turns are left out first. Without the history the transcript
   holds what the description shows now. */
(function () {
  'use strict';
  const Vp = window.VelnorPage || (window.VelnorPage = {});

  const LIMIT_BYTES = 10 * 1024 * 1024;
  const PLAYER_KINDS = ['action', 'command', 'input', 'menu'];
  // Elements that run, fetch or embed something, or that only make sense in a live page.
  const DROPPED = 'script, noscript, style, link, meta, base, iframe, frame, frameset, object, embed, ' +
    'applet, template, portal, audio, video, source, track, canvas, form, input, button, select, textarea';
  // Attributes that name an address; only an address inside the document stays.
  const ADDRESS_ATTRIBUTES = ['href', 'src', 'srcset', 'action', 'formaction', 'poster', 'background',
    'xlink:href', 'data', 'ping', 'lowsrc', 'dynsrc', 'longdesc', 'usemap', 'cite'];

  const player = Vp.player;

  const escapeHtml = (text) => String(text).replace(/[&<>"']/g, (c) =>
    ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);

  /* The markup of a text as it can stand in a file that is opened later: parsed in a document
     that runs nothing, then stripped of what would run or fetch. */
  function sanitize(html) {
    const doc = document.implementation.createHTMLDocument('');
    const box = doc.createElement('div');
    box.innerHTML = String(html);
    box.querySelectorAll(DROPPED).forEach((node) => node.remove());
    for (const node of box.querySelectorAll('*')) {
      for (const attr of Array.from(node.attributes)) {
        const name = attr.name.toLowerCase();
        const value = attr.value.trim();
        if (name.startsWith('on') || name === 'srcdoc' || name === 'formaction') {
          node.removeAttribute(attr.name);
        } else if (ADDRESS_ATTRIBUTES.includes(name)) {
          if (!value.startsWith('#')) node.removeAttribute(attr.name);
        } else if (name === 'style' && /url\s*\(|expression\s*\(|@import/i.test(value)) {
          node.removeAttribute(attr.name);
        }
      }
    }
    return box.innerHTML;
  }

  function historyEntries() {
    const history = window.zltHistory;
    if (history && typeof history.entries === 'function') {
      try {
        const list = history.entries();
        if (Array.isArray(list)) return list.filter((e) => e && typeof e === 'object');
      } catch (e) {
        console.error('zltHistory.entries failed:', e);
      }
    }
    const main = document.getElementById('main-text');
    if (!main || main.textContent.trim() === '') return [];
    return [{ kind: 'scene', html: main.innerHTML, text: main.innerText, time: Date.now() }];
  }

  const textOf = (entry) => (entry.text == null ? '' : String(entry.text));

  // One entry as an HTML block and as a plain-text block.
  function render(entry) {
    const kind = String(entry.kind || '');
    const text = textOf(entry);
    if (kind === 'scene') {
      const html = entry.html == null ? escapeHtml(text).replace(/\n/g, '<br>') : sanitize(entry.html);
      return { html: `<section class="scene">${html}</section>`, text };
    }
    if (PLAYER_KINDS.includes(kind)) {
      const who = kind === 'command' || kind === 'input' ? T('Игрок ввёл') : T('Игрок выбрал');
      return {
        html: `<p class="player ${kind}"><span class="who">${escapeHtml(who)}:</span> ${escapeHtml(text)}</p>`,
        text: '> ' + text,
      };
    }
    if (kind === 'message') {
      const html = entry.html == null ? escapeHtml(text).replace(/\n/g, '<br>') : sanitize(entry.html);
      return { html: `<aside class="message">${html}</aside>`, text: T('[Сообщение]') + ' ' + text };
    }
    if (kind === 'picture') {
      const label = T('Картинка: {0}', text);
      return { html: `<p class="picture">${escapeHtml(label)}</p>`, text: '[' + label + ']' };
    }
    if (kind === 'error') {
      return { html: `<p class="error">${escapeHtml(text)}</p>`, text: T('[Ошибка]') + ' ' + text };
    }
    return { html: `<p>${escapeHtml(text)}</p>`, text };
  }

  // Turns: each begins where the player acts; what comes before the first action is one too.
  function turnsOf(blocks) {
    const turns = [];
    for (const block of blocks) {
      if (turns.length === 0 || block.startsTurn) turns.push([]);
      turns[turns.length - 1].push(block);
    }
    return turns;
  }

  const encoder = new TextEncoder();
  const bytes = (s) => encoder.encode(s).length;

  function htmlDocument(body, lang) {
    const title = escapeHtml(T('Протокол игры'));
    return '<!DOCTYPE html>\n<html lang="' + escapeHtml(lang) + '">\n<head>\n<meta charset="utf-8">\n' +
      '<meta http-equiv="Content-Security-Policy" content="default-src \'none\'; style-src \'unsafe-inline\'; img-src \'self\' data:">\n' +
      '<title>' + title + '</title>\n<style>\n' +
      'body { max-width: 44em; margin: 2em auto; padding: 0 1em; font: 17px/1.5 serif; color: #1c1c1c; background: #fff; }\n' +
      '.scene { margin: 1em 0; }\n.player { margin: 1em 0; color: #174ea6; font-weight: bold; }\n' +
      '.message { margin: 1em 0; padding: 0.5em 1em; border-left: 3px solid #888; }\n' +
      '.picture { color: #555; font-style: italic; }\n.error { color: #a00; }\n.omitted { color: #555; }\n' +
      '</style>\n</head>\n<body>\n<h1>' + title + '</h1>\n' + body + '</body>\n</html>\n';
  }

  /* The two files for the entries, each within `limit` bytes. */
  function build(entries, limit = LIMIT_BYTES) {
    const lang = document.documentElement.lang || 'ru';
    const blocks = entries.map((entry) => {
      const r = render(entry);
      return { ...r, startsTurn: PLAYER_KINDS.includes(String(entry.kind || '')),
        htmlBytes: bytes(r.html) + 1, textBytes: bytes(r.text) + 2 };
    });
    const turns = turnsOf(blocks);
    const omittedNote = T('Начало протокола опущено: весь он больше 10 МБ.');
    const noteHtml = `<p class="omitted">${escapeHtml(omittedNote)}</p>\n`;
    const frameHtml = bytes(htmlDocument('', lang)) + bytes(noteHtml);
    const frameText = bytes(T('Протокол игры')) + bytes(omittedNote) + 8;
    let htmlTotal = frameHtml, textTotal = frameText;
    const sizes = turns.map((turn) => ({
      html: turn.reduce((n, b) => n + b.htmlBytes, 0), text: turn.reduce((n, b) => n + b.textBytes, 0),
    }));
    for (const s of sizes) { htmlTotal += s.html; textTotal += s.text; }
    let first = 0;
    while (first < turns.length && (htmlTotal > limit || textTotal > limit)) {
      htmlTotal -= sizes[first].html;
      textTotal -= sizes[first].text;
      first += 1;
    }
    const kept = turns.slice(first).flat();
    const omitted = first > 0;
    const body = (omitted ? noteHtml : '') + kept.map((b) => b.html + '\n').join('');
    const text = [T('Протокол игры')].concat(omitted ? [omittedNote] : [])
      .concat(kept.map((b) => b.text)).join('\n\n') + '\n';
    return { html: htmlDocument(body, lang), text, omittedTurns: first };
  }

  function saveTranscript() {
    const { html, text } = build(historyEntries());
    player('saveTranscript', html, text);
  }

  const button = document.getElementById('btn-transcript');
  if (button) button.addEventListener('click', saveTranscript);

  document.addEventListener('keydown', (e) => {
    if (e.defaultPrevented || (Vp.dialogs && Vp.dialogs.isOpen())) return;
    const ctrlOnly = (e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey;
    if (ctrlOnly && (e.key.toLowerCase() === 't' || e.code === 'KeyT')) {
      e.preventDefault();
      saveTranscript();
    }
  });

  Vp.transcript = { build, sanitize, save: saveTranscript, LIMIT_BYTES };
})();
