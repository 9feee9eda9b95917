// The grouped content, the error report and the dialogs, end to end: the real engine on small
// games, through the library thread, the page calls and the page's answers.
#include <gtest/gtest.h>

#include <string>

#include "bridge/exchange.h"
#include "bridge/libthread.h"
#include "scenario.h"

using contenttest::BridgeScenario;
using contenttest::keysOf;
using contenttest::PageCall;

namespace {

// Fills each pane at once: a main text with an ampersand, a stats text, one object and two
// actions. Tests can then tell a pane that was left out from one that was empty.
const char* const kRoom = R"(@location Start
Hello & welcome.
@code
pl 'stats'
addobj 'lamp'
@action Look
@code
*pl 'You look.'
@action Wait
@code
*pl 'You wait.'
)";

// A value that is not a string, such as null for an absent pane, counts as not containing the
// part, so the check fails without attempting a conversion.
bool contains(const PageValue& text, const std::string& part) {
    return text.is_string() && text.get<std::string>().find(part) != std::string::npos;
}

}  // namespace

class GroupedContent : public BridgeScenario {
protected:
    // The grouped content of the calls after `from`; fails the test unless there is exactly one.
    PageValue onlyContentSince(size_t from) {
        const auto sent = callsTo("zltSetGroupedContent", from);
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value. The empty object below lets the caller carry on after a failure.
        EXPECT_EQ(sent.size(), 1u);
        return sent.empty() ? PageValue::object() : sent.back().argument;
    }
};

TEST_F(GroupedContent, AGameStartSendsTheWholeSkinAndTheChangedPanesInOrder) {
    startGame(kRoom);
    const auto sent = callsTo("zltSetGroupedContent");
    ASSERT_FALSE(sent.empty());
    // Starting a game may refresh more than once, so the last content is the one examined.
    const PageValue& content = sent.back().argument;
    // keysOf gives the names in the order they were sent, so this checks both which properties are
    // present and their order.
    EXPECT_EQ(keysOf(content), "skin main acts vars objs");
    EXPECT_EQ(content["skin"].size(), 26u);
    EXPECT_EQ(content["skin"]["backColor"], "#E5E5E5");
    EXPECT_EQ(content["skin"]["showActs"], 1);
    EXPECT_TRUE(contains(content["main"], "Hello &amp; welcome.")) << content["main"];
    EXPECT_EQ(content["acts"].dump(),
              R"([{"image":"","desc":"Look"},{"image":"","desc":"Wait"}])");
    EXPECT_TRUE(contains(content["vars"], "stats"));
    EXPECT_EQ(content["objs"].dump(), R"([{"image":"","desc":"lamp","selected":0}])");
}

TEST_F(GroupedContent, ScriptQueuedByTheGameTravelsAloneAndOtherCommandsAreIgnored) {
    startGame(kRoom);
    size_t from = callCount();
    runCode("EXEC 'js:showIt(\"A\")'");
    const PageValue content = onlyContentSince(from);
    // The js: prefix is removed and the rest passed on as written. The raw string needs the x
    // delimiter because the script itself contains a closing parenthesis followed by a quote.
    EXPECT_EQ(content.dump(), R"x({"js":"showIt(\"A\")"})x");

    from = callCount();
    runCode("EXEC 'notepad.exe'");
    runCode("x = 1");
    EXPECT_EQ(callCount(), from) << "nothing changed, so nothing is sent";
}

TEST_F(GroupedContent, SwitchingToTheGamesHtmlResendsEveryPaneWithTheSkin) {
    startGame(kRoom);
    const size_t from = callCount();
    runCode("USEHTML = 1");
    // The texts themselves did not change, but USEHTML decides how they are converted, so what the
    // page already shows is out of date. The ampersand that was sent as &amp; at the start now
    // arrives bare.
    const PageValue content = onlyContentSince(from);
    EXPECT_EQ(keysOf(content), "skin main acts vars objs");
    EXPECT_EQ(content["skin"]["useHtml"], 1);
    EXPECT_TRUE(contains(content["main"], "Hello & welcome.")) << content["main"];
    EXPECT_EQ(content["acts"].size(), 2u);
}

TEST_F(GroupedContent, EveryPropertyPresentComesInTheFixedOrder) {
    startGame(kRoom);
    const size_t from = callCount();
    // Both spellings of the prefix are accepted. The two scripts surround the switch, yet they are
    // joined in order, with nothing between them, and come after the panes.
    runCode("EXEC 'JS:one()' & USEHTML = 1 & EXEC 'JS:two()'");
    const PageValue content = onlyContentSince(from);
    EXPECT_EQ(keysOf(content), "skin main acts vars objs js");
    EXPECT_EQ(content["js"], "one()two()");
}

