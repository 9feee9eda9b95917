/* Saves people can read, the continue point and undo, on the page's side:
   - the text of a slot with its details ("Слот 2 · 3 января, 21:14 · Маяк · «…» · 1 ч 05 мин"),
     always set as text: the details come from files anyone can edit;
   - the question before saving over a slot that holds a save;
   - the notice after a save (zltSlotSaved), which never takes the focus;
   - the start: the page asks the player for a continue point (getContinuePoint, answered by
     zltContinuePoint) and offers "Продолжить" / "Новая игра"; without one it starts the game
     (or the player has started it already: the answer is then false);
   - the undo button and Ctrl+Z, enabled as zltUndoAvailable says, never while the game is busy
     or a dialog is open. */
(function () {
  'use strict';
  const Vp = window.VelnorPage || (window.VelnorPage = {});
  const T = window.T || ((text) => text);

  const MONTHS = ['января', 'февраля', 'марта', 'апреля', 'мая', 'июня', 'июля', 'августа',
    'сентября', 'октября', 'ноября', 'декабря'];

  const player = Vp.player;

  // The month as a date's part, in the interface's language (Russian by the table above).
  function monthName(month) {
    const lang = document.documentElement.lang || 'ru';
    if (lang.startsWith('ru')) return MONTHS[month - 1];
    try {
      return new Date(2000, month - 1, 1).toLocaleString(lang, { month: 'long' });
    } catch (e) {
      return MONTHS[month - 1];
    }
  }

  const isText = (v) => typeof v === 'string' && v !== '';

  // "YYYY-MM-DDTHH:MM(:SS)" → its parts, or null.
  function savedParts(text) {
    const m = isText(text) && /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})/.exec(text);
    if (!m) return null;
    const month = Number(m[2]);
    if (month < 1 || month > 12) return null;
    return { day: Number(m[3]), month, time: m[4] + ':' + m[5] };
  }

  function playTimeText(ms) {
    if (typeof ms !== 'number' || !Number.isFinite(ms) || ms < 0) return '';
    const minutes = Math.floor(ms / 60000);
    const hours = Math.floor(minutes / 60);
    if (hours > 0) return T('{0} ч {1} мин', hours, String(minutes % 60).padStart(2, '0'));
    return T('{0} мин', minutes);
  }

  // The parts of a details object that can be shown, each a plain text.
  function detailParts(details) {
    const d = details && typeof details === 'object' && !Array.isArray(details) ? details : {};
    const parts = [];
    const saved = savedParts(d.savedAt);
    if (saved) parts.push(T('{0} {1}, {2}', saved.day, monthName(saved.month), saved.time));
    if (isText(d.location)) parts.push(d.location);
    if (isText(d.firstLine)) parts.push('«' + d.firstLine + '»');
    const played = playTimeText(d.playTimeMs);
    if (played) parts.push(played);
    return parts;
  }

  // The text of slot n in the slot dialog; a slot without details shows as before.
  function slotText(n, details) {
    const parts = detailParts(details);
    if (parts.length === 0) return T('Слот {0} — сохранение', n);
    return [T('Слот {0}', n)].concat(parts).join(' · ');
  }

  function textParagraph(text) {
    const p = document.createElement('p');
    p.className = 'dialog-text';
    p.textContent = text;
    return p;
  }

  // Saving over slot n: asked first. yes / no run after the question has closed.
  function confirmOverwrite(n, details, yes, no) {
    Vp.dialogs.show({
      kind: 'confirm', title: T('Перезаписать слот {0}?', n), describe: true,
      build(ctx) {
        const parts = detailParts(details);
        ctx.body.appendChild(textParagraph(parts.length
          ? T('В слоте уже есть сохранение: {0}.', parts.join(' · '))
          : T('В слоте уже есть сохранение.')));
        const cancel = () => ctx.finish(no);
        const keep = ctx.button(T('Отмена'), false, cancel);
        ctx.button(T('Перезаписать'), true, () => ctx.finish(yes));
        return { dismiss: cancel, focus: keep };
      },
    });
  }

  /* ---- The notice after a save ---------------------------------------------------------- */

  let noticeTimer = null;
  function showNotice(text) {
    let notice = document.getElementById('save-notice');
    if (!notice) {
      notice = document.createElement('div');
      notice.id = 'save-notice';
      notice.className = 'save-notice';
      notice.setAttribute('role', 'status');
      notice.setAttribute('aria-live', 'polite');
      document.body.appendChild(notice);
    }
    notice.textContent = text;
    notice.hidden = false;
    clearTimeout(noticeTimer);
    noticeTimer = setTimeout(() => { notice.hidden = true; }, 4000);
  }

  window.zltSlotSaved = (info) => {
    const i = info && typeof info === 'object' ? info : {};
    const slot = Number.isInteger(i.slot) ? i.slot : 0;
    const saved = savedParts(i.details && i.details.savedAt);
    showNotice(saved ? T('Сохранено в слот {0} — {1}', slot, saved.time) : T('Сохранено в слот {0}', slot));
  };

  /* ---- The continue point at the start -------------------------------------------------- */

  let askedForContinue = false;

  // The page's start: true when the player was asked for a continue point (its answer starts
  // the game); false when the player cannot be asked, and the caller starts the game itself.
  function start() {
    if (askedForContinue) return true;
    const api = window.ZltLibAwesomium;
    if (!api || typeof api.getContinuePoint !== 'function') return false;
    askedForContinue = player('getContinuePoint');
    return askedForContinue;
  }

  // A new game from here: the page's own restart (it clears the history and asks nothing, the
  // player having answered already), else the player's.
  function newGame() {
    if (Vp.restartGame) Vp.restartGame();
    else player('restartGame');
  }

  function offerContinue(details) {
    Vp.dialogs.show({
      kind: 'continue', title: T('Продолжить игру?'), describe: true,
      build(ctx) {
        const parts = detailParts(details);
        ctx.body.appendChild(textParagraph(parts.length
          ? T('Игра остановилась здесь: {0}.', parts.join(' · '))
          : T('Есть место, с которого можно продолжить игру.')));
        const resume = () => ctx.finish(() => player('continueGame'));
        ctx.button(T('Новая игра'), false, () => ctx.finish(newGame));
        const go = ctx.button(T('Продолжить'), true, resume);
        return { dismiss: resume, focus: go };
      },
    });
  }

  window.zltContinuePoint = (details) => {
    if (!askedForContinue) return;
    askedForContinue = false;
    if (details && typeof details === 'object' && !Array.isArray(details)) offerContinue(details);
    else if (details !== false) newGame();  // false: nothing to continue, the player started the game
  };

  /* ---- Undo ----------------------------------------------------------------------------- */

  let undoAvailable = false;
  const undoButton = () => document.getElementById('btn-undo');

  function canUndo() {
    const busy = Vp.busy && Vp.busy.isBusy();
    return undoAvailable && !busy && !(Vp.dialogs && Vp.dialogs.isOpen());
  }

  function undo() {
    if (canUndo()) player('undoTurn');
  }

  window.zltUndoAvailable = (available) => {
    undoAvailable = available === true;
    const b = undoButton();
    if (b) b.disabled = !undoAvailable;
  };

  function isTextField(node) {
    return node && (node.tagName === 'TEXTAREA' || (node.tagName === 'INPUT' && (node.type || 'text') === 'text'));
  }

  const button = undoButton();
  if (button) button.addEventListener('click', undo);
  document.addEventListener('keydown', (e) => {
    if (e.defaultPrevented || e.isComposing) return;
    const ctrlOnly = (e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey;
    // In the input line Ctrl+Z takes back typing, as in any text field.
    if (!ctrlOnly || e.key.toLowerCase() !== 'z' || isTextField(e.target)) return;
    e.preventDefault();
    undo();
  });

  Vp.saves = { slotText, detailParts, confirmOverwrite, start };
})();
