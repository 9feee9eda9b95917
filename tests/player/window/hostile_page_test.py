#!/usr/bin/env python3
"""Games that try to misuse the player's page, played by the real velnor on a virtual display.

usage: hostile_page_test.py VELNOR ZLT GROUP

Each game is written and built here (ZLT is the game compiler), so that it can name the port
of the test's own web server. The games play on the pack's page and report through the
document title, which the player shows as the window's caption.
"""
import os
import sys
import time
import json
import zlib
import struct

import velnor_ui
from velnor_ui import Failure, Session
from window_test import Checks, WebServer, png, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))


def huge_png(width, height):
    """A small file that declares a picture of width x height pixels (black, 1 bit a pixel)."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    packer = zlib.compressobj(9)
    row = b"\0" * (1 + (width + 7) // 8)
    data = b"".join(packer.compress(row) for _ in range(height)) + packer.flush()
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 1, 0, 0, 0, 0)) +
            chunk(b"IDAT", data) + chunk(b"IEND", b""))


def make_game(zlt, root, name, source, probe, files=None):
    """A game folder: the game built from `source`, its page script probe.js, other files."""
    folder = os.path.join(root, name)
    os.makedirs(os.path.join(folder, "pics"))
    with open(os.path.join(folder, name + ".zsrc"), "w") as f:
        f.write(source)
    with open(os.path.join(folder, "probe.js"), "w") as f:
        f.write(probe)
    with open(os.path.join(folder, "pics", "dot.png"), "wb") as f:
        f.write(png(3, 2))
    for file_name, data in (files or {}).items():
        with open(os.path.join(folder, file_name), "wb") as f:
            f.write(data)
    velnor_ui.run([zlt, "build", os.path.join(folder, name + ".zsrc"), "-o",
                   os.path.join(folder, name + ".zlt")], os.environ, timeout=60)
    os.remove(os.path.join(folder, name + ".zsrc"))
    return folder


# The start of every game: its page script comes from the game folder.
LOAD_PROBE = ("EXEC 'JS:var s=document.createElement(\"script\");s.src=\"probe.js\";"
              "document.head.appendChild(s);'\n")


def opened(s):
    """What the browser was asked to open, shortened for a message: the count and the first few."""
    found = s.browser_opened()
    return found if len(found) <= 4 else found[:4] + [f"... {len(found)} in all"]


def report(s, prefix, timeout=40):
    title = s.wait_title(lambda t: t.startswith(prefix + " "), timeout, f"the {prefix} report")
    return json.loads(title[len(prefix) + 1:])


# --- groups -----------------------------------------------------------------------------

def browser(velnor, zlt, root, check):
    """Frames, window.open and scripted clicks on web links open nothing, however often a
    counter redraws them; the user's click on a link, or Enter on it, opens it once."""
    web = WebServer()
    base = f"http://127.0.0.1:{web.port}"
    source = ("@location start\n@code\nUSEHTML = 1\n$COUNTER = 'tick'\nSETTIMER 300\nstop = 0\n"
              f"*pl '<a id=\"weblink\" href=\"{base}/clicked\" style=\"display:inline-block;"
              "font-size:40px;padding:10px\">WEB LINK</a>'\n"
              f"*pl '<iframe src=\"{base}/frame\" width=\"10\" height=\"10\"></iframe>'\n" + LOAD_PROBE +
              "@location tick\n@code\n"
              f"IF stop = 0: *pl '<iframe src=\"{base}/frame\" width=\"10\" height=\"10\"></iframe>'\n")
    probe = """(function () {
  var web = "%s";
  var timer = setInterval(function () {
    window.open(web + "/opened");
    var a = document.createElement("a");
    a.href = web + "/scripted";
    document.body.appendChild(a);
    a.click();
    a.remove();
    var link = document.getElementById("weblink");
    if (link) {
      var r = link.getBoundingClientRect();
      document.title = "rect " + JSON.stringify([Math.round(r.left + r.width / 2),
        Math.round(r.top + r.height / 2), Math.round(r.bottom + 80)]);
    }
  }, 200);
  document.addEventListener("keydown", function (e) {
    if (e.key !== "s") return;
    clearInterval(timer);
    // The counter stops redrawing, so that the link keeps the focus.
    var stop = document.createElement("a");
    stop.href = "EXEC:stop = 1";
    document.body.appendChild(stop);
    var tries = 0;
    (function again() {
      stop.click();
      if (++tries < 5) { setTimeout(again, 150); return; }
      setTimeout(function () {
        document.getElementById("weblink").focus();
        document.title = "stopped " + (document.activeElement && document.activeElement.id);
      }, 700);
    })();
  });
})();
""" % base
    folder = make_game(zlt, root, "browser", source, probe)
    try:
        with Session(velnor, [folder]) as s:
            s.find_window()
            x, y, below = report(s, "rect")
            time.sleep(4)
            check.equal("opened without a click", opened(s), [])
            s.activate()
            # A click next to the link allows the scripts' links nothing either.
            s.click(x, below)
            time.sleep(2)
            check.equal("opened after a click beside the link", opened(s), [])
            s.click(x, y)
            wait_for(lambda: len(s.browser_opened()) >= 1, "the clicked link in the browser", s.browser_opened)
            time.sleep(1.5)
            check.equal("a click on the link", opened(s), [base + "/clicked"])
            # The browser starts in the user's environment, without the player's tuning of GTK and WebKit.
            with open(s.browser_log + ".env") as f:
                check.equal("the player's variables in the browser's environment", f.read(), "\n")
            s.key("s")
            s.wait_title(lambda t: t == "stopped weblink", 20, "the focused link")
            s.key("Return")
            wait_for(lambda: len(s.browser_opened()) >= 2, "the link opened with Enter", s.browser_opened)
            time.sleep(1)
            check.equal("Enter on the link", opened(s), [base + "/clicked"] * 2)
            check.equal("requests that reached the web", web.requests, [])
            s.close()
            check.equal("exit status", s.wait_exit(), 0)
    finally:
        web.stop()


