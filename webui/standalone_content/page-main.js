/* The player's page: the panes (description, actions, stats, inventory, picture, input line),
   the skin, the toolbar and keyboard, and the global functions the player calls.
   The player talks to the page only through these functions and answers through the global
   object ZltLibAwesomium; the page keeps the last texts and lists it was sent, so that a
   format change in the skin can redraw a pane without the player resending it. */
(function () {
  'use strict';
  const Vp = window.VelnorPage;
  // The text helpers, on the same name as the interface texts' T() (page-i18n.js).
  const T = Object.assign(window.T, Vp.text);
  const $ = (id) => document.getElementById(id);

  const ITEM_FORMAT = "<table><tr><td><img src='%IMAGE%'/></td><td style='width:100%;'>%TEXT%</td></tr></table>";
  const SEL_ITEM_FORMAT = "<table><tr><td><img src='%IMAGE%'/></td><td style='width:100%;color:#0000FF;'>%TEXT%</td></tr></table>";

  // The skin as the player starts it, so that the page looks right before the first skin.
  const skin = {
    hideScrollAny: 0, hideScrollArrows: 0, hideScrollMain: 0, hideScrollActs: 0,
    hideScrollVars: 0, hideScrollObjs: 0, useHtml: 0, disableScroll: 0, viewAlwaysShow: 0,
    showActs: 1, showVars: 1, showObjs: 1, showInput: 1,
    msgTextFormat: '%TEXT%', menuListItemFormat: ITEM_FORMAT, inputTextFormat: '%TEXT%',
    mainDescTextFormat: '%TEXT%', varsDescTextFormat: '%TEXT%', actsListItemFormat: ITEM_FORMAT,
    objsListSelItemFormat: SEL_ITEM_FORMAT, objsListItemFormat: ITEM_FORMAT,
    backColor: '#E5E5E5', linkColor: '#0000FF', fontColor: '#000000',
    fontName: '_sans', fontSize: 18,
  };
  const NUMBER_SETTINGS = ['hideScrollAny', 'hideScrollArrows', 'hideScrollMain', 'hideScrollActs',
    'hideScrollVars', 'hideScrollObjs', 'useHtml', 'disableScroll', 'viewAlwaysShow', 'showActs',
    'showVars', 'showObjs', 'showInput', 'fontSize'];
  const TEXT_SETTINGS = ['msgTextFormat', 'menuListItemFormat', 'inputTextFormat',
    'mainDescTextFormat', 'varsDescTextFormat', 'actsListItemFormat', 'objsListSelItemFormat',
    'objsListItemFormat', 'fontName'];
  const COLOR_SETTINGS = ['backColor', 'linkColor', 'fontColor'];

  const state = {
    vars: '', acts: [], objs: [],
    view: '', muted: false, gotContent: false,
  };

  const el = {
    root: document.documentElement,
    side: $('side'),
    paneMain: $('pane-main'), paneActs: $('pane-acts'), paneVars: $('pane-vars'),
    paneObjs: $('pane-objs'), paneView: $('pane-view'),
    mainScroller: $('main-scroller'), mainText: $('main-text'), mainHint: $('main-hint'),
    actsScroller: $('acts-scroller'), actsList: $('acts-list'),
    varsScroller: $('vars-scroller'), varsText: $('vars-text'),
    objsScroller: $('objs-scroller'), objsList: $('objs-list'), objsEmpty: $('objs-empty'),
    viewImg: $('view-img'), viewEmpty: $('view-empty'), viewOpen: $('view-open'),
    inputbar: $('inputbar'), input: $('input-line'),
    restart: $('btn-restart'), save: $('btn-save'), load: $('btn-load'), mute: $('btn-mute'),
    announcer: $('announcer'),
  };

  /* ---- Calls to the player -------------------------------------------------------------- */

  const player = Vp.player;

  const on = (v) => Number(v) !== 0 && !Number.isNaN(Number(v));

  /* ---- Skin ----------------------------------------------------------------------------- */

  /* Takes what the skin object carries and returns which panes need redrawing because a
     format or the HTML mode changed. */
  function mergeSkin(incoming) {
    const changed = new Set();
    for (const name of NUMBER_SETTINGS) {
      if (!(name in incoming)) continue;
      const v = Number(incoming[name]);
      if (Number.isFinite(v) && v !== skin[name]) { skin[name] = v; changed.add(name); }
    }
    for (const name of TEXT_SETTINGS) {
      if (!(name in incoming)) continue;
      const v = incoming[name] == null ? '' : String(incoming[name]);
      if (v !== skin[name]) { skin[name] = v; changed.add(name); }
    }
    for (const name of COLOR_SETTINGS) {
      if (!(name in incoming) || !T.isColor(incoming[name])) continue;
      const v = String(incoming[name]).trim();
      if (v !== skin[name]) { skin[name] = v; changed.add(name); }
    }
    return changed;
  }

  function applySkin() {
    const s = el.root.style;
    // The theme chosen in the preferences may stand in for the skin's default colours.
    const colors = Vp.prefs ? Vp.prefs.colors(skin) : skin;
    s.setProperty('--bg', colors.backColor);
    s.setProperty('--fg', colors.fontColor);
    s.setProperty('--link', colors.linkColor);
    s.setProperty('--on-accent', T.textColorOn(colors.linkColor));
    // Form controls in game HTML follow the skin: dark ones on a dark background.
    s.colorScheme = T.textColorOn(colors.backColor) === '#FFFFFF' ? 'dark' : 'light';
    s.setProperty('--font', T.fontFamily(skin.fontName));
    const size = skin.fontSize > 0 ? Math.min(Math.max(skin.fontSize, 6), 200) : 18;
    s.setProperty('--size', Vp.prefs ? Vp.prefs.fontSize(skin.fontSize, size) : size + 'px');

    el.root.classList.toggle('plain-text', !on(skin.useHtml));
    el.root.classList.toggle('no-scroll-arrows', on(skin.hideScrollArrows));
    const all = on(skin.hideScrollAny);
    el.mainScroller.classList.toggle('scroll-hidden', all || on(skin.hideScrollMain));
    el.actsScroller.classList.toggle('scroll-hidden', all || on(skin.hideScrollActs));
    el.varsScroller.classList.toggle('scroll-hidden', all || on(skin.hideScrollVars));
    el.objsScroller.classList.toggle('scroll-hidden', all || on(skin.hideScrollObjs));
    document.getElementById('dialog-body').classList.toggle('scroll-hidden', all);

    el.paneActs.hidden = !on(skin.showActs) || state.acts.length === 0;
    el.paneVars.hidden = !on(skin.showVars);
    el.paneObjs.hidden = !on(skin.showObjs);
    el.inputbar.hidden = !on(skin.showInput);
    updateView();
  }

  function updateSideVisibility() {
    el.side.hidden = el.paneVars.hidden && el.paneObjs.hidden && el.paneView.hidden;
  }

  /* ---- Main description --------------------------------------------------------------- */

  let followBottom = false;
  // Whether the drawn main text, parsed alone, closes all it opens (T.htmlIsClosed), so that
  // text added to it can be drawn on its own.
  let mainEndsClosed = true;
  // A text that ends here ends its last line: what follows starts on a line of its own.
  const LINE_END = /(<br\s*\/?>|<\/(p|div|h[1-6]|ul|ol|li|table|blockquote|pre)>)$/i;

  /* The main text is kept in parts and joined only when it is needed whole, so that a text
     that grows by a little many times a second is not copied whole each time. */
  let mainParts = [''];
  let mainEndsLine = false;
  function mainText() {
    if (mainParts.length > 1) mainParts = [mainParts.join('')];
    return mainParts[0];
  }
  const mainIsEmpty = () => mainParts.every((part) => part === '');

  // Draws a new or redrawn whole text.
  function renderMain(text, isNew) {
    const previous = mainText();
    if (isNew && previous !== '' && text.length > previous.length && text.startsWith(previous)) {
      addToMain(text.slice(previous.length));
      return;
    }
    showMain(isNew, false, '', () => {
      mainParts = [text];
      el.mainText.innerHTML = T.fillFormat(skin.mainDescTextFormat, text);
      T.fixImages(el.mainText, false);
      mainEndsClosed = T.htmlIsClosed(text);
      mainEndsLine = LINE_END.test(text.slice(-80));
    });
  }

  // Draws text added to the end of the main text.
  function addToMain(added) {
    if (mainIsEmpty() || !mainEndsClosed || skin.mainDescTextFormat !== '%TEXT%' || !T.htmlIsClosed(added)) {
      // The added part cannot be drawn on its own: the whole text is.
      const text = mainText() + added;
      showMain(true, true, added, () => {
        mainParts = [text];
        el.mainText.innerHTML = T.fillFormat(skin.mainDescTextFormat, text);
        T.fixImages(el.mainText, false);
        mainEndsClosed = T.htmlIsClosed(text);
        mainEndsLine = LINE_END.test(text.slice(-80));
      });
      return;
    }
    showMain(true, true, added, () => {
      // Only the added part is parsed and drawn: a text that keeps growing costs what it grew.
      appendToMain(T.fillFormat('%TEXT%', added), added.length);
      mainParts.push(added);
      mainEndsLine = LINE_END.test(added.slice(-80));
    });
  }

  /* Added text goes into the last block of added text, so that it continues the line that
     block ends with, as it would in the whole text. After a line break, once that block
     holds PART_LIMIT characters, a new block starts: it looks the same, and the lines drawn
     before it are not laid out again, while a text that grows by a line many times a second
     does not leave a block (with its layout) for every piece. */
  const PART_LIMIT = 32768;
  let lastPart = null;
  let lastPartSize = 0;
  function appendToMain(html, size) {
    // Only a block made here, still at the end (a whole text drawn anew replaces it).
    let target = lastPart && el.mainText.lastChild === lastPart ? lastPart : null;
    // After the player's own line the reply starts a block of its own.
    const afterEcho = !target && el.mainText.lastElementChild !== null &&
      el.mainText.lastElementChild.classList.contains('echo') && el.mainText.lastChild === el.mainText.lastElementChild;
    if (afterEcho || (mainEndsLine && (!target || lastPartSize + size > PART_LIMIT))) {
      target = document.createElement('div');
      target.className = 'text-part';
      el.mainText.appendChild(target);
      lastPart = target;
      lastPartSize = 0;
    }
    if (!target) target = el.mainText;
    lastPartSize += size;
    if (!/<img/i.test(html)) {
      // Parsed in place: no detached copy of the nodes to throw away.
      target.insertAdjacentHTML('beforeend', html);
      return;
    }
    const holder = document.createElement('div');
    holder.innerHTML = html;
    T.fixImages(holder, false);
    target.append(...holder.childNodes);
  }

  // Makes a change of the main pane (`draw`) and keeps the reader's place: a redraw stays
  // where it was, added text is scrolled into view from its beginning, a new text starts at
  // the top; new text is announced, marked for a moment and kept in the session's history.
  function showMain(isNew, appended, added, draw) {
    const scroller = el.mainScroller;
    const oldTop = scroller.scrollTop;
    // Where the old text ended, measured before it is replaced: the bottom of its box, or the
    // top of the player's own line echoed since. (An empty span placed after the text would
    // not do: after a line break WebKitGTK reports such a span's position as 0.)
    const echo = pendingEcho && pendingEcho.isConnected ? pendingEcho : null;
    const oldEnd = echo ? echo.offsetTop : textBottom();
    const oldBottom = textBottom();
    if (isNew && !appended) keepScene();
    draw();
    pendingEcho = null;
    if (!isNew) {
      scroller.scrollTop = oldTop;
      return;
    }
    const shown = appended ? T.fillFormat('%TEXT%', added) : el.mainText.innerHTML;
    if (Vp.history) Vp.history.add({ kind: 'scene', html: shown });
    announce(T.textOf(appended ? added : el.mainText.innerHTML));
    markFresh(appended ? oldBottom : el.mainText.offsetTop, textBottom());
    if (on(skin.disableScroll)) {
      scroller.scrollTop = oldTop;
    } else if (appended) {
      // Bring the added text into view from its beginning, keeping the old last line (or the
      // player's command) above it.
      const max = scroller.scrollHeight - scroller.clientHeight;
      const keep = echo ? 8 : lineHeight() + 8;
      const target = Math.min(max, Math.max(oldTop, oldEnd - keep));
      scroller.scrollTo({ top: target, behavior: reducedMotion() ? 'auto' : 'smooth' });
    } else {
      scroller.scrollTop = 0;
    }
  }

  // The bottom of the main text's content (without its padding), in the scroller's terms.
  function textBottom() {
    const box = el.mainText;
    const pad = parseFloat(getComputedStyle(box).paddingBottom) || 0;
    return box.offsetTop + box.offsetHeight - pad;
  }

  function lineHeight() {
    const cs = getComputedStyle(el.mainText);
    return parseFloat(cs.lineHeight) || (parseFloat(cs.fontSize) || 18) * 1.55;
  }

  /* The newest text is marked for a moment by a bar beside it. */
  let freshMark = null;
  let freshTimer = 0;
  function markFresh(from, to) {
    if (!(to > from)) return;
    if (!freshMark) {
      freshMark = document.createElement('div');
      freshMark.className = 'fresh-mark';
      freshMark.setAttribute('aria-hidden', 'true');
    }
    freshMark.style.top = Math.round(from) + 'px';
    freshMark.style.height = Math.round(to - from) + 'px';
    freshMark.style.left = Math.max(0, el.mainText.offsetLeft + 4) + 'px';
    freshMark.classList.remove('fading');
    el.mainScroller.appendChild(freshMark);
    clearTimeout(freshTimer);
    freshTimer = setTimeout(() => freshMark.classList.add('fading'), 1200);
  }

  /* ---- The player's own lines and the scenes before this one ---------------------------- */

  // The player's command or chosen action, echoed into the main text as a line of its own
  // ("› look"). It is the page's: the engine's text and what the game reads do not change,
  // and the line is drawn from its attribute, so that the pane's text stays the game's.
  let pendingEcho = null;
  function echoTurn(kind, text) {
    const t = String(text == null ? '' : text).replace(/\s+/g, ' ').trim();
    if (t === '') return;
    if (Vp.history) Vp.history.add({ kind, text: t });
    // A busy game drops the request: no line for a turn that is not played.
    if (!state.gotContent || (Vp.busy && Vp.busy.isBusy())) return;
    const line = document.createElement('div');
    line.className = 'echo';
    line.dataset.echo = '\u203A ' + t;
    el.mainText.appendChild(line);
    pendingEcho = line;
    lastPart = null;
    const s = el.mainScroller;
    if (!on(skin.disableScroll) && line.offsetTop + line.offsetHeight > s.scrollTop + s.clientHeight) {
      s.scrollTop = line.offsetTop + line.offsetHeight - s.clientHeight + 8;
    }
  }
  Vp.echoTurn = echoTurn;

  // Scenes replaced by a new one, as they were shown (with the player's lines), newest last.
  // Scrolling up past the top of the pane puts the one before back above the text.
  const pastScenes = [];
  const PAST_LIMIT = 50;
  const PAST_CHARS = 4 * 1024 * 1024;
  let pastChars = 0;
  let pastShown = 0;
  const pastBox = document.createElement('div');
  pastBox.className = 'textbox past-scenes';
  pastBox.setAttribute('role', 'group');
  pastBox.setAttribute('aria-label', window.T('Прежние сцены'));
  el.mainScroller.insertBefore(pastBox, el.mainText);

  // The objects' hint is the page's own text inside the game's list: it follows the language.
  document.addEventListener('velnor-language', () => {
    for (const li of el.objsList.children) li.title = window.T('Использовать: щелчок или Enter');
  });

  function keepScene() {
    if (mainIsEmpty() && !el.mainText.querySelector('.echo')) return;
    if (freshMark) freshMark.remove();
    const html = el.mainText.innerHTML;
    pastScenes.push(html);
    pastChars += html.length;
    while (pastScenes.length > 1 && (pastScenes.length > PAST_LIMIT || pastChars > PAST_CHARS)) {
      pastChars -= pastScenes.shift().length;
    }
    pastBox.replaceChildren();
    pastShown = 0;
  }

  // Shows one more earlier scene above the text, keeping the view where it is.
  function showEarlierScene() {
    if (pastShown >= pastScenes.length) return false;
    const scene = document.createElement('div');
    scene.className = 'past-scene';
    scene.innerHTML = pastScenes[pastScenes.length - 1 - pastShown];
    T.fixImages(scene, false);
    pastShown += 1;
    const s = el.mainScroller;
    const before = s.scrollHeight;
    pastBox.prepend(scene);
    s.scrollTop += s.scrollHeight - before;
    return true;
  }
  el.mainScroller.addEventListener('wheel', (e) => {
    if (e.deltaY < 0 && el.mainScroller.scrollTop <= 0) showEarlierScene();
  }, { passive: true });
  el.mainScroller.addEventListener('keydown', (e) => {
    if (el.mainScroller.scrollTop > 0 || e.altKey) return;
    if (e.key === 'PageUp' || e.key === 'ArrowUp' || (e.key === 'Home' && e.ctrlKey)) showEarlierScene();
  });
  Vp.showEarlierScene = showEarlierScene;

  function reducedMotion() {
    return window.matchMedia && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
  }

  let announceTimer = 0;
  function announce(text) {
    clearTimeout(announceTimer);
    el.announcer.textContent = '';
    const t = text.length > 4000 ? text.slice(0, 4000) + '…' : text;
    if (t === '') return;
    // Emptied first and filled a moment later, so that the same text twice is read twice.
    announceTimer = setTimeout(() => { el.announcer.textContent = t; }, 40);
  }

  /* ---- Stats ---------------------------------------------------------------------------- */

  // flash: whether lines that changed since the last drawing are marked for a moment.
  function renderVars(text, flash) {
    const before = statLines().map((line) => line.text);
    state.vars = text;
    const top = el.varsScroller.scrollTop;
    el.varsText.innerHTML = T.fillFormat(skin.varsDescTextFormat, text);
    T.fixImages(el.varsText, false);
    el.varsScroller.scrollTop = top;
    // A stats pane that does not scroll is no Tab stop of its own.
    el.varsScroller.tabIndex = el.varsScroller.scrollHeight > el.varsScroller.clientHeight + 1 ? 0 : -1;
    if (flash && before.length > 0) flashChangedStats(before);
  }

  // The stats text's lines (split at its line breaks), each with its range in the pane.
  function statLines() {
    const box = el.varsText;
    const breaks = Array.from(box.querySelectorAll('br'));
    const lines = [];
    for (let k = 0; k <= breaks.length; k += 1) {
      const range = document.createRange();
      if (k === 0) range.setStart(box, 0); else range.setStartAfter(breaks[k - 1]);
      if (k < breaks.length) range.setEndBefore(breaks[k]); else range.setEnd(box, box.childNodes.length);
      lines.push({ text: range.toString().replace(/\s+/g, ' ').trim(), range });
    }
    return lines.length === 1 && lines[0].text === '' ? [] : lines;
  }

  function flashChangedStats(before) {
    const origin = el.varsScroller.getBoundingClientRect();
    for (const old of el.varsScroller.querySelectorAll('.stat-flash')) old.remove();
    statLines().forEach((line, k) => {
      if (line.text === '' || before[k] === line.text) return;
      const r = line.range.getBoundingClientRect();
      if (r.height === 0) return;
      const mark = document.createElement('div');
      mark.className = 'stat-flash';
      mark.setAttribute('aria-hidden', 'true');
      mark.style.top = Math.round(r.top - origin.top + el.varsScroller.scrollTop) + 'px';
      mark.style.height = Math.round(r.height) + 'px';
      el.varsScroller.appendChild(mark);
      setTimeout(() => mark.remove(), 1600);
    });
  }

  /* ---- Actions and inventory ------------------------------------------------------------ */

  /* An action runs once per deliberate press: not within ACT_GUARD_MS after the list
     changed (a double-click or a stray key meant for the list before), not for the second
     click of a double-click, not for a held key's repeats. */
  const ACT_GUARD_MS = 350;
  let actsChangedAt = -Infinity;
  const now = () => performance.now();
  function mayRunAction(event) {
    if (now() - actsChangedAt < ACT_GUARD_MS) return false;
    if (event && event.repeat) return false;
    if (event && event.type === 'click' && event.detail > 1) return false;
    return true;
  }
  // An action whose text says it starts the game anew asks first, as the toolbar does.
  const RESTART_WORDS = /^(play again|restart|new game|начать (игру )?(заново|сначала)|заново|сначала|сыграть (ещё|еще)( раз)?|новая игра|ещё раз|еще раз)[.!…]*$/i;
  function runAction(i, event) {
    if (!mayRunAction(event)) return;
    const text = T.textOf(descOf(state.acts[i]));
    const go = () => {
      lastTurnTyped = false;
      turnPending = true;
      echoTurn('action', text);
      player('executeAction', i);
    };
    if (RESTART_WORDS.test(text.trim())) confirmRestart(go);
    else go();
  }
  const actsList = Vp.lists.attach(el.actsList, {
    onActivate: (i, li, event) => runAction(i, event),
  });
  const objsList = Vp.lists.attach(el.objsList, {
    onActivate: (i) => player('selectObject', i),
  });

  const descOf = (item) => (item && item.desc != null ? String(item.desc) : '');
  const imageOf = (item) => (item && item.image != null ? String(item.image) : '');

  function renderActs(acts) {
    const hadFocus = actsList.hasFocus();
    if (!sameActs(state.acts, acts)) actsChangedAt = now();
    state.acts = acts;
    el.actsList.replaceChildren(...acts.map((a, i) => {
      const li = Vp.lists.makeItem('menuitem', i,
        T.fillFormat(skin.actsListItemFormat, descOf(a), imageOf(a)), i < 9 ? String(i + 1) : '');
      if (i >= 9) li.prepend(blankKey());
      return li;
    }));
    el.paneActs.hidden = !on(skin.showActs) || acts.length === 0;
    actsList.refresh(0);
    el.actsScroller.scrollTop = 0;
    if (hadFocus) {
      if (acts.length > 0 && !el.paneActs.hidden) actsList.focus(0);
      else focusFallback();
    }
  }

  // The key badge's place in items past the ninth, so that their texts line up.
  function blankKey() {
    const span = document.createElement('span');
    span.className = 'item-key blank';
    span.setAttribute('aria-hidden', 'true');
    return span;
  }

  const useHint = document.createElement('span');
  useHint.id = 'objs-use-hint';
  useHint.className = 'visually-hidden';
  useHint.textContent = window.T('Можно использовать');
  el.objsScroller.appendChild(useHint);

  function sameActs(a, b) {
    return a.length === b.length && a.every((x, i) => descOf(x) === descOf(b[i]) && imageOf(x) === imageOf(b[i]));
  }

  function renderObjs(objs) {
    const hadFocus = objsList.hasFocus();
    const oldIndex = objsList.current();
    // An empty list has no place to keep (and reading it would lay the page out at its start).
    const top = state.objs.length > 0 ? el.objsScroller.scrollTop : 0;
    state.objs = objs;
    let selected = -1;
    el.objsList.replaceChildren(...objs.map((o, i) => {
      const isSel = on(o && o.selected);
      if (isSel && selected < 0) selected = i;
      const li = Vp.lists.makeItem('option', i,
        T.fillFormat(isSel ? skin.objsListSelItemFormat : skin.objsListItemFormat, descOf(o), imageOf(o)));
      li.setAttribute('aria-selected', isSel ? 'true' : 'false');
      li.title = window.T('Использовать: щелчок или Enter');
      li.setAttribute('aria-describedby', 'objs-use-hint');
      return li;
    }));
    el.objsList.hidden = objs.length === 0;
    el.objsEmpty.hidden = objs.length !== 0;
    if (top > 0) el.objsScroller.scrollTop = top;
    const at = selected >= 0 ? selected : oldIndex;
    objsList.refresh(at);
    if (hadFocus) {
      if (objs.length > 0) objsList.focus(at);
      else focusFallback();
    }
  }

  /* ---- Picture view --------------------------------------------------------------------- */

  function updateView() {
    const hasPicture = state.view !== '' && !el.viewImg.classList.contains('broken');
    el.viewOpen.hidden = !hasPicture;
    el.viewEmpty.hidden = hasPicture;
    el.paneView.hidden = !hasPicture && !on(skin.viewAlwaysShow);
    updateSideVisibility();
  }

  function showPicture(path) {
    state.view = path;
    el.viewImg.classList.remove('broken');
    if (path === '') {
      el.viewImg.removeAttribute('src');
      el.viewImg.alt = '';
    } else {
      el.viewImg.alt = T('Картинка: {0}', T.baseName(path) || path);
      if (Vp.history) Vp.history.add({ kind: 'picture', text: path.split(/[\\/]/).pop() || path });
      el.viewImg.src = T.pictureUrl(path);
    }
    updateView();
  }

  // A click on the picture (or Enter on it) shows it large, in a dialog of its own.
  function showPictureLarge() {
    if (state.view === '' || el.viewImg.classList.contains('broken')) return;
    Vp.dialogs.show({
      kind: 'picture', label: el.viewImg.alt, wide: true,
      build(ctx) {
        const img = document.createElement('img');
        img.className = 'picture-large';
        img.setAttribute('src', el.viewImg.getAttribute('src'));
        img.alt = el.viewImg.alt;
        ctx.body.appendChild(img);
        const close = () => ctx.finish(null);
        const b = ctx.button(T('Закрыть'), true, close);
        return { dismiss: close, focus: b };
      },
    });
  }
  el.viewOpen.addEventListener('click', showPictureLarge);

  el.viewImg.addEventListener('error', () => updateView());
  el.viewImg.addEventListener('load', () => updateView());

  // Any other picture that fails to load is hidden rather than shown broken.
  document.addEventListener('error', (e) => {
    const t = e.target;
    if (t && t.tagName === 'IMG') {
      t.classList.add('broken');
      if (t === el.viewImg) updateView();
    }
  }, true);

  /* ---- Focus ---------------------------------------------------------------------------- */

  /* Where focus goes when the element that had it is gone: the actions, else the text. */
  function focusFallback() {
    if (!el.paneActs.hidden && actsList.items().length > 0) actsList.focus();
    else el.mainScroller.focus({ preventScroll: true });
  }

  /* After a turn the focus is where the next one starts: the input line when the player
     typed (or there are no actions), else the actions. Focus the player put elsewhere (a
     side pane, a button, a link) stays, and so does the text's when no turn was played (the
     game's counter printing while the player reads). Focus that was lost goes back. */
  function focusAfterTurn() {
    const turn = turnPending;
    turnPending = false;
    if (Vp.dialogs.isOpen()) return;
    const a = document.activeElement;
    const lost = !a || a === document.body || !a.isConnected;
    if (!lost && !(turn && a === el.mainScroller)) return;
    if (!turn) {
      focusFallback();
      return;
    }
    const hasActs = !el.paneActs.hidden && actsList.items().length > 0;
    if ((lastTurnTyped || !hasActs) && !el.inputbar.hidden) el.input.focus();
    else focusFallback();
  }
  let lastTurnTyped = false;
  let turnPending = false;
  Vp.focusFallback = focusFallback;

  /* ---- Dialogs -------------------------------------------------------------------------- */

  function textBlock(html) {
    const div = document.createElement('div');
    div.className = 'dialog-text';
    div.innerHTML = html;
    T.fixImages(div, false);
    return div;
  }

  function showMessage(text) {
    Vp.dialogs.show({
      kind: 'msg', label: T('Сообщение'), describe: true,
      build(ctx) {
        const block = textBlock(T.fillFormat(skin.msgTextFormat, text));
        ctx.body.appendChild(block);
        if (Vp.history) Vp.history.add({ kind: 'message', html: block.innerHTML });
        const done = () => ctx.finish(() => player('msgResult'));
        const ok = ctx.button('OK', true, done);
        return { dismiss: done, focus: ok };
      },
    });
  }

  function showError(report) {
    const r = report && typeof report === 'object' ? report : {};
    const num = (v) => {
      const n = Number(v);
      return v == null || !Number.isFinite(n) || n < 0 ? '—' : String(n);
    };
    const html = (v) => (v == null || String(v) === '' ? '—' : String(v));
    Vp.dialogs.show({
      kind: 'error', title: T('Ошибка'), describe: true,
      build(ctx) {
        const dl = document.createElement('dl');
        dl.className = 'error-facts';
        const rows = [
          [T('Описание:'), html(r.desc), true], [T('Локация:'), html(r.loc), true],
          [T('Действие:'), num(r.actIndex), false], [T('Строка:'), num(r.line), false],
        ];
        for (const [label, value, isHtml] of rows) {
          const dt = document.createElement('dt');
          dt.textContent = label;
          const dd = document.createElement('dd');
          if (isHtml) dd.innerHTML = value; else dd.textContent = value;
          dl.append(dt, dd);
        }
        ctx.body.appendChild(dl);
        if (Vp.history) Vp.history.add({ kind: 'error', html: dl.innerHTML, text: T.textOf(html(r.desc)) });
        const done = () => ctx.finish(() => player('errorResult'));
        const ok = ctx.button('OK', true, done);
        if (Vp.author) Vp.author.errorButtons(ctx, r);
        return { dismiss: done, focus: ok };
      },
    });
  }

  function showMenu(items) {
    const list = Array.isArray(items) ? items : [];
    if (list.length === 0) {
      // Nothing to choose from: the game gets "nothing chosen" without an empty dialog.
      setTimeout(() => player('userMenuResult', -1), 0);
      return;
    }
    Vp.dialogs.show({
      kind: 'menu', title: T('Выберите'), wide: true,
      build(ctx) {
        const ul = document.createElement('ul');
        ul.className = 'items';
        ul.setAttribute('role', 'menu');
        ul.setAttribute('aria-labelledby', 'dialog-title');
        list.forEach((item, i) => ul.appendChild(Vp.lists.makeItem('menuitem', i,
          T.fillFormat(skin.menuListItemFormat, descOf(item), imageOf(item)), i < 9 ? String(i + 1) : '')));
        ctx.body.appendChild(ul);
        const choose = (i) => ctx.finish(() => {
          if (Vp.history && i >= 0) Vp.history.add({ kind: 'menu', text: T.textOf(descOf(list[i])) });
          player('userMenuResult', i);
        });
        const nav = Vp.lists.attach(ul, { digits: true, onActivate: (i) => choose(i) });
        for (const li of nav.items().slice(9)) li.prepend(blankKey());
        nav.refresh(0);
        const cancel = () => choose(-1);
        ctx.button(T('Отмена'), false, cancel);
        return { dismiss: cancel, focus: nav.items()[0] };
      },
    });
  }

  function showInput(prompt) {
    Vp.dialogs.show({
      kind: 'input', label: T('Ввод текста'), describe: false,
      build(ctx) {
        const promptEl = textBlock(T.fillFormat(skin.inputTextFormat, prompt));
        promptEl.id = 'dialog-prompt';
        const field = document.createElement('input');
        field.type = 'text';
        field.className = 'dialog-field';
        field.spellcheck = false;
        field.autocomplete = 'off';
        field.setAttribute('aria-labelledby', 'dialog-prompt');
        if (T.textOf(promptEl.innerHTML) === '') field.setAttribute('aria-label', T('Текст'));
        ctx.body.append(promptEl, field);
        const send = (value) => ctx.finish(() => {
          if (Vp.history && value !== '') Vp.history.add({ kind: 'input', text: value });
          player('inputResult', value);
        });
        field.addEventListener('keydown', (e) => {
          if (e.key === 'Enter' && !e.isComposing) { e.preventDefault(); send(field.value); }
        });
        ctx.button(T('Отмена'), false, () => send(''));
        ctx.button('OK', true, () => send(field.value));
        return { dismiss: () => send(''), focus: field };
      },
    });
  }

  function showSlots(list) {
    const l = list && typeof list === 'object' ? list : {};
    const opening = on(l.open);
    const slots = Array.isArray(l.slots) ? l.slots.map((s) => String(s)) : [];
    const details = Array.isArray(l.details) ? l.details : [];
    const mode = opening ? 1 : 0;
    Vp.dialogs.show({
      kind: 'slots', title: opening ? T('Загрузить игру') : T('Сохранить игру'),
      build(ctx) {
        const ul = document.createElement('ul');
        ul.className = 'items slots';
        ul.setAttribute('role', 'menu');
        ul.setAttribute('aria-labelledby', 'dialog-title');
        slots.forEach((entry, i) => {
          const empty = entry === '-empty-';
          const n = i + 1;
          const li = Vp.lists.makeItem('menuitem', n, '', i < 9 ? String(n) : '',
            empty ? T('пусто') : (opening ? '' : T('перезаписать')));
          li.querySelector('.item-body').textContent = empty ? T('Слот {0}', n)
            : (Vp.saves ? Vp.saves.slotText(n, details[i]) : T('Слот {0} — сохранение', n));
          li.classList.toggle('empty', empty);
          if (empty && opening) li.setAttribute('aria-disabled', 'true');
          ul.appendChild(li);
        });
        if (slots.length === 0) {
          const p = document.createElement('p');
          p.className = 'dialog-text';
          p.textContent = T('Слотов для сохранения нет.');
          ctx.body.appendChild(p);
        } else {
          ctx.body.appendChild(ul);
        }
        const answer = (n) => () => player('saveSlotSelected', n, mode);
        // Saving over a slot that holds a save asks first; "no" cancels the dialog.
        const choose = (n) => ctx.finish(opening || !Vp.saves || n < 1 || slots[n - 1] === undefined || slots[n - 1] === '-empty-'
          ? answer(n) : () => Vp.saves.confirmOverwrite(n, details[n - 1], answer(n), answer(-1)));
        const nav = Vp.lists.attach(ul, { digits: true, onActivate: (n) => choose(n) });
        // Opening starts at the first saved slot, saving at the first free one.
        let start = slots.findIndex((s) => (opening ? s !== '-empty-' : s === '-empty-'));
        if (start < 0) start = 0;
        nav.refresh(start);
        const cancel = () => choose(-1);
        const cancelButton = ctx.button(T('Отмена'), false, cancel);
        return { dismiss: cancel, focus: nav.items()[start] || cancelButton };
      },
    });
  }

  // `restart`: what a yes does (by default the player's restart).
  function confirmRestart(restart) {
    const yes = typeof restart === 'function' ? restart : restartNow;
    Vp.dialogs.show({
      kind: 'confirm', title: T('Начать игру заново?'), describe: true,
      build(ctx) {
        const p = document.createElement('p');
        p.className = 'dialog-text';
        p.style.margin = '0';
        p.textContent = T('Несохранённый ход игры будет потерян.');
        ctx.body.appendChild(p);
        const cancel = () => ctx.finish(null);
        const no = ctx.button(T('Отмена'), false, cancel);
        ctx.button(T('Начать заново'), true, () => ctx.finish(yes));
        return { dismiss: cancel, focus: no };
      },
    });
  }

  /* ---- Toolbar, input line and keys ----------------------------------------------------- */

  function setMuted(muted) {
    state.muted = muted;
    showMuted(muted);
    player('setMute', muted);
  }

  // The mute button's label and hint say the sound's state.
  function showMuted(muted) {
    el.mute.setAttribute('aria-pressed', muted ? 'true' : 'false');
    el.mute.title = muted ? window.T('Включить звук (Ctrl+M)') : window.T('Выключить звук (Ctrl+M)');
    const label = el.mute.querySelector('span');
    if (label) label.textContent = muted ? window.T('Звук выключен') : window.T('Звук включён');
  }

  el.restart.addEventListener('click', () => confirmRestart());
  el.save.addEventListener('click', () => window.zltSaveGame());
  el.load.addEventListener('click', () => window.zltLoadGame());
  el.mute.addEventListener('click', () => setMuted(!state.muted));

  el.input.addEventListener('input', () => player('setInputString', el.input.value));
  el.inputbar.addEventListener('submit', (e) => {
    e.preventDefault();
    lastTurnTyped = true;
    turnPending = true;
    echoTurn('command', el.input.value);
    player('runInputString');
  });

  const isEditable = Vp.isEditable;

  document.addEventListener('keydown', (e) => {
    if (e.defaultPrevented || Vp.dialogs.isOpen()) return;
    const ctrlOnly = (e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey;
    if (ctrlOnly) {
      const key = e.key.toLowerCase();
      const action = { s: () => window.zltSaveGame(), o: () => window.zltLoadGame(),
        m: () => setMuted(!state.muted), r: () => confirmRestart() }[key];
      if (action) {
        e.preventDefault();
        action();
      }
      return;
    }
    if (e.altKey || e.ctrlKey || e.metaKey || e.shiftKey || e.isComposing) return;
    if (/^[1-9]$/.test(e.key) && !isEditable(e.target)) {
      const i = Number(e.key) - 1;
      if (i < state.acts.length && !el.paneActs.hidden) {
        e.preventDefault();
        actsList.refresh(i);
        runAction(i, e);
      }
    }
  });

  // Keep the description pinned to its end across window resizes when the reader was there.
  el.mainScroller.addEventListener('scroll', () => {
    const s = el.mainScroller;
    followBottom = s.scrollHeight - s.scrollTop - s.clientHeight < 4;
  }, { passive: true });
  if (window.ResizeObserver) {
    new ResizeObserver(() => {
      const s = el.mainScroller;
      if (followBottom) s.scrollTop = s.scrollHeight;
    }).observe(el.mainScroller);
  }

  /* ---- The functions the player calls --------------------------------------------------- */

  /* Grouped content is drawn at most once a frame (FRAME_MS): the first call after a frame
     is drawn at once, later ones wait for the next frame and are merged meanwhile (the
     latest value of each part wins, the skin's settings merge, page script is joined in
     order). A game that refreshes a thousand times a second thus costs one drawing per
     frame. Every other page function first draws what waits, so that dialogs and the
     picture come after the content that was sent before them. */
  let waitingContent = null;
  let drawnThisFrame = false;
  let frameAsked = false;

  function mergeContent(earlier, later) {
    const merged = Object.assign({}, earlier);
    for (const key of Object.keys(later)) {
      if (key === 'mainAdded' && ('main' in merged || 'mainAdded' in merged)) {
        // Text added to a text that waits: it is added to that one.
        const base = 'main' in merged ? 'main' : 'mainAdded';
        merged[base] = String(merged[base] == null ? '' : merged[base]) + String(later.mainAdded);
        continue;
      }
      if (key === 'main') delete merged.mainAdded;
      if (key === 'skin' && merged.skin && typeof merged.skin === 'object' &&
          later.skin && typeof later.skin === 'object') {
        merged.skin = Object.assign({}, merged.skin, later.skin);
      } else if (key === 'js') {
        // Each script still runs on its own, so that one failing does not stop the next.
        merged.js = [].concat(merged.js, later.js).filter((js) => typeof js === 'string' && js !== '');
      } else {
        merged[key] = later[key];
      }
    }
    return merged;
  }

  // A frame's time on a timer, not requestAnimationFrame: in WebKit every animation frame
  // asked for grows the web process by a little, and a game that prints on every tick would
  // ask for sixty a second as long as it runs.
  const FRAME_MS = 16;

  function askFrame() {
    if (frameAsked) return;
    frameAsked = true;
    setTimeout(onFrame, FRAME_MS);
    function onFrame() {
      frameAsked = false;
      drawnThisFrame = false;
      if (waitingContent) {
        drawnThisFrame = true;
        drawWaitingContent();
        askFrame();
      }
    }
  }

  function drawWaitingContent() {
    const content = waitingContent;
    waitingContent = null;
    if (content) applyContent(content);
  }

  function receiveContent(content) {
    if (!content || typeof content !== 'object') return;
    if (!drawnThisFrame && !waitingContent) {
      drawnThisFrame = true;
      applyContent(content);
    } else {
      waitingContent = waitingContent ? mergeContent(waitingContent, content) : content;
    }
    askFrame();
  }

  // A page function that must come after the content sent before it.
  const afterContent = (fn) => (arg) => {
    drawWaitingContent();
    fn(arg);
  };

  function applyContent(content) {
    if (!state.gotContent) {
      state.gotContent = true;
      el.mainHint.hidden = true;
    }
    let changed = new Set();
    if (content.skin && typeof content.skin === 'object') {
      changed = mergeSkin(content.skin);
      applySkin();
    }
    const htmlMode = changed.has('useHtml');
    if ('main' in content) {
      // The player resends an unchanged text with a switch of the HTML mode: that is a redraw.
      const text = String(content.main == null ? '' : content.main);
      renderMain(text, !(htmlMode && text === mainText()));
    } else if (typeof content.mainAdded === 'string') {
      // The player's own page is sent only what was added to a main text that grew.
      addToMain(content.mainAdded);
    }
    else if (htmlMode || changed.has('mainDescTextFormat')) renderMain(mainText(), false);

    if ('acts' in content) renderActs(Array.isArray(content.acts) ? content.acts : []);
    else if (htmlMode || changed.has('actsListItemFormat')) renderActs(state.acts);

    if ('vars' in content) renderVars(String(content.vars == null ? '' : content.vars), true);
    else if (htmlMode || changed.has('varsDescTextFormat')) renderVars(state.vars);

    if ('objs' in content) renderObjs(Array.isArray(content.objs) ? content.objs : []);
    else if (htmlMode || changed.has('objsListItemFormat') || changed.has('objsListSelItemFormat')) {
      renderObjs(state.objs);
    }

    if ('main' in content || 'acts' in content || 'mainAdded' in content) focusAfterTurn();

    for (const js of [].concat(content.js)) {
      if (typeof js !== 'string' || js === '') continue;
      try {
        (0, eval)(js);
      } catch (e) {
        console.error('Game script failed:', e);
      }
    }
  }

  window.zltSetGroupedContent = receiveContent;
  window.zltMsg = afterContent((text) => showMessage(text == null ? '' : String(text)));
  window.zltError = afterContent((report) => showError(report));
  window.zltMenu = afterContent((items) => showMenu(items));
  window.zltInput = afterContent((prompt) => showInput(prompt == null ? '' : String(prompt)));
  window.zltView = afterContent((path) => showPicture(path == null ? '' : String(path).trim()));
  window.zltSetInputString = afterContent((text) => { el.input.value = text == null ? '' : String(text); });
  window.zltShowSaveSlotsDialog = afterContent((list) => showSlots(list));
  window.zltLoadGame = () => player('loadGame');
  window.zltSaveGame = () => player('saveGame');

  // For the preferences (page-prefs.js): redraw under a new theme, show sound off at start.
  Vp.applySkin = applySkin;
  Vp.setMuted = setMuted;

  /* The player's restart, kept before anything else can reach the object: a restart asked
     for later by a game's script gets the same question as the toolbar's. */
  const api = window.ZltLibAwesomium;
  const ownRestart = api && typeof api.restartGame === 'function' ? api.restartGame : null;
  function restartNow() {
    if (Vp.history) Vp.history.clear();
    if (ownRestart) {
      try { ownRestart.call(api); } catch (e) { console.error('ZltLibAwesomium.restartGame failed:', e); }
    }
  }
  // Other parts of the page restart through this, without the question (they ask their own).
  Vp.restartGame = restartNow;
  if (ownRestart) {
    try {
      api.restartGame = function () { confirmRestart(); };
    } catch (e) { /* an object that cannot be changed keeps its own */ }
  }

  applySkin();
  renderObjs([]);
  showMuted(false);
  // With a continue point the player is asked first (page-saves.js), and its answer starts.
  if (!(Vp.saves && Vp.saves.start())) restartNow();
})();
