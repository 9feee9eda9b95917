// zlt build and zlt dump: the source format reads back what it prints, dumps rebuild to
// the same bytes, game files that were not written by zlt survive a dump and rebuild,
// build errors name the source line, and a failed build writes nothing.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "errors.h"
#include "gamefile.h"
#include "gamesource.h"
#include "gamewriter.h"
#include "state.h"
#include "test_support.h"

namespace fs = std::filesystem;
using zlt::Text;
using zltsrc::GameEncoding;
using zltsrc::GameFormat;
using zltsrc::GameSource;
using zltsrc::SourceError;
using zlttest::readFile;
using zlttest::writeFile;

namespace {

// Both directories end in a slash because the tests append bare file names. Game files to compare
// against come from the build tree, game sources from the source tree.
const std::string kFixtures = TEST_BINARY_DIR "/fixtures/";
const std::string kSources = TEST_SOURCE_DIR "/fixtures/";

// The tests below pick entries by index, so the order matters: 0 is new UTF-16, 1 new
// Windows-1251, 2 old UTF-16 and 3 old Windows-1251.
const GameFormat kFormats[] = {
    {GameEncoding::Utf16, false}, {GameEncoding::Cp1251, false},
    {GameEncoding::Utf16, true},  {GameEncoding::Cp1251, true},
};

// Gives names such as "cp1251 old" for the trace, so that a failure inside a loop over formats
// tells which one it was.
std::string formatName(const GameFormat& f) {
    return std::string(f.encoding == GameEncoding::Utf16 ? "utf16" : "cp1251") + (f.oldFormat ? " old" : " new");
}

// Parses the source and stores it in one go. The checks are EXPECT, since ASSERT can't be used in
// a function that returns a value; after a failure the caller still gets whatever bytes there are,
// and the test is already marked as failed.
std::string build(const std::string& source, const GameFormat& format) {
    GameSource game;
    SourceError error;
    std::string bytes;
    EXPECT_TRUE(zltsrc::parseGameSource(source, game, error)) << error.line << ": " << error.message;
    EXPECT_TRUE(zltsrc::writeGameFile(game, format, bytes, error)) << error.line << ": " << error.message;
    return bytes;
}

// The reverse of build(): reads the bytes and prints them as a source. The comment text is fixed,
// so two dumps can be compared as whole strings. The format found in the file is handed out only
// if the caller passes a place for it.
std::string dump(const std::string& bytes, GameFormat* formatOut = nullptr) {
    GameSource game;
    GameFormat format;
    EXPECT_TRUE(zltsrc::readGameFile(bytes, game, format));
    if (formatOut) *formatOut = format;
    return zltsrc::printGameSource(game, {"a comment"});
}

// The texts of a game as the engine's reader sees them, for comparing two files.
std::vector<Text> storedTexts(const std::string& bytes) {
    GameSource game;
    GameFormat format;
    EXPECT_TRUE(zltsrc::readGameFile(bytes, game, format));
    std::vector<Text> out;
    for (const auto& loc : game.locations) {
        // A location and an action each add three texts, so the "@" entry marks where a location
        // starts. Without it, an action could pass for a location with the same three texts.
        out.insert(out.end(), {u"@", loc.name.text, loc.description.text, loc.code.text});
        for (const auto& act : loc.actions) out.insert(out.end(), {act.picture.text, act.description.text, act.code.text});
    }
    return out;
}

// Each part exercises one rule of the format. A line starting with "@@" stands for text with a
// single "@", and in a line starting with "@\" the escapes are decoded. The bare "@\" line before
// the first action is an empty line that must be kept, unlike the plain blank lines at the end of
// a field. Backslashes are doubled for C++, so the source itself holds half as many.
const char* const kRichSource =
    "@# Texts that must survive the round trip.\n"
    "@header 1 my own header\n"
    "\n"
    "@location Start\r\n"  // CR LF line ends are accepted too
    "Вы стоите на \"поляне\" с 'кавычками'.\r\n"
    "\r\n"
    "  indented line with trailing spaces   \n"
    "@code\n"
    "*pl 'Hello'\n"
    "@@ this line begins with an at sign\n"
    "@\\a lone \\r and a lone \\n and a \\\\ backslash\n"
    "s = 'C:\\games\\path'\n"
    "@\\\n"
    "@action Идти на север\n"
    "@picture img/north.png\n"
    "@code\n"
    "goto 'North'\n"
    "@action\n"
    "@action\\ two\\r\\nlines\n"
    "@code\n"
    "\n"
    "*pl 'starts with an empty line'\n"
    "\n"
    "\n"
    "@location North\n"
    "@location\n"
    "@# an empty name, no description, no code\n";

TEST(ZltSource, ParsesTheFields) {
    GameSource game;
    SourceError error;
    ASSERT_TRUE(zltsrc::parseGameSource(kRichSource, game, error)) << error.line << ": " << error.message;
    ASSERT_EQ(game.header.size(), 1u);
    EXPECT_EQ(game.header[0].number, 1);
    EXPECT_EQ(game.header[0].text.text, u"my own header");
    ASSERT_EQ(game.locations.size(), 3u);
    const auto& start = game.locations[0];
    EXPECT_EQ(start.name.text, u"Start");
    EXPECT_EQ(start.line, 4);
    // Line ends come out as CR LF whether the source line ended in CR LF or LF. The empty line in
    // the middle and the spaces at both ends of the last line stay.
    EXPECT_EQ(start.description.text,
              u"Вы стоите на \"поляне\" с 'кавычками'.\r\n\r\n  indented line with trailing spaces   ");
    EXPECT_EQ(start.code.text,
              u"*pl 'Hello'\r\n@ this line begins with an at sign\r\na lone \r and a lone \n and a \\ backslash"
              u"\r\ns = 'C:\\games\\path'\r\n");
    ASSERT_EQ(start.actions.size(), 3u);
    EXPECT_EQ(start.actions[0].description.text, u"Идти на север");
    EXPECT_TRUE(start.actions[0].hasPicture);
    EXPECT_EQ(start.actions[0].picture.text, u"img/north.png");
    EXPECT_EQ(start.actions[0].code.text, u"goto 'North'");
    // An @action marker without a value still makes an action, with an empty description and no
    // picture.
    EXPECT_EQ(start.actions[1].description.text, u"");
    EXPECT_FALSE(start.actions[1].hasPicture);
    EXPECT_EQ(start.actions[2].description.text, u"two\r\nlines");
    EXPECT_EQ(start.actions[2].code.text, u"\r\n*pl 'starts with an empty line'");  // trailing blanks dropped
    EXPECT_EQ(game.locations[1].description.text, u"");
    EXPECT_EQ(game.locations[2].name.text, u"");
    EXPECT_EQ(start.code.lineAt(0), 9);
    EXPECT_EQ(start.code.lineAt(start.code.text.find(u"s = ")), 12);
}

TEST(ZltSource, DumpRebuildsTheSameBytes) {
    for (const GameFormat& format : kFormats) {
        SCOPED_TRACE(formatName(format));
        std::string source = kRichSource;
        // The old format can't store action pictures and the build would fail, so the picture line
        // is cut out. Its length is 23: 9 for "@picture ", 13 for the path and 1 for the line
        // feed.
        if (format.oldFormat) source.replace(source.find("@picture img/north.png\n"), 23, "");
        const std::string first = build(source, format);
        GameFormat read;
        const std::string dumped = dump(first, &read);
        EXPECT_EQ(read.encoding, format.encoding);
        EXPECT_EQ(read.oldFormat, format.oldFormat);
        // The dump is not compared with the original source, whose comments and mixed line ends
        // don't reach the game file. What must hold is that bytes, dump and bytes again agree, and
        // then that the dump repeats itself.
        EXPECT_EQ(build(dumped, format), first);
        EXPECT_EQ(dump(build(dumped, format)), dumped);
    }
}

TEST(ZltSource, FixturesRebuildTheSameBytes) {
    // build() takes the format from this table and not from the dump, so each entry must match the
    // way its file was stored.
    const std::pair<const char*, GameFormat> files[] = {
        {"castle_utf16.zlt", kFormats[0]}, {"castle_cp1251.zlt", kFormats[1]},
        {"castle_old.zlt", kFormats[2]},   {"castle_old_cp1251.zlt", kFormats[3]},
        {"library.zlt", kFormats[0]},
    };
    for (const auto& [name, format] : files) {
        const std::string bytes = readFile(kFixtures + name);
        ASSERT_FALSE(bytes.empty()) << name;
        EXPECT_EQ(build(dump(bytes), format), bytes) << name;
    }
}

// A printed text reads back to the same text, whatever units it holds.
TEST(ZltSource, PrintAndParseKeepAnyText) {
    // The palette mixes units that mean something in a source (@, \, #, line ends) with control
    // characters, a byte order mark and surrogates. 0xD83D followed by 0xDE00 forms a valid pair;
    // in any other order they are lone surrogates, which must survive as well.
    const char16_t palette[] = {u'a', u'Я', u' ', u'\t', u'\r', u'\n', u'@', u'\\', u'#', u'\'', u'"',
                                0xD83D, 0xDE00, 0xDC00, 0x0000, 0x0001, 0x007F, 0x0085, 0xFEFF, 0x2028, 0xFFFF};
    // The fixed seed repeats the same draws in every run, so a failure can be reproduced.
    std::mt19937 rng(7);
    auto randomText = [&] {
        Text t;
        // Lengths run from 0 to 11, so empty texts are covered too.
        const size_t n = rng() % 12;
        for (size_t i = 0; i < n; ++i) t.push_back(palette[rng() % std::size(palette)]);
        return t;
    };
    for (int round = 0; round < 300; ++round) {
        GameSource game;
        for (int l = 0; l < 3; ++l) {
            zltsrc::SourceLocation loc;
            loc.name.text = randomText();
            loc.description.text = randomText();
            // The CR LF in the middle gives every code at least two lines. When the second half is
            // empty, the code ends in a line end that the printer has to preserve.
            loc.code.text = randomText() + u"\r\n" + randomText();
            for (int a = 0; a < 2; ++a) {
                zltsrc::SourceAction act;
                act.description.text = randomText();
                act.picture.text = randomText();
                // The flag follows the text, so an empty picture means an action without one. The
                // comparison below looks at the text alone.
                act.hasPicture = !act.picture.text.empty();
                act.code.text = randomText();
                loc.actions.push_back(act);
            }
            game.locations.push_back(loc);
        }
        const std::string printed = zltsrc::printGameSource(game, {});
        GameSource back;
        SourceError error;
        ASSERT_TRUE(zltsrc::parseGameSource(printed, back, error)) << error.line << ": " << error.message << "\n" << printed;
        // The sizes must agree before the loop indexes both lists with the same number.
        ASSERT_EQ(back.locations.size(), game.locations.size());
        for (size_t l = 0; l < game.locations.size(); ++l) {
            const auto &a = game.locations[l], &b = back.locations[l];
            ASSERT_EQ(a.name.text, b.name.text) << printed;
            ASSERT_EQ(a.description.text, b.description.text) << printed;
            ASSERT_EQ(a.code.text, b.code.text) << printed;
            for (size_t k = 0; k < a.actions.size(); ++k) {
                ASSERT_EQ(a.actions[k].description.text, b.actions[k].description.text) << printed;
                ASSERT_EQ(a.actions[k].picture.text, b.actions[k].picture.text) << printed;
                ASSERT_EQ(a.actions[k].code.text, b.actions[k].code.text) << printed;
            }
        }
    }
}

// A game file written by other means, with units no editor shows, header junk and a
// non-canonical layout, still dumps to a source that builds a file with the same texts.
TEST(ZltSource, ForeignFilesSurviveDumpAndRebuild) {
    // Writes lines as raw UTF-16 with the low byte first. The flag marks encoded lines, where each
    // unit is lowered by 9: '1' (0x31) becomes 0x28, stored as 28 00. Units below 9 wrap around,
    // so U+0001 becomes 0xFFF8. Separators are never encoded and stand only between lines.
    auto wide = [](const std::vector<std::pair<Text, bool>>& lines) {
        std::string out;
        for (size_t i = 0; i < lines.size(); ++i) {
            // The length is given because the string holds zero bytes; without it the text would
            // end after the first "\r".
            if (i > 0) out += std::string("\r\0\n\0", 4);
            for (char16_t c : lines[i].first) {
                const char16_t u = lines[i].second ? char16_t(c - 9) : c;
                out += {char(u & 0xFF), char(u >> 8)};
            }
        }
        return out;
    };
    // Encoding turns the lone CR into 0x04 and the lone LF into 0x01, so neither can be taken for
    // a line separator in the file.
    const Text odd = {u'x', 0xD800, u'\r', u'y', 0x0001, u'\n', u'@'};
    // One location with one action, but with its location count written as " 01 ", two junk header
    // lines and an unencoded line after the end. The explicit length 7 keeps the zero inside the
    // second junk line.
    const std::string file = wide({{u"ZLTGAME", false}, {u"junk 1", false}, {Text(u"junk\0 2", 7), false}, {u" 01 ", true},
                                   {odd, true}, {u"@desc", true}, {u"a\r\n\r\n", true}, {u"1", true},
                                   {u"", true}, {odd, true}, {u"@\\", true}, {u"trailing", false}});
    // The engine has to accept the file first; otherwise the test would say nothing about files
    // that really load. The three zero bytes are added for this call only, and the dump below
    // reads the file without them.
    zlt::initEngine();
    zlt::parseGameData(file + std::string(3, '\0'), u"x.zlt", false);
    ASSERT_EQ(zlt::eng.errorCode, 0);
    zlt::shutdownEngine();

    GameFormat format;
    const std::string source = dump(file, &format);
    // A header line is printed with its number. The second one holds a zero unit, so its marker
    // gets a backslash and its value is written with an escape.
    EXPECT_NE(source.find("@header 1 junk 1\n"), std::string::npos) << source;
    EXPECT_NE(source.find("@header\\ 2 junk\\u0000 2\n"), std::string::npos) << source;  // kept in a header line
    const std::string rebuilt = build(source, format);
    // Texts are compared and not bytes, because the rebuilt file has its own layout for things
    // like the " 01 " count. Once rebuilt, the file must reproduce itself byte for byte, which the
    // next line checks.
    EXPECT_EQ(storedTexts(rebuilt), storedTexts(file));
    EXPECT_EQ(build(dump(rebuilt), format), rebuilt);
}

TEST(ZltSource, BuildErrorsNameTheLine) {
    // The line counts from 1; 0 stands for an error that belongs to no line, such as a source
    // without any @location.
    struct Case {
        const char* source;
        GameFormat format;
        int line;
        const char* message;  // a part of the message
    };
    std::string manyActions = "@location A\n";
    for (int i = 0; i < 51; ++i) manyActions += "@action a" + std::to_string(i) + "\n";
    std::string oldActions = "@location A\n";
    for (int i = 0; i < 21; ++i) oldActions += "@action a" + std::to_string(i) + "\n";
    // The table keeps pointers into manyActions and oldActions, so both strings must stay
    // unchanged while it is in use. The case with U+0016 U+0013 fails because lowering these units
    // by 9 gives 0x0D 0x0A, the line separator itself.
    const Case cases[] = {
        {"@location A\n@cod\n", kFormats[0], 2, "unknown marker @cod"},
        {"@location A\n@code x\n", kFormats[0], 2, "@code takes no value"},
        {"\nhello\n@location A\n", kFormats[0], 2, "text before the first @location"},
        {"@location A\n@action b\ntext\n", kFormats[0], 3, "belongs to no field"},
        {"@location A\n@code\n@code\n", kFormats[0], 3, "second @code"},
        {"@location A\n@action b\n@picture p\n@picture q\n", kFormats[0], 4, "second @picture"},
        {"@location A\n@picture p\n", kFormats[0], 2, "@picture outside an action"},
        {"@location A\n@\\bad \\q\n", kFormats[0], 2, "unknown escape \\q"},
        {"@location A\n@\\\\u12\n", kFormats[0], 2, "four hexadecimal digits"},
        {"@location A\nbad \xFF byte\n", kFormats[0], 2, "not valid UTF-8"},
        {"@location A\nlone \r here\n", kFormats[0], 2, "carriage return"},
        {"@location A\n@header 1 x\n", kFormats[0], 2, "@header after the first @location"},
        {"@header 3 x\n@location A\n", kFormats[0], 1, "does not exist in the new format"},
        {"@header 29 fine\n@header 30 x\n@location A\n", kFormats[2], 2, "does not exist in the old format"},
        {"@# nothing here\n", kFormats[0], 0, "no @location"},
        {manyActions.c_str(), kFormats[0], 52, "more than 50 actions"},
        {oldActions.c_str(), kFormats[2], 22, "more than 20 actions"},
        {"@location A\n@action b\n@picture p.png\n", kFormats[3], 3, "no action pictures"},
        {"@location A\nline\nline ß here\n", kFormats[1], 3, "U+00DF"},
        {"@location A\n@code\nx\n@\\y\\u0016\\u0013z\n", kFormats[0], 4, "U+0016 U+0013"},
        {"@location A\n@\\\\u0000\n", kFormats[0], 2, "U+0000"},
        {"@location A\n@\\\\u0000\n", kFormats[1], 2, "U+0000"},
        {"@location Ω\n", kFormats[1], 1, "Windows-1251"},
    };
    for (const Case& c : cases) {
        GameSource game;
        SourceError error;
        std::string bytes;
        // Some cases fail in the parser and others only when the game is stored. The writer runs
        // only after a successful parse, so the error comes from the first step that failed.
        const bool ok = zltsrc::parseGameSource(c.source, game, error) && zltsrc::writeGameFile(game, c.format, bytes, error);
        EXPECT_FALSE(ok) << c.source;
        EXPECT_EQ(error.line, c.line) << c.source << " -> " << error.message;
        EXPECT_NE(error.message.find(c.message), std::string::npos) << c.source << " -> " << error.message;
    }
}

// ---- The command line ------------------------------------------------------------------------

class ZltCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's
        // directory. Leftovers of an earlier process with the same id are removed before the
        // directory is made.
        dir_ = fs::path(TEST_BINARY_DIR) / ("zlt_cli_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs zlt with arguments; returns the exit status, stdout and stderr in out / err.
    int zlt(const std::string& args) {
        // The command goes through the shell, which splits args at spaces, so the paths in it must
        // not contain any. Each call overwrites both output files, so out and err describe the
        // last run only.
        const std::string cmd = std::string(ZLT_TOOL) + " " + args + " >" + (dir_ / "out").string() + " 2>" +
                                (dir_ / "err").string();
        const int status = std::system(cmd.c_str());
        out = readFile(dir_ / "out");
        err = readFile(dir_ / "err");
        // Anything but a normal exit gives -1, which no exit status can equal, so a crash can't
        // pass for an expected failure.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string path(const char* name) const { return (dir_ / name).string(); }

    fs::path dir_;
    std::string out, err;
};

TEST_F(ZltCommandTest, BuildDumpAndRebuild) {
    ASSERT_EQ(zlt("build " + kSources + "castle.zsrc -o " + path("a.zlt") + " --encoding cp1251 --old-format"), 0) << err;
    // The tool must produce exactly the bytes of the fixture, options included.
    EXPECT_EQ(readFile(path("a.zlt")), readFile(kFixtures + "castle_old_cp1251.zlt"));
    ASSERT_EQ(zlt("dump " + path("a.zlt")), 0) << err;
    EXPECT_NE(out.find("--encoding cp1251 --old-format"), std::string::npos);
    // The dump has to be saved before the next call of zlt(), which replaces out.
    writeFile(path("a.src"), out);
    ASSERT_EQ(zlt("build " + path("a.src") + " -o " + path("b.zlt") + " --encoding cp1251 --old-format"), 0) << err;
    EXPECT_EQ(readFile(path("b.zlt")), readFile(path("a.zlt")));
}

TEST_F(ZltCommandTest, FailedBuildWritesNothing) {
    writeFile(path("bad.src"), "@location A\n@action b\n@cod\n");
    // The build fails twice, first over an existing output file, whose content must stay, and then
    // with a new name, which must not appear.
    writeFile(path("old.zlt"), "previous content");
    EXPECT_EQ(zlt("build " + path("bad.src") + " -o " + path("old.zlt")), 1);
    // Only the end of the path is matched, since the directory differs from run to run.
    EXPECT_NE(err.find("bad.src:3: error: unknown marker @cod"), std::string::npos) << err;
    EXPECT_EQ(readFile(path("old.zlt")), "previous content");
    EXPECT_EQ(zlt("build " + path("bad.src") + " -o " + path("new.zlt")), 1);
    EXPECT_FALSE(fs::exists(path("new.zlt")));
    size_t files = 0;
    // Each comparison adds 0 or 1, which counts the names that contain ".tmp".
    for (const auto& e : fs::directory_iterator(dir_)) files += e.path().filename().string().find(".tmp") != std::string::npos;
    EXPECT_EQ(files, 0u);  // no temporary file left behind
}

TEST_F(ZltCommandTest, UsageAndBadInput) {
    // Status 2 means that the command line itself was wrong; status 1 means that it was understood
    // but the work failed.
    EXPECT_EQ(zlt("frobnicate"), 2);
    EXPECT_NE(err.find("usage"), std::string::npos);
    EXPECT_EQ(zlt(""), 2);
    EXPECT_EQ(zlt("build " + kSources + "castle.zsrc"), 2);  // no -o
    EXPECT_EQ(zlt("build " + kSources + "castle.zsrc -o " + path("x.zlt") + " --encoding latin1"), 2);
    writeFile(path("junk.zlt"), "not a game");
    EXPECT_EQ(zlt("dump " + path("junk.zlt")), 1);
    EXPECT_EQ(zlt("dump " + path("missing.zlt")), 1);
    EXPECT_EQ(zlt("build " + path("missing.src") + " -o " + path("x.zlt")), 1);
}

}  // namespace