PICTURES_PROBE = """(async function () {
  var delay = function (ms) { return new Promise(function (r) { setTimeout(r, ms); }); };
  var view = function () { return document.getElementById("view-img"); };
  var hasDot = function (src) { return !!src && src.indexOf("dot") >= 0; };
  async function viewAfter(action, done) {
    for (var i = 0; i < 30; i++) {
      ZltLibAwesomium.executeAction(action);
      await delay(200);
      if (done(view().getAttribute("src"))) break;
    }
    await delay(300);
    return { src: view().getAttribute("src"), width: view().naturalWidth,
             paneShown: !document.getElementById("pane-view").hidden };
  }
  function outcome(img) {
    return new Promise(function (resolve) {
      if (img.complete) { resolve(img.naturalWidth); return; }
      img.addEventListener("load", function () { resolve(img.naturalWidth); });
      img.addEventListener("error", function () { resolve(0); });
    });
  }
  var result = {};
  result.dot = await viewAfter(0, hasDot);
  result.huge = await viewAfter(1, function (src) { return !hasDot(src); });
  result.dotAgain = await viewAfter(0, hasDot);
  result.missing = await viewAfter(2, function (src) { return !hasDot(src); });
  result.textDot = await outcome(document.getElementById("dotimg"));
  result.textHuge = await outcome(document.getElementById("hugeimg"));
  document.title = "pictures " + JSON.stringify(result);
})();
"""


