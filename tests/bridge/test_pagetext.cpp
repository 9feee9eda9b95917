// Page text and colours: the plain-text replacement chain, the game's own HTML passed
// through unchanged, and the colour texts from the engine's colour layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "presentation/pagetext.h"
#include "presentation/skin.h"
#include "skin_engine.h"

using contenttest::SkinEngineTest;

namespace {

struct TextCase {
    std::string in, out;
};

// An ampersand is kept when it begins &lt; &gt; &quot; &nbsp; or &amp; and is escaped otherwise,
// so &copy; becomes &amp;copy;. Quotes are replaced only after a backslash, which goes with them;
// a lone backslash, tags and \r stay.
const std::vector<TextCase> kPlainCases = {
    {"a\nb", "a<br />b"},
    {"a\r\nb", "a\r<br />b"},
    {"Tom & Jerry", "Tom &amp; Jerry"},
    {"a &lt; b", "a &lt; b"},
    {"&gt; &quot; &nbsp;", "&gt; &quot; &nbsp;"},
    {"&amp;", "&amp;"},
    {"&amp;amp;", "&amp;amp;"},  // the game's own &amp; followed by "amp;"
    {"&copy;", "&amp;copy;"},
    {"&#39;", "&amp;#39;"},
    {"<b>word</b>", "<b>word</b>"},
    {"say \\\"hi\\\"", "say &quot;hi&quot;"},
    {"say \"hi\"", "say \"hi\""},
    {"it\\'s", "it&#39;s"},
    {"\\", "\\"},
    {"\n\n", "<br /><br />"},
    {"", ""},
    {"Привет, мир & всё", "Привет, мир &amp; всё"},
};

}  // namespace

TEST(PageText, PlainTextGoesThroughTheReplacementChain) {
    // The conversion depends on the shared skin settings, so they are reset in case another test
    // left the game's HTML switched on.
    resetSkinDefaults();
    for (const TextCase& c : kPlainCases) EXPECT_EQ(textToPageHtml(c.in), c.out) << c.in;
}

TEST(PageText, ColoursAreWrittenRedGreenBlueInUpperCaseHex) {
    struct ColourCase {
        int32_t colour;
        const char* text;
    };
    // Red is the lowest byte: 0x030201 gives 01, 02, 03. The top byte is ignored, so 0x7F00AB0C
    // becomes #0CAB00 and -1 becomes white.
    for (const ColourCase& c : {ColourCase{0xE5E5E5, "#E5E5E5"}, ColourCase{0xFF0000, "#0000FF"},
                                ColourCase{255, "#FF0000"}, ColourCase{0x030201, "#010203"},
                                ColourCase{0, "#000000"}, ColourCase{-1, "#FFFFFF"},
                                ColourCase{0x7F00AB0C, "#0CAB00"}})
        EXPECT_EQ(colorToHtml(c.colour), c.text) << c.colour;
}

TEST_F(SkinEngineTest, WithTheGamesHtmlEveryTextIsSentAsWritten) {
    run("USEHTML = 1");
    // Setting USEHTML changes only the engine's variable; the conversion follows it once the
    // settings have been read again.
    readSkinDisplaySettings();
    for (const TextCase& c : kPlainCases) EXPECT_EQ(textToPageHtml(c.in), c.in);
    run("USEHTML = 0");
    readSkinDisplaySettings();
    EXPECT_EQ(textToPageHtml("a\nb & c"), "a<br />b &amp; c");
}
