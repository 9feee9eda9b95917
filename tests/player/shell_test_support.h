// Pieces the shell's tests share: a fresh temporary folder for every test, files written
// into it, and the standard-error lines the message boxes wrote while a piece of code ran.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace shelltest {

class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A path below the folder, native form.
    std::string path(const std::string& name) const { return (dir / name).string(); }
    // Writes a file (and its folders) below the folder.
    void write(const std::string& name, const std::string& bytes = "") const;
    void makeDir(const std::string& name) const;

    std::filesystem::path dir;
};

// Sets (or, with no value, removes) an environment variable for the life of the object and
// puts the earlier value back afterwards, so that a test needs nothing from its caller's
// environment and leaves nothing behind.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// What the code wrote to standard error (every message box is one line there).
std::string stderrOf(const std::function<void()>& code);

}  // namespace shelltest
