// The interceptor's decisions and the decoding of code links.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "application.h"
#include "interceptor.h"
#include "pagevalue.h"

namespace {

// An application that records what the interceptor asks of it.
class RecordingApp : public Application, public Application::Listener {
public:
    RecordingApp() { setListener(this); }
    std::vector<std::string> code, opened;

    int run() override { return 0; }
    void quit() override {}
    std::unique_ptr<View> createView(int, int) override { return nullptr; }
    void destroyView(std::unique_ptr<View>) override {}
    void showAppMessage(const std::string&) override {}
    void openExternalUrl(const std::string& url) override { opened.push_back(url); }
    void onLoaded() override {}
    void onUpdate() override {}
    void onShutdown() override {}
    void executeCode(const std::string& text) override { code.push_back(text); }
    bool isTextInputFocused() override { return false; }
    void toggleFullscreen() override {}

protected:
    void initializeWebCore() override {}
};

TEST(PercentDecode, Cases) {
    struct Case { const char* in; const char* out; } cases[] = {
        {"a%20b", "a b"}, {"%41%62%7e", "Ab~"}, {"%d0%9c", "\xd0\x9c"}, {"a+b", "a+b"},
        // A "%" without two hexadecimal digits stays as it is.
        {"100%", "100%"}, {"%4", "%4"}, {"%zz1", "%zz1"}, {"%%41", "%A"}, {"%2", "%2"}, {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(percentDecode(c.in), c.out) << c.in;
}

TEST(HtmlUnescape, Cases) {
    struct Case { const char* in; const char* out; } cases[] = {
        {"&quot;x&quot;", "\"x\""}, {"it&#39;s", "it's"}, {"&lt;b&gt;", "<b>"}, {"a &amp; b", "a & b"},
        // &amp; goes last, and what a pass puts in is not read again.
        {"&amp;quot;", "&quot;"}, {"&amp;lt;", "&lt;"}, {"&amp;amp;", "&amp;"}, {"&&quot;", "&\""},
        {"", ""}, {"&unknown;", "&unknown;"},
    };
    for (const Case& c : cases) EXPECT_EQ(htmlUnescape(c.in), c.out) << c.in;
}

TEST(Interceptor, CodeLinksRunAndNeverNavigate) {
    RecordingApp app;
    VnInterceptor interceptor;
    interceptor.setApplication(&app);
    EXPECT_TRUE(interceptor.filterNavigation("exec:*pl 'Mixed Case'"));
    EXPECT_TRUE(interceptor.filterNavigation("ExEc:a%20=%20&quot;1&quot;"));
    EXPECT_TRUE(interceptor.filterNavigation("EXEC:x = '&amp;quot;'"));
    EXPECT_TRUE(interceptor.filterNavigation("EXEC:"));
    EXPECT_EQ(app.code, (std::vector<std::string>{"*pl 'Mixed Case'", "a = \"1\"", "x = '&quot;'", ""}));
    EXPECT_TRUE(app.opened.empty());
}

TEST(Interceptor, WebLinksOpenInTheBrowser) {
    RecordingApp app;
    VnInterceptor interceptor;
    interceptor.setApplication(&app);
    EXPECT_TRUE(interceptor.filterNavigation("http://example.org/a?b#c"));
    EXPECT_TRUE(interceptor.filterNavigation("https://example.org/"));
    // Everything else loads in the view: the pack, the game's files, other schemes.
    for (const char* url : {"asset://webui/standalone_content/gameAwesomium.html", "file:///g/page.html",
                            "about:blank", "httpx://a", "ftp://example.org/", "exe:c"})
        EXPECT_FALSE(interceptor.filterNavigation(url)) << url;
    EXPECT_EQ(app.opened, (std::vector<std::string>{"http://example.org/a?b#c", "https://example.org/"}));
    EXPECT_TRUE(app.code.empty());
}

TEST(ContentRules, AreJsonThatKeepsTheGameFolderOpen) {
    PageValue none = PageValue::parse(contentRules(""));
    ASSERT_TRUE(none.is_array());
    for (const auto& rule : none) EXPECT_EQ(rule["action"]["type"], "block");
    // The folder's address is matched literally, its special characters escaped.
    PageValue rules = PageValue::parse(contentRules("file:///home/a.b/%D0%98(1)+/"));
    ASSERT_TRUE(rules.is_array());
    const auto open = std::find_if(rules.begin(), rules.end(), [](const PageValue& rule) {
        return rule["action"]["type"] == "ignore-previous-rules";
    });
    ASSERT_NE(open, rules.end());
    EXPECT_EQ((*open)["trigger"]["url-filter"], "^file:\\/\\/\\/home\\/a\\.b\\/%D0%98\\(1\\)\\+\\/");
}

}  // namespace
