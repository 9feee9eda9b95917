// Large game files are read in a way of their own: read in pieces side by side when they are
// big enough, and cut into shares that several threads read side by side. Whatever way a file
// takes, the game that comes out must be the one that reading its bytes on one thread gives.
// Code is kept as text and prepared when it first runs, so it must run as the table holds it
// when it runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "errors.h"
#include "gamefile.h"
#include "state.h"
#include "test_support.h"
#include "workers.h"
#include "zlt.h"

namespace {

using namespace std::string_literals;
using zlt::eng;
using zlt::Text;
using zlttest::u16;

// Everything the loader stores, as text, for comparing two loads.
std::vector<std::string> loadedGame() {
    std::vector<std::string> d;
    d.push_back("checksum " + std::to_string(eng.gameChecksum));
    d.push_back("locations " + std::to_string(eng.locations.size()) + ", included " +
                std::to_string(eng.includedLocationCount));
    auto code = [](const zlt::StoredCode& c) {
        std::string s;
        for (const auto& line : zlt::preparedCode(c)->lines)
            s += " [" + std::to_string(line.lineNumber) + ":" + zlt::toUtf8(line.text) + "]";
        return s;
    };
    for (const zlt::Location& loc : eng.locations) {
        std::string s = zlt::toUtf8(loc.name) + "|" + zlt::toUtf8(loc.description) + "|" + code(loc.code);
        for (const auto& a : loc.actions)
            s += "|" + (a.picture ? zlt::toUtf8(*a.picture) : std::string("-")) + "," +
                 (a.description ? zlt::toUtf8(*a.description) : std::string("-")) + code(a.code);
        d.push_back(s);
    }
    for (const zlt::LocationIndexEntry& e : eng.locationIndex)
        d.push_back("index " + zlt::toUtf8(e.upperName) + " " + std::to_string(e.number));
    return d;
}

// ---- Files built line by line -------------------------------------------------------------

struct FileLine {
    Text text;
    bool shifted = true;
};

// The lines in either encoding; 8-bit files hold ASCII and Cyrillic only.
std::string encodeLines(const std::vector<FileLine>& lines, bool wide) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += wide ? std::string("\r\0\n\0", 4) : std::string("\r\n");
        for (const char16_t c : lines[i].text) {
            if (wide) {
                const char16_t u = lines[i].shifted ? zlt::shiftUnit(c) : c;
                out.push_back(static_cast<char>(u & 0xFF));
                out.push_back(static_cast<char>(u >> 8));
            } else {
                uint8_t b = 0;
                EXPECT_TRUE(zlt::charToCp1251(c, b));
                out.push_back(static_cast<char>(!lines[i].shifted ? b : (b == 9 ? 247 : (b - 9) & 0xFF)));
            }
        }
    }
    return out;
}

// A game of `count` locations in the new or the old variant. The description of the first
// location is as long as it takes for the CR of its line to be the last unit of the first
// chunk that the loader reads, its LF the first unit of the next one.
std::vector<FileLine> gameLines(int count, bool oldFormat, bool wide, int firstNumber = 0) {
    std::vector<FileLine> l;
    const Text n = u16(std::to_string(count));
    if (oldFormat) {
        l.push_back({n, false});
        for (int i = 1; i < 30; ++i) l.push_back({u"", false});
    } else {
        l = {{u"ZLTGAME", false}, {u"made by the test", false}, {u"", false}, {n}};
    }
    size_t straddle = 0;
    for (int i = 0; i < count; ++i) {
        const Text k = u16(std::to_string(firstNumber + i));
        Text description;
        while (description.size() < 900) description += u"Комната " + k + u" holds a chair and a table. ";
        l.push_back({(i % 10 == 5 ? u"room with a long name " : u"room ") + k});  // some share eight units and more
        if (i == 0) straddle = l.size();
        l.push_back({description});
        l.push_back({u"x = " + k + u"\r\nIF x > 3: *PL 'big' & y = 1 _\r\n + 2\r\n:end"});
        const int actions = oldFormat ? zlt::OLD_FORMAT_ACTIONS : i % 4;
        if (!oldFormat) l.push_back({u16(std::to_string(actions))});
        for (int a = 0; a < actions; ++a) {
            const Text target = u16(std::to_string((i + a + 1) % count));
            if (!oldFormat) l.push_back({a % 2 ? u"pictures/p" + target + u".png" : u""});
            l.push_back({a < 3 ? u"Go to " + target : u""});
            l.push_back({a < 3 ? u"GOTO 'room " + target + u"'" : u""});
        }
    }
    const size_t width = wide ? 2 : 1;
    size_t before = 0;  // units before the description line of the first location
    for (size_t i = 0; i < straddle; ++i) before += l[i].text.size() + 2;
    l[straddle].text.resize(zlt::SCAN_CHUNK_BYTES / width - 1 - before, u'ж');
    return l;
}

