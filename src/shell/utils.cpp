// Host utilities: text conversions, paths and files, the folder search and text tests.
// Nothing here keeps state; the message boxes live in messagebox.cpp.
#include "utils.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "shell/i18n.h"
#include "zltpaths.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Writes a character as one UTF-16 unit, or as a surrogate pair from 0x10000 up. U+1F600 becomes
// 0xF600 after the subtraction; its top ten bits 0x3D give D83D and its low ten bits 0x200 give
// DE00. The shifts hold only up to 0x10FFFF, a limit decodeUtf8 keeps.
void appendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 | (c >> 10));
        out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
    }
}

// Decodes one character at text[i], advancing i. A malformed sequence gives U+FFFD and
// consumes its longest valid beginning (at least one byte).
char32_t decodeUtf8(std::string_view text, size_t& i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i++);
    if (lead < 0x80) return lead;
    int more;
    char32_t c;
    // Only the second byte ever has a narrower range; the loop returns to 80..BF for later ones.
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2;
        c = lead & 0x0F;
        // After E0 a second byte below A0 would spell a character that fits in two bytes, so such
        // overlong forms are refused.
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3;
        c = lead & 0x07;
        if (lead == 0xF0) lo = 0x90;
        // F4 90 and above would pass U+10FFFF, the last code point.
        if (lead == 0xF4) hi = 0x8F;
    } else {
        // Reached by stray continuation bytes, by C0 and C1, which could only start overlong
        // forms, and by F5 and above.
        return kReplacement;
    }
    for (int k = 0; k < more; ++k) {
        if (i >= text.size()) return kReplacement;
        const unsigned char b = byte(i);
        const unsigned char low = k == 0 ? lo : 0x80, high = k == 0 ? hi : 0xBF;
        // The offending byte is not consumed, so it is decoded next as the start of its own
        // character.
        if (b < low || b > high) return kReplacement;
        // Each continuation byte adds six bits: E2 82 AC goes 2, 0x82, 0x20AC.
        c = (c << 6) | (b & 0x3F);
        ++i;
    }
    return c;
}

bool statPath(const std::string& path, struct stat& st) {
    return ::stat(nativePath(path).c_str(), &st) == 0;
}

std::string searchMessage(const char* start, const std::string& folder, const std::string& mask) {
    return start + nativePath(folder) + velnor::tr(" по заданной маске ") + mask;
}

// Wildcard match of '*' and '?' over letter-case keys, one UTF-16 unit per '?'.
bool wildcardMatch(std::u16string_view name, std::u16string_view mask) {
    size_t n = 0, m = 0, starM = std::u16string_view::npos, starN = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == u'?' || mask[m] == name[n])) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask[m] == u'*') {
            // Remembers the star and first lets it match nothing. Only the latest star is kept,
            // since an earlier one never needs to take more once a later one has been reached.
            starM = m++;
            starN = n;
        } else if (starM != std::u16string_view::npos) {
            // On a mismatch the latest star takes one more unit and matching restarts behind it.
            // With "abcb" and "*b", the match at the first b fails at c, and the star grows until
            // the final b fits.
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == u'*') ++m;
    // The name is used up here, so anything but stars left in the mask means no match: "ab" fails
    // "abc" but fits "ab*".
    return m == mask.size();
}

struct DirCloser {
    void operator()(DIR* d) const {
        if (d) ::closedir(d);
    }
};

}  // namespace

std::u16string utf8ToWide(std::string_view text) {
    std::u16string out;
    // The byte count is enough room: one to three bytes give one unit and four bytes give two.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) appendUtf16(out, decodeUtf8(text, i));
    return out;
}

// The engine's conversion: a lone surrogate becomes U+FFFD.
std::string wideToUtf8(std::u16string_view text) { return zlt::toUtf8(text); }

// The null test comes first because a string view must not be built from a null pointer.
std::string wideToUtf8(const char16_t* text) {
    return text == nullptr ? std::string() : wideToUtf8(std::u16string_view(text));
}

std::string nativePath(std::string_view path) { return toSlashes(path); }

// Anything that exists and is not a folder counts, a pipe or device included; readFileBytes makes
// its own stricter test. Links are followed, and a failed stat for whatever reason gives false.
bool fileExists(const std::string& path) {
    struct stat st {};
    return statPath(path, st) && !S_ISDIR(st.st_mode);
}

bool dirExists(const std::string& path) {
    struct stat st {};
    return statPath(path, st) && S_ISDIR(st.st_mode);
}

MissingKind whyMissing(const std::string& path) {
    const std::string native = nativePath(path);
    struct stat st {};
    if (::stat(native.c_str(), &st) == 0) return MissingKind::Other;
    // A component used as a folder on the way is something else, such as a plain file.
    if (errno == ENOTDIR) return MissingKind::Path;
    if (errno != ENOENT) return MissingKind::Other;
    // The system only says "no such entry"; the folder it would be in tells which is missing.
    std::string parent = native;
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    // The parent of "a/b/c.txt" is "a/b", that of "/x" is "/", and a bare name is looked for in
    // the current folder.
    const size_t slash = parent.rfind('/');
    parent = slash == std::string::npos ? "." : slash == 0 ? "/" : parent.substr(0, slash);
    return ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? MissingKind::File : MissingKind::Path;
}

