// Saves that cannot complete: into a read-only folder, onto a full disk, and cut off by the
// process being killed (SIGKILL) between writing the new content and putting it in place.
// Each must leave the previous save exactly as it was, and still open; the temporary file a
// killed save leaves behind goes when the save folder is next used.
//
// Read-only folders and full disks are made with a tmpfs mounted in a mount namespace of the
// test process's own, which needs the right to mount (root); without it a read-only folder
// falls back to permission bits, and the full-disk cases are skipped.
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <signal.h>
#include <stddef.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "errors.h"
#include "gamefile.h"
#include "zlt.h"

namespace fs = std::filesystem;
using zlt::Text;

namespace {

std::string readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

std::set<std::string> filesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

// A one-location game (UTF-16, new variant) whose location runs `code`.
std::string gameFile(std::u16string_view code) {
    Text text;
    auto line = [&](std::u16string_view l, bool shifted) {
        text += shifted ? zlt::shiftEncode(l) : Text(l);
        text += u"\r\n";
    };
    line(u"ZLTGAME", false);
    line(u"", false);
    line(u"", false);
    line(u"1", true);
    line(u"start", true);
    line(u"", true);
    line(code, true);
    line(u"0", true);
    std::string bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

// ---- Mounting ------------------------------------------------------------------------------

// Empty when this process may mount file systems of its own; otherwise why not. The first
// call moves the process into a mount namespace of its own, whose mounts nobody else sees
// and which ends with the process.
std::string privateMountsUnavailable() {
    static const std::string reason = [] () -> std::string {
        if (::unshare(CLONE_NEWNS) != 0) return std::string("no mount namespace: ") + std::strerror(errno);
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("mounts cannot be made private: ") + std::strerror(errno);
        return "";
    }();
    return reason;
}

// A tmpfs over `at` (which must exist) for as long as the object lives.
class Tmpfs {
public:
    Tmpfs(fs::path at, const std::string& options) : at_(std::move(at)) {
        mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, options.c_str()) == 0;
        if (!mounted_) error_ = std::strerror(errno);
    }
    ~Tmpfs() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    Tmpfs(const Tmpfs&) = delete;
    Tmpfs& operator=(const Tmpfs&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }
    bool makeReadOnly() {
        return ::mount("tmpfs", at_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    fs::path at_;
    bool mounted_ = false;
    std::string error_;
};

// Writes into `file` until the file system holding it has no room left.
void fillDisk(const fs::path& file) {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string block(4096, 'f');
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {}
    std::fclose(f);
}

// ---- The fixture ---------------------------------------------------------------------------

class SaveSafetyTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("velnor-save-safety-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "saves");
        writeBytes(dir / "game.zlt", gameFile(u"n = 1"));
        ZLTInitEngine();
        ASSERT_TRUE(ZLTLoadGameWorld(zlt::fromUtf8((dir / "game.zlt").string())));
        ASSERT_TRUE(ZLTRestartGame());
    }
    void TearDown() override {
        ZLTReleaseEngine();
        std::error_code ec;
        fs::permissions(dir / "saves", fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }

    Text target() const { return zlt::fromUtf8((dir / "saves" / "1.sav").string()); }

    // Saves the world with n = 1 as the previous save and keeps its bytes; then changes n,
    // so that opening the previous save shows whether it is still the one that was made.
    void makePreviousSave() {
        ASSERT_TRUE(ZLTSaveGame(target(), false));
        previous = readBytes(dir / "saves" / "1.sav");
        ASSERT_FALSE(previous.empty());
        ASSERT_TRUE(ZLTExecString(u"n = 2"));
    }

    void expectPreviousSaveIntact() {
        EXPECT_EQ(readBytes(dir / "saves" / "1.sav"), previous);
        ASSERT_TRUE(ZLTOpenSavedGame(target(), false)) << "error " << ZLTGetErrorInfo().code;
        int32_t n = 0;
        const char16_t* text = nullptr;
        ASSERT_TRUE(ZLTReadVariable(u"n", 0, &n, &text));
        EXPECT_EQ(n, 1);
    }

    void expectSaveFails() {
        EXPECT_FALSE(ZLTSaveGame(target(), false));
        EXPECT_EQ(ZLTGetErrorInfo().code, zlt::ERR_FILE_NOT_FOUND);
    }

    fs::path dir;
    std::string previous;
};

// ---- A read-only folder ----------------------------------------------------------------------

TEST_F(SaveSafetyTest, ASaveIntoAReadOnlyFolderLeavesThePreviousSave) {
    const std::string noMounts = privateMountsUnavailable();
    if (noMounts.empty()) {
        Tmpfs disk(dir / "saves", "size=1m");
        ASSERT_TRUE(disk.mounted()) << disk.error();
        makePreviousSave();
        ASSERT_TRUE(disk.makeReadOnly()) << std::strerror(errno);
        expectSaveFails();
        expectPreviousSaveIntact();
        EXPECT_EQ(filesIn(dir / "saves"), std::set<std::string>{"1.sav"});
        return;
    }
    // Without mounts, permission bits make the folder read-only, unless they bind nobody.
    makePreviousSave();
    fs::permissions(dir / "saves", fs::perms::owner_read | fs::perms::owner_exec);
    if (std::ofstream(dir / "saves" / "probe").is_open()) {
        fs::remove(dir / "saves" / "probe");
        GTEST_SKIP() << "this user writes into read-only folders, and " << noMounts;
    }
    expectSaveFails();
    expectPreviousSaveIntact();
    EXPECT_EQ(filesIn(dir / "saves"), std::set<std::string>{"1.sav"});
}

// ---- A full disk -------------------------------------------------------------------------------

TEST_F(SaveSafetyTest, ASaveOntoAFullDiskLeavesThePreviousSave) {
    const std::string noMounts = privateMountsUnavailable();
    if (!noMounts.empty()) GTEST_SKIP() << "a small disk of its own is needed, but " << noMounts;

    struct Row {
        const char* name;
        const char* options;  // of the tmpfs
        bool fill;            // write a file until no room is left
    };
    const Row rows[] = {
        {"no room for the new content", "size=256k", true},
        // The root folder and the previous save use the only two inodes.
        {"no room for another file", "size=1m,nr_inodes=2", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Tmpfs disk(dir / "saves", row.options);
        ASSERT_TRUE(disk.mounted()) << disk.error();
        makePreviousSave();
        std::set<std::string> files = {"1.sav"};
        if (row.fill) {
            fillDisk(dir / "saves" / "filler");
            files.insert("filler");
        }
        expectSaveFails();
        EXPECT_EQ(filesIn(dir / "saves"), files);
        expectPreviousSaveIntact();
        if (row.fill) {
            // With room again the same save succeeds: it was the room that was missing.
            fs::remove(dir / "saves" / "filler");
            EXPECT_TRUE(ZLTSaveGame(target(), false));
        }
    }
}

// ---- A save cut off by the process being killed ---------------------------------------------------

#if defined(__x86_64__) && defined(__NR_rename)

// The exit status of a child that could not install its filter.
constexpr int kNoFilter = 4;

// Installs a filter that turns the given system calls into SIGSYS, whose handler kills the
// process with SIGKILL at once: the process ends exactly where that call would have run.
// `fdAtLeast` limits write calls to file descriptors from that number on.
void killAtSystemCalls(const std::vector<int>& calls, int fdAtLeast) {
    struct sigaction action {};
    action.sa_handler = [](int) { ::kill(::getpid(), SIGKILL); };
    ::sigaction(SIGSYS, &action, nullptr);

    std::vector<sock_filter> filter = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    for (int call : calls) {
        if (call == __NR_write) {
            // write: only to descriptors from fdAtLeast on (the save file, not the test's output).
            filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(call), 0, 3));
            filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])));
            filter.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, static_cast<uint32_t>(fdAtLeast), 0, 1));
            filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP));
            filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
        } else {
            filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(call), 0, 1));
            filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP));
        }
    }
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        ::_exit(kNoFilter);
}

