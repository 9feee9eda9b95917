// Saved states: round trips of the whole world, the callbacks after loading, the checks a
// state file must pass (including hostile and truncated files), the DEBUG override of the
// game checksum, the safe replacement of an existing save, and large states saved and
// opened on several threads, which must give what one thread gives.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "errors.h"
#include "gamefile.h"
#include "savestate.h"
#include "state.h"
#include "test_support.h"
#include "variables.h"
#include "zlt.h"

namespace fs = std::filesystem;
using zlt::Text;

namespace {

using zlttest::gameFile;
using zlttest::readFile;
using zlttest::toBytes;
using zlttest::u16;
using zlttest::u8;
using zlttest::writeFile;

std::string u8(const zlt::OptText& t) { return t && !t->empty() ? zlt::toUtf8(*t) : std::string("-"); }
Text num(int64_t n) { return u16(std::to_string(n)); }

// The lines of a state file as plain text: lines 0 and 1 as stored, the rest unshifted.
std::vector<Text> stateLines(const std::string& bytes) {
    Text units;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        units.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8)));
    std::vector<Text> lines = zlt::splitLines(units);
    for (size_t i = 2; i < lines.size(); ++i) lines[i] = zlt::shiftDecode(lines[i]);
    return lines;
}

// The inverse of stateLines; the lines are joined with CR LF between them.
std::string stateFile(const std::vector<Text>& lines) {
    Text text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += u"\r\n";
        text += i < 2 ? lines[i] : zlt::shiftEncode(lines[i]);
    }
    return toBytes(text);
}

// Everything a saved state holds, one line per part, for comparing two worlds.
std::vector<std::string> worldDump() {
    using zlt::eng;
    std::vector<std::string> d;
    auto add = [&](const std::string& s) { d.push_back(s); };
    const bool hasLocation = eng.currentLocation >= 0 && static_cast<size_t>(eng.currentLocation) < eng.locations.size();
    add("location " + (hasLocation ? zlt::toUtf8(eng.locations[eng.currentLocation].name) : std::string("none")));
    add("locations " + std::to_string(eng.locations.size()));
    add("playTime " + std::to_string(eng.playTime));
    add("selected " + std::to_string(eng.selectedAction) + " " + std::to_string(eng.selectedObject));
    add("view " + u8(eng.viewPath) + " input " + u8(eng.inputText));
    add("main " + u8(eng.mainText) + " stat " + u8(eng.statText));
    add("panes " + std::to_string(eng.showActions) + std::to_string(eng.showObjects) +
        std::to_string(eng.showStat) + std::to_string(eng.showInput));
    add("interval " + std::to_string(eng.counterInterval));
    for (const Text& p : eng.playlist) add("sound " + zlt::toUtf8(p));
    for (const Text& f : eng.includedFiles) add("included " + zlt::toUtf8(f));
    for (const auto& a : eng.actions) {
        std::string s = "action " + u8(a.picture) + " " + zlt::toUtf8(a.description) + " at " +
                        std::to_string(a.location) + "/" + std::to_string(a.action) + "/" +
                        std::to_string(a.line) + " tracks " + std::to_string(a.tracksLines) + " code";
        if (a.code)
            for (const auto& line : a.code->lines)
                s += " [" + zlt::toUtf8(line.text) + "@" + std::to_string(line.lineNumber) + "]";
        add(s);
    }
    for (const auto& o : eng.objects) add("object " + u8(o.picture) + " " + zlt::toUtf8(o.name));
    for (size_t slot = 0; slot < eng.variables.size(); ++slot) {
        const zlt::Variable& v = eng.variables[slot];
        if (v.isFree()) continue;
        std::string s = "var " + std::to_string(slot) + " " + zlt::toUtf8(v.name);
        for (const auto& e : v.content.elements) s += " (" + std::to_string(e.number) + "," + u8(e.text) + ")";
        for (const auto& [key, index] : v.content.indices) s += " " + zlt::toUtf8(key) + "->" + std::to_string(index);
        add(s);
    }
    return d;
}

// Sounds in `playing` are reported as playing, getMsCount answers msStep, and
// saveGameStatus / openGameStatus perform the nested operation.
class SaveStateTest : public zlttest::GameFolderTest {
protected:
    SaveStateTest() : GameFolderTest("save") {}

    void SetUp() override {
        GameFolderTest::SetUp();
        host.overrides[ZLT_CB_IS_PLAYING] = [this](const ZLTCallArgs& a) { return playing.count(u8(a.text)) ? 1 : 0; };
        host.overrides[ZLT_CB_GET_MS_COUNT] = [this](const ZLTCallArgs&) { return msStep; };
        host.overrides[ZLT_CB_SAVE_GAME_STATUS] = [](const ZLTCallArgs& a) {
            if (a.text) ZLTSaveGame(a.text, false);
            return 0;
        };
        host.overrides[ZLT_CB_OPEN_GAME_STATUS] = [](const ZLTCallArgs& a) {
            if (a.text) ZLTOpenSavedGame(a.text, false);
            return 0;
        };
    }

    void exec(const char16_t* code) { ASSERT_TRUE(ZLTExecString(code)) << "error " << zlt::eng.errorCode; }

    // A game whose world uses every part of a saved state; the player ends up in a location
    // of an included file, with one action and one object selected.
    void buildRichWorld() {
        writeFile(path("lib.zlt"),
                  gameFile({{u"libroom", u"Library",
                             u"*P ' main'\r\nP 'stat'\r\nVIEW 'pic.png'\r\nSHOWOBJS 0\r\nSETTIMER 250\r\n"
                             u"PLAY 'a.mp3', 50\r\nPLAY 'b.mp3'\r\nADDOBJ 'key', 'key.png'\r\nADDOBJ 'coin'\r\n"
                             u"n = 5\r\n$s = ''\r\narr['k'] = 7\r\n$arr[1] = 'x'\r\n"
                             u"ACT 'multi', 'act.png':\r\n  y = 1\r\n  *P ' multi ran'\r\nEND",
                             {{{u"look.png", u"Look", u"*P ' looked'"}}}}}));
        // The call creates RESULT, which the ONGLOAD handler would otherwise create after loading.
        startGame({{u"start", u"", u"$ONGLOAD = 'onload'\r\nGOSUB 'noop'\r\nINCLIB 'lib.zlt'\r\nGOTO 'libroom'"},
                   {u"onload", u"", u"MSG 'loaded'"},
                   {u"noop", u"", u""}});
        playing.insert(path("a.mp3"));
        ZLTSetInputText(u"typed");
        ASSERT_TRUE(ZLTSetSelActionIndex(1));
        ASSERT_TRUE(ZLTSetSelObjectIndex(1));
    }

