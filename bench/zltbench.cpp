// zltbench: the engine measurements that a game script cannot make by itself.
//
//   zltbench load GAME.zlt
//       Starts the engine and loads the game, nothing else (the process ends without
//       releasing the engine); the caller measures the whole process, time and peak
//       memory. Prints the engine's own load time.
//   zltbench saveload GAME.zlt DIR
//       Loads and starts the game, fills 10,000 variables of 10 elements each, then times
//       ZLTSaveGame and ZLTOpenSavedGame on a file in DIR, and, for comparison, writing and
//       reading back the same number of bytes with plain file calls. A save also flushes
//       its file to the disk before it replaces the old one, so writing the bytes and
//       flushing them (fsync) is timed as well; the bytes are read into new memory and
//       again into the same memory once it is in use. Then, for a small world, the
//       medians of 200 runs of ZLTRestartGame and of ZLTOpenSavedGame of a state of 20
//       variables: the work every restart and every open does whatever the game holds.
//
// Results are one JSON object on standard output, times in seconds.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "errors.h"
#include "variables.h"
#include "zlt.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::u16string widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// "V<n>": the name tried for the n-th variable.
std::u16string variableName(int n) {
    std::u16string name(1, u'V');
    name += widen(std::to_string(n));
    return name;
}

// "item <v>.<i>": the text of element i of the v-th variable made.
std::u16string elementText(int v, int i) {
    std::u16string text(u"item ");
    text += widen(std::to_string(v));
    text += u'.';
    text += widen(std::to_string(i));
    return text;
}

int fail(const char* what) {
    ZLTErrorInfo info = ZLTGetErrorInfo();
    std::fprintf(stderr, "zltbench: %s failed (engine error %d)\n", what, info.code);
    return 1;
}

int cmdLoad(const std::string& game) {
    ZLTInitEngine();
    Clock::time_point start = Clock::now();
    bool ok = ZLTLoadGameWorld(widen(game));
    double seconds = secondsSince(start);
    if (!ok)
        return fail("ZLTLoadGameWorld");
    std::printf("{\"load\": %.6f}\n", seconds);
    // Releasing the engine is not part of loading: leave without tearing the game down.
    std::fflush(stdout);
    std::_Exit(0);
}

// 10,000 variables of 10 elements, each element with a number and a text. Names whose
// hash bucket is already full are skipped, so exactly `count` variables exist afterwards.
bool fillVariables(int count) {
    int made = 0;
    for (int n = 0; made < count; ++n) {
        if (n > 10 * count)
            return false;
        zlt::Variable* v = zlt::findVariable(variableName(n), true);
        if (!v) {
            zlt::resetError();
            continue;
        }
        for (int i = 0; i < 10; ++i) {
            zlt::writeElement(*v, i, zlt::Variant::num(made * 10 + i));
            zlt::writeElement(*v, i, zlt::Variant::str(elementText(made, i)));
        }
        ++made;
    }
    return true;
}

long fileSize(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return -1;
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    std::fclose(f);
    return size;
}

