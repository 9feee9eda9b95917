// The page object's script and the page-call script, run in JavaScriptCore as the page runs
// them, with the web view's message handlers replaced by recorders.
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <string>

#include "pageobject.h"

namespace {

// The posts of the page object, into the recorders of the page below; taken when the object
// is made, as the view's are.
const PagePosts recorders{
    "(function (h) { return function (m) { h.postMessage(m); }; })(window.webkit.messageHandlers.velnorCall)",
    "(function (h) { return function (m) { h.postMessage(m); }; })(window.webkit.messageHandlers.velnorFocus)"};

// A bare JavaScriptCore context dressed up as a page. State lives on between run() calls, so a
// test can load a script first and read the recorders posted and focus later.
class Page {
public:
    // A plain context has neither window nor document, so the global object is made the window.
    // The handlers must be there before a page object script runs, because its posts pick them up
    // at that moment.
    Page() : context_(jsc_context_new()) {
        run("var window = this; var posted = [], focus = [];"
            "window.webkit = { messageHandlers: {"
            "  velnorCall: { postMessage: function (m) { posted.push(m); } },"
            "  velnorFocus: { postMessage: function (m) { focus.push(m); } } } };"
            "var document = { listeners: {}, addEventListener: function (t, f) { this.listeners[t] = f; } };");
    }
    ~Page() { g_object_unref(context_); }

    // Gives the script's result as text: "" for undefined, and "exception: " with the message when
    // it threw.
    std::string run(const std::string& script) {
        JSCValue* value = jsc_context_evaluate(context_, script.c_str(), static_cast<gssize>(script.size()));
        // The exception belongs to the context and is not released here. Its message is read
        // before the clearing, and without the clearing the next run() would report it again.
        JSCException* exception = jsc_context_get_exception(context_);
        std::string out;
        if (exception) {
            out = std::string("exception: ") + jsc_exception_get_message(exception);
            jsc_context_clear_exception(context_);
        } else if (!jsc_value_is_undefined(value)) {
            gchar* text = jsc_value_to_string(value);
            out = text;
            g_free(text);
        }
        g_object_unref(value);
        return out;
    }

private:
    // Owned: the one reference is given back in the destructor, so a Page must not be copied.
    JSCContext* context_;
};

TEST(PageObject, MethodsInOrderPostTheirCalls) {
    Page page;
    page.run(pageObjectScript({"restartGame", "executeAction", "alert"}, recorders));
    EXPECT_EQ(page.run("Object.keys(ZltLibAwesomium).join(',')"), "restartGame,executeAction,alert");
    page.run("ZltLibAwesomium.restartGame(); ZltLibAwesomium.executeAction(3, 'extra');"
             "ZltLibAwesomium.alert('Привет'); ZltLibAwesomium.alert(undefined, function () {});");
    // The page may replace what it likes afterwards; the object keeps its channel.
    page.run("window.webkit = null; JSON.stringify = null; ZltLibAwesomium.executeAction();");
    EXPECT_EQ(page.run("posted.length"), "5");

    struct Call { const char* method; const char* arguments; } expected[] = {
        {"restartGame", "[]"}, {"executeAction", "[3,\"extra\"]"}, {"alert", "[\"Привет\"]"},
        {"alert", "[null,null]"}, {"executeAction", "[]"},
    };
    // Each post is one JSON text holding the method and its arguments. undefined and functions
    // have no JSON form and become null inside the array, so alert(undefined, function) arrives as
    // [null,null].
    for (int i = 0; i < 5; ++i) {
        std::string method;
        PageValue arguments;
        ASSERT_TRUE(decodePageCall(page.run("posted[" + std::to_string(i) + "]"), method, arguments));
        EXPECT_EQ(method, expected[i].method);
        EXPECT_EQ(arguments.dump(), expected[i].arguments);
    }
}

TEST(PageObject, ValuesThatCannotBeSentBecomeNull) {
    Page page;
    page.run(pageObjectScript({"inputResult"}, recorders));
    // An object that contains itself cannot be turned into JSON. The whole list is then sent as
    // nulls, so even 'x' is lost, but the number of arguments stays two.
    page.run("var loop = {}; loop.self = loop; ZltLibAwesomium.inputResult(loop, 'x');");
    std::string method;
    PageValue arguments;
    ASSERT_TRUE(decodePageCall(page.run("posted[0]"), method, arguments));
    EXPECT_EQ(arguments.dump(), "[null,null]");
}

TEST(PageObject, FocusOfTextFieldsIsReported) {
    Page page;
    // Even with no methods to offer, the script installs the two focus listeners used below.
    page.run(pageObjectScript({}, recorders));
    page.run("function field(tag, type, extra) { var e = { tagName: tag, type: type };"
             " for (var k in extra || {}) e[k] = extra[k]; return e; }"
             "var inn = document.listeners.focusin, out = document.listeners.focusout;"
             "inn({ target: field('INPUT', 'text') }); inn({ target: field('INPUT', 'checkbox') });"
             "inn({ target: field('TEXTAREA', 'textarea') }); inn({ target: field('DIV', '', { isContentEditable: true }) });"
             "inn({ target: field('INPUT', 'text', { readOnly: true }) }); inn({ target: field('BUTTON', 'submit') });"
             "out({ relatedTarget: null }); out({ relatedTarget: field('INPUT', 'search') });");
    // One answer for each event, in order. The checkbox, the read-only field and the button count
    // as no text input. The two focusout events are judged by relatedTarget, where the focus goes:
    // nowhere gives false, the search field true.
    EXPECT_EQ(page.run("focus.join(',')"), "true,false,true,true,false,false,false,true");
}

TEST(PageObject, DecodingRefusesWhatIsNotACall) {
    std::string method = "unchanged";
    PageValue arguments;
    // A call is an array of exactly two items, a string and then an array; each text here breaks
    // one part of that.
    for (const char* text : {"", "not json", "{}", "[]", "[1, []]", "[\"m\"]", "[\"m\", {}]", "[\"m\", [], 1]"})
        EXPECT_FALSE(decodePageCall(text, method, arguments)) << text;
    // A refused text leaves the caller's method as it was.
    EXPECT_EQ(method, "unchanged");
}

TEST(PageCall, CallsTheWindowFunctionWithItsOneArgument) {
    Page page;
    page.run("var got = []; window.zltMsg = function (a) { got.push([this === window, a, arguments.length]); };");
    // The quotes and U+2028, a line separator that older JavaScript did not allow inside a string
    // literal, must come through the generated script unchanged.
    PageValue content = {{"main", "Привет \"мир\"\u2028</script>"}, {"acts", PageValue::array({1, 2})}};
    page.run(pageCallScript("zltMsg", content));
    // The byte \xff is not valid UTF-8; it arrives as U+FFFD and the call still goes through.
    page.run(pageCallScript("zltMsg", PageValue("bad \xff byte")));
    EXPECT_EQ(page.run("JSON.stringify(got)"),
              "[[true,{\"main\":\"Привет \\\"мир\\\"\u2028</script>\",\"acts\":[1,2]},1],"
              "[true,\"bad \uFFFD byte\",1]]");
    // A name that is not a function of the window does nothing, and throws nothing.
    EXPECT_EQ(page.run(pageCallScript("noSuchFunction", 1)), "");
    // got is a property of the window, but an array, so it cannot be called.
    EXPECT_EQ(page.run(pageCallScript("got", 1)), "");
    // The quote in this name must not end the string it is put into: the throw would then run and
    // show up as "exception: ".
    EXPECT_EQ(page.run(pageCallScript("zltMsg'); throw 1; ('", 1)), "");
}

}  // namespace