    std::set<std::string> playing;
    int32_t msStep = 0;
};

// ---- Round trips ------------------------------------------------------------------------

TEST_F(SaveStateTest, RoundTripRestoresEveryPart) {
    buildRichWorld();
    msStep = 40;
    ASSERT_TRUE(ZLTSaveGame(upath("s.sav"), true));
    const std::vector<std::string> saved = worldDump();
    EXPECT_EQ(zlt::eng.playTime, 40);
    EXPECT_EQ(zlt::eng.playlist, std::vector<Text>{u"a.mp3*50"}) << "a stopped sound is not kept";

    ASSERT_TRUE(ZLTRestartGame());
    exec(u"n = 1 & *P 'other' & ADDOBJ 'junk'");
    ASSERT_TRUE(ZLTOpenSavedGame(upath("s.sav"), true)) << "error " << zlt::eng.errorCode;
    EXPECT_EQ(worldDump(), saved);
    EXPECT_TRUE(ZLTIsMainTextChanged() && ZLTIsStatTextChanged() && ZLTIsActionsChanged() && ZLTIsObjectsChanged());

    // The restored action runs its stored code although its location is not stored.
    ASSERT_TRUE(ZLTExecuteSelActionCode());
    EXPECT_EQ(number(u"y"), 1);
    EXPECT_EQ(u8(ZLTGetMainText()), "Library main multi ran");
    int32_t n = 0;
    const char16_t* t = u"?";
    ASSERT_TRUE(ZLTReadVariable(u"$s", 0, &n, &t));
    EXPECT_EQ(t, nullptr) << "an empty text comes back absent";
}

TEST_F(SaveStateTest, CallbacksAfterLoadingComeInOrder) {
    buildRichWorld();
    ASSERT_TRUE(ZLTSaveGame(upath("s.sav"), false));
    ASSERT_TRUE(ZLTRestartGame());
    host.events.clear();
    ASSERT_TRUE(ZLTOpenSavedGame(upath("s.sav"), true));
    const std::string d = dir.string() + "/";
    const std::vector<std::string> expected = {
        "getMsCount", "showWindow 0 1", "showWindow 1 0", "showWindow 2 1", "showWindow 3 1",
        "setInputText typed", "showImage " + d + "pic.png", "closeFile null",
        "playFile " + d + "a.mp3 50", "setTimer 250", "showMessage loaded", "refresh 0"};
    EXPECT_EQ(host.events, expected);
}

