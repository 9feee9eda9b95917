// The page's own interface texts. Every visible text the page makes itself goes through T(): the
// Russian text as it stands is the key, and it is what the page shows when the player gave no
// strings for the interface language. "{0}", "{1}"... in a text are replaced by the arguments.
//
// The player gives the strings once the page has loaded, through zltSetInterfaceStrings({ lang,
// strings }): strings maps each Russian text to the interface language's text, lang is that
// language ("en"; "ru" or no strings: the texts as they stand). The page's literal texts in the
// markup and its attributes title, aria-label, placeholder, alt, aria-description,
// aria-roledescription and aria-valuetext are then translated in place;
// the game's own texts (the panes' text boxes, the lists' items, the dialogs' bodies) are never
// touched. A page that was translated can be given other strings: each node remembers the text
// it had, so long as the page did not change it since.
(function () {
  'use strict';
  let strings = null;
  function T(text, ...args) {
    let out = (strings && Object.prototype.hasOwnProperty.call(strings, text) &&
               typeof strings[text] === 'string') ? strings[text] : text;
    if (args.length) out = out.replace(/\{(\d+)\}/g, (m, n) => (n < args.length ? String(args[n]) : m));
    return out;
  }
  window.T = T;

  const GAME_TEXT = '.textbox, .items, .dialog-text, #dialog-body, #announcer, script, style';
  const ATTRIBUTES = ['title', 'aria-label', 'placeholder', 'alt', 'aria-description', 'aria-roledescription',
    'aria-valuetext'];
  // node → { original, shown } (text nodes) or { attribute: { original, shown } } (elements)
  const remembered = new WeakMap();

  // The text in the node's own words: what it had before it was translated, unless the page
  // has put another text there since.
  function sourceOf(saved, current) {
    return saved && saved.shown === current ? saved.original : current;
  }

  function translated(source) {
    const key = source.trim();
    if (key === '') return source;
    return source.replace(key, () => T(key));
  }

  function translateTextNode(node) {
    const saved = remembered.get(node);
    const source = sourceOf(saved, node.nodeValue);
    const shown = translated(source);
    if (shown !== node.nodeValue) node.nodeValue = shown;
    if (saved || shown !== source) remembered.set(node, { original: source, shown });
  }

  function translateAttributes(element) {
    for (const name of ATTRIBUTES) {
      if (!element.hasAttribute(name)) continue;
      const current = element.getAttribute(name);
      let saved = remembered.get(element);
      const source = sourceOf(saved && saved[name], current);
      const shown = T(source);
      if (shown !== current) element.setAttribute(name, shown);
      if ((saved && saved[name]) || shown !== source) {
        if (!saved) remembered.set(element, (saved = {}));
        saved[name] = { original: source, shown };
      }
    }
  }

  function translatePage(root) {
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT, {
      // A box of the game's texts has the page's own attributes (its label), not its content.
      acceptNode: (node) => {
        if (node.nodeType !== Node.ELEMENT_NODE || !node.matches(GAME_TEXT)) return NodeFilter.FILTER_ACCEPT;
        translateAttributes(node);
        return NodeFilter.FILTER_REJECT;
      },
    });
    if (root.nodeType === Node.ELEMENT_NODE) translateAttributes(root);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (node.nodeType === Node.TEXT_NODE) translateTextNode(node);
      else translateAttributes(node);
    }
  }

  function languageTag(lang) {
    const tag = typeof lang === 'string' ? lang.replace(/_/g, '-') : '';
    return /^[A-Za-z]{2,3}(-[A-Za-z0-9]{1,8})*$/.test(tag) ? tag : 'ru';
  }

  window.zltI18n = {
    set(dict) { strings = dict && typeof dict === 'object' ? dict : null; },
    translatePage,
  };

  window.zltSetInterfaceStrings = function (arg) {
    const a = arg && typeof arg === 'object' ? arg : {};
    window.zltI18n.set(a.strings);
    document.documentElement.lang = strings ? languageTag(a.lang) : 'ru';
    translatePage(document.body);
    // Parts of the page that keep texts of their own can redraw them now.
    document.dispatchEvent(new CustomEvent('velnor-language'));
  };
})();
