// Save slots end to end: the slot list the page is shown, saving and opening chosen slots,
// the failures on the way, the sounds closed before a state is opened, and the counter that
// runs again however a slot dialog ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "bridge/exchange.h"
#include "bridge/libthread.h"
#include "scenario.h"
#include "shell/config.h"
#include "shell/utils.h"
#include "sound/sound.h"

using contenttest::BridgeScenario;
using contenttest::writeText;

namespace fs = std::filesystem;

namespace {

// A WAV file of silence, long enough to be playing for the whole test.
std::string silentWave(int seconds) {
    // At 8 bits and one channel a sample is one byte, so the data size equals rate times seconds:
    // 30 seconds give 240000 bytes.
    const uint32_t rate = 8000, bytes = rate * seconds;
    std::string out = "RIFF";
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF); };
    auto put16 = [&](uint16_t v) { out += char(v & 0xFF), out += char(v >> 8); };
    // The RIFF size leaves out its own first 8 bytes: 44 bytes of header less 8 make 36, so 240000
    // data bytes give 240036.
    put32(36 + bytes);
    out += "WAVEfmt ";
    put32(16), put16(1), put16(1), put32(rate), put32(rate), put16(1), put16(8);
    out += "data";
    put32(bytes);
    // 8-bit WAV samples are unsigned with their midpoint at 0x80, so zero bytes would not be
    // silence at rest.
    out.append(bytes, char(0x80));
    return out;
}

// Each run of the tick location sends the text tick() to the page in the "js" group, which is what
// Slots::ticks looks for.
const char* const kCounterGame = R"(@location Start
@code
x = 1
$COUNTER = 'tick'
@location tick
@code
EXEC 'JS:tick()'
)";

}  // namespace

// The helpers read the recorded page calls from a mark on. A test takes callCount() as that mark
// just before the step it checks, so calls made earlier cannot satisfy or spoil the check.
class Slots : public BridgeScenario {
protected:
    fs::path saves() const { return folder.path() / "saves" / "game"; }
    // Counter runs among the calls after `from`.
    size_t ticks(size_t from) const {
        size_t n = 0;
        for (const auto& c : callsTo("zltSetGroupedContent", from))
            if (c.argument.contains("js") && c.argument["js"].get<std::string>().find("tick()") != std::string::npos) ++n;
        return n;
    }
    std::string shownMain(size_t from) const {
        const auto sent = callsTo("zltSetGroupedContent", from);
        // Searched from the newest call back, because a later call may carry other groups without
        // "main"; the result is empty when no call since the mark had it.
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (it->argument.contains("main")) return it->argument["main"].get<std::string>();
        return "";
    }
    // Waits for a counter run after `from`; false when none came within the limit.
    bool tickAfter(size_t from, std::chrono::milliseconds limit) {
        return pumpUntil([&] { return ticks(from) > 0; }, limit);
    }
};

TEST_F(Slots, TheListShowsWhichSlotFilesExist) {
    fs::create_directories(saves());
    writeText(saves() / "2.sav", "x");
    writeText(saves() / "5.sav", "x");
    writeText(saves() / "7.sav", "x");  // beyond the slot count
    // Slot files without details files (older or copied saves) have null details.
    EXPECT_EQ(buildSlotList(true).dump(),
              R"({"open":1,"slots":["-empty-","2","-empty-","-empty-","5"],"details":[null,null,null,null,null]})");
    EXPECT_EQ(buildSlotList(false).dump(),
              R"({"open":0,"slots":["-empty-","2","-empty-","-empty-","5"],"details":[null,null,null,null,null]})");
    // With no slots both arrays are empty, although the three files are still in the folder.
    setInt(saveSlotCount, 0);
    EXPECT_EQ(buildSlotList(true).dump(), R"({"open":1,"slots":[],"details":[]})");
}

TEST_F(Slots, ThePagesSlotDialogGetsTheList) {
    fs::create_directories(saves());
    writeText(saves() / "2.sav", "x");
    startGame("@location Start\n");
    const size_t from = callCount();
    call("saveGame");
    const auto shown = callsTo("zltShowSaveSlotsDialog", from);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].argument.dump(),
              R"({"open":0,"slots":["-empty-","2","-empty-","-empty-","-empty-"],"details":[null,null,null,null,null]})");
    // Slot -1 ends the dialog without choosing a slot.
    call("saveSlotSelected", {-1, 0});
}

TEST_F(Slots, SavingCreatesTheMissingFolderAndOpeningRestoresTheState) {
    startGame("@location Start\n@code\nx = 5\n");
    ASSERT_FALSE(fs::exists(saves()));
    call("saveGame");
    call("saveSlotSelected", {3, 2});
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(fs::is_regular_file(saves() / "3.sav"));

    // Changed after the save, so that x=5 in the text printed below can come from the opened slot
    // and not from the running game.
    runCode("x = 6");
    call("loadGame");
    size_t from = callCount();
    call("saveSlotSelected", {3, 1});
    ASSERT_TRUE(waitIdle());
    EXPECT_FALSE(callsTo("zltSetGroupedContent", from).empty()) << "an opened slot redraws the page";
    from = callCount();
    runCode("*pl 'x=<<x>>'");
    EXPECT_NE(shownMain(from).find("x=5"), std::string::npos) << shownMain(from);
}