TEST_F(SaveStateTest, SmallRoundTrips) {
    struct Row {
        const char* name;
        std::function<void()> before;  // runs on the loaded game and saves l.sav
        std::function<void()> check;   // runs after l.sav was opened again
    };
    const auto save = [this] { ASSERT_TRUE(ZLTSaveGame(upath("l.sav"), false)); };
    const Row rows[] = {
        {"no current location", save,
         [] { EXPECT_EQ(zlt::eng.currentLocation, -1); }},
        {"action added by code the host ran",
         [&] { ASSERT_TRUE(ZLTRestartGame()); exec(u"ACT 'dyn': z = 5"); save(); },
         [this] {
             ASSERT_EQ(zlt::eng.actions.size(), 1u);
             EXPECT_EQ(zlt::eng.actions[0].location, -1);
             ASSERT_TRUE(ZLTSetSelActionIndex(0));
             ASSERT_TRUE(ZLTExecuteSelActionCode());
             EXPECT_EQ(number(u"z"), 5);
         }},
        {"locals are saved with their outer values",
         [this] {
             ASSERT_TRUE(ZLTRestartGame());
             exec(u"x = 1\r\nLOCAL x = 5\r\nSAVEGAME 'l.sav'\r\n*P x");
             EXPECT_EQ(u8(ZLTGetMainText()), "5") << "the running code keeps its local";
         },
         [this] { EXPECT_EQ(number(u"x"), 1); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        loadGame({{u"start", u"", u""}});
        row.before();
        ASSERT_TRUE(ZLTRestartGame());
        ASSERT_TRUE(ZLTOpenSavedGame(upath("l.sav"), false)) << "error " << zlt::eng.errorCode;
        row.check();
        fs::remove(path("l.sav"));
    }
}

// The variable table exactly: every named slot with its elements (absent and empty texts
// told apart) and keys, and every free slot that holds anything at all.
std::vector<std::string> variableDump() {
    std::vector<std::string> d;
    const auto text = [](const zlt::OptText& t) { return t ? "[" + zlt::toUtf8(*t) + "]" : std::string("-"); };
    for (size_t slot = 0; slot < zlt::eng.variables.size(); ++slot) {
        const zlt::Variable& v = zlt::eng.variables[slot];
        if (v.isFree() && v.content.empty()) continue;
        std::string s = std::to_string(slot) + " " + zlt::toUtf8(v.name) + (v.isFree() ? " FREE WITH CONTENT" : "");
        for (const auto& e : v.content.elements) s += " (" + std::to_string(e.number) + "," + text(e.text) + ")";
        for (const auto& [key, index] : v.content.indices) s += " " + zlt::toUtf8(key) + "->" + std::to_string(index);
        d.push_back(s);
    }
    return d;
}

// Opening a state gives exactly its variables, whatever the running world held in the same
// slots or in others before (the table's memory is used again for the state's content).
TEST_F(SaveStateTest, OpeningGivesTheSavedVariablesWhateverTheWorldHeld) {
    startGame({{u"start", u"", u""}});
    exec(u"a = 1 & $a[1] = 'one' & a['k'] = 2 & a['m'] = 1 & $b[3] = 'x' & c = -5 & $e = 'gone' & $e = ''");
    ASSERT_TRUE(ZLTSaveGame(upath("s.sav"), false));
    ASSERT_TRUE(ZLTOpenSavedGame(upath("s.sav"), false));
    const std::vector<std::string> saved = variableDump();
    ASSERT_GE(saved.size(), 4u) << "A, B, C and E at least";

    struct Row { const char* name; const char16_t* change; };
    const Row rows[] = {
        {"more elements, longer texts", u"a[7] = 9 & $a[0] = 'a text longer than any before it' & $c[2] = 'z'"},
        {"fewer elements, texts gone", u"KILLVAR 'a', 1 & KILLVAR 'b', 3 & $c = ''"},
        {"texts where there were none", u"$e[0] = 'back' & $c[0] = 'c'"},
        {"other and more keys", u"a['z'] = 3 & a['A'] = 4 & b['q'] = 1 & c['k'] = 0"},
        {"keys gone", u"KILLVAR 'a' & a = 1"},
        {"names in other slots", u"ta = 9 & zz = 1 & $x1 = 'new' & q['w'] = 2"},
        {"no variables at all", u"KILLVAR"},
        {"a large text", u"$a[1] = 'xy' & FOR i = 1 TO 12: $a[1] = $a[1] + $a[1]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        exec(row.change);
        ASSERT_NE(variableDump(), saved);
        ASSERT_TRUE(ZLTOpenSavedGame(upath("s.sav"), false)) << "error " << zlt::eng.errorCode;
        EXPECT_EQ(variableDump(), saved);
    }
}

// A name looked up before a state was opened is looked up again afterwards: the state may
// keep it in another slot of the same bucket.
TEST_F(SaveStateTest, NamesAreFoundAgainAfterOpening) {
    // TA shares the hash bucket of X: whichever is made first takes the bucket's first slot.
    startGame({{u"start", u"", u""}, {u"show", u"", u"*P x"}});
    exec(u"ta = 9 & x = 5");
    ASSERT_TRUE(ZLTSaveGame(upath("s.sav"), false));
    ASSERT_TRUE(ZLTRestartGame());
    exec(u"x = 1 & ta = 2 & GOSUB 'show'");
    EXPECT_EQ(u8(ZLTGetMainText()), "1");
    ASSERT_TRUE(ZLTOpenSavedGame(upath("s.sav"), false));
    exec(u"GOSUB 'show'");
    EXPECT_EQ(u8(ZLTGetMainText()), "5");
}

// The saved bytes line by line as the format lays them out, with the texts encoded here:
// numbers at the limits, texts holding the shift itself, its image, line breaks and a
// length past any write buffer, absent and empty texts, text keys.
TEST_F(SaveStateTest, TheFileHoldsTheFormatByteForByte) {
    startGame({{u"start", u"", u""}});
    const Text odd = {9, 65527, 0, 13, 10, 0xD800, u'x', 9};
    Text large;
    for (int i = 0; large.size() < 300000; ++i) large += u16(std::to_string(i)) + u" ";
    const auto set = [](const char16_t* name, int32_t i, const zlt::Variant& value) {
        zlt::Variable* v = zlt::findVariable(name, true);
        ASSERT_NE(v, nullptr);
        zlt::writeElement(*v, i, value);
    };
    set(u"N", 0, zlt::Variant::num(INT32_MIN));
    set(u"M", 0, zlt::Variant::num(INT32_MAX));
    set(u"M", 2, zlt::Variant::num(-1));
    set(u"M", 2, zlt::Variant::str(Text()));
    set(u"T", 0, zlt::Variant::str(odd));
    set(u"T", 1, zlt::Variant::num(42));
    set(u"T", 2, zlt::Variant::str(large));
    set(u"K", 3, zlt::Variant::num(7));
    zlt::findVariable(u"K", false)->content.indices = {{u"ZZ", 5}, {u"A", 4}};
    ASSERT_EQ(variableDump().size(), 5u) << "ARGS (made by the start, empty), N, M, T and K";

    struct Record { const char16_t* name; std::vector<Text> lines; };
    const Record records[] = {
        {u"ARGS", {u"0", u"0"}},
        {u"N", {u"1", num(INT32_MIN), u"", u"0"}},
        {u"M", {u"3", num(INT32_MAX), u"", u"0", u"", u"-1", u"", u"0"}},
        {u"T", {u"3", u"0", odd, u"42", u"", u"0", large, u"0"}},
        {u"K", {u"4", u"0", u"", u"0", u"", u"0", u"", u"7", u"", u"2", u"4", u"A", u"5", u"ZZ"}},
    };
    std::map<int32_t, std::vector<Text>> bySlot;
    for (const Record& r : records) {
        const int32_t slot = zlt::slotNumber(zlt::findVariable(r.name, false));
        bySlot[slot] = {num(slot), r.name};
        bySlot[slot].insert(bySlot[slot].end(), r.lines.begin(), r.lines.end());
    }
    std::vector<Text> expected = {u"ZLTSAVEDGAME", u"5.7.0", num(zlt::eng.gameChecksum), u"0", u"-1", u"-1",
                                  u"", u"", u"", u"", u"start", u"1", u"1", u"1", u"1",
                                  num(zlt::eng.counterInterval), u"0", u"0", u"0", u"0", u"5"};
    for (const auto& [slot, lines] : bySlot) expected.insert(expected.end(), lines.begin(), lines.end());
    expected.push_back(u"");  // the file ends with the line break of its last line

    ASSERT_TRUE(ZLTSaveGame(upath("s.sav"), false));
    const std::string bytes = readFile(path("s.sav"));
    const std::string wanted = stateFile(expected);
    if (bytes == wanted) return;
    // Where they part, as lines (decoding loses the difference between 0 and the shift).
    const std::vector<Text> lines = stateLines(bytes), wantedLines = stateLines(wanted);
    size_t i = 0;
    while (i < lines.size() && i < wantedLines.size() && lines[i] == wantedLines[i]) ++i;
    ADD_FAILURE() << bytes.size() << " bytes, " << wanted.size() << " wanted; first difference in line " << i;
}

TEST_F(SaveStateTest, EverySaveBringsPlayTimeUpToDate) {
    startGame({{u"start", u"", u""}});
    msStep = 25;
    for (int32_t expected : {25, 50}) {
        ASSERT_TRUE(ZLTSaveGame(upath("s.sav"), false));
        const std::vector<Text> lines = stateLines(readFile(path("s.sav")));
        ASSERT_GT(lines.size(), 3u);
        EXPECT_EQ(lines[3], num(expected));
    }
}

// A save and MSECSCOUNT bring the play time up to date by the same rule: the script's
// 32-bit arithmetic, and 0 whenever the total comes out negative.
TEST_F(SaveStateTest, PlayTimeAddsLikeScriptNumbersAndNeverGoesNegative) {
    startGame({{u"start", u"", u""}});
    struct Row { int32_t before, step, after; };
    const Row rows[] = {
        {100, 25, 125},
        {40, -100, 0},                    // the host's clock went back
        {INT32_MAX - 25, 25, INT32_MAX},
        {INT32_MAX - 10, 25, 0},          // the sum wraps below zero
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.before) + " + " + std::to_string(row.step));
        msStep = row.step;
        zlt::eng.playTime = row.before;
        ASSERT_TRUE(ZLTSaveGame(upath("p.sav"), false));
        const std::vector<Text> lines = stateLines(readFile(path("p.sav")));
        ASSERT_GT(lines.size(), 3u);
        EXPECT_EQ(lines[3], num(row.after)) << "saved";
        zlt::eng.playTime = row.before;
        exec(u"t = MSECSCOUNT");
        EXPECT_EQ(number(u"t"), row.after) << "MSECSCOUNT";
    }
}

// ---- Validation -------------------------------------------------------------------------

// A state file written line by line from the format, for the running game.
struct StateFile {
    std::vector<Text> lines;
    size_t playlistCount = 0, actionCount = 0, firstAction = 0, objectCount = 0;
    size_t variableCount = 0, firstVariable = 0, secondVariable = 0;
};

constexpr size_t kActionLines = 9;  // with one code line

StateFile buildStateFile(int playlist = 1, int included = 0, int actions = 1, int objects = 1) {
    using zlt::eng;
    StateFile f;
    auto& l = f.lines;
    l = {u"ZLTSAVEDGAME", u"5.7.0", num(eng.gameChecksum), u"0", u"-1", u"-1", u"", u"",
         u"restored", u"", u"start", u"1", u"1", u"1", u"1", u"500"};
    f.playlistCount = l.size();
    l.push_back(num(playlist));
    for (int i = 0; i < playlist; ++i) l.push_back(u"s" + num(i) + u".mp3");
    l.push_back(num(included));
    for (int i = 0; i < included; ++i) l.push_back(u"lib" + num(i) + u".zlt");
    f.actionCount = l.size();
    l.push_back(num(actions));
    f.firstAction = l.size();
    for (int i = 0; i < actions; ++i)
        for (const Text& t : {Text(), u"act" + num(i), Text(u"1"), u"x = " + num(i), Text(u"0"),
                              Text(u"0"), num(i), Text(u"0"), Text(u"1")})
            l.push_back(t);
    f.objectCount = l.size();
    l.push_back(num(objects));
    for (int i = 0; i < objects; ++i) {
        l.push_back(u"");
        l.push_back(u"obj" + num(i));
    }
    const int32_t slot = zlt::pearsonHash(u"LOADED") * zlt::VAR_BUCKET_SLOTS;
    f.variableCount = l.size();
    l.push_back(u"2");
    f.firstVariable = l.size();
    for (const Text& t : {num(slot), Text(u"LOADED"), Text(u"1"), Text(u"1"), Text(u"yes"),
                          Text(u"1"), Text(u"0"), Text(u"K")})
        l.push_back(t);
    f.secondVariable = l.size();
    for (const Text& t : {num(slot + 1), Text(u"SECOND"), Text(u"0"), Text(u"0")}) l.push_back(t);
    l.push_back(u"");  // the file ends with the line break of its last line
    return f;
}

TEST_F(SaveStateTest, StateFileChecks) {
    startGame({{u"start", u"", u""}});
    using Edit = std::function<void(StateFile&)>;
    const auto set = [](size_t StateFile::*field, int offset, Text value) -> Edit {
        return [=](StateFile& f) { f.lines[f.*field + offset] = value; };
    };
    const auto line = [](size_t index, Text value) -> Edit {
        return [=](StateFile& f) { f.lines[index] = value; };
    };
    const auto built = [](int playlist, int included, int actions, int objects) -> Edit {
        return [=](StateFile& f) { f = buildStateFile(playlist, included, actions, objects); };
    };
    constexpr int32_t OK = 0, BAD = zlt::ERR_CANT_LOAD_FILE;
    struct Row { const char* name; Edit edit; int32_t error; };
    const Row rows[] = {
        {"as written", [](StateFile&) {}, OK},
        {"lines after the last list", [](StateFile& f) { f.lines.insert(f.lines.end(), {u"junk", u"-5"}); }, OK},
        {"15 lines", [](StateFile& f) { f.lines.resize(15); }, BAD},
        {"no line break after the last line", [](StateFile& f) { f.lines.pop_back(); }, BAD},
        {"header", line(0, u"ZLTSAVEDGAMX"), BAD},
        {"version", line(1, u"5.7.1"), BAD},
        {"checksum", line(2, num(int64_t{zlt::eng.gameChecksum} ^ 1)), BAD},
        {"counter interval 0", line(15, u"0"), OK},
        {"negative counter interval", line(15, u"-1"), BAD},
        {"500 sounds", built(500, 0, 1, 1), OK},
        {"501 sounds", built(501, 0, 1, 1), BAD},
        {"negative sound count", set(&StateFile::playlistCount, 0, u"-1"), BAD},
        {"101 included files", built(1, 101, 1, 1), BAD},
        {"50 actions", built(1, 0, 50, 1), OK},
        {"51 actions", built(1, 0, 51, 1), BAD},
        {"selected action is the last", line(4, u"0"), OK},
        {"selected action past the end", line(4, u"1"), BAD},
        {"selected action below -1", line(4, u"-2"), BAD},
        {"negative code line count", set(&StateFile::firstAction, 2, u"-1"), BAD},
        {"negative code line number", set(&StateFile::firstAction, 4, u"-1"), BAD},
        {"action of code the host ran", set(&StateFile::firstAction, 5, u"-1"), OK},
        {"action location below -1", set(&StateFile::firstAction, 5, u"-2"), BAD},
        {"negative action line", set(&StateFile::firstAction, 7, u"-1"), BAD},
        {"1000 objects", built(1, 0, 1, 1000), OK},
        {"1001 objects", built(1, 0, 1, 1001), BAD},
        {"selected object is the last", line(5, u"0"), OK},
        {"selected object past the end", line(5, u"1"), BAD},
        {"negative variable count", set(&StateFile::variableCount, 0, u"-1"), BAD},
        {"repeated slot", [](StateFile& f) { f.lines[f.secondVariable] = f.lines[f.firstVariable]; }, BAD},
        {"slots out of order", [](StateFile& f) { std::swap(f.lines[f.firstVariable], f.lines[f.secondVariable]); }, BAD},
        {"negative slot", set(&StateFile::firstVariable, 0, u"-1"), BAD},
        {"slot 12800", set(&StateFile::secondVariable, 0, u"12800"), BAD},
        {"negative element count", set(&StateFile::firstVariable, 2, u"-1"), BAD},
        {"negative text index count", set(&StateFile::firstVariable, 5, u"-1"), BAD},
        // Hostile counts: far more than the file holds.
        {"huge variable count", set(&StateFile::variableCount, 0, u"2147483647"), BAD},
        {"huge element count", set(&StateFile::firstVariable, 2, u"2147483647"), BAD},
        {"huge text index count", set(&StateFile::firstVariable, 5, u"2147483647"), BAD},
        {"huge code line count", set(&StateFile::firstAction, 2, u"2147483647"), BAD},
        {"huge action count", set(&StateFile::actionCount, 0, u"2147483647"), BAD},
        {"count past 32 bits", set(&StateFile::firstVariable, 2, u"4294967295"), BAD},
        {"truncated variable record", [](StateFile& f) { f.lines.resize(f.secondVariable + 2); f.lines.push_back(u""); }, BAD},
        {"truncated action record",
         [](StateFile& f) { f.lines.resize(f.firstAction + 4); f.lines.push_back(u""); }, BAD},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(ZLTRestartGame());
        exec(u"marker = 3 & *P 'running'");
        const uint32_t jumps = zlt::eng.jumpCounter;
        StateFile f = buildStateFile();
        row.edit(f);
        writeFile(path("t.sav"), stateFile(f.lines));
        const bool ok = ZLTOpenSavedGame(upath("t.sav"), false);
        EXPECT_EQ(ok, row.error == OK);
        EXPECT_EQ(zlt::eng.errorCode, row.error);
        if (ok) {
            EXPECT_EQ(number(u"loaded"), 1);
            EXPECT_EQ(u8(ZLTGetMainText()), "restored");
            EXPECT_EQ(number(u"marker"), -999);
        } else {
            EXPECT_EQ(number(u"marker"), 3);
            EXPECT_EQ(u8(ZLTGetMainText()), "running");
            EXPECT_EQ(zlt::eng.jumpCounter, jumps);
        }
    }
}

// A state may put a variable in any slot, also where no name's probe gets (behind free
// slots of its bucket, or in the table's last slot): the variable is kept, saved again, and
// goes with everything else when the game starts again or another state is opened.
TEST_F(SaveStateTest, AVariableInAnySlotIsKeptSavedAndClearedAgain) {
    startGame({{u"start", u"", u""}});
    const std::vector<std::string> started = variableDump();
    exec(u"n = 1");
    StateFile f = buildStateFile();
    f.lines[f.firstVariable] = num(7 * zlt::VAR_BUCKET_SLOTS + 49);
    f.lines[f.secondVariable] = num(zlt::VAR_SLOTS - 1);
    writeFile(path("far.sav"), stateFile(f.lines));
    ASSERT_TRUE(ZLTOpenSavedGame(upath("far.sav"), false)) << "error " << zlt::eng.errorCode;
    const std::vector<std::string> far = {"399 LOADED (1,[yes]) K->0", "12799 SECOND"};
    ASSERT_EQ(variableDump(), far);

    exec(u"x = 2");
    std::vector<std::string> saved = variableDump();
    ASSERT_GE(saved.size(), 3u);
    EXPECT_EQ(saved.front(), far.front());
    EXPECT_EQ(saved.back(), far.back());
    ASSERT_TRUE(ZLTSaveGame(upath("again.sav"), false));
    ASSERT_TRUE(ZLTRestartGame());
    EXPECT_EQ(variableDump(), started);
    ASSERT_TRUE(ZLTOpenSavedGame(upath("again.sav"), false)) << "error " << zlt::eng.errorCode;
    EXPECT_EQ(variableDump(), saved);

    writeFile(path("none.sav"), stateFile(buildStateFile().lines));
    ASSERT_TRUE(ZLTOpenSavedGame(upath("none.sav"), false));
    saved = variableDump();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].rfind(std::to_string(zlt::pearsonHash(u"LOADED") * zlt::VAR_BUCKET_SLOTS) + " LOADED", 0), 0u);
}

