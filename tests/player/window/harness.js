// The test pages' side of the player's tests: every page function the player calls is
// recorded, and the scenario of a page awaits them one by one. The log is the document's
// title: "T" followed by the JSON array of entries, which the test reads from the caption.
(function () {
  'use strict';
  var log = [];
  var waiting = [];   // [kind, resolve]
  var arrived = [];   // [kind, value] not yet awaited
  var state = { main: '', vars: '', acts: [], objs: [] };

  function plain(html) {
    var box = document.createElement('div');
    box.innerHTML = html;
    return box.textContent.replace(/\s+/g, ' ').trim();
  }
  function note(kind, value) {
    log.push(value === undefined ? [kind] : [kind, value]);
    document.title = 'T' + JSON.stringify(log);
  }
  function deliver(kind, value) {
    for (var i = 0; i < waiting.length; i++) {
      if (waiting[i][0] === kind || waiting[i][0] === '*') {
        var resolve = waiting[i][1];
        waiting.splice(i, 1);
        resolve(value);
        return;
      }
    }
    arrived.push([kind, value]);
  }
  function next(kind) {
    for (var i = 0; i < arrived.length; i++) {
      if (arrived[i][0] === kind) return Promise.resolve(arrived.splice(i, 1)[0][1]);
    }
    return new Promise(function (resolve) { waiting.push([kind, resolve]); });
  }
  // Resolves once the pane's text (state.main or state.vars) holds `text`, now or after a
  // later refresh.
  function paneHas(pane, label, text, timeoutMs) {
    return new Promise(function (resolve, reject) {
      var timer = setTimeout(function () { reject(new Error(label + ' text without: ' + text)); },
                             timeoutMs || 10000);
      (function check() {
        if (state[pane].indexOf(text) >= 0) { clearTimeout(timer); resolve(state[pane]); return; }
        next('content').then(check);
      })();
    });
  }
  function mainHas(text, timeoutMs) { return paneHas('main', 'main', text, timeoutMs); }
  function varsHas(text, timeoutMs) { return paneHas('vars', 'stats', text, timeoutMs); }

  window.zltSetGroupedContent = function (content) {
    if (typeof content.main === 'string') {
      state.main = plain(content.main);
      document.getElementById('main').innerHTML = content.main;
    }
    if (typeof content.vars === 'string') state.vars = plain(content.vars);
    if (Array.isArray(content.acts)) state.acts = content.acts.map(function (a) { return plain(a.desc); });
    if (Array.isArray(content.objs)) state.objs = content.objs.map(function (o) { return plain(o.desc); });
    if (typeof content.js === 'string' && content.js !== '') (0, eval)(content.js);
    deliver('content', content);
  };
  window.zltMsg = function (text) { note('msg', plain(text)); deliver('msg', text); };
  window.zltError = function (report) { note('error', report); deliver('error', report); };
  window.zltMenu = function (items) { deliver('menu', items); };
  window.zltInput = function (prompt) { note('input', prompt); deliver('input', prompt); };
  window.zltView = function (path) { deliver('view', path); };
  window.zltSetInputString = function (text) { note('inputString', text); };
  window.zltShowSaveSlotsDialog = function (list) { deliver('slots', list); };
  window.zltLoadGame = function () { ZltLibAwesomium.loadGame(); };
  window.zltSaveGame = function () { ZltLibAwesomium.saveGame(); };

  window.harness = {
    note: note, next: next, mainHas: mainHas, varsHas: varsHas, state: state, plain: plain,
    // Runs the scenario; its end or its failure is the last entry of the log.
    run: function (scenario) {
      window.addEventListener('load', function () {
        scenario().then(function () { note('done'); },
                        function (error) { note('failed', String(error && error.message || error)); });
      });
    },
    delay: function (ms) { return new Promise(function (r) { setTimeout(r, ms); }); },
    // The library thread takes a request only while it is idle, and it becomes idle a moment
    // after the page got its last call: a scenario lets it settle before each request, and
    // repeats requests that may safely run twice until their text appears.
    settle: function () { return new Promise(function (r) { setTimeout(r, 100); }); },
    // Repeats a request until the page function `kind` is called: for requests that open a
    // dialog, which keeps the library thread busy and so turns every repetition away.
    request: async function (kind, request) {
      var answer, got = false;
      next(kind).then(function (value) { answer = value; got = true; });
      for (var tries = 0; tries < 40 && !got; tries++) {
        request();
        for (var waited = 0; waited < 300 && !got; waited += 20) await new Promise(function (r) { setTimeout(r, 20); });
      }
      if (!got) throw new Error('no call of ' + kind);
      return answer;
    },
    until: async function (text, request) {
      for (var tries = 0; tries < 40 && state.main.indexOf(text) < 0; tries++) {
        request();
        await mainHas(text, 250).catch(function () {});
      }
      return mainHas(text, 1);
    },
    // An image's outcome: its natural width once loaded, or "error".
    image: function (src) {
      return new Promise(function (resolve) {
        var img = new Image();
        img.onload = function () { resolve(img.naturalWidth); };
        img.onerror = function () { resolve('error'); };
        img.src = src;
        document.body.appendChild(img);
      });
    },
    // Follows a link as a click on it would.
    follow: function (href) {
      var a = document.createElement('a');
      a.href = href;
      a.textContent = href;
      document.body.appendChild(a);
      a.click();
    }
  };
})();
