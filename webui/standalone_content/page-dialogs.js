/* Modal dialogs: the game's message, error report, menu and text input, the save-slot
   chooser and the restart question. One dialog is shown at a time; a dialog asked for while
   another is open waits its turn. Every dialog ends through finish(), which runs its answer
   exactly once, whatever closed it (a button, Esc, or the browser closing the dialog).
   While a dialog is open, Tab and Shift+Tab stay inside it; when it closes, focus returns to
   where it was before. For GUARD_MS after a dialog opens its keys do nothing, so that keys
   typed for the page before it (a letter, a Space, an Enter) neither vanish into it nor
   answer it unread; a click on its backdrop or on its text leaves the focus on its default
   control. */
(function () {
  'use strict';
  const Vp = window.VelnorPage || (window.VelnorPage = {});

  const dialog = document.getElementById('dialog');
  const titleEl = document.getElementById('dialog-title');
  const bodyEl = document.getElementById('dialog-body');
  const buttonsEl = document.getElementById('dialog-buttons');
  const queue = [];
  let open = null; // { spec, returnFocus, done }
  let ownCloses = 0; // closes made here, whose "close" events are not the browser's own
  const GUARD_MS = 400;
  let openedAt = -Infinity;
  const guarded = new Set(); // keys pressed during the guard, whose release is also kept

  const TABBABLE = 'a[href], button:not([disabled]), input:not([disabled]), select, textarea, ' +
    '[tabindex]:not([tabindex="-1"])';

  function tabbables() {
    return Array.from(dialog.querySelectorAll(TABBABLE))
      .filter((el) => el.getClientRects().length > 0);
  }

  function button(label, primary, onClick) {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = primary ? 'btn primary' : 'btn';
    b.textContent = label;
    b.addEventListener('click', onClick);
    buttonsEl.appendChild(b);
    return b;
  }

  /* spec: { title, label, wide, guard, build(ctx) → { dismiss(), focus: element } }.
     build fills the body and buttons; ctx.finish(answer) closes the dialog and calls answer. */
  function show(spec) {
    queue.push(spec);
    if (!open) showNext();
  }

  function showNext() {
    const spec = queue.shift();
    if (!spec) return;
    const entry = { spec, returnFocus: document.activeElement, done: false, dismiss: null, focus: null };
    open = entry;
    titleEl.textContent = spec.title || '';
    if (spec.title) {
      dialog.setAttribute('aria-labelledby', 'dialog-title');
      dialog.removeAttribute('aria-label');
    } else {
      dialog.removeAttribute('aria-labelledby');
      dialog.setAttribute('aria-label', spec.label || T('Диалог'));
    }
    if (spec.describe) dialog.setAttribute('aria-describedby', 'dialog-body');
    else dialog.removeAttribute('aria-describedby');
    dialog.className = 'dialog' + (spec.wide ? ' wide' : '');
    dialog.dataset.kind = spec.kind || '';
    bodyEl.replaceChildren();
    buttonsEl.replaceChildren();
    bodyEl.scrollTop = 0;
    const ctx = {
      body: bodyEl,
      button,
      finish: (answer) => finish(entry, answer),
    };
    const built = spec.build(ctx) || {};
    entry.dismiss = built.dismiss || null;
    if (!dialog.open) dialog.showModal();
    const first = built.focus || tabbables()[0] || dialog;
    if (first === dialog) dialog.tabIndex = -1;
    entry.focus = first;
    openedAt = performance.now();
    first.focus();
    if (Vp.history && spec.history) Vp.history.add(spec.history);
  }

  function finish(entry, answer) {
    if (entry.done) return;
    entry.done = true;
    if (open === entry) open = null;
    const next = queue.length > 0;
    if (!next && dialog.open) {
      ownCloses += 1;
      dialog.close();
    }
    if (!next) restoreFocus(entry.returnFocus);
    try {
      if (answer) answer();
    } finally {
      if (next) showNext();
    }
  }

  function restoreFocus(el) {
    if (el && el !== document.body && el.isConnected && el.getClientRects().length > 0) {
      el.focus();
      return;
    }
    if (Vp.focusFallback) Vp.focusFallback();
  }

  function dismissCurrent() {
    const entry = open;
    if (!entry) return;
    if (entry.dismiss) entry.dismiss();
  }

  // Esc dismisses the dialog in the dialog's own way; the browser's own cancel is not used,
  // so that every close goes through the dialog's answer.
  // WebKitGTK names Shift+Tab's key "Unidentified" (its key code and code are Tab's) and
  // does not move the focus for it: the page moves it itself.
  function isTabKey(e) {
    return e.key === 'Tab' || e.code === 'Tab' || (e.key === 'Unidentified' && e.keyCode === 9);
  }
  Vp.isTabKey = isTabKey;
  const freeKeys = ['Tab', 'Shift', 'Control', 'Alt', 'Meta', 'AltGraph', 'CapsLock'];
  // A dialog the user opened himself (spec.guard false: the preferences, the history) takes
  // his keys at once; every other one ignores them for a moment after it opens.
  const inGuard = () => open !== null && open.spec.guard !== false && performance.now() - openedAt < GUARD_MS;
  function keepKey(e) {
    e.preventDefault();
    e.stopPropagation();
    e.stopImmediatePropagation();
  }
  for (const type of ['keypress', 'keyup']) {
    document.addEventListener(type, (e) => {
      if (!guarded.has(e.code || e.key)) return;
      if (type === 'keyup') guarded.delete(e.code || e.key);
      keepKey(e);
    }, true);
  }
  document.addEventListener('keydown', (e) => {
    if (!open) return;
    // In a text-input dialog only Enter is held back: letters typed as it opens are the
    // answer being typed, not keys to throw away.
    const heldBack = open.spec.kind === 'input' ? e.key === 'Enter' : !freeKeys.includes(e.key) && !isTabKey(e);
    if (inGuard() && heldBack) {
      guarded.add(e.code || e.key);
      keepKey(e);
      return;
    }
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      dismissCurrent();
      return;
    }
    if (isTabKey(e)) {
      const list = tabbables();
      if (list.length === 0) { e.preventDefault(); return; }
      const at = list.indexOf(document.activeElement);
      if (e.shiftKey && (at <= 0)) {
        e.preventDefault();
        list[list.length - 1].focus();
      } else if (!e.shiftKey && (at === list.length - 1 || at < 0)) {
        e.preventDefault();
        list[0].focus();
      }
    }
  }, true);

  dialog.addEventListener('cancel', (e) => {
    e.preventDefault();
    dismissCurrent();
  });
  // Should the browser close the dialog by itself, it still gets its answer.
  dialog.addEventListener('close', () => {
    if (ownCloses > 0) {
      ownCloses -= 1;
      return;
    }
    if (open && !open.done) {
      const entry = open;
      dialog.showModal();
      dismissCurrent();
      if (!entry.done) finish(entry, null);
    }
  });
  function focusDefault() {
    const target = open && open.focus && open.focus.isConnected ? open.focus : (tabbables()[0] || dialog);
    target.focus();
  }
  document.addEventListener('focusin', (e) => {
    if (open && !dialog.contains(e.target)) focusDefault();
  });
  // Nor does a click answer it in that first moment (the second click of a double-click
  // meant for the page behind).
  dialog.addEventListener('click', (e) => {
    if (!inGuard()) return;
    e.preventDefault();
    e.stopPropagation();
  }, true);
  // A press on the backdrop (the dialog element itself) must not take the focus away.
  dialog.addEventListener('mousedown', (e) => {
    if (e.target === dialog) e.preventDefault();
  });
  // A click on the dialog's text leaves the focus nowhere: it goes back to the default control.
  dialog.addEventListener('click', () => {
    const a = document.activeElement;
    if (open && (a === dialog || a === document.body || a === null || !dialog.contains(a))) focusDefault();
  });

  // guardLeft: how long the open dialog still ignores keys, in milliseconds.
  Vp.dialogs = { show, isOpen: () => open !== null || queue.length > 0,
    guardLeft: () => (inGuard() ? GUARD_MS - (performance.now() - openedAt) : 0) };
})();
