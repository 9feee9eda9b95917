// Test folders, game files from source text and small engine helpers for the content tests.
#include "content_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "gamesource.h"
#include "gamewriter.h"
#include "zlt.h"

namespace fs = std::filesystem;

namespace contenttest {

TempFolder::TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "velnor-content-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs a writable, null-terminated copy
    // of the pattern.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) ADD_FAILURE() << "cannot create a test folder";
    path_ = name.data();
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // A test may have taken away the folder's own permissions; without them remove_all could not
    // empty it. Errors go to `ignored` because a destructor must not throw.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

bool writeGame(const std::string& file, const std::string& source) {
    zltsrc::GameSource game;
    zltsrc::SourceError error;
    std::string bytes;
    // The writer runs only after a successful parse, so `error` comes from whichever step failed
    // first.
    if (!zltsrc::parseGameSource(source, game, error) || !zltsrc::writeGameFile(game, {}, bytes, error)) {
        ADD_FAILURE() << "game source line " << error.line << ": " << error.message;
        return false;
    }
    writeText(file, bytes);
    return true;
}

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    // An empty or unopened file inserts nothing, which leaves the result empty.
    out << in.rdbuf();
    return out.str();
}

void writeText(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
}

int variableNumber(const char* name) {
    // Each char becomes one UTF-16 unit without decoding, so names must be ASCII.
    std::u16string wide(name, name + std::char_traits<char>::length(name));
    int32_t number = 0;
    const char16_t* text = nullptr;
    // A variable that really holds -999 looks the same as a failed read.
    return ZLTReadVariable(wide, 0, &number, &text) ? number : -999;
}

}  // namespace contenttest
