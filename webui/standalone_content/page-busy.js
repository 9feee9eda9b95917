/* The busy state. The player calls zltSetBusy(true) when the game's code starts running for
   a request and zltSetBusy(false) when it has finished or waits for the user in a dialog.
   Half a second into a busy stretch the page shows that the game is busy and marks the main
   region aria-busy; after three seconds it offers "Прервать", which asks the player to stop
   the running code (the method interruptGame). The button is pressed by a click, by Enter
   or Space once it has the focus (it takes the focus unless a text field has it), or by Esc.
   A page of a game's own that defines no zltSetBusy is never told any of this. */
(function () {
  'use strict';
  const Vp = window.VelnorPage || (window.VelnorPage = {});
  const $ = (id) => document.getElementById(id);

  const SHOW_AFTER_MS = 500;
  const OFFER_AFTER_MS = 3000;

  const el = {
    root: document.documentElement,
    story: $('story'),
    bar: $('busy-bar'),
    text: $('busy-text'),
    button: $('btn-interrupt'),
  };

  let busy = false;
  let showTimer = 0;
  let offerTimer = 0;
  let returnFocus = null;

  function interrupt() {
    const api = window.ZltLibAwesomium;
    if (!api || typeof api.interruptGame !== 'function') return;
    el.text.textContent = T('Прерываю…');
    try {
      api.interruptGame();
    } catch (e) {
      console.error('ZltLibAwesomium.interruptGame failed:', e);
    }
  }

  function isTextField(node) {
    if (!node || node === document.body) return false;
    if (node.isContentEditable || node.tagName === 'TEXTAREA') return true;
    return node.tagName === 'INPUT' && !['button', 'submit', 'reset', 'checkbox', 'radio']
      .includes((node.type || 'text').toLowerCase());
  }

  function showBusy() {
    el.text.textContent = T('Игра занята…');
    el.bar.hidden = false;
    el.story.setAttribute('aria-busy', 'true');
    el.root.classList.add('game-busy');
  }

  function offerInterrupt() {
    el.text.textContent = T('Игра долго не отвечает.');
    el.button.hidden = false;
    const active = document.activeElement;
    if (!isTextField(active) && !(Vp.dialogs && Vp.dialogs.isOpen())) {
      returnFocus = active;
      el.button.focus();
    }
  }

  function clearBusy() {
    clearTimeout(showTimer);
    clearTimeout(offerTimer);
    showTimer = offerTimer = 0;
    const hadFocus = document.activeElement === el.button;
    el.bar.hidden = true;
    el.button.hidden = true;
    el.story.removeAttribute('aria-busy');
    el.root.classList.remove('game-busy');
    if (hadFocus) {
      const back = returnFocus;
      if (back && back !== document.body && back.isConnected && back.getClientRects().length > 0) back.focus();
      else if (Vp.focusFallback) Vp.focusFallback();
    }
    returnFocus = null;
  }

  function setBusy(value) {
    const now = value === true || (typeof value === 'number' && value !== 0);
    if (now === busy) return;
    busy = now;
    if (!busy) {
      clearBusy();
      return;
    }
    showTimer = setTimeout(showBusy, SHOW_AFTER_MS);
    offerTimer = setTimeout(offerInterrupt, OFFER_AFTER_MS);
  }

  el.button.addEventListener('click', interrupt);
  document.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape' || el.button.hidden || e.defaultPrevented) return;
    if (Vp.dialogs && Vp.dialogs.isOpen()) return;
    e.preventDefault();
    interrupt();
  });

  window.zltSetBusy = setBusy;
  Vp.busy = { isBusy: () => busy };
})();