// The index holds every location once, by upper-cased name in code-unit order, then by
// number.
void expectIndexInOrder() {
    ASSERT_EQ(eng.locationIndex.size(), eng.locations.size());
    std::vector<int> seen(eng.locations.size(), 0);
    for (size_t i = 0; i < eng.locationIndex.size(); ++i) {
        const zlt::LocationIndexEntry& e = eng.locationIndex[i];
        ASSERT_LT(static_cast<size_t>(e.number), seen.size());
        ++seen[static_cast<size_t>(e.number)];
        EXPECT_EQ(e.upperName, zlt::upperCopy(eng.locations[static_cast<size_t>(e.number)].name));
        if (i == 0) continue;
        const zlt::LocationIndexEntry& before = eng.locationIndex[i - 1];
        const int c = zlt::compareTexts(before.upperName, e.upperName);
        EXPECT_TRUE(c < 0 || (c == 0 && before.number < e.number)) << i;
    }
    EXPECT_EQ(seen, std::vector<int>(seen.size(), 1));
}

class LargeGameTest : public zlttest::GameFolderTest {
protected:
    LargeGameTest() : GameFolderTest("largegame") {}
};

// ---- Tests ---------------------------------------------------------------------------------

TEST_F(LargeGameTest, LoadingTheFileGivesTheGameItsBytesGive) {
    const std::string bytes = encodeLines(gameLines(700, false, true), true);
    ASSERT_GT(bytes.size(), size_t{1} << 20);
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Bytes after the last block are ignored, whatever room the file leaves in its last
    // page (the three zero bytes the loader needs after it come after that page or inside
    // it); an odd last byte pairs with a zero unit.
    for (const size_t spareInLastPage : {size_t{3}, size_t{5}, size_t{2}, size_t{1}, size_t{0}}) {
        std::string file = bytes + "\r\0\n\0"s;
        while ((file.size() + spareInLastPage) % page != 0) file += 'x';
        SCOPED_TRACE(file.size());
        zlttest::writeFile(path("big.zlt"), file);
        ASSERT_TRUE(ZLTLoadGameWorld(upath("big.zlt"))) << "error " << eng.errorCode;
        const std::vector<std::string> mapped = loadedGame();
        {
            // While another holder has the file open for writing it cannot be leased, so it
            // is read into memory instead of mapped.
            const int writer = ::open(path("big.zlt").c_str(), O_WRONLY);
            ASSERT_GE(writer, 0);
            const bool loaded = ZLTLoadGameWorld(upath("big.zlt"));
            ::close(writer);
            ASSERT_TRUE(loaded) << "error " << eng.errorCode;
        }
        EXPECT_EQ(mapped, loadedGame());
        zlt::parseGameData(file + std::string(3, '\0'), upath("big.zlt"), false, 1);
        ASSERT_EQ(eng.errorCode, 0);
        EXPECT_EQ(mapped, loadedGame());
        EXPECT_EQ(eng.locations.size(), 700u);
        EXPECT_EQ(eng.locations.back().name, Text(u"room 699"));
    }
}