// With five slots in the list, choosing 7 still writes 7.sav, and the list keeps its five entries.
TEST_F(Slots, ASlotNumberBeyondTheCountIsUsedAsItIs) {
    startGame("@location Start\n");
    call("saveGame");
    call("saveSlotSelected", {7, 0});
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(fs::is_regular_file(saves() / "7.sav"));
    EXPECT_EQ(buildSlotList(true)["slots"].size(), 5u);
}

TEST_F(Slots, OpeningAnEmptySlotSaysSoAndTheCounterRunsAgain) {
    startGame(kCounterGame);
    // The counter must be seen running first; otherwise the zero runs expected below would prove
    // nothing about the dialog.
    ASSERT_TRUE(tickAfter(0, std::chrono::seconds(5)));
    call("loadGame");
    pumpFor(std::chrono::milliseconds(200));  // a counter run already due may still come
    // The mark comes after the 200 ms of pumping, so a run that was already due falls before it
    // and is not counted in the 700 ms that follow.
    size_t from = callCount();
    pumpFor(std::chrono::milliseconds(700));
    EXPECT_EQ(ticks(from), 0u) << "the counter is stopped while the slot dialog is open";

    testing::internal::CaptureStderr();
    call("saveSlotSelected", {4, 1});
    ASSERT_TRUE(waitIdle());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Не найден файл сохранения"), std::string::npos);
    // Marked again once the failed opening is over, so the run waited for must come after the
    // failure.
    from = callCount();
    EXPECT_TRUE(tickAfter(from, std::chrono::seconds(5)));
}

TEST_F(Slots, AnUncreatableSaveFolderIsReportedAndTheCounterRunsAgain) {
    // A regular file stands where a parent folder is needed, so creating blocker/saves below it
    // must fail.
    writeText(folder.path() / "blocker", "a file where the folder would be");
    // The setting is given with backslashes, and the message is expected to repeat it in exactly
    // that form.
    const std::string blocked = toBackslashes((folder.path() / "blocker" / "saves").string());
    setString(saveDir, blocked);
    startGame(kCounterGame);
    call("saveGame");
    testing::internal::CaptureStderr();
    call("saveSlotSelected", {1, 0});
    ASSERT_TRUE(waitIdle());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Не удалось создать папку для сохранения: " + blocked),
              std::string::npos);
    const size_t from = callCount();
    EXPECT_TRUE(tickAfter(from, std::chrono::seconds(5)));
}

TEST_F(Slots, OpeningStopsThePlayingSoundsFirstAndSavingDoesNot) {
    // Thirty seconds outlast the steps below, so a sound found stopped was closed and did not just
    // run out.
    writeText(folder.path() / "game" / "hum.wav", silentWave(30));
    startGame("@location Start\n");
    runCode("PLAY 'hum.wav'");
    ASSERT_TRUE(isSoundPlaying("hum.wav"));
    call("saveGame");
    call("saveSlotSelected", {2, 0});
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(isSoundPlaying("hum.wav"));

    // Even a state the engine then refuses finds the sounds stopped.
    writeText(saves() / "3.sav", "not a saved game");
    // The sound still plays from before the save, so the refused 3.sav is opened with something to
    // stop.
    call("loadGame");
    const size_t from = callCount();
    call("saveSlotSelected", {3, 1});
    ASSERT_TRUE(waitForCall("zltError", from).has_value());
    // Checked while the error box is still unanswered; errorResult then answers it before the wait
    // for idle.
    EXPECT_FALSE(isSoundPlaying("hum.wav"));
    call("errorResult");
    ASSERT_TRUE(waitIdle());
}

TEST_F(Slots, ANewIntervalTakesEffectAtOnceUnlessTheTimerIsCancelled) {
    startGame(kCounterGame);
    // A minute between runs rules out the old interval: a run within the 3 seconds allowed below
    // has to come from the 50 ms one.
    runCode("SETTIMER 60000");
    pumpFor(std::chrono::milliseconds(200));  // a counter run already due may still come
    size_t from = callCount();
    runCode("SETTIMER 50");
    EXPECT_TRUE(tickAfter(from, std::chrono::seconds(3))) << "the new interval re-arms the timer";

    call("loadGame");
    // The dialog has stopped the counter, and a new interval must not start it. If it did, 500 ms
    // at 40 ms each would show about 12 runs instead of none.
    runCode("SETTIMER 40");
    pumpFor(std::chrono::milliseconds(200));  // a counter run already due may still come
    from = callCount();
    pumpFor(std::chrono::milliseconds(500));
    EXPECT_EQ(ticks(from), 0u) << "a cancelled timer stays cancelled";
    // The mark from before the quiet period still serves, since no run has been counted since
    // then; cancelling the dialog lets the counter go on.
    call("saveSlotSelected", {-1, 1});
    EXPECT_TRUE(tickAfter(from, std::chrono::seconds(3)));
}