TEST_F(SaveStateTest, DebugOverridesTheChecksum) {
    startGame({{u"start", u"", u""}});
    struct Row { const char16_t* code; int32_t error; };
    const Row rows[] = {
        {u"x = 0", zlt::ERR_CANT_LOAD_FILE},
        {u"DEBUG = 1", 0},
        {u"DEBUG = -1", 0},
        {u"DEBUG = 0", zlt::ERR_CANT_LOAD_FILE},
        {u"$DEBUG = '1'", zlt::ERR_CANT_LOAD_FILE},
        {u"DEBUG[1] = 1", zlt::ERR_CANT_LOAD_FILE},
    };
    StateFile f = buildStateFile();
    f.lines[2] = num(int64_t{zlt::eng.gameChecksum} + 1);
    writeFile(path("other.sav"), stateFile(f.lines));
    for (const Row& row : rows) {
        SCOPED_TRACE(zlt::toUtf8(row.code));
        ASSERT_TRUE(ZLTRestartGame());
        exec(row.code);
        EXPECT_EQ(ZLTOpenSavedGame(upath("other.sav"), false), row.error == 0);
        EXPECT_EQ(zlt::eng.errorCode, row.error);
    }
}

TEST_F(SaveStateTest, EveryTruncationOfASaveIsRejected) {
    buildRichWorld();
    ASSERT_TRUE(ZLTSaveGame(upath("s.sav"), false));
    const std::string full = readFile(path("s.sav"));
    ASSERT_GT(full.size(), 100u);
    for (size_t size = 0; size < full.size(); ++size) {
        writeFile(path("cut.sav"), full.substr(0, size));
        ASSERT_FALSE(ZLTOpenSavedGame(upath("cut.sav"), false)) << size << " bytes";
        ASSERT_EQ(zlt::eng.errorCode, zlt::ERR_CANT_LOAD_FILE) << size << " bytes";
    }
    EXPECT_TRUE(ZLTOpenSavedGame(upath("s.sav"), false));
}

