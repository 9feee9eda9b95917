/* The command line and the keyboard's way around the page.
   In the input line: Up and Down recall the last RECALL_LIMIT commands, Esc clears the line,
   Page Up / Page Down and Ctrl+Home / Ctrl+End scroll the main text. A printable key typed
   while nothing editable has the focus goes to the input line (never while a dialog is open;
   a digit stays an action's key while the game shows actions or the line is empty).
   F6 and Shift+F6 move between the regions: toolbar, text, actions, input line, side panes.
   The toolbar is one Tab stop; the arrow keys move along its buttons.
   Every change of the line made here is told to the player (setInputString), as typing is. */
(function () {
  'use strict';
  const Vp = window.VelnorPage || (window.VelnorPage = {});
  const $ = (id) => document.getElementById(id);
  const input = $('input-line');
  const scroller = $('main-scroller');
  const RECALL_LIMIT = 50;

  const recall = [];
  let at = -1; // the recalled command shown, -1 while the line holds what the player types
  let draft = '';

  const player = Vp.player;

  function setLine(text) {
    input.value = text;
    input.setSelectionRange(text.length, text.length);
    player('setInputString', text);
  }

  function remember(command) {
    at = -1;
    draft = '';
    if (command.trim() === '') return;
    if (recall[recall.length - 1] !== command) recall.push(command);
    if (recall.length > RECALL_LIMIT) recall.shift();
  }

  function step(delta) {
    if (recall.length === 0) return;
    if (at === -1) {
      if (delta > 0) return;
      draft = input.value;
      at = recall.length - 1;
    } else {
      at += delta;
      if (at >= recall.length) {
        at = -1;
        setLine(draft);
        return;
      }
      at = Math.max(0, at);
    }
    setLine(recall[at]);
  }

  // While the game offers its interrupt, Esc is the interrupt's (page-busy.js).
  function interruptOffered() {
    const b = $('btn-interrupt');
    return b !== null && !b.hidden;
  }

  function scrollMain(how) {
    const page = Math.max(40, scroller.clientHeight * 0.9);
    if (how === 'top' || (how === 'up' && scroller.scrollTop <= 0)) {
      if (scroller.scrollTop <= 0 && Vp.showEarlierScene) Vp.showEarlierScene();
    }
    const top = { up: scroller.scrollTop - page, down: scroller.scrollTop + page, top: 0,
      bottom: scroller.scrollHeight }[how];
    scroller.scrollTo({ top, behavior: 'auto' });
  }

  input.form.addEventListener('submit', () => remember(input.value));
  input.addEventListener('input', () => { at = -1; });

  input.addEventListener('keydown', (e) => {
    if (e.isComposing || e.altKey || e.metaKey) return;
    const ctrl = e.ctrlKey;
    let done = true;
    if (!ctrl && !e.shiftKey && e.key === 'ArrowUp') step(-1);
    else if (!ctrl && !e.shiftKey && e.key === 'ArrowDown') step(1);
    else if (!ctrl && e.key === 'Escape' && input.value !== '' && !interruptOffered()) { at = -1; setLine(''); }
    else if (!ctrl && e.key === 'PageUp') scrollMain('up');
    else if (!ctrl && e.key === 'PageDown') scrollMain('down');
    else if (ctrl && !e.shiftKey && e.key === 'Home') scrollMain('top');
    else if (ctrl && !e.shiftKey && e.key === 'End') scrollMain('bottom');
    else done = false;
    if (done) {
      e.preventDefault();
      e.stopPropagation();
    }
  });

  const isEditable = Vp.isEditable;

  const visible = (node) => node && !node.closest('[hidden]') && node.getClientRects().length > 0;
  const dialogOpen = () => Vp.dialogs && Vp.dialogs.isOpen();

  function actionsShown() {
    const pane = $('pane-acts');
    return pane !== null && !pane.hidden && document.querySelector('#acts-list > .item') !== null;
  }

  // Printable keys typed outside any text field go to the input line.
  document.addEventListener('keydown', (e) => {
    if (e.defaultPrevented || e.isComposing || dialogOpen()) return;
    if (e.ctrlKey || e.metaKey || e.altKey || e.key.length !== 1) return;
    const target = e.target;
    if (isEditable(target) || !visible(input) || input.disabled) return;
    // Space and Enter keep their meaning on buttons, list items and links.
    if (e.key === ' ' && target && target.closest && target.closest('button, a[href], .item, [role="button"]')) return;
    // A digit is an action's key while the game shows actions, and on an empty line (where
    // without actions it does nothing); only a digit that continues a command is typed.
    if (/^[1-9]$/.test(e.key) && (input.value === '' || actionsShown())) return;
    e.preventDefault();
    input.focus();
    const end = input.value.length;
    input.setRangeText(e.key, end, end, 'end');
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });

  /* ---- Regions (F6) and the toolbar's buttons ---------------------------------------- */

  function regions() {
    const out = [];
    const add = (node) => { if (visible(node)) out.push(node); };
    const tools = Array.from(document.querySelectorAll('.toolbar .tool')).filter(visible);
    add(tools.find((b) => b.tabIndex === 0) || tools[0]);
    add(scroller);
    const acts = document.querySelector('#acts-list > .item[tabindex="0"]') ||
      document.querySelector('#acts-list > .item');
    add(acts);
    add(input);
    const side = document.querySelector('#objs-list > .item[tabindex="0"]') ||
      document.querySelector('#objs-list > .item') || $('vars-scroller');
    add(side);
    return out;
  }

  function cycle(delta) {
    const list = regions();
    if (list.length === 0) return;
    const active = document.activeElement;
    let i = list.findIndex((node) => node === active || (active && node.parentElement &&
      node.parentElement.contains(active) && node.parentElement.id !== ''));
    i = i < 0 ? (delta > 0 ? 0 : list.length - 1) : (i + delta + list.length) % list.length;
    list[i].focus();
  }

  /* Tab and Shift+Tab go round the page's own stops: past the last one Tab comes back to
     the first, instead of stopping on nothing visible on its way out of the page. */
  const TABBABLE = 'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), ' +
    'textarea:not([disabled]), [tabindex]';
  function tabStops() {
    return Array.from(document.querySelectorAll(TABBABLE)).filter((node) => node.tabIndex >= 0 &&
      !node.closest('dialog') && visible(node) && getComputedStyle(node).visibility !== 'hidden');
  }
  document.addEventListener('keydown', (e) => {
    if (!Vp.isTabKey(e) || e.defaultPrevented || e.ctrlKey || e.altKey || e.metaKey || dialogOpen()) return;
    const stops = tabStops();
    if (stops.length === 0) return;
    const active = document.activeElement;
    let i = stops.indexOf(active);
    if (i < 0) {
      // Focus inside a stop (a link in the text) or nowhere: from the stop that holds it.
      i = stops.findIndex((node) => node.contains(active) && node !== document.body);
    }
    let next;
    if (i < 0) next = e.shiftKey ? stops.length - 1 : 0;
    else next = (i + (e.shiftKey ? -1 : 1) + stops.length) % stops.length;
    // Links inside the text stay reachable: the browser's own order is kept within a pane.
    if (i >= 0 && stops[i] !== active) return;
    e.preventDefault();
    stops[next].focus();
  });

  document.addEventListener('keydown', (e) => {
    if (e.key !== 'F6' || e.ctrlKey || e.altKey || e.metaKey || dialogOpen()) return;
    e.preventDefault();
    cycle(e.shiftKey ? -1 : 1);
  });

  // One Tab stop for the toolbar (the button last used), the arrows move along it.
  const toolbar = document.querySelector('.toolbar');
  function tools() {
    return Array.from(toolbar.querySelectorAll('.tool')).filter(visible);
  }
  function rove(current) {
    for (const b of toolbar.querySelectorAll('.tool')) b.tabIndex = b === current ? 0 : -1;
  }
  if (toolbar) {
    toolbar.setAttribute('role', 'toolbar');
    // The first button not hidden, found without laying the page out while it loads.
    rove(Array.from(toolbar.querySelectorAll('.tool')).find((b) => !b.closest('[hidden]')));
    toolbar.addEventListener('focusin', (e) => { if (e.target.classList.contains('tool')) rove(e.target); });
    toolbar.addEventListener('keydown', (e) => {
      if (e.altKey || e.ctrlKey || e.metaKey) return;
      const list = tools();
      const i = list.indexOf(document.activeElement);
      if (i < 0) return;
      const next = { ArrowRight: i + 1, ArrowLeft: i - 1, Home: 0, End: list.length - 1 }[e.key];
      if (next === undefined) return;
      e.preventDefault();
      const b = list[(next + list.length) % list.length];
      rove(b);
      b.focus();
    });
    // Buttons added to the toolbar later join it out of the Tab order.
    new MutationObserver(() => {
      const current = toolbar.querySelector('.tool[tabindex="0"]');
      rove(current && visible(current) ? current : tools()[0]);
    }).observe(toolbar, { childList: true, subtree: true });
  }

  /* Full-screen mode is the player's (F11, Alt+Enter). It asks here, just after an Esc,
     whether that Esc may leave it: not when the key answered a dialog, cleared the input
     line or interrupted the game. */
  let lastEscape = null;
  window.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') lastEscape = { event: e, at: performance.now(), dialog: dialogOpen() };
  }, true);
  Vp.escapeLeavesFullscreen = () => {
    if (lastEscape && performance.now() - lastEscape.at < 1000) {
      return !lastEscape.dialog && !lastEscape.event.defaultPrevented;
    }
    return !dialogOpen();
  };

  // Said once, the first time the window goes full screen.
  let hintShown = false;
  Vp.fullscreenHint = () => {
    if (hintShown) return;
    hintShown = true;
    const hint = document.createElement('div');
    hint.className = 'fullscreen-hint';
    hint.setAttribute('role', 'status');
    hint.textContent = window.T ? window.T('Полноэкранный режим. Выход: F11 или Esc') : 'Полноэкранный режим. Выход: F11 или Esc';
    document.body.appendChild(hint);
    setTimeout(() => hint.classList.add('fading'), 3500);
    setTimeout(() => hint.remove(), 4500);
  };

  Vp.commandLine = { recall: () => recall.slice(), regions, cycle };
})();