TEST_F(GroupedContent, AnEmptiedActionListIsSentAsAnEmptyArray) {
    startGame(kRoom);
    const size_t from = callCount();
    runCode("CLA");
    // An absent "acts" means that the list is unchanged, so an emptied list has to be sent
    // explicitly for the page to clear it.
    EXPECT_EQ(onlyContentSince(from).dump(), R"({"acts":[]})");
}

TEST_F(GroupedContent, APaneRequestSendsTheSkinOnceAndItsMarksAreClearedAfterwards) {
    startGame(kRoom);
    size_t from = callCount();
    runCode("SHOWACTS 0");
    const PageValue content = onlyContentSince(from);
    EXPECT_EQ(keysOf(content), "skin");
    EXPECT_EQ(content["skin"]["showActs"], 0);
    EXPECT_EQ(content["skin"]["showObjs"], 1);

    from = callCount();
    // Asking for the value already in force marks nothing as changed, and the earlier mark was
    // cleared when the skin was sent. Neither run therefore makes a page call.
    runCode("SHOWACTS 0");
    runCode("x = 1");
    EXPECT_EQ(callCount(), from);
}

TEST_F(GroupedContent, OnlyTheSelectedObjectIsMarkedSelected) {
    startGame("@location Start\n@code\naddobj 'a'\naddobj 'b'\n");
    // Indexes count from zero, so this selects 'b'. Waiting until idle before taking `from` keeps
    // the selection's own refresh out of the content checked below.
    call("selectObject", {1});
    ASSERT_TRUE(waitIdle());
    const size_t from = callCount();
    runCode("addobj 'c'");
    const PageValue content = onlyContentSince(from);
    ASSERT_TRUE(content.contains("objs")) << content;
    std::string selected;
    // Joins the flags of a, b and c into one text, so "010" checks the number of objects, their
    // order and the single selection together.
    for (const PageValue& object : content["objs"]) selected += std::to_string(object["selected"].get<int>());
    EXPECT_EQ(selected, "010");
}

TEST_F(GroupedContent, ASkinChangeReachesThePageBeforeTheDialogThatNeedsIt) {
    startGame(kRoom);
    const size_t from = callCount();
    // This code cannot finish until msgResult arrives, so the test waits for the dialog's call and
    // not for the thread to become idle.
    executeCode("$MSG_FORMAT = '<i>%TEXT%</i>' & MSG 'Hi'");
    const auto message = waitForCall("zltMsg", from);
    ASSERT_TRUE(message.has_value());
    // Counted while the dialog is still open: the refresh at the end of the code cannot have
    // happened yet, so this content was sent ahead of the message.
    const auto before = callsTo("zltSetGroupedContent", from);
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(keysOf(before[0].argument), "skin");
    EXPECT_EQ(before[0].argument["skin"]["msgTextFormat"], "<i>%TEXT%</i>");
    call("msgResult");
    ASSERT_TRUE(waitIdle());
}

TEST_F(GroupedContent, TheErrorReportNamesTheErrorAndHoldsTheLibraryThreadUntilClosed) {
    startGame("@location Start\n@action Go\n@code\nx = 1\ngoto 'nowhere'\n");
    const size_t from = callCount();
    call("executeAction", {0});
    const auto error = waitForCall("zltError", from);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(keysOf(error->argument), "desc loc actIndex line");
    EXPECT_FALSE(error->argument["desc"].get<std::string>().empty());
    EXPECT_EQ(error->argument["loc"], "Start");
    EXPECT_EQ(error->argument["actIndex"], 0);
    EXPECT_EQ(error->argument["line"], 2);

    EXPECT_FALSE(waitIdle(std::chrono::milliseconds(300))) << "busy until the dialog is closed";
    call("errorResult");
    EXPECT_TRUE(waitIdle());
}

TEST_F(GroupedContent, AnErrorOutsideAnyLocationHasAnEmptyLocation) {
    startGame(kRoom);
    const size_t from = callCount();
    // Run directly and not from a location's code, so there is no location name to report.
    executeCode("x = 1 +");
    const auto error = waitForCall("zltError", from);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->argument["loc"], "");
    call("errorResult");
    EXPECT_TRUE(waitIdle());
}