// ---- Replacing a save -----------------------------------------------------------------------

std::set<std::string> filesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

// Lowers the largest file this process may write for as long as it lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = old_;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, oldHandler_);
    }
private:
    rlimit old_{};
    sighandler_t oldHandler_;
};

TEST_F(SaveStateTest, AFailedSaveLeavesTheOldFile) {
    startGame({{u"start", u"", u""},
               {u"failing", u"", u"GOTO 'nowhere'"},
               {u"leaving", u"", u"GOTO 'start'"}});
    fs::create_directories(dir / "saves");
    const std::string target = (dir / "saves" / "1.sav").string();
    const std::string old = "previous content";

    // A handler that moves away cancels the save without an error; the save still answers false.
    struct Row { const char* name; const char16_t* setup; std::function<bool()> save; int32_t error; };
    const Row rows[] = {
        {"the file cannot be written whole", u"x = 1",
         [&] { FileSizeLimit limit(64); return ZLTSaveGame(u16(target), false); }, zlt::ERR_FILE_NOT_FOUND},
        {"an ONGSAVE handler fails", u"$ONGSAVE = 'failing'",
         [&] { return ZLTSaveGame(u16(target), false); }, zlt::ERR_LOCATION_NOT_FOUND},
        {"an ONGSAVE handler moves away", u"$ONGSAVE = 'leaving'",
         [&] { return ZLTSaveGame(u16(target), false); }, 0},
        {"the file cannot be written past its first part", u"$b = 'x' & FOR i = 1 TO 19: $b = $b + $b",
         [&] { FileSizeLimit limit(300000); return ZLTSaveGame(u16(target), false); }, zlt::ERR_FILE_NOT_FOUND},
        {"the folder does not exist", u"x = 1",
         [&] { return ZLTSaveGame(u16((dir / "none" / "1.sav").string()), false); }, zlt::ERR_FILE_NOT_FOUND},
        // Stored, these two units are CR LF: the state would end the text's line there.
        {"a text holds the units stored as a line break", u"$t = 'a\x16\x13" u"b'",
         [&] { return ZLTSaveGame(u16(target), false); }, zlt::ERR_FILE_NOT_FOUND},
        {"a key holds them", u"t['\x16\x13'] = 1",
         [&] { return ZLTSaveGame(u16(target), false); }, zlt::ERR_FILE_NOT_FOUND},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(ZLTRestartGame());
        exec(row.setup);
        writeFile(target, old);
        EXPECT_FALSE(row.save());
        EXPECT_EQ(zlt::eng.errorCode, row.error);
        EXPECT_EQ(readFile(target), old);
        EXPECT_EQ(filesIn(dir / "saves"), std::set<std::string>{"1.sav"});
    }

    // The two units the other way round are stored as LF CR, which ends no line.
    ASSERT_TRUE(ZLTRestartGame());
    exec(u"$t = 'a\x13\x16" u"b'");
    ASSERT_TRUE(ZLTSaveGame(u16(target), false));
    EXPECT_EQ(stateLines(readFile(target)).at(0), u"ZLTSAVEDGAME");
    ASSERT_TRUE(ZLTOpenSavedGame(u16(target), false)) << "error " << zlt::eng.errorCode;
    EXPECT_EQ(u8(zlt::readElement(*zlt::findVariable(u"t", false), 0, true).text), "a\x13\x16" "b");
    EXPECT_EQ(filesIn(dir / "saves"), std::set<std::string>{"1.sav"});
}

