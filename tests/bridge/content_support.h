// Pieces the content tests share: a folder of its own for every test (removed afterwards),
// game files built from game source text, and the engine's texts in UTF-8.
#pragma once

#include <filesystem>
#include <string>

namespace contenttest {

// A fresh empty folder under the system's temporary folder; removed with what it holds.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Writes the game file `file` built from the game source `source`; false (after a test
// failure naming the source line) when the source is not well formed.
bool writeGame(const std::string& file, const std::string& source);

// The whole file, empty when it cannot be read.
std::string readText(const std::filesystem::path& file);
void writeText(const std::filesystem::path& file, const std::string& text);

// Element 0 of an engine variable as a number; -999 when it has none.
int variableNumber(const char* name);

}  // namespace contenttest