// Writes `bytes` to a new file, then reads the file back whole; returns false on failure.
bool plainWrite(const std::string& path, const std::vector<char>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// The same bytes written and flushed to the disk before the file is closed.
bool syncedWrite(const std::string& path, const std::vector<char>& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    const bool ok = ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

// Reads the whole file into `into`, which must have room for it: open, read, close.
bool readInto(const std::string& path, char* into, size_t size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, into + done, size - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return done == size;
}

// Reading the file, timed two ways, because the memory read into costs as much as the read
// itself: into memory the process has never touched (new pages, as a program that opens a
// file for the first time gets them) and again into the same memory, now in use.
struct ReadTimes {
    double fresh = 0, warm = 0;
};

bool timeReads(const std::string& path, size_t size, ReadTimes& out) {
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return false;
    char* buffer = static_cast<char*>(p);
    Clock::time_point start = Clock::now();
    bool ok = readInto(path, buffer, size);
    out.fresh = secondsSince(start);
    start = Clock::now();
    ok = ok && readInto(path, buffer, size);
    out.warm = secondsSince(start);
    ::munmap(p, size);
    return ok;
}

double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The medians of 200 restarts of the game and of 200 opens of a state of 20 variables.
bool timeSmallWorld(const std::string& path, double& restart, double& open) {
    constexpr int kRuns = 200;
    std::vector<double> restarts, opens;
    for (int run = 0; run < kRuns; ++run) {
        const Clock::time_point start = Clock::now();
        if (!ZLTRestartGame())
            return fail("ZLTRestartGame") == 0;
        restarts.push_back(secondsSince(start));
    }
    if (!fillVariables(20) || !ZLTSaveGame(widen(path), false))
        return fail("ZLTSaveGame") == 0;
    for (int run = 0; run < kRuns; ++run) {
        const Clock::time_point start = Clock::now();
        if (!ZLTOpenSavedGame(widen(path), false))
            return fail("ZLTOpenSavedGame") == 0;
        opens.push_back(secondsSince(start));
    }
    std::remove(path.c_str());
    restart = median(restarts);
    open = median(opens);
    return true;
}

int cmdSaveLoad(const std::string& game, const std::string& dir) {
    ZLTInitEngine();
    if (!ZLTLoadGameWorld(widen(game)))
        return fail("ZLTLoadGameWorld");
    if (!ZLTRestartGame())
        return fail("ZLTRestartGame");
    const int kVariables = 10000;
    if (!fillVariables(kVariables)) {
        std::fprintf(stderr, "zltbench: could not place %d variables\n", kVariables);
        return 1;
    }
    std::string savePath = dir + "/bench.sav";
    std::string plainPath = dir + "/plain.bin";

    Clock::time_point start = Clock::now();
    if (!ZLTSaveGame(widen(savePath), false))
        return fail("ZLTSaveGame");
    double save = secondsSince(start);

    long size = fileSize(savePath);
    if (size <= 0) {
        std::fprintf(stderr, "zltbench: no saved state in %s\n", savePath.c_str());
        return 1;
    }

    start = Clock::now();
    if (!ZLTOpenSavedGame(widen(savePath), false))
        return fail("ZLTOpenSavedGame");
    double load = secondsSince(start);

    // The state must have come back: spot-check the last variable's last element.
    int32_t number = 0;
    const char16_t* text = nullptr;
    std::u16string lastText = elementText(kVariables - 1, 9);
    bool back = false;
    for (int n = kVariables - 1; n < 10 * kVariables && !back; ++n) {
        if (ZLTReadVariable(variableName(n), 9, &number, &text) && text && lastText == text)
            back = number == (kVariables - 1) * 10 + 9;
    }
    if (!back) {
        std::fprintf(stderr, "zltbench: the loaded state lacks the last variable\n");
        return 1;
    }

    std::vector<char> bytes(static_cast<size_t>(size), 'x');
    start = Clock::now();
    if (!plainWrite(plainPath, bytes)) {
        std::fprintf(stderr, "zltbench: cannot write %s\n", plainPath.c_str());
        return 1;
    }
    double write = secondsSince(start);

    std::string syncedPath = dir + "/synced.bin";
    start = Clock::now();
    if (!syncedWrite(syncedPath, bytes)) {
        std::fprintf(stderr, "zltbench: cannot write %s\n", syncedPath.c_str());
        return 1;
    }
    double writeSync = secondsSince(start);

    ReadTimes reads;
    if (!timeReads(plainPath, bytes.size(), reads)) {
        std::fprintf(stderr, "zltbench: cannot read %s\n", plainPath.c_str());
        return 1;
    }

    double restart = 0, openSmall = 0;
    if (!timeSmallWorld(dir + "/small.sav", restart, openSmall))
        return 1;

    std::remove(savePath.c_str());
    std::remove(plainPath.c_str());
    std::remove(syncedPath.c_str());
    std::printf("{\"bytes\": %ld, \"save\": %.6f, \"open\": %.6f, \"write\": %.6f, \"write_sync\": %.6f, "
                "\"read\": %.6f, \"read_warm\": %.6f, \"restart\": %.7f, \"open_small\": %.7f}\n",
                size, save, load, write, writeSync, reads.fresh, reads.warm, restart, openSmall);
    ZLTReleaseEngine();
    return 0;
}

int usage() {
    std::fputs("usage: zltbench load GAME.zlt\n       zltbench saveload GAME.zlt DIR\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "load")
        return cmdLoad(argv[2]);
    if (argc == 4 && std::string(argv[1]) == "saveload")
        return cmdSaveLoad(argv[2], argv[3]);
    return usage();
}