TEST_F(SaveStateTest, ASaveIntoAReadOnlyFolderLeavesTheOldFile) {
    startGame({{u"start", u"", u""}});
    fs::create_directories(dir / "ro");
    const fs::path target = dir / "ro" / "1.sav";
    writeFile(target, "previous content");
    fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    const fs::path probe = dir / "ro" / "probe";
    if (std::ofstream(probe).is_open()) {
        fs::remove(probe);
        fs::permissions(dir / "ro", fs::perms::owner_all);
        GTEST_SKIP() << "this user may write into read-only folders";
    }
    EXPECT_FALSE(ZLTSaveGame(u16(target.string()), false));
    EXPECT_EQ(zlt::eng.errorCode, zlt::ERR_FILE_NOT_FOUND);
    EXPECT_EQ(readFile(target), "previous content");
    fs::permissions(dir / "ro", fs::perms::owner_all);
}

// ---- Large states on several threads ---------------------------------------------------------

// Fills the table with `count` variables that make a state large enough for several threads:
// names all over the table with free slots between them, from no elements to hundreds,
// absent, empty, short and long texts (some longer than any write buffer), units that the
// shift treats apart, numbers at the limits, and text keys.
void fillLargeWorld(int count) {
    uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    int made = 0;
    for (int n = 0; made < count; ++n) {
        zlt::Variable* v = zlt::findVariable(u"V" + num(n), true);
        if (!v) {
            zlt::resetError();  // a full bucket
            continue;
        }
        ++made;
        const uint32_t r = next();
        const size_t elements = made % 400 == 0 ? 700 : r % 25;
        v->content.elements.resize(elements);
        for (zlt::Element& e : v->content.elements) {
            const uint32_t q = next();
            e.number = q % 7 == 0 ? INT32_MIN : q % 7 == 1 ? INT32_MAX : static_cast<int32_t>(q) - (1 << 23);
            if (q % 5 == 1) e.text.emplace();
            if (q % 5 > 1) e.text = u"item " + num(q) + Text{9, 65527, u'\r', u'x', u'\n', 0xD800} + num(made);
        }
        if (made % 900 == 0 && elements > 0) *(v->content.elements[0].text = Text(70000, u'l')) += num(made);
        if (r % 3 == 0)
            for (uint32_t k = 0; k <= r % 5; ++k)
                v->content.indices.emplace(u"K" + num(next() % 100), static_cast<int32_t>(next() % (elements + 1)));
    }
}