OWN_PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"></head><body><script>
function probe(src) {
  return new Promise(function (resolve) {
    var img = new Image();
    img.onload = function () { resolve(img.naturalWidth); };
    img.onerror = function () { resolve(0); };
    img.src = src;
    document.body.appendChild(img);
  });
}
(async function () {
  var found = [await probe("pics/dot.png"), await probe("huge.png"), await probe("huge.png?again"),
               await probe("./huge.png#part")];
  document.title = "own " + JSON.stringify(found);
})();
</script></body></html>
"""


def pictures(velnor, zlt, root, check):
    """A picture too large to decode is never given to the page, neither as the view's picture
    nor in the text; a missing one empties the view instead of leaving the last one."""
    source = ("@location start\n@code\n"
              "*pl '<img id=\"dotimg\" src=\"pics/dot.png\"> <img id=\"hugeimg\" src=\"huge.png\">'\n" +
              LOAD_PROBE +
              "@action Dot\n@code\nVIEW 'pics/dot.png'\n"
              "@action Huge\n@code\nVIEW 'huge.png'\n"
              "@action Missing\n@code\nVIEW 'nothere.png'\n")
    folder = make_game(zlt, root, "pictures", source, PICTURES_PROBE,
                       {"huge.png": huge_png(20000, 20000)})
    with Session(velnor, [folder]) as s:
        s.find_window()
        result = report(s, "pictures", timeout=60)
        shown = {"src": "pics/dot.png", "width": 3, "paneShown": True}
        empty = {"src": None, "width": 0, "paneShown": False}
        check.equal("the game's picture", result["dot"], shown)
        check.equal("a huge picture empties the view", result["huge"], empty)
        check.equal("the picture again", result["dotAgain"], shown)
        check.equal("a missing picture empties the view", result["missing"], empty)
        check.equal("a picture in the text", result["textDot"], 3)
        check.equal("a huge picture in the text", result["textHuge"], 0)
        s.close()
        check.equal("exit status", s.wait_exit(), 0)
    # A game's own page loads its pictures itself: the huge one is kept from it all the same.
    with open(os.path.join(folder, "gameAwesomium.html"), "w") as f:
        f.write(OWN_PAGE)
    with Session(velnor, [folder]) as s:
        s.find_window()
        check.equal("pictures on the game's own page", report(s, "own"), [3, 0, 0, 0])
        s.close()
        check.equal("exit status", s.wait_exit(), 0)


NUL_PROBE = """(async function () {
  var delay = function (ms) { return new Promise(function (r) { setTimeout(r, ms); }); };
  var main = function () { return document.getElementById("main-text").textContent; };
  for (var i = 0; i < 30 && main().indexOf("after the nul") < 0; i++) {
    var a = document.createElement("a");
    a.href = "EXEC:*pl 'a%00b' & *pl 'after the nul'";
    document.body.appendChild(a);
    a.click();
    a.remove();
    await delay(300);
  }
  for (var j = 0; j < 30 && main().indexOf("Typed") < 0; j++) {
    ZltLibAwesomium.setInputString("x\\u0000y tail");
    await delay(100);
    ZltLibAwesomium.runInputString();
    await delay(300);
  }
  document.title = "nul " + JSON.stringify(main());
})();
"""


def nul(velnor, zlt, root, check):
    """A NUL in a code link or in the input line cuts no text short."""
    source = ("@location start\n@code\n$USERCOM = 'typed'\n*pl 'before'\n" + LOAD_PROBE +
              "@location typed\n@code\n*pl 'Typed <<$USER_TEXT>> end'\n")
    folder = make_game(zlt, root, "nul", source, NUL_PROBE)
    with Session(velnor, [folder]) as s:
        s.find_window()
        text = report(s, "nul", timeout=60)
        check.true("text after a %00 in a code link", "a\ufffdb" in text and "after the nul" in text, repr(text))
        check.true("a NUL in the input line", "Typed x\ufffdy tail end" in text, repr(text))
        s.close()
        check.equal("exit status", s.wait_exit(), 0)


PRINTER_PROBE = """(function () {
  var d = document.getElementById("dialog");
  new MutationObserver(function () {
    if (d.open) document.title = "dialog shown";
  }).observe(d, { attributes: true, attributeFilter: ["open"] });
  window.velnorReport = function () {
    var lines = document.getElementById("main-text").innerText.split("\\n").filter(function (l) { return l !== ""; });
    var ordered = lines.every(function (line, i) { return line === "Tick " + (i + 1) + " of the counter"; });
    document.title = "printer " + JSON.stringify({ lines: lines.length, ordered: ordered, scripts: window.ticks || 0,
                                                   last: lines[lines.length - 1] });
  };
})();
"""


def printer(velnor, zlt, root, check):
    """A counter every millisecond that prints a line and queues page script on each tick: the
    page gets every line, in order, and every script, however the calls were merged on the
    way; and Ctrl+S still opens the slot dialog meanwhile."""
    source = ("@location start\n@code\n$COUNTER = 'tick'\nn = 0\n" + LOAD_PROBE + "SETTIMER 1\n"
              "@location tick\n@code\n"
              "IF n < 3000: n = n + 1 & *pl 'Tick <<n>> of the counter' & "
              "EXEC 'JS:window.ticks = (window.ticks || 0) + 1;'\n"
              "IF n = 1500: EXEC 'JS:document.title = \"half\";'\n"
              "IF n = 3000: n = n + 1 & EXEC 'JS:setTimeout(velnorReport, 500);'\n")
    folder = make_game(zlt, root, "printer", source, PRINTER_PROBE)
    with Session(velnor, [folder]) as s:
        s.find_window()
        s.wait_title(lambda t: t in ("half", "dialog shown") or t.startswith("printer "), 60, "the counter")
        s.activate()
        s.key("ctrl+s")
        s.wait_title(lambda t: t == "dialog shown", 20, "the slot dialog")
        # A dialog takes no key in its first 0.4 s (keys typed for the page before it).
        time.sleep(0.45)
        s.key("Escape")
        result = report(s, "printer", timeout=120)
        check.equal("every line, in order", result, {"lines": 3000, "ordered": True, "scripts": 3000,
                                                     "last": "Tick 3000 of the counter"})
        s.close()
        check.equal("exit status", s.wait_exit(), 0)


GROUPS = {"browser": browser, "pictures": pictures, "nul": nul, "printer": printer}



if __name__ == "__main__":
    sys.exit(velnor_ui.run_group(GROUPS))
