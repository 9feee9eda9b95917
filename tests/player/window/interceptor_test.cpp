// The interceptor's decisions and the decoding of code links.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "application.h"
#include "config.h"
#include "contentrules.h"
#include "interceptor.h"
#include "pagevalue.h"
#include "utils.h"

namespace {

// An application that records what the interceptor asks of it.
class RecordingApp : public Application, public Application::Listener {
public:
    // The object is its own listener, so requests made through either interface end up in the same
    // recorder.
    RecordingApp() { setListener(this); }
    // Both lists keep the order of the calls, which the tests compare as a whole.
    std::vector<std::string> code, opened;

    int run() override { return 0; }
    void quit() override {}
    std::unique_ptr<View> createView(int, int) override { return nullptr; }
    void destroyView(std::unique_ptr<View>) override {}
    void wakeUp() override {}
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
    // In "%%41" the first "%" is followed by "%4", which is not two hexadecimal digits, so it
    // stays and "%41" then becomes "A". A "+" is not turned into a space.
    struct Case { const char* in; const char* out; } cases[] = {
        {"a%20b", "a b"}, {"%41%62%7e", "Ab~"}, {"%d0%9c", "\xd0\x9c"}, {"a+b", "a+b"},
        // A "%" without two hexadecimal digits stays as it is.
        {"100%", "100%"}, {"%4", "%4"}, {"%zz1", "%zz1"}, {"%%41", "%A"}, {"%2", "%2"}, {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(percentDecode(c.in), c.out) << c.in;
}

TEST(HtmlUnescape, Cases) {
    // "&amp;quot;" becomes "&quot;" and stops there: the quote pass has already gone by when
    // "&amp;" is replaced. In the other order it would end as a plain quote.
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
    // A NUL would end the engine's text there: it arrives as U+FFFD, with what follows it.
    EXPECT_TRUE(interceptor.filterNavigation("EXEC:*pl 'a%00b' & *pl 'c'%00"));
    EXPECT_EQ(app.code, (std::vector<std::string>{"*pl 'Mixed Case'", "a = \"1\"", "x = '&quot;'", "",
                                                  "*pl 'a\xEF\xBF\xBD" "b' & *pl 'c'\xEF\xBF\xBD"}));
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

// The game's page is loaded only when it is a regular file with something in it that can be
// read; anything else (a named pipe above all, which would block the view) gives the pack's
// page.
TEST(PageUrl, OnlyAUsablePageFileIsLoaded) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("velnor-page-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string pack = "asset://webui/standalone_content/gameAwesomium.html";
    auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(folder / name, std::ios::binary) << text;
        return (folder / name).string();
    };
    auto url = [](const std::string& path) {
        gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
        std::string out = uri;
        g_free(uri);
        return out;
    };
    const std::string good = write("good.html", "<html></html>");
    ASSERT_EQ(::mkfifo((folder / "fifo.html").c_str(), 0600), 0);
    fs::create_directories(folder / "folder.html");
    fs::create_symlink(folder / "fifo.html", folder / "link.html");
    struct Case {
        std::string page, expected;
    };
    std::vector<Case> cases = {
        {"", pack},
        {(folder / "missing.html").string(), pack},
        {write("empty.html", ""), pack},
        {(folder / "fifo.html").string(), pack},
        {(folder / "link.html").string(), pack},
        {(folder / "folder.html").string(), pack},
        {good, url(good)},
    };
    if (::geteuid() != 0) {  // the superuser reads any file
        const std::string locked = write("locked.html", "<html></html>");
        fs::permissions(locked, fs::perms::none);
        cases.push_back({locked, pack});
    }
    for (const Case& c : cases) {
        setString(pagePath, toBackslashes(c.page));
        EXPECT_EQ(pageUrl(), c.expected) << c.page;
    }
    fs::remove_all(folder);
}

// Whether the rules let a picture at `url` load, read as the view reads them: in order, a
// matching "block" blocks, a matching "ignore-previous-rules" undoes what came before; the
// filters ignore letter case unless a rule says otherwise.
bool pictureLoads(const PageValue& rules, const std::string& url) {
    bool blocked = false;
    for (const PageValue& rule : rules) {
        const PageValue& trigger = rule["trigger"];
        if (trigger.contains("resource-type") &&
            std::find(trigger["resource-type"].begin(), trigger["resource-type"].end(), "image") ==
                trigger["resource-type"].end())
            continue;
        auto flags = std::regex::ECMAScript;
        if (!trigger.value("url-filter-is-case-sensitive", false)) flags |= std::regex::icase;
        if (!std::regex_search(url, std::regex(trigger["url-filter"].get<std::string>(), flags))) continue;
        blocked = rule["action"]["type"] == "block";
    }
    return !blocked;
}

TEST(ContentRules, LoadOnlyTheGameFolderAndNothingThroughItsLinksOut) {
    const PageValue rules =
        PageValue::parse(contentRules("file:///g/game/", {"link", "deep/up", "Картинка", "a b"}));
    const struct {
        const char* url;
        bool loads;
    } cases[] = {
        {"file:///g/game/pics/a.png", true},
        {"file:///g/game/my%20pic.png", true},
        {"file:///g/game/%D0%9B%D0%B5%D1%81.png", true},        // a Cyrillic name
        {"file:///g/game/linked.png", true},                     // begins like a link, is none
        {"file:///g/game/deep/upper.png", true},
        {"asset://webui/standalone_content/pics/a.png", true},
        {"file:///etc/passwd", false},
        {"file:///g/game2/a.png", false},                        // a folder that begins alike
        {"file:///g/GAME/a.png", false},                         // another folder on this system
        {"file:///g/game/sub%2F..%2F..%2Fsecret.png", false},   // encoded separators
        {"file:///g/game/sub%5c..%5c..%5csecret.png", false},
        {"file:///g/game/%2e%2e/secret.png", false},             // encoded dots
        {"file:///g/game/a.png%00.txt", false},
        {"file:///g/game/l%69nk/secret.png", false},             // an encoded letter
        {"file:///g/game/link", false},
        {"file:///g/game/link/secret.png", false},
        {"file:///g/game/LINK/secret.png", false},
        {"file:///g/game/link?x", false},
        {"file:///g/game/deep/up/secret.png", false},
        {"file:///g/game/%D0%9A%D0%B0%D1%80%D1%82%D0%B8%D0%BD%D0%BA%D0%B0/x.png", false},
        {"file:///g/game/%d0%9a%d0%b0%d1%80%d1%82%d0%b8%d0%bd%d0%ba%d0%b0/x.png", false},
        {"file:///g/game/a%20b/x.png", false},
        {"http://example.org/a.png", false},
    };
    for (const auto& c : cases) EXPECT_EQ(pictureLoads(rules, c.url), c.loads) << c.url;
    // Pictures too large to decode are blocked inside the folder too: the file, and the file
    // with a query or a fragment.
    const PageValue withBlocked = PageValue::parse(contentRules("file:///g/game/", {}, {"file:///g/game/big.png"}));
    for (const char* url : {"file:///g/game/big.png", "file:///g/game/big.png?x", "file:///g/game/big.png#y"})
        EXPECT_FALSE(pictureLoads(withBlocked, url)) << url;
    for (const char* url : {"file:///g/game/big.png.txt", "file:///g/game/small.png"})
        EXPECT_TRUE(pictureLoads(withBlocked, url)) << url;
    // Without a game folder no file loads at all.
    EXPECT_FALSE(pictureLoads(PageValue::parse(contentRules("")), "file:///g/game/pics/a.png"));
}

}  // namespace