bool readFileBytes(const std::string& path, std::vector<char>& bytes) {
    bytes.clear();
    // Without blocking: a named pipe must not hang the player; only a regular file is read.
    const int fd = ::open(nativePath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    std::vector<char> data;
    struct stat st {};
    // Type and size come from the open descriptor, not the path, so they describe the very file
    // being read.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        data.resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        while (ok && done < data.size()) {
            const ssize_t n = ::read(fd, data.data() + done, data.size() - done);
            if (n < 0 && errno == EINTR) continue;
            // Zero means the file ended before the size taken above, so a file that shrinks
            // meanwhile is a failure, not a short result.
            if (n <= 0) ok = false;
            else done += static_cast<size_t>(n);
        }
    }
    if (::close(fd) != 0) ok = false;
    // The caller's vector is filled only on full success; after a failure it stays empty.
    if (ok) bytes = std::move(data);
    return ok;
}

bool createDirs(const std::string& path) {
    std::string native = nativePath(path);
    while (native.size() > 1 && native.back() == '/') native.pop_back();
    if (native.empty()) return false;
    struct stat st {};
    if (::stat(native.c_str(), &st) == 0) return false;
    // Every missing folder on the way, then the folder itself.
    for (size_t pos = native.find('/', 1); pos != std::string::npos; pos = native.find('/', pos + 1)) {
        const std::string part = native.substr(0, pos);
        if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    return ::mkdir(native.c_str(), 0777) == 0;
}

std::string currentDir() {
    // With a null buffer getcwd allocates one of the needed size, which has to be released with
    // free.
    std::unique_ptr<char, decltype(&std::free)> buffer(::getcwd(nullptr, 0), &std::free);
    if (!buffer) {
        if (errno == ENAMETOOLONG || errno == ERANGE) showError(velnor::tr("Путь к текущей директории не помещается в буфер"));
        else showError(velnor::tr("Не могу прочесть текущую директорию"));
        return {};
    }
    return toBackslashes(buffer.get());
}

// Collects bare names in the order the system lists them, unsorted. The caller's list is emptied
// first and filled only after the folder closes without error, so a failure never leaves a partial
// result.
bool findFiles(const std::string& folder, const std::string& mask, std::vector<std::string>& names) {
    names.clear();
    const std::string pattern = nativePath(joinPath(folder, mask));
    // PATH_MAX includes the terminating zero, hence the extra one.
    if (pattern.size() + 1 > PATH_MAX) {
        showError(velnor::tr("Слишком длинный путь"));
        return false;
    }
    const std::string native = nativePath(folder);
    std::unique_ptr<DIR, DirCloser> dir(::opendir(native.empty() ? "/" : native.c_str()));
    if (!dir) {
        showError(searchMessage(velnor::tr("Не удалось осуществить поиск файла в папке "), folder, mask));
        return false;
    }
    // Mask and names go through the same case key, then to UTF-16, so that '?' stands for a whole
    // Cyrillic letter and not for one of its two bytes.
    const std::u16string key = utf8ToWide(zlt::nameCaseKey(mask));
    std::vector<std::string> found;
    for (;;) {
        // readdir returns null both at the end and on an error; only errno tells them apart, so it
        // is cleared before each call.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) {
                showError(searchMessage(velnor::tr("Не удалось осуществить повторный поиск файла в папке "), folder, mask));
                return false;
            }
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (!wildcardMatch(utf8ToWide(zlt::nameCaseKey(name)), key)) continue;
        struct stat st {};
        const std::string full = (native.empty() || native.back() == '/' ? native : native + "/") + name;
        // An entry whose stat fails, such as a dangling link, stays in the result.
        if (::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        found.push_back(name);
    }
    // release() gives up ownership, so the folder is not closed a second time, and the result of
    // closing can be tested. DirCloser serves the early return above.
    if (::closedir(dir.release()) != 0) {
        showError(velnor::tr("Не удалось высвободить дескриптор поиска"));
        return false;
    }
    names = std::move(found);
    return true;
}

std::string toBackslashes(std::string_view text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

std::string toSlashes(std::string_view text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// Only the first part has its slashes turned; the second is appended as it is, and the separator
// is always added: "a/b" and "c/d" give "a\b\c/d".
std::string joinPath(std::string_view a, std::string_view b) {
    std::string out = toBackslashes(a);
    out += '\\';
    out += b;
    return out;
}

// Only the space character is stripped; tabs and line ends stay. A text of nothing but spaces
// gives an empty one.
std::string stripSpaces(std::string_view text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

// An empty prefix gives false, unlike the standard starts_with; endsWith treats an empty suffix
// the same way.
bool startsWith(std::string_view text, std::string_view prefix) {
    return !text.empty() && !prefix.empty() && text.find(prefix) == 0;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    if (text.empty() || suffix.empty()) return false;
    // The last occurrence is the one that counts: in "a.txt.txt" the suffix ".txt" is found at 5,
    // and 5 + 4 is the length 9.
    const size_t at = text.rfind(suffix);
    return at != std::string_view::npos && at + suffix.size() == text.size();
}

// Bytes outside a..z pass unchanged, so multi-byte UTF-8 characters stay intact and Cyrillic
// letters keep their case.
std::string toUpperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string toLowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}
