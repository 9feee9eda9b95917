// Reports what the pack's page shows, every 40 ms, as the document title: "P" and a JSON
// object: the main pane's scroll state and whether the text's last line is in view, the
// dialog, the input line, the focused element and its outline, the stats text.
(function () {
  'use strict';
  if (window.readingProbe) return;
  window.readingProbe = true;
  var $ = function (id) { return document.getElementById(id); };
  var text = function (node) { return node ? node.textContent.replace(/\s+/g, ' ').trim() : null; };
  function lastLine() {
    var box = $('main-text');
    var walker = document.createTreeWalker(box, NodeFilter.SHOW_TEXT);
    var last = null;
    while (walker.nextNode()) if (walker.currentNode.data.trim() !== '') last = walker.currentNode;
    if (!last) return null;
    var range = document.createRange();
    range.selectNodeContents(last);
    var rects = range.getClientRects();
    var r = rects[rects.length - 1];
    var pane = $('main-scroller').getBoundingClientRect();
    return { text: last.data.trim(), visible: r.top >= pane.top - 1 && r.bottom <= pane.bottom + 1 };
  }
  function focused() {
    var a = document.activeElement;
    if (!a || a === document.body) return 'body';
    if (a.id) return a.id;
    if (a.classList.contains('item')) return 'item:' + text(a.querySelector('.item-body'));
    return a.tagName.toLowerCase() + (a.className ? '.' + a.className : '');
  }
  function textAt() {
    var r = $('main-text').getBoundingClientRect();
    return [Math.round(r.left + 20), Math.round(r.top + 12)];
  }
  function inputAt() {
    var r = $('input-line').getBoundingClientRect();
    return [Math.round(r.left + 30), Math.round(r.top + r.height / 2)];
  }
  function firstAct() {
    var item = document.querySelector('#acts-list .item');
    if (!item) return null;
    var r = item.getBoundingClientRect();
    return [Math.round(r.left + Math.min(60, r.width / 2)), Math.round(r.top + r.height / 2)];
  }
  function report() {
    var s = $('main-scroller');
    var dialog = $('dialog');
    var a = document.activeElement;
    var style = a && a !== document.body ? getComputedStyle(a) : null;
    document.title = 'P' + JSON.stringify({
      top: Math.round(s.scrollTop), max: Math.round(s.scrollHeight - s.clientHeight),
      last: lastLine(), vars: text($('vars-text')),
      firstAct: firstAct(), textAt: textAt(), inputAt: inputAt(),
      hint: document.querySelector('.fullscreen-hint') !== null,
      past: document.querySelectorAll('.past-scene').length,
      acts: Array.prototype.map.call(document.querySelectorAll('#acts-list .item-body'), text),
      dialog: dialog.open ? text($('dialog-body')) : null,
      input: $('input-line').value, focus: focused(),
      outline: style ? style.outlineStyle + ' ' + style.outlineWidth : '',
      history: window.zltHistory ? window.zltHistory.entries().slice(-6).map(function (e) {
        return e.kind + ':' + e.text.slice(0, 40);
      }) : null
    });
  }
  setInterval(report, 40);
  report();
})();
