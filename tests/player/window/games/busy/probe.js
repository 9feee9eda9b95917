// Reports what the pack's page shows, every 50 ms, as the document title: "P" and a JSON
// object. "page" tells one load of the page from the next.
(function () {
  'use strict';
  if (window.busyProbe) return;
  window.busyProbe = true;
  var page = String(performance.timeOrigin) + '-' + Math.random();
  var $ = function (id) { return document.getElementById(id); };
  var text = function (id) { var e = $(id); return e ? e.textContent.replace(/\s+/g, ' ').trim() : null; };
  function report() {
    var button = $('btn-interrupt');
    var at = null;
    if (button && !button.hidden) {
      var r = button.getBoundingClientRect();
      at = [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
    }
    var dialog = $('dialog');
    document.title = 'P' + JSON.stringify({
      page: page, main: text('main-text'), vars: text('vars-text'),
      ariaBusy: $('story').getAttribute('aria-busy'), bar: !$('busy-bar').hidden, button: at,
      focus: document.activeElement ? document.activeElement.id : '',
      dialog: dialog.open ? text('dialog-body') : null
    });
  }
  setInterval(report, 50);
  report();
})();