// Saves or opens with `workers` threads as the host operations do (0: as the size decides).
bool saveWith(const Text& path, int workers) {
    zlt::prepareExecution();
    return zlt::saveGameState(path, workers) && !zlt::failed();
}
bool openWith(const Text& path, int workers) {
    zlt::prepareExecution();
    zlt::loadGameState(path, workers);
    return !zlt::failed();
}

// Where two files first differ ("" when they are the same), for a readable failure.
std::string firstDifference(const std::string& a, const std::string& b) {
    if (a == b) return "";
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return std::to_string(a.size()) + " and " + std::to_string(b.size()) + " bytes, first difference at byte " +
           std::to_string(i);
}

// The same for two dumps, line by line, each shown in part.
std::string firstDifference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    if (a == b) return "";
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    const auto shown = [i](const std::vector<std::string>& d) { return i < d.size() ? d[i].substr(0, 300) : "(none)"; };
    return std::to_string(a.size()) + " and " + std::to_string(b.size()) + " lines, first difference in line " +
           std::to_string(i) + ":\n" + shown(a) + "\n" + shown(b);
}

constexpr int kLargeWorld = 3000;
const int kThreadCounts[] = {3, 0};

TEST_F(SaveStateTest, ALargeStateIsSavedByteForByteAsOneThreadSavesIt) {
    startGame({{u"start", u"", u"ACT 'go': x = 1\r\nADDOBJ 'key'\r\n*P 'main'"}});
    fillLargeWorld(kLargeWorld);
    ASSERT_TRUE(saveWith(upath("one.sav"), 1));
    const std::string one = readFile(path("one.sav"));
    ASSERT_GT(one.size(), size_t{2} << 20);
    for (int workers : {2, 5, 8, 0}) {
        SCOPED_TRACE(std::to_string(workers) + " threads");
        ASSERT_TRUE(saveWith(upath("many.sav"), workers)) << "error " << zlt::eng.errorCode;
        EXPECT_EQ(firstDifference(readFile(path("many.sav")), one), "");
    }
}

TEST_F(SaveStateTest, ALargeStateOpensToTheWorldOneThreadGives) {
    startGame({{u"start", u"", u""}});
    fillLargeWorld(kLargeWorld);
    ASSERT_TRUE(saveWith(upath("s.sav"), 1));
    ASSERT_TRUE(openWith(upath("s.sav"), 1));
    const std::vector<std::string> saved = variableDump();

    // What the running world holds before each open: the memory the parts find in the slots.
    using Change = std::function<void()>;
    const auto eachNth = [](int step, const std::function<void(zlt::Variable&)>& change) -> Change {
        return [=] {
            int n = 0;
            for (zlt::Variable& v : zlt::eng.variables)
                if (!v.isFree() && n++ % step == 0) change(v);
        };
    };
    struct Row { const char* name; Change change; };
    const Row rows[] = {
        {"the same world", nullptr},
        {"no variables at all", [] { zlt::clearAllVariables(); }},
        {"more and fewer elements, other texts and keys", eachNth(3, [](zlt::Variable& v) {
             v.content.elements.resize(v.content.elements.size() * 2 % 31);
             for (zlt::Element& e : v.content.elements) e.text = e.text ? zlt::OptText() : zlt::OptText(u"new text");
             v.content.indices = {{u"OTHER", 1}};
         })},
        {"a name in every free slot", [] {
             for (int n = 0; n < 5 * zlt::VAR_SLOTS; ++n)
                 if (zlt::Variable* v = zlt::findVariable(u"W" + num(n), true))
                     zlt::writeElement(*v, 3, zlt::Variant::num(n));
             zlt::resetError();
         }},
    };
    for (const Row& row : rows) {
        for (int workers : kThreadCounts) {
            SCOPED_TRACE(std::string(row.name) + ", " + std::to_string(workers) + " threads");
            if (row.change) {
                row.change();
                ASSERT_NE(firstDifference(variableDump(), saved), "");
            }
            ASSERT_TRUE(openWith(upath("s.sav"), workers)) << "error " << zlt::eng.errorCode;
            EXPECT_EQ(firstDifference(variableDump(), saved), "");
        }
    }
}

// A large file is read in pieces side by side, whose line breaks are found piece by piece:
// a break whose CR ends one piece and whose LF starts the next is a break all the same.
TEST_F(SaveStateTest, ALargeStateOpensTheSameWhereverItsLineBreaksFall) {
    startGame({{u"start", u"", u""}});
    // Lines of 3 and 2 units ("0" and an absent text), 1.4 MB of them; each main text one
    // unit longer moves every break after it one unit on, so that over five of them some
    // break falls on every unit.
    zlt::writeElement(*zlt::findVariable(u"BIG", true), 139999, zlt::Variant::str(u"last"));
    for (int shift = 0; shift < 5; ++shift) {
        SCOPED_TRACE("main text of " + std::to_string(shift));
        zlt::eng.mainText = Text(static_cast<size_t>(shift), u'm');
        ASSERT_TRUE(saveWith(upath("s.sav"), 1));
        ASSERT_TRUE(openWith(upath("s.sav"), 1));
        const std::vector<std::string> one = variableDump();
        zlt::clearAllVariables();
        ASSERT_TRUE(openWith(upath("s.sav"), 3)) << "error " << zlt::eng.errorCode;
        EXPECT_EQ(firstDifference(variableDump(), one), "");
    }
}

