// The transcript's two files: the names made from the one the user chose, both files written
// whole, and a folder that cannot be written said in a message.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "desktop/transcript_gtk.h"
#include "shell/report.h"

namespace {

// The tests follow a transcript from the chosen name to the disk: transcriptPaths() makes the pair
// of paths, and writeTranscriptFiles() writes both texts or reports why it could not. A reporter
// that collects messages takes the place of the message box.
TEST(TranscriptFiles, NamesFromTheChosenFile) {
    // Only a known ending is replaced, so "a.game" keeps its own. In "/d/.html" the whole name
    // begins with the dot and counts as a name without an ending.
    const struct {
        const char* chosen;
        const char* html;
        const char* text;
    } cases[] = {
        {"/d/протокол.html", "/d/протокол.html", "/d/протокол.txt"},
        {"/d/a.HTM", "/d/a.HTM", "/d/a.txt"},
        {"/d/a.txt", "/d/a.html", "/d/a.txt"},
        {"/d/a", "/d/a.html", "/d/a.txt"},
        {"/d/a.game", "/d/a.game.html", "/d/a.game.txt"},
        {"/d/.html", "/d/.html.html", "/d/.html.txt"},
    };
    for (const auto& c : cases) {
        const auto [html, text] = transcriptPaths(c.chosen);
        EXPECT_EQ(html, c.html) << c.chosen;
        EXPECT_EQ(text, c.text) << c.chosen;
    }
}

// A file that cannot be opened reads as "", the same as an empty one.
std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

TEST(TranscriptFiles, BothFilesWrittenOrTheFailureSaid) {
    // mkdtemp() writes the folder's real name over the X's, so the string must be modifiable and
    // is used as the path afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "velnor-transcript-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path dir = pattern;
    std::vector<std::string> boxes;
    setReporter([&](const std::string& text, const std::string&) { boxes.push_back(text); });

    {
        // The block closes the stream, so the long text is on disk before it is overwritten.
        std::ofstream old(dir / "old.txt");
        old << "an older and much longer transcript that must not leave its tail behind";
    }
    EXPECT_TRUE(writeTranscriptFiles((dir / "old.html").string(), "<p>Маяк</p>", "Маяк"));
    EXPECT_EQ(readAll(dir / "old.html"), "<p>Маяк</p>");
    EXPECT_EQ(readAll(dir / "old.txt"), "Маяк");
    EXPECT_TRUE(boxes.empty());

    const std::string missing = (dir / "no-such-folder" / "t.html").string();
    EXPECT_FALSE(writeTranscriptFiles(missing, "<p>x</p>", "x"));
    // One message for the pair, naming the chosen path.
    EXPECT_EQ(boxes, std::vector<std::string>{"Не удалось сохранить протокол игры: " + missing});

    // The reporter refers to boxes, a local of this test, so it must be taken out before the test
    // returns.
    setReporter(nullptr);
    std::filesystem::remove_all(dir);
}

}  // namespace
