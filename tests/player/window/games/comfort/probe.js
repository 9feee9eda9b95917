// Reports what the pack's page shows, every 50 ms, as the document title: "P" and a JSON
// object: the description, the page's width in CSS pixels (the window's width over the
// zoom), the text size label, the theme, the background, the dialog and its preferences,
// the sound switch, panes that overlap, and the Ctrl keys that reached the page.
(function () {
  'use strict';
  if (window.comfortProbe) return;
  window.comfortProbe = true;
  var $ = function (id) { return document.getElementById(id); };
  var text = function (id) { var e = $(id); return e ? e.textContent.replace(/\s+/g, ' ').trim() : null; };
  // Where the page has no session history of its own, a small one for the transcript: every
  // description shown and every action chosen with a number key, as the page showed them.
  if (!window.zltHistory) {
    var entries = [];
    var lastScene = '';
    var noteScene = function () {
      var main = $('main-text');
      var shown = main.innerText.trim();
      if (shown && shown !== lastScene) {
        lastScene = shown;
        entries.push({ kind: 'scene', html: main.innerHTML, text: shown, time: Date.now() });
      }
    };
    new MutationObserver(noteScene).observe($('main-text'), { childList: true, subtree: true, characterData: true });
    noteScene();
    document.addEventListener('keydown', function (e) {
      var item = /^[1-9]$/.test(e.key) && $('acts-list').children[Number(e.key) - 1];
      if (item) entries.push({ kind: 'action', text: item.textContent.replace(/^\s*\d+\s*/, '').trim(), time: Date.now() });
    }, true);
    window.zltHistory = { entries: function () { return entries.slice(); } };
  }
  var ctrlKeys = [];
  document.addEventListener('keydown', function (e) { if (e.ctrlKey) ctrlKeys.push(e.key); }, true);
  function overlaps() {
    var shown = function (e) { return e && e.getClientRects().length > 0; };
    var panes = ['.toolbar', '#pane-main', '#pane-acts', '#pane-view', '#pane-vars', '#pane-objs', '#inputbar']
      .map(function (s) { return [s, document.querySelector(s)]; })
      .filter(function (p) { return shown(p[1]); })
      .map(function (p) { return [p[0], p[1].getBoundingClientRect()]; });
    var out = [];
    for (var i = 0; i < panes.length; i++) {
      for (var j = i + 1; j < panes.length; j++) {
        var A = panes[i][1], B = panes[j][1];
        if (Math.min(A.right, B.right) - Math.max(A.left, B.left) > 0.5 &&
            Math.min(A.bottom, B.bottom) - Math.max(A.top, B.top) > 0.5) out.push(panes[i][0] + ' & ' + panes[j][0]);
      }
      var r = panes[i][1];
      // innerWidth and innerHeight are whole pixels of a viewport that is not at every zoom.
      if (r.left < -0.5 || r.top < -0.5 || r.right > innerWidth + 1 || r.bottom > innerHeight + 1) out.push(panes[i][0] + ' outside ' + [r.left, r.top, r.right, r.bottom, innerWidth, innerHeight, document.documentElement.clientWidth, document.documentElement.clientHeight].map(function (n) { return Math.round(n * 100) / 100; }).join(' '));
    }
    return out;
  }
  function value(id) { var e = $(id); return e ? (e.type === 'checkbox' ? e.checked : e.value) : null; }
  function report() {
    var dialog = $('dialog');
    document.title = 'P' + JSON.stringify({
      main: text('main-text'), width: window.innerWidth, zoom: text('zoom-label'),
      theme: document.documentElement.dataset.theme || '',
      bg: getComputedStyle(document.body).backgroundColor,
      dialog: dialog.open ? dialog.dataset.kind : null,
      prefs: dialog.open ? [value('prefs-zoom'), value('prefs-theme'), value('prefs-language'), value('prefs-sound')] : null,
      focus: document.activeElement ? document.activeElement.id : '',
      muted: $('btn-mute').getAttribute('aria-pressed'),
      overlaps: overlaps(), ctrlKeys: ctrlKeys
    });
  }
  setInterval(report, 50);
  report();
})();