// The validation comes before the crew touches anything: a large file that fails it is
// error 105, whatever the number of threads, and the running world stays as it was.
TEST_F(SaveStateTest, ABadLargeStateLeavesTheWorldOnAnyNumberOfThreads) {
    startGame({{u"start", u"", u""}});
    fillLargeWorld(kLargeWorld);
    ASSERT_TRUE(saveWith(upath("s.sav"), 1));
    const std::vector<Text> lines = stateLines(readFile(path("s.sav")));
    ASSERT_EQ(firstDifference(stateFile(lines), readFile(path("s.sav"))), "") << "edits start from the file itself";
    // The line of every variable record's slot: the counted lists before them are empty.
    ASSERT_EQ(lines.at(20), num(kLargeWorld + 1)) << "ARGS and the large world";
    std::vector<size_t> records;
    for (size_t at = 21; at + 1 < lines.size();) {
        records.push_back(at);
        const size_t elements = std::stoul(zlt::toUtf8(lines.at(at + 2)));
        const size_t keys = std::stoul(zlt::toUtf8(lines.at(at + 3 + 2 * elements)));
        at += 4 + 2 * (elements + keys);
    }
    ASSERT_EQ(records.size(), size_t{kLargeWorld + 1});
    const size_t last = records.back(), middle = records[records.size() / 2];

    using Edit = std::function<void(std::vector<Text>&)>;
    struct Row { const char* name; Edit edit; };
    const Row rows[] = {
        {"cut after three quarters", [](std::vector<Text>& l) { l.resize(l.size() * 3 / 4); l.push_back(u""); }},
        {"the last slot repeats the one before",
         [&](std::vector<Text>& l) { l[last] = l[records[records.size() - 2]]; }},
        {"a huge element count in the last record", [&](std::vector<Text>& l) { l[last + 2] = u"2147483647"; }},
        {"a negative key count in the middle", [&](std::vector<Text>& l) {
             l[middle + 3 + 2 * std::stoul(zlt::toUtf8(l[middle + 2]))] = u"-1";
         }},
        {"one variable more than the records", [](std::vector<Text>& l) { l[20] = num(kLargeWorld + 2); }},
    };
    exec(u"marker = 3 & *P 'running'");
    const std::vector<std::string> before = variableDump();
    for (const Row& row : rows) {
        std::vector<Text> edited = lines;
        row.edit(edited);
        writeFile(path("bad.sav"), stateFile(edited));
        for (int workers : kThreadCounts) {
            SCOPED_TRACE(std::string(row.name) + ", " + std::to_string(workers) + " threads");
            const uint32_t jumps = zlt::eng.jumpCounter;
            EXPECT_FALSE(openWith(upath("bad.sav"), workers));
            EXPECT_EQ(zlt::eng.errorCode, zlt::ERR_CANT_LOAD_FILE);
            EXPECT_EQ(zlt::eng.jumpCounter, jumps);
            EXPECT_EQ(u8(ZLTGetMainText()), "running");
            EXPECT_EQ(firstDifference(variableDump(), before), "");
        }
    }
}

// A save on several threads that cannot write the file whole fails as a one-thread save
// does, leaving the old file and nothing else.
TEST_F(SaveStateTest, ALargeSaveThatCannotBeWrittenLeavesTheOldFile) {
    startGame({{u"start", u"", u""}});
    fillLargeWorld(kLargeWorld);
    const std::string target = path("1.sav");
    for (int workers : {1, 5, 0}) {
        SCOPED_TRACE(std::to_string(workers) + " threads");
        writeFile(target, "previous content");
        {
            FileSizeLimit limit(1 << 20);
            EXPECT_FALSE(saveWith(u16(target), workers));
        }
        EXPECT_EQ(zlt::eng.errorCode, zlt::ERR_FILE_NOT_FOUND);
        EXPECT_EQ(readFile(target), "previous content");
        EXPECT_EQ(filesIn(dir), (std::set<std::string>{"1.sav", "game.zlt"}));
    }
}

// Memory that runs out while the threads restore a large state ends the open with "Too many
// variables!" as it would on one thread: the table stands empty (no variable half read),
// and the engine goes on working.
// The memory the open may take is a budget on the heap, not a limit on the address space:
// what the allocator kept from the state made here, and the thread heaps of earlier crews,
// would otherwise leave more or less room depending on what ran before in this process and
// on the number of processors.
TEST_F(SaveStateTest, ALargeStateWithoutTheMemoryForItFailsAndTheEngineGoesOn) {
    if (zlttest::kUnderSanitizer) GTEST_SKIP() << "the sanitizers own operator new, which the heap budget replaces";
    startGame({{u"start", u"", u""}});
    // 200 variables of 10,000 elements: 20 MB as a file, four times as much in memory.
    for (int n = 0; n < 200; ++n) zlt::findVariable(u"V" + num(n), true)->content.elements.resize(10000);
    ASSERT_TRUE(ZLTSaveGame(upath("s.sav"), false));
    exec(u"KILLVAR");
    {
        const zlttest::HeapBudget budget(size_t{48} << 20);
        ASSERT_TRUE(budget.ok());
        ASSERT_FALSE(ZLTOpenSavedGame(upath("s.sav"), false));
    }
    EXPECT_EQ(zlt::eng.errorCode, zlt::ERR_TOO_MANY_VARIABLES);
    EXPECT_EQ(firstDifference(variableDump(), {}), "");
    exec(u"x = 5");
    EXPECT_EQ(number(u"x"), 5);
    ASSERT_TRUE(ZLTOpenSavedGame(upath("s.sav"), false)) << "error " << zlt::eng.errorCode;
    EXPECT_EQ(variableDump().size(), 201u) << "ARGS and the 200";
}

}  // namespace