// Every variant and encoding, read by one and by several workers, as the game and as an
// included file whose names partly exist already. The file is scanned in chunks, and the
// CR LF at the end of the first location's description falls on the first chunk's end.
TEST_F(LargeGameTest, WorkersReadTheGameOneThreadReads) {
    struct Case {
        const char* what;
        bool oldFormat, wide;
    };
    const Case cases[] = {
        {"new variant, UTF-16", false, true},
        {"new variant, Windows-1251", false, false},
        {"old variant, UTF-16", true, true},
        {"old variant, Windows-1251", true, false},
    };
    const std::string smallGame =
        encodeLines(gameLines(3, false, true, 240), true) + std::string(3, '\0');  // rooms 240 to 242
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<FileLine> lines = gameLines(300, c.oldFormat, c.wide);
        const Text& longDescription = lines[c.oldFormat ? 31 : 5].text;  // its CR LF is cut by the chunks
        const std::string bytes = encodeLines(lines, c.wide) + std::string(3, '\0');
        const int chunks = static_cast<int>((bytes.size() + zlt::SCAN_CHUNK_BYTES - 1) / zlt::SCAN_CHUNK_BYTES);
        ASSERT_GE(chunks, 4);
        std::vector<std::string> game, included;
        for (const int workers : {1, 3, zlt::MAX_WORKERS}) {
            SCOPED_TRACE(workers);
            zlt::parseGameData(bytes, u"game.zlt", false, workers);
            ASSERT_EQ(eng.errorCode, 0);
            ASSERT_EQ(eng.locations.size(), 300u);
            ASSERT_EQ(zlt::findLocation(u"ROOM 123"), 123);
            ASSERT_EQ(zlt::findLocation(u"Room with a long name 125"), 125);
            EXPECT_EQ(eng.locations[0].description, longDescription);
            EXPECT_EQ(eng.locations[1].name, Text(u"room 1"));
            expectIndexInOrder();
            if (workers == 1) game = loadedGame();
            EXPECT_EQ(game, loadedGame());

            zlt::parseGameData(smallGame, u"small.zlt", false, 1);
            zlt::parseGameData(bytes, u"lib.zlt", true, workers);
            ASSERT_EQ(eng.errorCode, 0);
            ASSERT_EQ(eng.includedLocationCount, 297);  // rooms 240 to 242 were there already
            ASSERT_EQ(zlt::findLocation(u"room 241"), 1);
            ASSERT_EQ(zlt::findLocation(u"room 299"), 299);
            expectIndexInOrder();
            if (workers == 1) included = loadedGame();
            EXPECT_EQ(included, loadedGame());
        }
    }
}

// Another program cutting the file short and writing it again while it is loaded: every
// load either gives the whole game or fails with an error, and the process lives on (a
// mapped file that shrank under the reader would end it). The file is written again from
// its end to its start, so that no state of it on the way is a game of its own: it is
// either short of its blocks or has zeros for a header until the last write.
TEST_F(LargeGameTest, AFileRewrittenWhileItLoadsGivesTheGameOrAnError) {
    const std::string file = encodeLines(gameLines(700, false, true), true);
    zlttest::writeFile(path("moving.zlt"), file);
    ASSERT_TRUE(ZLTLoadGameWorld(upath("moving.zlt")));
    const std::vector<std::string> whole = loadedGame();
    std::atomic<bool> done = false;
    std::atomic<int> rewrites = 0;
    std::thread writer([&] {
        const std::string name = path("moving.zlt");
        while (!done) {
            if (::truncate(name.c_str(), static_cast<off_t>(file.size() / 3)) != 0) break;
            const int fd = ::open(name.c_str(), O_WRONLY | O_TRUNC);
            if (fd < 0) break;
            constexpr size_t kPiece = 65536;
            for (size_t at = (file.size() - 1) / kPiece * kPiece;; at -= kPiece) {
                const size_t n = std::min(kPiece, file.size() - at);
                if (::pwrite(fd, file.data() + at, n, static_cast<off_t>(at)) != static_cast<ssize_t>(n) || at == 0)
                    break;
            }
            ::close(fd);
            ++rewrites;
        }
    });
    int wholeLoads = 0, failedLoads = 0;
    for (int i = 0; i < 60; ++i) {
        if (ZLTLoadGameWorld(upath("moving.zlt"))) {
            ++wholeLoads;
            EXPECT_EQ(whole, loadedGame()) << "load " << i;
        } else {
            ++failedLoads;
            EXPECT_TRUE(eng.errorCode == zlt::ERR_CANT_LOAD_FILE || eng.errorCode == zlt::ERR_FILE_NOT_FOUND)
                << eng.errorCode;
        }
    }
    done = true;
    writer.join();
    EXPECT_GT(rewrites.load(), 0);
    EXPECT_EQ(wholeLoads + failedLoads, 60);
}