TEST_F(SaveSafetyTest, ASaveKilledBeforeItsRenameLeavesThePreviousSave) {
    struct Row {
        const char* name;
        std::vector<int> calls;
    };
    const Row rows[] = {
        {"killed when it writes the new content", {__NR_write, __NR_pwrite64, __NR_writev}},
        {"killed when it flushes the new content", {__NR_fsync, __NR_fdatasync}},
        {"killed when it puts the new content in place", {__NR_rename, __NR_renameat, __NR_renameat2}},
    };
    makePreviousSave();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::fflush(nullptr);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            killAtSystemCalls(row.calls, 3);
            ZLTSaveGame(target(), false);
            ::_exit(3);  // the save ran to its end: the kill did not happen
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (WIFEXITED(status) && WEXITSTATUS(status) == kNoFilter)
            GTEST_SKIP() << "this process may not install system call filters";
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), SIGKILL);
        expectPreviousSaveIntact();
        ASSERT_TRUE(ZLTExecString(u"n = 2"));
    }
}

// A process that has ended, for a temporary file name of a dead player.
pid_t endedProcess() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

TEST_F(SaveSafetyTest, TemporaryFilesOfKilledSavesGoWhenTheSaveFolderIsNextUsed) {
    makePreviousSave();
    const fs::path saves = dir / "saves";
    const auto killedSave = [&]() -> std::string {
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            killAtSystemCalls({__NR_write, __NR_pwrite64, __NR_writev}, 3);
            ZLTSaveGame(target(), false);
            ::_exit(3);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == kNoFilter) return {};
        return "1.sav.tmp" + std::to_string(child) + "-0";
    };
    const auto tmp = [](pid_t pid, int attempt) {
        return ".sav.tmp" + std::to_string(pid) + "-" + std::to_string(attempt);
    };
    const std::string left = killedSave();
    if (left.empty()) GTEST_SKIP() << "this process may not install system call filters";
    ASSERT_TRUE(fs::exists(saves / left)) << "the killed save left no temporary file";

    // Those of other dead players go too; those of live processes and other names stay.
    const std::string dead = "5" + tmp(endedProcess(), 3);
    const std::vector<std::string> kept = {"2" + tmp(::getppid(), 0), "3" + tmp(::getpid(), 1), "notes.tmp",
                                           "x.tmpabc-0", "1.sav.tmp-0", tmp(endedProcess(), 0).substr(4)};
    writeBytes(saves / dead, "partial");
    for (const std::string& name : kept) writeBytes(saves / name, "kept");

    // Used by a save of another file, then by opening a state after the next killed save.
    ASSERT_TRUE(ZLTSaveGame(zlt::fromUtf8((saves / "4.sav").string()), false));
    EXPECT_FALSE(fs::exists(saves / left));
    EXPECT_FALSE(fs::exists(saves / dead));
    for (const std::string& name : kept) EXPECT_EQ(readBytes(saves / name), "kept") << name;

    const std::string again = killedSave();
    ASSERT_TRUE(fs::exists(saves / again));
    expectPreviousSaveIntact();
    EXPECT_FALSE(fs::exists(saves / again));
    for (const std::string& name : kept) EXPECT_TRUE(fs::exists(saves / name)) << name;
}

#endif

}  // namespace
