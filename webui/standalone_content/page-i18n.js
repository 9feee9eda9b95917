// The page's own interface texts. Every visible text the page makes itself goes through T(): the
// Russian text as it stands is the key, and it is what the page shows when the player gave no
// strings for the interface language. "{0}", "{1}"... in a text are replaced by the arguments.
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
  window.zltI18n = { set(dict) { strings = dict && typeof dict === 'object' ? dict : null; } };
})();
