// The pack's page in one piece: which of its scripts and style sheets go into its text.
#include "pageinline.h"

#include <gtest/gtest.h>

#include <map>

namespace {

const std::map<std::string, std::string> files = {
    {"a.js", "var a = 1;"},
    {"b.js", "var b = 2;\n"},
    {"s.css", "body { color: red; }"},
    {"ends.js", "document.write('</SCRIPT>');"},
    {"ends.css", "/* </style> */"},
};

// A name that is not in the map gives nullopt, not an empty text: that is how "missing.js" tells
// the inliner to leave its element as it was.
std::optional<std::string> readFile(const std::string& name) {
    auto file = files.find(name);
    if (file == files.end()) return std::nullopt;
    return file->second;
}

// what is printed when a case fails; page goes in and expected must match to the byte.
struct Case {
    const char* what;
    const char* page;
    const char* expected;
};

TEST(PageInline, PutsThePagesOwnFilesIntoItsText) {
    // b.js ends with a line break and a.js does not, yet both get exactly one before the sourceURL
    // line. Where an element stays, expected repeats page unchanged.
    const Case cases[] = {
        {"a script, named as before", "<p>x</p><script src=\"a.js\"></script>",
         "<p>x</p><script>var a = 1;\n//# sourceURL=a.js\n</script>"},
        {"two scripts in order", "<script src=\"a.js\"></script>\n<script src=\"b.js\"></script>",
         "<script>var a = 1;\n//# sourceURL=a.js\n</script>\n<script>var b = 2;\n//# sourceURL=b.js\n</script>"},
        {"a style sheet", "<head><link rel=\"stylesheet\" href=\"s.css\"></head>",
         "<head><style>body { color: red; }</style></head>"},
        {"a missing file stays", "<script src=\"missing.js\"></script>", "<script src=\"missing.js\"></script>"},
        {"a text that would end the script early stays", "<script src=\"ends.js\"></script>",
         "<script src=\"ends.js\"></script>"},
        {"a text that would end the style early stays", "<link rel=\"stylesheet\" href=\"ends.css\">",
         "<link rel=\"stylesheet\" href=\"ends.css\">"},
        {"a file in another folder stays", "<script src=\"../a.js\"></script>", "<script src=\"../a.js\"></script>"},
        {"an address stays", "<script src=\"https://example.com/a.js\"></script>",
         "<script src=\"https://example.com/a.js\"></script>"},
        {"other attributes: it stays", "<script defer src=\"a.js\"></script><script src=\"a.js\" type=\"module\"></script>",
         "<script defer src=\"a.js\"></script><script src=\"a.js\" type=\"module\"></script>"},
        {"an unclosed element stays", "<script src=\"a.js", "<script src=\"a.js"},
        {"a page without its own files is the same", "<!DOCTYPE html><title>x</title>", "<!DOCTYPE html><title>x</title>"},
    };
    for (const Case& c : cases) EXPECT_EQ(inlinePageFiles(c.page, readFile), c.expected) << c.what;
}

}  // namespace