TEST_F(LargeGameTest, AGameOfTwentyMegabytesLoads) {
    // About 20 MB: 5,000 locations with long descriptions, code and ten actions each.
    std::vector<FileLine> l = {{u"ZLTGAME", false}, {u"", false}, {u"", false}, {u"5000"}};
    const Text description(1200, u'ж');
    Text code;
    for (int i = 0; i < 12; ++i) code += u"*pl 'line of code number " + zlt::numberToText(i) + u"'\r\n";
    for (int i = 0; i < 5000; ++i) {
        l.push_back({u"Location " + zlt::numberToText(i)});
        l.push_back({description});
        l.push_back({code});
        l.push_back({u"10"});
        for (int a = 0; a < 10; ++a) {
            l.push_back({u"pictures/p.png"});
            l.push_back({u"Action " + zlt::numberToText(a)});
            l.push_back({u"goto 'Location " + zlt::numberToText((i + a) % 5000) + u"'"});
        }
    }
    const std::string bytes = encodeLines(l, true);
    EXPECT_GT(bytes.size(), 15u * 1000 * 1000);
    zlttest::writeFile(path("huge.zlt"), bytes);
    ASSERT_TRUE(ZLTLoadGameWorld(upath("huge.zlt"))) << "error " << eng.errorCode;
    EXPECT_EQ(eng.locations.size(), 5000u);
    EXPECT_EQ(zlt::findLocation(u"location 4321"), 4321);
    EXPECT_EQ(eng.gameChecksum, zlt::gameChecksumOf(bytes + std::string(3, '\0')));
    const zlt::Location& last = eng.locations.back();
    EXPECT_EQ(last.description, description);
    ASSERT_EQ(last.actions.size(), 10u);
    EXPECT_EQ(zlt::preparedCode(last.code)->count(), 13);
    EXPECT_EQ(zlt::preparedCode(last.actions[9].code)->lines[0].text, u"goto 'Location 8'");
}

// Code is prepared the first time it runs. A game loaded, included or freed since then must
// run the code of the table as it is now, not what was prepared for the one before.
TEST_F(LargeGameTest, CodeRunsAsTheTableHoldsItNow) {
    using L = zlttest::Location;
    const auto game = [](const char16_t* tag) {
        const Text t(tag);
        return zlttest::gameFile({L{u"start", u"", u"*P 'enter " + t + u"'", {{u"", u"act", u"*P 'act " + t + u"'"}}},
                                  L{u"show", u"", u"*P 'show " + t + u"'"}});
    };
    zlttest::writeFile(path("a.zlt"), game(u"a"));
    zlttest::writeFile(path("b.zlt"), game(u"b"));
    zlttest::writeFile(path("lib1.zlt"), zlttest::gameFile({L{u"lib", u"", u"*P 'lib 1/'"}}));
    zlttest::writeFile(path("lib2.zlt"), zlttest::gameFile({L{u"lib", u"", u"*P 'lib 2/'"}}));
    startGameFile("a.zlt");
    auto mainText = [] { return zlttest::u8(ZLTGetMainText()); };
    auto runAction = [] { return ZLTSetSelActionIndex(0) && ZLTExecuteSelActionCode(); };
    EXPECT_EQ(mainText(), "enter a");
    ASSERT_TRUE(runAction());
    ASSERT_TRUE(ZLTExecString(u"GOSUB 'show' & INCLIB 'lib1.zlt' & GOSUB 'lib' & FREELIB & INCLIB 'lib2.zlt' & "
                              u"GOSUB 'lib' & FREELIB & GOSUB 'show'"));
    EXPECT_EQ(mainText(), "enter aact ashow alib 1/lib 2/show a");
    ASSERT_TRUE(ZLTExecString(u"OPENQST 'b.zlt'"));
    EXPECT_EQ(mainText(), "enter b");
    ASSERT_TRUE(runAction());
    ASSERT_TRUE(ZLTExecString(u"GOSUB 'show'"));
    EXPECT_EQ(mainText(), "enter bact bshow b");
    ASSERT_TRUE(ZLTLoadGameWorld(upath("a.zlt")));  // the old actions stay until the game starts
    ASSERT_TRUE(runAction());
    ASSERT_TRUE(ZLTExecString(u"GOSUB 'show'"));
    EXPECT_EQ(mainText(), "enter bact bshow bact bshow a");
}

TEST(WorkerCrewTest, APartThatThrowsIsRethrownOnTheCallingThreadAfterEveryPart) {
    zlt::WorkerCrew crew(6);
    ASSERT_EQ(crew.parts(), 6);
    for (int round = 0; round < 3; ++round) {
        std::atomic<int> ran = 0;
        try {
            crew.run([&](int k) {
                ++ran;
                if (k == 4) throw std::runtime_error("part 4");
                if (k == 2) throw std::bad_alloc();
            });
            ADD_FAILURE() << "nothing was rethrown";
        } catch (const std::bad_alloc&) {
            // part 2's exception: the lowest part that threw
        }
        EXPECT_EQ(ran, 6);
        std::vector<int> seen(6, 0);
        crew.run([&](int k) { seen[static_cast<size_t>(k)] += 1; });  // the crew still works
        EXPECT_EQ(seen, std::vector<int>(6, 1));
    }
}

}  // namespace
