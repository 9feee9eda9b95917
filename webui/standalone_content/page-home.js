/* The home screen: the library of games. It is the page when no game is open, and a game
   reaches it with the toolbar's "Библиотека" button or Ctrl+L. It offers the open dialog
   ("Открыть игру…", Ctrl+O here) and the recent games, newest first; each entry opens on
   Enter, a click or its number 1-9, the arrows move between entries, Delete removes one. An
   entry whose game is gone is greyed, marked "Не найдена", and can only be removed.
   The player sends the list with zltRecentGames({ gameOpen, games: [{ path, title, folder,
   lastPlayed, found, continuePoint }] }) when the page asks (listRecentGames) and after a
   removal. A player without the home screen's methods leaves the page as it was. While
   the home screen is shown, the game's part of the page is inert and the focus stays here. */
(function () {
  'use strict';
  const T = window.T;
  const $ = (id) => document.getElementById(id);

  const el = {
    app: $('app'), home: $('home'), list: $('home-list'), empty: $('home-empty'),
    open: $('home-open'), openFolder: $('home-open-folder'), back: $('home-back'),
    button: $('btn-home'), announcer: $('announcer'),
  };

  const state = { games: [], gameOpen: false, known: false, shown: false, current: 0, returnFocus: null };

  const playerObject = () => window.ZltLibAwesomium;
  const hasHome = () => {
    const api = playerObject();
    return !!api && typeof api.listRecentGames === 'function';
  };

  const player = window.VelnorPage.player;

  const dialogsOpen = () => !!(window.VelnorPage && window.VelnorPage.dialogs && window.VelnorPage.dialogs.isOpen());

  let announceTimer = 0;
  function announce(text) {
    clearTimeout(announceTimer);
    el.announcer.textContent = '';
    // Filled a moment later, so that the same text twice is read twice.
    announceTimer = setTimeout(() => { el.announcer.textContent = text; }, 40);
  }

  /* ---- The list ------------------------------------------------------------------------- */

  function validGame(g) {
    return g && typeof g === 'object' && typeof g.path === 'string' && g.path !== '';
  }

  function whenText(seconds) {
    const n = Number(seconds);
    if (!Number.isFinite(n) || n <= 0) return '';
    const d = new Date(n * 1000);
    // The date in the interface's language (the page's <html lang>).
    return d.toLocaleString(document.documentElement.lang || 'ru', { day: 'numeric', month: 'long', year: 'numeric', hour: '2-digit', minute: '2-digit' });
  }

  function gameTitle(g) {
    const t = typeof g.title === 'string' ? g.title.trim() : '';
    if (t) return t;
    const parts = g.path.split('/').filter(Boolean);
    return parts.length ? parts[parts.length - 1] : g.path;
  }

  const entries = () => Array.from(el.list.querySelectorAll('.home-game'));

  function entryNode(g, i) {
    const li = document.createElement('li');
    li.className = 'home-entry' + (g.found === false ? ' missing' : '');
    li.dataset.index = String(i);

    const open = document.createElement('button');
    open.type = 'button';
    open.className = 'home-game';
    open.tabIndex = -1;
    open.dataset.index = String(i);
    if (i < 9) {
      const num = document.createElement('span');
      num.className = 'home-num';
      num.setAttribute('aria-hidden', 'true');
      num.textContent = String(i + 1);
      open.appendChild(num);
    }
    const text = document.createElement('span');
    text.className = 'home-text';
    const name = document.createElement('span');
    name.className = 'home-name';
    name.textContent = gameTitle(g);
    const meta = document.createElement('span');
    meta.className = 'home-meta';
    meta.id = 'home-meta-' + i;
    const facts = [];
    if (typeof g.folder === 'string' && g.folder) facts.push(g.folder);
    const when = whenText(g.lastPlayed);
    if (when) facts.push(T('последний раз: {0}', when));
    meta.textContent = facts.join(' · ');
    text.append(name, meta);
    open.appendChild(text);
    if (g.found === false) {
      open.setAttribute('aria-disabled', 'true');
      const badge = document.createElement('span');
      badge.className = 'home-badge home-missing';
      badge.textContent = T('Не найдена');
      open.appendChild(badge);
    } else if (g.continuePoint) {
      const badge = document.createElement('span');
      badge.className = 'home-badge home-continue';
      badge.textContent = T('Можно продолжить');
      open.appendChild(badge);
    }
    open.setAttribute('aria-describedby', meta.id);
    open.addEventListener('click', () => openEntry(i));

    const remove = document.createElement('button');
    remove.type = 'button';
    remove.className = 'home-remove';
    remove.tabIndex = -1;
    remove.title = T('Убрать из списка (Delete)');
    remove.setAttribute('aria-label', T('Убрать «{0}» из списка', gameTitle(g)));
    remove.innerHTML = '<svg aria-hidden="true" viewBox="0 0 24 24"><path d="M6 6l12 12M18 6L6 18"/></svg>';
    remove.addEventListener('click', () => removeEntry(i));

    li.append(open, remove);
    return li;
  }

  function render() {
    const hadFocus = el.home.contains(document.activeElement) && document.activeElement.closest('.home-entry');
    el.list.replaceChildren(...state.games.map(entryNode));
    el.empty.hidden = state.games.length > 0;
    el.list.hidden = state.games.length === 0;
    setCurrent(state.current, !!hadFocus);
    if (hadFocus && state.games.length === 0) el.open.focus();
  }

  function setCurrent(i, focus) {
    const all = entries();
    if (all.length === 0) { state.current = 0; return; }
    state.current = Math.max(0, Math.min(i, all.length - 1));
    all.forEach((b, k) => { b.tabIndex = k === state.current ? 0 : -1; });
    if (focus) {
      all[state.current].focus();
      all[state.current].scrollIntoView({ block: 'nearest' });
    }
  }

  function openEntry(i) {
    const g = state.games[i];
    if (!g) return;
    setCurrent(i, false);
    if (g.found === false) {
      announce(T('Игра «{0}» не найдена. Её можно убрать из списка клавишей Delete.', gameTitle(g)));
      return;
    }
    player('openGame', g.path);
  }

  function removeEntry(i) {
    const g = state.games[i];
    if (!g) return;
    state.games.splice(i, 1);
    state.current = Math.min(i, state.games.length - 1);
    const focusList = state.games.length > 0;
    render();
    if (focusList) setCurrent(state.current, true);
    else el.open.focus();
    announce(T('Игра «{0}» убрана из списка.', gameTitle(g)));
    player('forgetRecentGame', g.path);
  }

  /* ---- Showing and leaving -------------------------------------------------------------- */

  function show(fetch = true) {
    if (state.shown) return;
    state.shown = true;
    state.returnFocus = document.activeElement;
    el.home.hidden = false;
    el.app.inert = true;
    el.back.hidden = !state.gameOpen;
    document.documentElement.classList.add('home-shown');
    if (entries().length) setCurrent(state.current, true);
    else el.open.focus();
    if (fetch) player('listRecentGames');
  }

  function hide() {
    if (!state.shown || !state.gameOpen) return;
    state.shown = false;
    el.home.hidden = true;
    el.app.inert = false;
    document.documentElement.classList.remove('home-shown');
    const back = state.returnFocus;
    state.returnFocus = null;
    if (back && back !== document.body && document.contains(back) && typeof back.focus === 'function') back.focus();
    else el.button.focus();
  }

  const openDialog = (folders) => player('openGameDialog', ...(folders ? ['folder'] : []));

  el.open.addEventListener('click', () => openDialog(false));
  el.openFolder.addEventListener('click', () => openDialog(true));
  el.back.addEventListener('click', hide);
  el.button.addEventListener('click', () => show());

  // The focus stays on the home screen while it is shown (dialogs keep their own).
  document.addEventListener('focusin', (e) => {
    if (!state.shown || dialogsOpen() || el.home.contains(e.target)) return;
    if (e.target instanceof Element && e.target.closest('dialog')) return;
    setTimeout(() => {
      if (!state.shown || el.home.contains(document.activeElement)) return;
      const all = entries();
      (all.length ? all[state.current] : el.open).focus();
    }, 0);
  });

  // Registered before the game's keys (page-main.js), which give way to what is handled here.
  document.addEventListener('keydown', (e) => {
    if (e.defaultPrevented || dialogsOpen() || !hasHome()) return;
    const ctrlOnly = (e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey;
    if (!state.shown) {
      if (ctrlOnly && e.key.toLowerCase() === 'l') {
        e.preventDefault();
        show();
      }
      return;
    }
    if (ctrlOnly) {
      const key = e.key.toLowerCase();
      if (key === 'o') {
        e.preventDefault();
        openDialog(false);
      } else if (key === 's' || key === 'r' || key === 'l') {
        // The game's own keys wait while the library is shown.
        e.preventDefault();
      }
      return;
    }
    if (e.key === 'Tab' && !e.altKey && !e.ctrlKey && !e.metaKey) {
      // Round within the home screen, as a modal dialog does.
      const stops = Array.from(el.home.querySelectorAll('button'))
        .filter((b) => b.tabIndex >= 0 && b.offsetParent !== null);
      if (stops.length === 0) return;
      const at = stops.indexOf(document.activeElement);
      const next = e.shiftKey ? (at <= 0 ? stops.length - 1 : at - 1) : (at < 0 || at === stops.length - 1 ? 0 : at + 1);
      if ((e.shiftKey && at <= 0) || (!e.shiftKey && (at < 0 || at === stops.length - 1))) {
        e.preventDefault();
        stops[next].focus();
      }
      return;
    }
    if (e.altKey || e.ctrlKey || e.metaKey || e.isComposing) return;
    if (e.key === 'Escape') {
      e.preventDefault();
      hide();
      return;
    }
    if (/^[1-9]$/.test(e.key) && !e.shiftKey) {
      e.preventDefault();
      openEntry(Number(e.key) - 1);
      return;
    }
    const entry = e.target instanceof Element ? e.target.closest('.home-entry') : null;
    if (!entry) return;
    const at = Number(entry.dataset.index);
    const count = state.games.length;
    let next = -1;
    switch (e.key) {
      case 'ArrowDown': next = (at + 1) % count; break;
      case 'ArrowUp': next = (at - 1 + count) % count; break;
      case 'Home': next = 0; break;
      case 'End': next = count - 1; break;
      case 'Delete':
        e.preventDefault();
        removeEntry(at);
        return;
      default: return;
    }
    e.preventDefault();
    setCurrent(next, true);
  });

  // The entries' own texts (the date, the badges, the labels) follow the interface language.
  document.addEventListener('velnor-language', () => { if (state.games.length) render(); });

  /* ---- The function the player calls ---------------------------------------------------- */

  window.zltRecentGames = (list) => {
    const l = list && typeof list === 'object' ? list : {};
    state.games = Array.isArray(l.games) ? l.games.filter(validGame) : [];
    state.gameOpen = l.gameOpen === true;
    el.back.hidden = !state.gameOpen;
    el.button.hidden = false;
    render();
    if (!state.known) {
      state.known = true;
      // Without a game the library is the page.
      if (!state.gameOpen) show(false);
    }
  };

  if (hasHome()) {
    el.button.hidden = false;
    player('listRecentGames');
  }
})();