class Dialogs : public BridgeScenario {};

TEST_F(Dialogs, AMessageBlocksAndClicksMeanwhileAreDropped) {
    startGame("@location Start\n@action Talk\n@code\nmsg 'Hi & bye'\n*pl 'after'\n"
              "@action Other\n@code\n*pl 'second'\n");
    size_t from = callCount();
    call("executeAction", {0});
    const auto message = waitForCall("zltMsg", from);
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->argument, "Hi &amp; bye");

    call("executeAction", {1});  // the library thread is inside the dialog: dropped
    // Gives a wrongly accepted click time to show. The main text is not sent either, as the first
    // action is still waiting inside its message.
    pumpFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(callsTo("zltSetGroupedContent", from).empty());

    call("msgResult");
    ASSERT_TRUE(waitIdle());
    const auto sent = callsTo("zltSetGroupedContent", from);
    // A click that had been queued instead of dropped would run after the release and add a second
    // content, or its text to this one.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(contains(sent[0].argument["main"], "after"));
    EXPECT_FALSE(contains(sent[0].argument["main"], "second"));
}

TEST_F(Dialogs, TheMenuShowsItsItemsAndRunsTheChosenOne) {
    // An item reads text:location:image, and the image may be left out. The text is converted for
    // the page and slashes in the image path become backslashes.
    startGame("@location Start\n@code\n$m[0] = 'One & more:first'\n$m[1] = 'Two:second:icons/two.png'\n"
              "@action Choose\n@code\nmenu 'm'\n"
              "@location first\n@code\n*pl 'chose one'\n"
              "@location second\n@code\n*pl 'chose <<args[0]>>'\n");
    const size_t from = callCount();
    call("executeAction", {0});
    const auto menu = waitForCall("zltMenu", from);
    ASSERT_TRUE(menu.has_value());
    EXPECT_EQ(menu->argument.dump(),
              R"([{"image":"","desc":"One &amp; more"},{"image":"icons\\two.png","desc":"Two"}])");
    EXPECT_FALSE(waitIdle(std::chrono::milliseconds(100)));
    // The page answers with an index from zero, while the location receives the item's number from
    // one in args[0]: answer 1 runs 'second', which prints "chose 2".
    call("userMenuResult", {1});
    ASSERT_TRUE(waitIdle());
    const auto sent = callsTo("zltSetGroupedContent", from);
    ASSERT_FALSE(sent.empty());
    EXPECT_TRUE(contains(sent.back().argument["main"], "chose 2"));
}

TEST_F(Dialogs, TheInputDialogSendsThePromptUnconvertedAndReturnsTheText) {
    startGame("@location Start\n@action Ask\n@code\n$name = $input('Name & title?')\n*pl 'Hello, <<$name>>'\n");
    const size_t from = callCount();
    call("executeAction", {0});
    const auto input = waitForCall("zltInput", from);
    ASSERT_TRUE(input.has_value());
    // The ampersand stays bare here, whereas a message text is sent with &amp;.
    EXPECT_EQ(input->argument, "Name & title?");
    // A Cyrillic answer also exercises the conversion from UTF-8 to the engine's UTF-16 and back.
    call("inputResult", {"Анна"});
    ASSERT_TRUE(waitIdle());
    const auto sent = callsTo("zltSetGroupedContent", from);
    ASSERT_FALSE(sent.empty());
    EXPECT_TRUE(contains(sent.back().argument["main"], "Hello, Анна"));
}

TEST_F(Dialogs, AnAnswerTooLongForTheEngineIsCutWithoutSplittingACharacter) {
    startGame("@location Start\n@action Ask\n@code\n$name = $input('?')\n*pl 'n=<<len($name)>>'\n");
    const size_t from = callCount();
    call("executeAction", {0});
    ASSERT_TRUE(waitForCall("zltInput", from).has_value());
    // The four bytes are one character outside the basic plane, so the answer has 510 + 2 = 512
    // UTF-16 units. A length of 511 would mean that half of the pair was kept; 510 shows that it
    // was dropped whole.
    call("inputResult", {std::string(510, 'a') + "\xF0\x9F\x98\x80"});  // 510 units and a pair
    ASSERT_TRUE(waitIdle());
    const auto sent = callsTo("zltSetGroupedContent", from);
    ASSERT_FALSE(sent.empty());
    EXPECT_TRUE(contains(sent.back().argument["main"], "n=510")) << sent.back().argument["main"];
}

