/* Page text helpers: the skin's %TEXT% / %IMAGE% formats, picture addresses relative to the
   game folder, clean-up of pictures in rendered game HTML, font and colour values.
   Pure functions over strings and detached DOM; nothing here talks to the player. */
(function () {
  'use strict';
  const Vp = window.VelnorPage || (window.VelnorPage = {});

  /* Replaces every %TEXT% and %IMAGE% of a format. Split and join keep "$" in game texts
     literal, which a string replacement pattern would not. Game lines end with CR LF, and in
     plain text the player makes the LF a <br /> and leaves the CR: the CR before a <br /> is
     dropped, or a pane that keeps line breaks would break twice. */
  function fillFormat(format, text, image) {
    let out = String(format == null ? '%TEXT%' : format);
    out = out.split('%IMAGE%').join(pictureUrl(image));
    const body = text == null ? '' : String(text).replace(/\r(?=<br \/>)/g, '');
    return out.split('%TEXT%').join(body);
  }

  /* A picture path from the player (relative to the game folder, often with backslashes) as
     a relative URL: slashes only, each segment percent-encoded so that spaces, "#", "?", "%"
     and quotes in file names neither break the address nor the attribute it is put in. */
  function pictureUrl(path) {
    if (path == null) return '';
    const clean = String(path).trim().replace(/\\/g, '/');
    if (clean === '') return '';
    // A full address (a scheme longer than a drive letter) is the game's own: leave it be.
    if (/^[A-Za-z][A-Za-z0-9+.-]+:/.test(clean)) return clean.replace(/'/g, '%27');
    return clean.split('/').map((part, i) => {
      // Keep a drive letter or scheme prefix ("C:") readable in the first segment.
      if (i === 0 && /^[A-Za-z]:$/.test(part)) return part;
      return encodeURIComponent(part).replace(/'/g, '%27');
    }).join('/');
  }

  function baseName(path) {
    const name = String(path || '').replace(/\\/g, '/').split('/').pop() || '';
    let plain = name;
    try { plain = decodeURIComponent(name); } catch (e) { /* keep it as written */ }
    return plain.replace(/\.[A-Za-z0-9]{1,5}$/, '').replace(/[_-]+/g, ' ').trim();
  }

  /* Pictures in rendered game HTML: an empty source (an item without a picture) is removed,
     backslashes in a source become slashes, and a picture without a text alternative gets
     one: empty for list icons, which sit next to their text, the file name otherwise. */
  function fixImages(root, decorative) {
    for (const img of Array.from(root.querySelectorAll('img'))) {
      const src = img.getAttribute('src');
      if (src == null || src.trim() === '') {
        img.remove();
        continue;
      }
      if (src.indexOf('\\') >= 0) img.setAttribute('src', src.replace(/\\/g, '/'));
      if (!img.hasAttribute('alt')) img.setAttribute('alt', decorative ? '' : baseName(src));
    }
  }

  /* The readable text of an HTML fragment, whitespace folded, for announcements. */
  function textOf(html) {
    const t = document.createElement('template');
    t.innerHTML = String(html == null ? '' : html).replace(/<br\s*\/?>/gi, '\n');
    return (t.content.textContent || '').replace(/[ \t\r\f\v]+/g, ' ')
      .replace(/\s*\n\s*/g, '\n').trim();
  }

  /* The skin's font name as a CSS font family. "_sans" (and an empty name) is the system's
     sans-serif; "_serif" and "_typewriter" are the system's serif and monospace faces. */
  const GENERIC = new Set(['serif', 'sans-serif', 'monospace', 'cursive', 'fantasy', 'system-ui']);

  function fontFamily(name) {
    const n = String(name == null ? '' : name).trim();
    if (n === '' || n.toLowerCase() === '_sans') return 'sans-serif';
    if (n.toLowerCase() === '_serif') return 'serif';
    if (n.toLowerCase() === '_typewriter') return 'monospace';
    const families = n.split(',').map((f) => f.trim().replace(/^["']|["']$/g, ''))
      .filter((f) => f !== '')
      .map((f) => (GENERIC.has(f.toLowerCase()) ? f.toLowerCase() : '"' + f.replace(/["\\]/g, '') + '"'));
    return families.concat('sans-serif').join(', ');
  }

  function isColor(value) {
    return typeof value === 'string' && value.trim() !== '' && CSS.supports('color', value.trim());
  }

  /* Black or white, whichever reads better on the given "#RRGGBB" colour. */
  function textColorOn(hex) {
    const m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(String(hex).trim());
    if (!m) return '#FFFFFF';
    const lin = (h) => {
      const c = parseInt(h, 16) / 255;
      return c <= 0.03928 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4);
    };
    const l = 0.2126 * lin(m[1]) + 0.7152 * lin(m[2]) + 0.0722 * lin(m[3]);
    return (l + 0.05) / 0.05 > 1.05 / (l + 0.05) ? '#000000' : '#FFFFFF';
  }

  /* Whether an HTML fragment, parsed on its own at the top of a pane, leaves the parser where
     it began: every element it opens is closed again in order, it does not end inside a tag,
     a comment or an entity, and it holds no element whose content is not parsed as HTML
     (script, style and the like). Text added after such a fragment can be parsed on its own
     and appended: the pane then holds what parsing the whole text would give. A fragment
     that cannot be shown to be such is reported as not closed. */
  const VOID_ELEMENTS = new Set(['area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'link',
    'meta', 'param', 'source', 'track', 'wbr']);
  const RAW_ELEMENTS = new Set(['script', 'style', 'textarea', 'title', 'xmp', 'iframe', 'noembed',
    'noframes', 'noscript', 'plaintext', 'template', 'select', 'svg', 'math']);
  const TAG_NAME = /[A-Za-z][^\s/>]*/y;

  // The index just after the ">" that ends the tag whose name ends at `from`; -1 if none.
  function tagEnd(text, from) {
    let quote = '';
    let afterEquals = false;
    for (let k = from; k < text.length; k++) {
      const ch = text[k];
      if (quote) {
        if (ch === quote) quote = '';
      } else if (ch === '>') {
        return k + 1;
      } else if (ch === ' ' || ch === '\t' || ch === '\n' || ch === '\r' || ch === '\f') {
        // Spaces around "=" keep a value to come.
      } else if ((ch === '"' || ch === "'") && afterEquals) {
        quote = ch;
        afterEquals = false;
      } else {
        afterEquals = ch === '=';
      }
    }
    return -1;
  }

  function htmlIsClosed(html) {
    const text = String(html == null ? '' : html);
    const open = [];
    let i = 0;
    for (;;) {
      const lt = text.indexOf('<', i);
      if (lt < 0) break;
      if (text.startsWith('<!--', lt)) {
        const end = text.indexOf('-->', lt + 4);
        if (end < 0) return false;
        i = end + 3;
        continue;
      }
      const next = text.charAt(lt + 1);
      const closing = next === '/';
      TAG_NAME.lastIndex = closing ? lt + 2 : lt + 1;
      const m = TAG_NAME.exec(text);
      if (!m) {
        // "<" before anything but a letter is text; "</" or "<!" without a name is not.
        if (closing || next === '!' || next === '?') return false;
        i = lt + 1;
        continue;
      }
      const name = m[0].toLowerCase();
      const end = tagEnd(text, TAG_NAME.lastIndex);
      if (end < 0) return false;
      if (closing) {
        if (open.length === 0 || open[open.length - 1] !== name) return false;
        open.pop();
      } else if (RAW_ELEMENTS.has(name)) {
        return false;
      } else if (!VOID_ELEMENTS.has(name)) {
        open.push(name);
      }
      i = end;
    }
    // An entity cut at the end, or a CR that a <br /> after it would drop.
    return open.length === 0 && !/&[#A-Za-z0-9]*$/.test(text) && !text.endsWith('\r');
  }

  // Calls a method of the player's page object when the player has it; true when it was
  // called. A method that throws is told on the console, and the page goes on.
  Vp.player = function (method, ...args) {
    const api = window.ZltLibAwesomium;
    if (!api || typeof api[method] !== 'function') return false;
    try {
      api[method](...args);
      return true;
    } catch (e) {
      console.error('ZltLibAwesomium.' + method + ' failed:', e);
      return false;
    }
  };

  // Whether typed keys go into `node` (a text field), not to the page's own keys.
  Vp.isEditable = function (node) {
    if (!node || node === document.body) return false;
    if (node.isContentEditable) return true;
    const tag = node.tagName;
    if (tag === 'TEXTAREA' || tag === 'SELECT') return true;
    if (tag === 'INPUT') {
      return !['button', 'submit', 'reset', 'checkbox', 'radio', 'range', 'color', 'file', 'image']
        .includes((node.type || 'text').toLowerCase());
    }
    return false;
  };

  Vp.text = { fillFormat, pictureUrl, baseName, fixImages, textOf, fontFamily, isColor, textColorOn,
    htmlIsClosed };
})();
