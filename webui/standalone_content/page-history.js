/* The session's history: every scene text, message, menu choice, chosen action, typed command,
   text input, picture and error report, in the order they happened, kept by the page across
   scene changes. Other parts of the page record through zltHistory.add(); whatever saves a
   transcript reads zltHistory.entries(). Invariants: entries are oldest first; each holds a
   kind of KINDS, a plain text, a sanitised HTML (no script, no handlers, no frames) and the
   time; the texts held stay under LIMIT characters in all, the oldest entries going first.
   The history dialog (Ctrl+H, the toolbar's button) shows them; its links do nothing. */
(function () {
  'use strict';
  const Vp = window.VelnorPage || (window.VelnorPage = {});
  const tr = window.T || ((text) => text);

  const KINDS = ['scene', 'message', 'menu', 'action', 'command', 'input', 'picture', 'error'];
  const LIMIT = 10 * 1024 * 1024;
  // The dialog shows at most this many of the newest entries, so that it opens at once.
  const SHOWN = 1500;

  let entries = [];
  let first = 0; // entries before `first` were dropped and wait to be spliced off
  let size = 0;

  // An inert document: nothing parsed into it runs, loads or navigates.
  const inert = document.implementation.createHTMLDocument('');
  const DROP = 'script, style, iframe, frame, frameset, object, embed, link, meta, base, template, noscript, form, dialog';

  function sanitise(html) {
    const box = inert.createElement('div');
    box.innerHTML = String(html);
    for (const node of box.querySelectorAll(DROP)) node.remove();
    for (const node of box.querySelectorAll('*')) {
      for (const attr of Array.from(node.attributes)) {
        const name = attr.name.toLowerCase();
        const value = attr.value.replace(/[\s\u0000-\u001f]+/g, '').toLowerCase();
        if (name.startsWith('on') || name === 'srcdoc' || name === 'formaction' ||
            ((name === 'href' || name === 'src' || name === 'xlink:href' || name === 'action') &&
             (value.startsWith('javascript:') || value.startsWith('vbscript:')))) {
          node.removeAttribute(attr.name);
        }
      }
    }
    return box.innerHTML;
  }

  function plainText(html) {
    const box = inert.createElement('div');
    box.innerHTML = String(html).replace(/<br\s*\/?>/gi, '\n');
    return (box.textContent || '').replace(/[ \t\r\f\v]+/g, ' ').replace(/ *\n */g, '\n').trim();
  }

  function escapeHtml(text) {
    return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
  }

  /* entry: { kind, text?, html?, time? }; a missing text is taken from the HTML, a missing
     HTML is the text made safe. Entries of an unknown kind are not kept. */
  function add(entry) {
    if (!entry || typeof entry !== 'object' || !KINDS.includes(entry.kind)) return;
    const html = entry.html != null ? sanitise(entry.html) : escapeHtml(entry.text == null ? '' : entry.text);
    const text = entry.text != null ? String(entry.text) : plainText(html);
    const time = Number.isFinite(Number(entry.time)) && entry.time != null ? Number(entry.time) : Date.now();
    const kept = { kind: entry.kind, text, html, time };
    entries.push(kept);
    size += text.length + html.length;
    while (size > LIMIT && first < entries.length - 1) {
      const old = entries[first];
      size -= old.text.length + old.html.length;
      entries[first] = null;
      first += 1;
    }
    // Dropped entries are spliced off now and then, not one by one.
    if (first > 1024 && first * 2 > entries.length) {
      entries = entries.slice(first);
      first = 0;
    }
  }

  function list() {
    const out = [];
    for (let i = first; i < entries.length; i += 1) out.push(Object.assign({}, entries[i]));
    return out;
  }

  function clear() {
    entries = [];
    first = 0;
    size = 0;
  }

  window.zltHistory = { entries: list, add, clear };
  Vp.history = window.zltHistory;

  /* ---- The dialog ---------------------------------------------------------------------- */

  function time(t) {
    const d = new Date(t);
    const two = (n) => String(n).padStart(2, '0');
    return two(d.getHours()) + ':' + two(d.getMinutes());
  }

  function row(entry) {
    const div = document.createElement('div');
    div.className = 'history-entry history-' + entry.kind;
    div.title = time(entry.time);
    switch (entry.kind) {
      case 'scene': case 'message': case 'error':
        // A part added to a scene may begin with the line break that ended the text before.
        div.innerHTML = entry.html.replace(/^(\s*<br\s*\/?>)+/i, '');
        if (entry.kind === 'error') div.prepend(tr('Ошибка') + ': ');
        break;
      case 'command': case 'action':
        div.textContent = '\u203A ' + entry.text;
        break;
      case 'menu':
        div.textContent = tr('Выбрано: {0}', entry.text);
        break;
      case 'input':
        div.textContent = tr('Введено: {0}', entry.text);
        break;
      case 'picture':
        div.textContent = tr('Картинка: {0}', entry.text);
        break;
      default:
        div.textContent = entry.text;
    }
    // The history is for reading: its links and buttons do nothing.
    for (const a of div.querySelectorAll('a[href]')) {
      a.removeAttribute('href');
      a.removeAttribute('target');
    }
    for (const c of div.querySelectorAll('button, input, select, textarea')) c.disabled = true;
    if (Vp.text) Vp.text.fixImages(div, false);
    return div;
  }

  function showHistory() {
    if (!Vp.dialogs || Vp.dialogs.isOpen()) return;
    const all = list();
    Vp.dialogs.show({
      guard: false,
      kind: 'history', title: tr('История'), wide: true,
      build(ctx) {
        const box = document.createElement('div');
        box.className = 'history-list textbox';
        box.setAttribute('role', 'log');
        box.setAttribute('aria-label', tr('История'));
        box.tabIndex = 0;
        if (all.length > SHOWN) {
          const note = document.createElement('p');
          note.className = 'history-note';
          note.textContent = tr('Показаны последние {0} записей из {1}.', SHOWN, all.length);
          box.appendChild(note);
        }
        if (all.length === 0) {
          const empty = document.createElement('p');
          empty.className = 'history-note';
          empty.textContent = tr('История пока пуста.');
          box.appendChild(empty);
        }
        for (const entry of all.slice(-SHOWN)) box.appendChild(row(entry));
        ctx.body.appendChild(box);
        const close = () => ctx.finish(null);
        const b = ctx.button(tr('Закрыть'), true, close);
        // The newest at the bottom, in view.
        setTimeout(() => { ctx.body.scrollTop = ctx.body.scrollHeight; }, 0);
        return { dismiss: close, focus: b };
      },
    });
  }

  Vp.showHistory = showHistory;

  document.addEventListener('keydown', (e) => {
    if (e.defaultPrevented || !(e.ctrlKey || e.metaKey) || e.altKey || e.shiftKey) return;
    if (e.key.toLowerCase() !== 'h' && e.code !== 'KeyH') return;
    e.preventDefault();
    showHistory();
  });

  function hookButton() {
    const b = document.getElementById('btn-history');
    if (b) b.addEventListener('click', showHistory);
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', hookButton);
  else hookButton();
})();
