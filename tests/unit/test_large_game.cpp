// Game files of several megabytes are read from disk in a way of their own (the part already
// read goes back to the system while the rest is read); the game that comes out must be the
// one that parsing the same bytes in memory gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamefile.h"
#include "state.h"
#include "test_support.h"
#include "zlt.h"

namespace {

using zlt::Text;
using zlttest::u16;

// Everything the loader stores, as text, for comparing two loads.
std::vector<std::string> loadedGame() {
    using zlt::eng;
    std::vector<std::string> d;
    d.push_back("checksum " + std::to_string(eng.gameChecksum));
    d.push_back("locations " + std::to_string(eng.locations.size()));
    auto code = [](const zlt::CodePtr& c) {
        std::string s;
        if (c)
            for (const auto& line : c->lines) s += " [" + zlt::toUtf8(line.text) + "]";
        return s;
    };
    for (const zlt::Location& loc : eng.locations) {
        std::string s = zlt::toUtf8(loc.name) + "|" + zlt::toUtf8(loc.description) + "|" + code(loc.code);
        for (const auto& a : loc.actions)
            s += "|" + (a.description ? zlt::toUtf8(*a.description) : std::string("-")) + code(a.code);
        d.push_back(s);
    }
    return d;
}

class LargeGameTest : public zlttest::GameFolderTest {
protected:
    LargeGameTest() : GameFolderTest("largegame") {}
};

TEST_F(LargeGameTest, LoadingTheFileGivesTheGameItsBytesGive) {
    std::vector<zlttest::Location> locations;
    for (int i = 0; i < 700; ++i) {
        const Text n = u16(std::to_string(i));
        Text description;
        while (description.size() < 1000) description += u"Room " + n + u" has walls and a floor. ";
        locations.push_back({u"room " + n, description, u"x = " + n + u"\r\n*PL 'in room " + n + u"'",
                             {{u"", u"Go on", u"GOTO 'room " + u16(std::to_string((i + 1) % 700)) + u"'"}}});
    }
    const std::string bytes = zlttest::gameFile(locations);
    ASSERT_GT(bytes.size(), size_t{1} << 20);
    // The same file with an odd last byte, which pairs with a zero unit.
    for (const std::string& file : {bytes, bytes + "A"}) {
        SCOPED_TRACE(file.size());
        zlttest::writeFile(path("big.zlt"), file);
        ASSERT_TRUE(ZLTLoadGameWorld(upath("big.zlt"))) << "error " << zlt::eng.errorCode;
        const std::vector<std::string> fromFile = loadedGame();
        zlt::parseGameData(file + std::string(3, '\0'), upath("big.zlt"), false);
        ASSERT_EQ(zlt::eng.errorCode, 0);
        EXPECT_EQ(fromFile, loadedGame());
        EXPECT_EQ(zlt::eng.locations.size(), locations.size());
        EXPECT_EQ(zlt::eng.locations.back().name, Text(u"room 699"));
    }
}

}  // namespace
