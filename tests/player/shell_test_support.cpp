/*
 * Gives each test a temporary folder that is made in SetUp and removed in TearDown, and lets tests
 * change the environment or capture standard error for a limited stretch of code.
 */
#include "shell_test_support.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <utility>

namespace shelltest {

void TempFolderTest::SetUp() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velnor-shell-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
}

void TempFolderTest::TearDown() {
    std::error_code ec;
    // Owner rights are given back first, since a test may have taken them from the folder and its
    // entries could then not be removed.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(dir, ec);
}

void TempFolderTest::write(const std::string& name, const std::string& bytes) const {
    const std::filesystem::path p = dir / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

void TempFolderTest::makeDir(const std::string& name) const { std::filesystem::create_directories(dir / name); }

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    // Copied before the change, because setenv may invalidate the pointer from getenv. An unset
    // variable leaves old_ without a value, which differs from an empty string and makes the
    // destructor unset it.
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value) {
        ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

ScopedEnv::~ScopedEnv() {
    if (old_) {
        ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

std::string stderrOf(const std::function<void()>& code) {
    ::testing::internal::CaptureStderr();
    code();
    return ::testing::internal::GetCapturedStderr();
}

}  // namespace shelltest
