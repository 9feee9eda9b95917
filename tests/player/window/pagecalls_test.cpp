// The page calls on their way to the web view: held back while the page is busy, merged
// when they only set what the page shows, never lost or reordered around a dialog.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "pagecalls.h"
#include "picturesize.h"

namespace {

// Sent stands in for the page: its queue hands each call it lets through to a callback, which
// appends name and argument to calls. The tests put calls in with call() and play the page
// finishing one with callDone(), then compare what went out with what waiting() and inPage()
// report. The last two tests need no queue: they check the merging of two contents by itself, and
// the picture size limits.
struct Sent {
    std::vector<std::pair<std::string, PageValue>> calls;
    // The callback holds the address of this Sent, so a copy would still record into the first
    // one. calls is declared first and so exists before the queue does.
    PageCallQueue queue{[this](const std::string& name, const PageValue& argument) {
        calls.emplace_back(name, argument);
    }};
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& call : calls) out.push_back(call.first);
        return out;
    }
};

// Carries both kinds of part: main, where the latest wins, and js, where the texts are joined.
// content(2) gives "text 2" and "f(2);".
PageValue content(int tick) {
    return {{"main", "text " + std::to_string(tick)}, {"js", "f(" + std::to_string(tick) + ");"}};
}

TEST(PageCallQueue, ContentWaitsWhileThePageIsBusyAndArrivesMerged) {
    Sent sent;
    // The page is idle, so this call goes out at once. No callDone() follows yet, which holds back
    // the 999 contents and the acts after it.
    sent.queue.call("zltSetGroupedContent", content(1));
    for (int tick = 2; tick <= 1000; ++tick) sent.queue.call("zltSetGroupedContent", content(tick));
    sent.queue.call("zltSetGroupedContent", {{"acts", PageValue::array()}});
    ASSERT_EQ(sent.calls.size(), 1u);
    EXPECT_EQ(sent.queue.waiting(), 1u);
    sent.queue.callDone();
    ASSERT_EQ(sent.calls.size(), 2u);
    const PageValue& merged = sent.calls[1].second;
    EXPECT_EQ(merged["main"], "text 1000");
    EXPECT_TRUE(merged.contains("acts"));
    // Every script, in order.
    std::string scripts;
    // Starts at 2 because the script of tick 1 went out with the first call. The result begins
    // "f(2);\nf(3);".
    for (int tick = 2; tick <= 1000; ++tick) scripts += (tick > 2 ? "\n" : "") + ("f(" + std::to_string(tick) + ");");
    EXPECT_EQ(merged["js"], scripts);
    // Nothing waits any more: the next content goes once the merged one has run.
    sent.queue.call("zltSetGroupedContent", content(1001));
    // Still two: the merged call sent by the first callDone() is itself in the page, so
    // content(1001) has to wait for the next one.
    EXPECT_EQ(sent.calls.size(), 2u);
    sent.queue.callDone();
    EXPECT_EQ(sent.calls.size(), 3u);
    sent.queue.callDone();
    EXPECT_EQ(sent.queue.inPage(), 0);
}

TEST(PageCallQueue, DialogsGoAtOnceAfterWhatWaits) {
    Sent sent;
    sent.queue.call("zltSetGroupedContent", content(1));
    sent.queue.call("zltView", "a.png");
    sent.queue.call("zltSetGroupedContent", content(2));
    sent.queue.call("zltView", "b.png");
    sent.queue.call("zltSetInputString", "typed");
    sent.queue.call("zltMsg", "hello");
    sent.queue.call("zltMsg", "again");
    EXPECT_EQ(sent.names(), (std::vector<std::string>{"zltSetGroupedContent", "zltView", "zltSetGroupedContent",
                                                      "zltSetInputString", "zltMsg", "zltMsg"}));
    // The second zltView took over the waiting place of "a.png", which is why it goes out ahead of
    // content(2) although it was called after it.
    EXPECT_EQ(sent.calls[1].second, "b.png");
    EXPECT_EQ(sent.calls[2].second["main"], "text 2");
    EXPECT_EQ(sent.calls[5].second, "again");
    EXPECT_EQ(sent.queue.waiting(), 0u);
    // This test never calls callDone(), so all six calls sent still count as in the page.
    EXPECT_EQ(sent.queue.inPage(), 6);
    // A new page: what was in the old one is forgotten, what waits is sent.
    sent.queue.call("zltView", "c.png");
    sent.queue.reset();
    EXPECT_EQ(sent.calls.back().second, "c.png");
}

TEST(MergeGroupedContent, LaterPartsWinTheSkinMergesScriptsJoin) {
    const PageValue earlier = {{"skin", {{"useHtml", 1}, {"fontSize", 18}}}, {"main", "old"},
                               {"objs", PageValue::array({1})}, {"js", "a();"}};
    const PageValue later = {{"skin", {{"fontSize", 20}}}, {"vars", "stats"}, {"main", "new"}, {"js", "b();"}};
    const PageValue merged = mergeGroupedContent(earlier, later);
    // Comparing the dumps makes the order of the keys count too. useHtml survives from the earlier
    // skin while fontSize becomes 20.
    EXPECT_EQ(merged.dump(), PageValue({{"skin", {{"useHtml", 1}, {"fontSize", 20}}}, {"main", "new"},
                                        {"vars", "stats"}, {"objs", PageValue::array({1})}, {"js", "a();\nb();"}})
                                 .dump());
    // Parts in their usual order whatever the order of arrival.
    std::vector<std::string> keys;
    for (auto part = merged.begin(); part != merged.end(); ++part) keys.push_back(part.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"skin", "main", "vars", "objs", "js"}));
}

TEST(PictureSize, Limits) {
    // A side may reach 16384 and the area 67108864, which is both 16384 x 4096 and 8192 x 8192.
    // 8192 x 8193 exceeds only the area, 16385 x 1 only the side.
    struct Case { int width, height; bool tooLarge; } cases[] = {
        {16384, 4096, false}, {16385, 1, true}, {1, 16385, true}, {8192, 8192, false},
        {8192, 8193, true}, {16384, 4097, true}, {20000, 20000, true}, {0, 0, false},
    };
    for (const Case& c : cases) EXPECT_EQ(isPictureSizeTooLarge(c.width, c.height), c.tooLarge) << c.width << "x" << c.height;
    EXPECT_FALSE(isPictureTooLarge("/nonexistent/picture.png"));
}

}  // namespace
