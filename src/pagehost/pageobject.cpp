// Script texts of the page object and of page calls.
#include "pageobject.h"

namespace {

// The replace handler matters: by default dump() throws on invalid UTF-8, whereas here such bytes
// become U+FFFD. The text is compact, on one line.
std::string jsonText(const PageValue& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

// Both `posts` strings are spliced in as code inside parentheses, so each must be one complete
// expression; the names go in as JSON literals, already quoted. If stringify throws, as on a
// cyclic object, all the arguments of that call are posted as null, which keeps their count.
std::string pageObjectScript(const std::vector<std::string>& methods, const PagePosts& posts) {
    PageValue names = PageValue::array();
    for (const std::string& method : methods) names.push_back(PageValue(method));
    // The page's own script runs after this one and may replace what it likes; the object
    // keeps the functions it needs from the start.
    return R"JS((function () {
  'use strict';
  var postCall = ()JS" + posts.call + R"JS();
  var postFocus = ()JS" + posts.focus + R"JS();
  var stringify = JSON.stringify, slice = Array.prototype.slice;
  function post(name, args) {
    var text;
    try { text = stringify([name, args]); }
    catch (e) { text = stringify([name, args.map(function () { return null; })]); }
    postCall(text);
  }
  var object = {};
  )JS" + jsonText(names) + R"JS(.forEach(function (name) {
    object[name] = function () { post(name, slice.call(arguments)); };
  });
  window[)JS" + jsonText(PageValue(std::string(pageObjectName))) + R"JS(] = object;

  var textTypes = ['text', 'search', 'password', 'email', 'url', 'tel', 'number'];
  function isTextField(element) {
    if (!element) return false;
    if (element.isContentEditable) return true;
    if (element.disabled || element.readOnly) return false;
    if (element.tagName === 'TEXTAREA') return true;
    if (element.tagName !== 'INPUT') return false;
    return textTypes.indexOf(String(element.type).toLowerCase()) >= 0;
  }
  document.addEventListener('focusin', function (event) {
    postFocus(isTextField(event.target));
  }, true);
  document.addEventListener('focusout', function (event) {
    postFocus(isTextField(event.relatedTarget));
  }, true);
})();
)JS";
}

bool decodePageCall(const std::string& message, std::string& method, PageValue& arguments) {
    // With exceptions off, malformed text yields a discarded value, which is no array and so fails
    // the check below.
    PageValue call = PageValue::parse(message, nullptr, false);
    // `["save",[1,"a"]]` passes and gives `save` with `[1,"a"]`; `["save"]` and `["save",1]` are
    // refused before either output is written.
    if (!call.is_array() || call.size() != 2 || !call[0].is_string() || !call[1].is_array())
        return false;
    method = call[0].get<std::string>();
    arguments = std::move(call[1]);
    return true;
}

std::string pageValueJson(const PageValue& value) { return jsonText(value); }

// For `show` and `[1,2]` the text ends in `(window["show"],[1,2]);`, so the function gets the
// array as its single argument, with `this` set to the window.
std::string pageCallScript(const std::string& name, const PageValue& argument) {
    return "(function(f,a){if(typeof f==='function')f.call(window,a);})(window[" +
           jsonText(PageValue(name)) + "]," + jsonText(argument) + ");";
}
