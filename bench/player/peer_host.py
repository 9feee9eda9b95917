#!/usr/bin/env python3
"""The peer of the player in the memory and start benchmarks: the smallest host of the same page.

usage: peer_host.py PACK LEVERS [CLICKS TEXT_BYTES]

A GTK window with one WebKitGTK 4.1 web view (python3-gi, gir1.2-webkit2-4.1) that serves
"asset://webui/" from the asset pack PACK, as the player does, and loads the pack's page. It
has no engine: the page's object is a stub whose methods do nothing, so the page shows its
empty state. LEVERS is "untuned" (WebKit's defaults), "tuned" (what the player sets on its web
view and context) or a comma-separated list of single settings, so that each can be measured
alone: cache, accel, webgl, webaudio, media, pagecache, offline, devextras, spell, pressure, nojit,
nodmabuf, or NAME=VALUE for an environment variable that the web processes inherit.

With CLICKS, the host plays the long session itself: it sends the page CLICKS grouped contents
whose main text is TEXT_BYTES bytes of new text each, one after the page has drawn the one
before, and pauses at every thousandth so that the benchmark can read the processes' memory.
Everything it reports goes through the document title, as the player's probe does.
"""
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import Gio, GLib, Gtk, WebKit2  # noqa: E402

PAGE = "asset://webui/standalone_content/gameAwesomium.html"

# The page's object with the methods the page calls; none of them does anything here.
STUB = """
window.ZltLibAwesomium = new Proxy({}, { get: function () { return function () {}; } });
"""

# Drives the long session from inside the page: the next content goes once the one before has
# been drawn (the page draws at most once every 16 ms), a pause of 3 s at every thousandth.
DRIVER = r"""
window.velnorPeerRun = function (clicks, bytes) {
  var n = 0, filler = 'The keeper climbs the stair and looks out over the bay. ';
  var report = function (state) { document.title = JSON.stringify(state); };
  var turn = function () {
    n += 1;
    var text = 'Turn ' + n + ': ';
    while (text.length < bytes) text += filler;
    window.zltSetGroupedContent({ main: text.slice(0, bytes),
                                  acts: [{ desc: 'Click me', image: '' }], vars: 'n = ' + n });
    var nodes = function () { return document.getElementsByTagName('*').length; };
    if (n >= clicks) { setTimeout(function () { report({ n: n, done: true, nodes: nodes() }); }, 100); return; }
    if (n % 1000 === 0) { setTimeout(function () { report({ n: n, nodes: nodes() }); }, 100);
                          setTimeout(turn, 3000); return; }
    setTimeout(turn, 17);
  };
  report({ first: Date.now(), n: 0 });
  setTimeout(turn, 3000);
};
"""


TUNED = ("cache", "accel", "webgl", "webaudio", "media", "pagecache", "offline", "devextras", "spell")


def memory_pressure():
    """Limits tried for the web and network processes (the player sets none: they saved nothing)."""
    settings = WebKit2.MemoryPressureSettings.new()
    settings.set_memory_limit(256)
    settings.set_conservative_threshold(0.33)
    settings.set_strict_threshold(0.5)
    return settings


def tune(levers, context, view):
    """What the player sets on its web context and view (src/desktop/webtuning.cpp)."""
    settings = view.get_settings()
    actions = {
        "cache": lambda: context.set_cache_model(WebKit2.CacheModel.DOCUMENT_VIEWER),
        "spell": lambda: context.set_spell_checking_enabled(False),
        "accel": lambda: settings.set_hardware_acceleration_policy(WebKit2.HardwareAccelerationPolicy.NEVER),
        "webgl": lambda: settings.set_enable_webgl(False),
        "webaudio": lambda: settings.set_enable_webaudio(False),
        "media": lambda: settings.set_enable_media_stream(False),
        "pagecache": lambda: settings.set_enable_page_cache(False),
        "offline": lambda: settings.set_enable_offline_web_application_cache(False),
        "devextras": lambda: settings.set_enable_developer_extras(False),
    }
    for lever in levers:
        if lever in actions:
            actions[lever]()


def main():
    pack_file, mode = sys.argv[1], sys.argv[2]
    clicks = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    text_bytes = int(sys.argv[4]) if len(sys.argv) > 4 else 2048
    GLib.set_prgname("velnor-peer")
    Gtk.init(None)
    pack = Gio.Resource.load(pack_file)
    levers = TUNED if mode == "tuned" else () if mode == "untuned" else tuple(mode.split(","))
    for lever in levers:
        if "=" in lever:
            # Any other environment variable the web processes would inherit (NAME=VALUE).
            name, _, value = lever.partition("=")
            os.environ[name] = value
    if "nodmabuf" in levers:
        # Painted frames reach the window through shared memory: no EGL display (Mesa) in
        # either process.
        os.environ["WEBKIT_DISABLE_DMABUF_RENDERER"] = "1"
    if "nojit" in levers:
        # The web process inherits the environment: JavaScriptCore reads its options there.
        os.environ["JSC_useJIT"] = "0"
    if "pressure" in levers:
        WebKit2.WebsiteDataManager.set_memory_pressure_settings(memory_pressure())
        context = WebKit2.WebContext(memory_pressure_settings=memory_pressure())
    else:
        context = WebKit2.WebContext.get_default()

    def serve(request):
        path = "/webui" + GLib.Uri.parse(request.get_uri(), GLib.UriFlags.NONE).get_path()
        try:
            data = pack.lookup_data(path, Gio.ResourceLookupFlags.NONE)
        except GLib.Error as error:
            request.finish_error(error)
            return
        kind = {"html": "text/html", "css": "text/css", "js": "text/javascript",
                "svg": "image/svg+xml", "png": "image/png"}.get(path.rsplit(".", 1)[-1],
                                                               "application/octet-stream")
        request.finish(Gio.MemoryInputStream.new_from_bytes(data), data.get_size(), kind)

    security = context.get_security_manager()
    security.register_uri_scheme_as_secure("asset")
    security.register_uri_scheme_as_cors_enabled("asset")
    context.register_uri_scheme("asset", serve)

    content = WebKit2.UserContentManager()
    script = STUB + (DRIVER if clicks else "")
    content.add_script(WebKit2.UserScript(script, WebKit2.UserContentInjectedFrames.TOP_FRAME,
                                          WebKit2.UserScriptInjectionTime.START, None, None))
    view = WebKit2.WebView(web_context=context, user_content_manager=content)
    tune(levers, context, view)
    window = Gtk.Window(title="peer")
    window.set_default_size(800, 600)
    window.add(view)
    window.connect("delete-event", lambda *a: Gtk.main_quit())
    view.connect("notify::title", lambda v, p: window.set_title(v.get_title() or "peer"))

    def loaded(v, event):
        if event != WebKit2.LoadEvent.FINISHED:
            return
        if clicks:
            v.evaluate_javascript(f"velnorPeerRun({clicks}, {text_bytes});", -1, None, None, None, None)
        else:
            v.evaluate_javascript("document.title = JSON.stringify({first: Date.now()});", -1, None,
                                  None, None, None)

    view.connect("load-changed", loaded)
    view.load_uri(PAGE)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
