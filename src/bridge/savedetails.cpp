// The details files beside saved states: what they hold, how they are written safely and
// how they are read back without trusting them (see savedetails.h).
#include "savedetails.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "presentation/skin.h"
#include "shell/config.h"
#include "shell/utils.h"
#include "zlt.h"

namespace {

// Names, describes, writes and reads the small JSON files that accompany saved states.
// describeSavedState collects facts from the engine's present world and the size of the state
// file, and writeDetails puts them on disk. readDetails compares that size with the state file's
// present one, so details left from another save are dropped. Paths are built here with
// backslashes and pass through nativePath before a system call sees them.
std::string inSaveFolder(const std::string& name) { return toBackslashes(getString(saveDir) + "\\" + name); }

// The size of a regular file; -1 when there is none.
int64_t fileSize(const std::string& path) {
    struct stat st {};
    // An empty regular file gives 0, so -1 stays distinct: no file, or something else such as a
    // folder.
    if (::stat(nativePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}

// Decodes the entity at text[i] ('&'); appends it and moves i past it, or appends '&'.
void decodeEntity(std::u16string_view text, size_t& i, std::u16string& out) {
    // Names match exactly, case and semicolon included. Decoding happens once: "&amp;lt;" becomes
    // "&lt;" and is not read again, because i already stands behind the first entity.
    static const std::pair<std::u16string_view, char16_t> entities[] = {
        {u"&amp;", u'&'}, {u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&quot;", u'"'},
        {u"&#39;", u'\''}, {u"&apos;", u'\''}, {u"&nbsp;", u' '},
    };
    for (const auto& [name, ch] : entities) {
        if (text.substr(i, name.size()) == name) {
            out += ch;
            i += name.size();
            return;
        }
    }
    // An entity not in the table stays as text: the '&' is kept and the caller copies the rest
    // character by character.
    out += u'&';
    ++i;
}

// `name` must be in lower case, as only the tag's letters are lowered. The character after the
// name is checked so that "p" matches "p" and "P class=x" but not "pre".
bool startsTag(std::u16string_view tag, std::u16string_view name) {
    if (tag.size() < name.size()) return false;
    for (size_t k = 0; k < name.size(); ++k) {
        char16_t c = tag[k];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
        if (c != name[k]) return false;
    }
    return tag.size() == name.size() || tag[name.size()] == u' ' || tag[name.size()] == u'/' ||
           tag[name.size()] == u'>';
}

// The text with markup turned into plain text: tags that break a line become line breaks,
// other tags go.
std::u16string plainText(std::u16string_view text, bool html) {
    if (!html) return std::u16string(text);
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == u'<') {
            const size_t end = text.find(u'>', i);
            // A '<' that no '>' follows ends the text; what came before it is kept.
            if (end == std::u16string_view::npos) break;
            const std::u16string_view tag = text.substr(i + 1, end - i - 1);
            // A tag matches at most one of these names, so it adds at most one line break.
            // "<p>a</p>" becomes a, with a break on each side; firstLineOf skips the empty lines
            // this makes.
            for (std::u16string_view name : {u"br", u"p", u"/p", u"div", u"/div", u"li", u"tr"})
                if (startsTag(tag, name)) out += u'\n';
            i = end + 1;
        } else if (text[i] == u'&') {
            decodeEntity(text, i, out);
        } else {
            out += text[i++];
        }
    }
    return out;
}

bool isSpace(char16_t c) { return c == u' ' || c == u'\t' || c == 0xA0; }

// Code points of a UTF-8 text cut to `limit`, an ellipsis last when it was cut.
std::string cutToCharacters(const std::string& text, size_t limit) {
    // Bytes of the form 10xxxxxx continue a character, so each step takes one byte and its
    // continuations, and a cut never falls inside a character.
    size_t count = 0, i = 0;
    while (i < text.size()) {
        if (count == limit) break;
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
        ++count;
    }
    // A text of exactly `limit` characters comes back whole; only a longer one is shortened.
    if (i >= text.size()) return text;
    // Room for the ellipsis: one character fewer.
    size_t j = 0, kept = 0;
    // With a limit of 5, "abcdefg" keeps "abcd" and the ellipsis, 5 characters in all.
    while (j < text.size() && kept + 1 < limit) {
        ++j;
        while (j < text.size() && (static_cast<unsigned char>(text[j]) & 0xC0) == 0x80) ++j;
        ++kept;
    }
    return text.substr(0, j) + "\u2026";
}

std::string textOf(const char16_t* text) { return text ? wideToUtf8(text) : std::string(); }

// A checked text property: present, a string, cut to the line limit.
void copyText(const PageValue& from, PageValue& to, const char* key) {
    const auto found = from.find(key);
    // A missing or wrongly typed property is left out, so it does not cost the reader the others.
    if (found == from.end() || !found->is_string()) return;
    to[key] = pageString(cutToCharacters(found->get<std::string>(), detailsLineLimit));
}

// A checked number property: present, an integer not below 0.
void copyCount(const PageValue& from, PageValue& to, const char* key) {
    const auto found = from.find(key);
    if (found == from.end() || !found->is_number_integer()) return;
    const int64_t n = found->get<int64_t>();
    // An unsigned number too large for int64_t turns negative in the conversion above and is
    // dropped here as well.
    if (n >= 0) to[key] = n;
}

}  // namespace

std::string slotStatePath(int32_t slot) { return inSaveFolder(std::to_string(slot) + ".sav"); }
std::string slotDetailsPath(int32_t slot) { return inSaveFolder(std::to_string(slot) + ".json"); }
std::string continueStatePath() { return inSaveFolder("continue.sav"); }
std::string continueDetailsPath() { return inSaveFolder("continue.json"); }

std::string firstLineOf(std::u16string_view text, bool html) {
    const std::u16string plain = plainText(text, html);
    size_t start = 0;
    while (start < plain.size()) {
        // "\r\n" needs no case of its own: the '\n' after the '\r' just gives one more empty line,
        // which is skipped.
        size_t end = plain.find_first_of(u"\r\n", start);
        if (end == std::u16string::npos) end = plain.size();
        std::u16string line;
        for (size_t i = start; i < end; ++i) {
            const char16_t c = plain[i];
            if (isSpace(c)) {
                // Leading spaces go and runs shrink to one, so "  a \t b" becomes "a b"; the loop
                // below removes a trailing one.
                if (!line.empty() && line.back() != u' ') line += u' ';
            } else if (c >= 0x20) {
                // Other control characters are dropped without separating words.
                line += c;
            }
        }
        while (!line.empty() && line.back() == u' ') line.pop_back();
        // The first line with something left wins; a text of blank lines gives the empty text at
        // the end.
        if (!line.empty()) return cutToCharacters(wideToUtf8(line), detailsLineLimit);
        start = end + 1;
    }
    return {};
}

std::string localTimeText(std::time_t when) {
    // localtime_r fills the caller's own struct, so no static buffer is shared between threads.
    // The text carries no time zone.
    std::tm local{};
    localtime_r(&when, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &local);
    return buffer;
}

// Call it once the state file is written and before the world changes: the size comes from the
// file, the rest from the engine as it is now.
PageValue describeSavedState(const std::string& statePath) {
    PageValue details = PageValue::object();
    details["savedAt"] = localTimeText(std::time(nullptr));
    details["location"] = pageString(cutToCharacters(textOf(ZLTGetCurrentLocation()), detailsLineLimit));
    const char16_t* main = ZLTGetMainText();
    // The engine's text may be null, and a view must not be built from a null pointer, hence the
    // empty view.
    details["firstLine"] = pageString(firstLineOf(main ? std::u16string_view(main) : std::u16string_view(), isHtmlMode()));
    details["playTimeMs"] = ZLTGetPlayTime();
    details["stateBytes"] = fileSize(statePath);
    return details;
}

bool writeDetails(const std::string& detailsPath, const PageValue& details) {
    const std::string target = nativePath(detailsPath);
    // The temporary file lies in the target's folder, so the rename stays within one file system
    // and replaces the old details in one step. The process id keeps two running players from
    // sharing it.
    const std::string temporary = target + ".tmp" + std::to_string(::getpid());
    // The replace handler keeps dump from throwing on a text that is not valid UTF-8.
    const std::string text = details.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // A short write counts as a failure.
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // The call stands before `&& ok` here and in the next line, so the descriptor is closed even
    // after a failed write.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    // The rename comes last, after the data was synced, so a failure before it leaves the earlier
    // details file untouched.
    if (ok && ::rename(temporary.c_str(), target.c_str()) == 0) return true;
    ::unlink(temporary.c_str());
    return false;
}

PageValue readDetails(const std::string& detailsPath, const std::string& statePath) {
    const int64_t stateBytes = fileSize(statePath);
    const int64_t detailsBytes = fileSize(detailsPath);
    // The size limit is checked before reading, so an oversized file is never loaded. Returning
    // nullptr gives a JSON null, the sign for no usable details.
    if (stateBytes < 0 || detailsBytes <= 0 || detailsBytes > static_cast<int64_t>(detailsFileLimit)) return nullptr;
    std::ifstream in(nativePath(detailsPath), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    // With exceptions off, broken JSON gives a discarded value, which is not an object and ends at
    // the next check.
    const PageValue stored = PageValue::parse(content.str(), nullptr, false);
    if (!stored.is_object()) return nullptr;
    const auto size = stored.find("stateBytes");
    // Details written for a state of 5100 bytes are refused when the state now has 5200. Details
    // without a size are accepted.
    if (size != stored.end() && (!size->is_number_integer() || size->get<int64_t>() != stateBytes)) return nullptr;
    // Only the four properties below are carried over; others in the file, stateBytes included, do
    // not reach the caller.
    PageValue details = PageValue::object();
    copyText(stored, details, "savedAt");
    copyText(stored, details, "location");
    copyText(stored, details, "firstLine");
    copyCount(stored, details, "playTimeMs");
    if (details.empty()) return nullptr;
    return details;
}
