/* The player's preferences on the page: the theme, the text size menu of the toolbar, the
   preferences dialog (Ctrl+,) and the default text size that grows with the window.
   The player keeps the preferences (settings.ini) and tells the page the ones in force through
   zltSetPreferences; the page asks for a change with ZltLibAwesomium.setPreference and shows
   it at once. A theme overrides only the colours the game left at the skin's defaults: the
   background and text colour together, when both are the defaults, and then the link colour
   too when it is the default; colours the game chose stay as they are. */
(function () {
  'use strict';
  const Vp = window.VelnorPage || (window.VelnorPage = {});
  const $ = (id) => document.getElementById(id);

  const DEFAULT_COLORS = { backColor: '#E5E5E5', fontColor: '#000000', linkColor: '#0000FF' };
  const THEME_COLORS = {
    light: { backColor: '#F7F6F2', fontColor: '#1C1C1C', linkColor: '#1A4DB3' },
    dark: { backColor: '#1E1F23', fontColor: '#E4E2DD', linkColor: '#8CB4FF' },
  };
  const DEFAULT_FONT_SIZE = 18;
  // About 18 px at 800 px wide, 21 px at 1600 px, never above 22 px.
  const GROWING_SIZE = 'clamp(18px, calc(14px + 0.45vw), 22px)';
  const THEMES = ['game', 'light', 'dark', 'system'];
  const LANGUAGES = ['', 'ru', 'en'];

  const prefs = {
    zoom: 100,
    zoomSteps: [50, 67, 75, 80, 90, 100, 110, 125, 150, 175, 200, 250, 300],
    theme: 'game', language: '', sound: true,
  };
  let told = false;

  const player = Vp.player;

  /* ---- Theme and text size for the skin ------------------------------------------------- */

  const darkQuery = window.matchMedia ? window.matchMedia('(prefers-color-scheme: dark)') : null;

  function themeInForce() {
    if (prefs.theme === 'system') return darkQuery && darkQuery.matches ? 'dark' : 'light';
    return prefs.theme === 'light' || prefs.theme === 'dark' ? prefs.theme : 'game';
  }

  const same = (a, b) => String(a).trim().toUpperCase() === b;

  // The colours the page shows for the skin's colours under the theme in force.
  function colors(skin) {
    const out = { backColor: skin.backColor, fontColor: skin.fontColor, linkColor: skin.linkColor };
    const theme = THEME_COLORS[themeInForce()];
    const pairIsDefault = same(skin.backColor, DEFAULT_COLORS.backColor) &&
      same(skin.fontColor, DEFAULT_COLORS.fontColor);
    const overridden = Boolean(theme) && pairIsDefault;
    if (overridden) {
      out.backColor = theme.backColor;
      out.fontColor = theme.fontColor;
      if (same(skin.linkColor, DEFAULT_COLORS.linkColor)) out.linkColor = theme.linkColor;
    }
    document.documentElement.classList.toggle('theme-overridden', overridden);
    document.documentElement.dataset.theme = themeInForce();
    return out;
  }

  // The CSS size of the game's text: the skin's size, or the growing default.
  function fontSize(skinSize, clamped) {
    return Number(skinSize) === DEFAULT_FONT_SIZE ? GROWING_SIZE : clamped + 'px';
  }

  function redraw() {
    if (typeof Vp.applySkin === 'function') Vp.applySkin();
  }
  if (darkQuery && darkQuery.addEventListener) {
    darkQuery.addEventListener('change', () => { if (prefs.theme === 'system') redraw(); });
  }

  /* ---- Text size menu ------------------------------------------------------------------- */

  const zoomButton = $('btn-zoom');
  const zoomMenu = $('zoom-menu');
  const zoomLabel = $('zoom-label');

  function showZoom() {
    if (zoomLabel) zoomLabel.textContent = T('{0} %', prefs.zoom);
  }

  function nextStep(direction) {
    const steps = prefs.zoomSteps;
    if (direction > 0) return steps.find((s) => s > prefs.zoom) ?? steps[steps.length - 1];
    if (direction < 0) return [...steps].reverse().find((s) => s < prefs.zoom) ?? steps[0];
    return 100;
  }

  function setZoom(percent) {
    if (!Number.isFinite(percent)) return;
    prefs.zoom = percent;
    showZoom();
    player('setPreference', 'zoom', percent);
  }

  function menuItems() {
    return zoomMenu ? Array.from(zoomMenu.querySelectorAll('[role="menuitem"]')) : [];
  }

  function openZoomMenu(focusFirst) {
    if (!zoomMenu) return;
    zoomMenu.hidden = false;
    zoomButton.setAttribute('aria-expanded', 'true');
    // Kept inside the window, however narrow it is.
    zoomMenu.style.right = '';
    const r = zoomMenu.getBoundingClientRect();
    if (r.left < 4) zoomMenu.style.right = (r.left - 4) + 'px';
    if (focusFirst) menuItems()[0]?.focus();
  }

  function closeZoomMenu(returnFocus) {
    if (!zoomMenu || zoomMenu.hidden) return;
    zoomMenu.hidden = true;
    zoomButton.setAttribute('aria-expanded', 'false');
    if (returnFocus) zoomButton.focus();
  }

  if (zoomButton && zoomMenu) {
    zoomButton.addEventListener('click', () => {
      if (zoomMenu.hidden) openZoomMenu(true);
      else closeZoomMenu(false);
    });
    zoomMenu.addEventListener('click', (e) => {
      const item = e.target.closest('[data-zoom]');
      if (item) setZoom(nextStep(Number(item.dataset.zoom)));
    });
    zoomMenu.addEventListener('keydown', (e) => {
      const items = menuItems();
      const at = items.indexOf(document.activeElement);
      const moves = { ArrowDown: 1, ArrowUp: -1 };
      if (e.key in moves) {
        e.preventDefault();
        items[(at + moves[e.key] + items.length) % items.length].focus();
      } else if (e.key === 'Home' || e.key === 'End') {
        e.preventDefault();
        items[e.key === 'Home' ? 0 : items.length - 1].focus();
      } else if (e.key === 'Escape' || e.key === 'Tab') {
        if (e.key === 'Escape') e.preventDefault();
        closeZoomMenu(e.key === 'Escape');
      }
    });
    document.addEventListener('pointerdown', (e) => {
      if (!zoomMenu.hidden && !zoomMenu.contains(e.target) && !zoomButton.contains(e.target)) closeZoomMenu(false);
    });
    zoomMenu.addEventListener('focusout', (e) => {
      if (e.relatedTarget && !zoomMenu.contains(e.relatedTarget) && e.relatedTarget !== zoomButton) {
        closeZoomMenu(false);
      }
    });
  }

  /* ---- Preferences dialog --------------------------------------------------------------- */

  function field(body, id, label, control) {
    const row = document.createElement('div');
    row.className = 'prefs-row';
    const l = document.createElement('label');
    l.htmlFor = id;
    l.textContent = label;
    control.id = id;
    row.append(l, control);
    body.appendChild(row);
    return control;
  }

  function select(options, value) {
    const s = document.createElement('select');
    for (const [v, text] of options) {
      const o = document.createElement('option');
      o.value = String(v);
      o.textContent = text;
      s.appendChild(o);
    }
    s.value = String(value);
    return s;
  }

  function showPreferences() {
    if (!Vp.dialogs || Vp.dialogs.isOpen()) return;
    closeZoomMenu(false);
    Vp.dialogs.show({
      guard: false,
      title: T('Настройки'),
      kind: 'prefs',
      build(ctx) {
        const form = document.createElement('div');
        form.className = 'prefs';
        const zoom = field(form, 'prefs-zoom', T('Размер текста'),
          select(prefs.zoomSteps.map((s) => [s, T('{0} %', s)]), prefs.zoom));
        zoom.addEventListener('change', () => setZoom(Number(zoom.value)));
        const theme = field(form, 'prefs-theme', T('Тема'), select([
          ['game', T('Как в игре')], ['light', T('Светлая')], ['dark', T('Тёмная')],
          ['system', T('Как в системе')]], prefs.theme));
        theme.addEventListener('change', () => {
          prefs.theme = theme.value;
          player('setPreference', 'theme', theme.value);
          redraw();
        });
        const language = field(form, 'prefs-language', T('Язык интерфейса'), select([
          // Each language is named in itself, whatever the interface's language.
          ['', T('Как в системе')], ['ru', 'Русский'], ['en', 'English']], prefs.language));
        const languageNote = document.createElement('p');
        languageNote.className = 'prefs-note';
        languageNote.id = 'prefs-language-note';
        languageNote.textContent = T('Язык сменится при следующем запуске.');
        form.appendChild(languageNote);
        language.setAttribute('aria-describedby', languageNote.id);
        language.addEventListener('change', () => {
          prefs.language = language.value;
          player('setPreference', 'language', language.value);
        });
        const soundRow = document.createElement('div');
        soundRow.className = 'prefs-row prefs-check';
        const sound = document.createElement('input');
        sound.type = 'checkbox';
        sound.id = 'prefs-sound';
        sound.checked = prefs.sound;
        const soundLabel = document.createElement('label');
        soundLabel.htmlFor = sound.id;
        soundLabel.textContent = T('Звук при запуске');
        soundRow.append(sound, soundLabel);
        form.appendChild(soundRow);
        sound.addEventListener('change', () => {
          prefs.sound = sound.checked;
          player('setPreference', 'sound', sound.checked);
        });
        ctx.body.appendChild(form);
        ctx.button(T('Закрыть'), true, () => ctx.finish());
        return { dismiss: () => ctx.finish(), focus: zoom };
      },
    });
  }

  const prefsButton = $('btn-prefs');
  if (prefsButton) prefsButton.addEventListener('click', showPreferences);

  document.addEventListener('keydown', (e) => {
    if (e.defaultPrevented || (Vp.dialogs && Vp.dialogs.isOpen())) return;
    const ctrlOnly = (e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey;
    if (ctrlOnly && (e.key === ',' || e.code === 'Comma')) {
      e.preventDefault();
      showPreferences();
    }
  });

  /* ---- What the player says ------------------------------------------------------------- */

  window.zltSetPreferences = function (incoming) {
    if (!incoming || typeof incoming !== 'object') return;
    const first = !told;
    told = true;
    if (Array.isArray(incoming.zoomSteps) && incoming.zoomSteps.every(Number.isFinite) && incoming.zoomSteps.length) {
      prefs.zoomSteps = incoming.zoomSteps.slice();
    }
    if (Number.isFinite(incoming.zoom)) prefs.zoom = incoming.zoom;
    if (THEMES.includes(incoming.theme)) prefs.theme = incoming.theme;
    if (LANGUAGES.includes(incoming.language)) prefs.language = incoming.language;
    if (typeof incoming.sound === 'boolean') prefs.sound = incoming.sound;
    showZoom();
    redraw();
    // Sound off at start: the player has muted the game; the switch shows it.
    if (first && prefs.sound === false && typeof Vp.setMuted === 'function') Vp.setMuted(true);
  };

  Vp.prefs = { colors, fontSize, show: showPreferences, current: () => ({ ...prefs }) };
  showZoom();
})();
