// The script test runner: runs every case of the given .zlts files (or of every file in the
// scripts folder) and names each failing case with what was expected and what happened.
//
// A case is ZLT code with its expectations written as comment lines. For each case the
// runner writes a game file whose first location "start" holds the case's code (and
// further locations after it), starts a fresh engine with the recording host, loads the
// game, starts it with ZLTRestartGame and compares main text, stat text, the error record,
// variables and the callbacks made with the expectations. The file format is described in
// docs/testing.md.
//
// Exit status: 0 when every case passed, 1 otherwise; the last line is "N passed, M failed".
#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "json_text.h"
#include "recording_host.h"
#include "zlt.h"

namespace fs = std::filesystem;
using zlttool::utf16ToUtf8;
using zlttool::utf8ToUtf16;

namespace {

// ---- Case model -------------------------------------------------------------------------

struct LocationCode {
    std::u16string name;
    std::vector<std::u16string> lines;
};

// Unset parts are not compared. The parser accepts a location only after a line, so location is
// never set without line.
struct ErrorExpectation {
    int32_t code = 0;
    std::optional<int32_t> line;
    std::optional<std::u16string> location;
};

// kind decides which of number and text is compared; None expects the read itself to fail. Without
// brackets the index stays 0.
struct VarExpectation {
    enum Kind { Number, Text, None };
    std::u16string name;
    int32_t index = 0;
    Kind kind = Number;
    int32_t number = 0;
    std::u16string text;
    std::string written;  // the expectation as written, for the report
};

// The optionals separate "nothing expected" from "expected to be empty": an unset main is not
// compared, while "!expect main:" demands an empty text. For error, unset means that the case must
// run without an error.
struct Case {
    std::string name;
    int fileLine = 0;
    std::vector<LocationCode> locations;
    std::optional<std::u16string> main;
    std::optional<std::u16string> stat;
    std::optional<ErrorExpectation> error;
    std::optional<std::vector<std::string>> events;
    std::vector<VarExpectation> vars;
    // Both answer lists are queued in the host before the game starts, in the order they stand in
    // the file.
    std::vector<int32_t> menuAnswers;
    std::vector<std::u16string> inputAnswers;
    std::vector<std::string> problems;  // malformed lines: the case fails without running
};

// The names an events expectation may use, spelled as the recording host reports them. A name not
// listed here makes the case fail as malformed instead of as a mismatch.
const char* const kCallbackNames[] = {
    "isPlaying", "playFile", "closeFile", "showImage", "showWindow", "deleteMenu", "addMenuItem",
    "showMenu", "showMessage", "refresh", "setTimer", "setInputText", "system", "openGameStatus",
    "saveGameStatus", "sleep", "getMsCount", "inputBox", "version",
};

// The callbacks every full game start makes before the first location runs; event
// expectations leave them out.
const char* const kStartCallbacks[] = {
    "getMsCount", "showWindow", "showWindow", "showWindow", "showWindow",
    "setInputText", "showImage", "closeFile", "setTimer",
};

bool isCallbackName(const std::string& s) {
    return std::find_if(std::begin(kCallbackNames), std::end(kCallbackNames),
                        [&](const char* n) { return s == n; }) != std::end(kCallbackNames);
}

// ---- Small text helpers -------------------------------------------------------------------

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Strips spaces and tabs only; the carriage return of a CR LF line is already removed when the
// file is split.
std::string_view trimLeft(std::string_view s) {
    size_t i = s.find_first_not_of(" \t");
    return i == std::string_view::npos ? std::string_view() : s.substr(i);
}

std::string_view trim(std::string_view s) {
    s = trimLeft(s);
    size_t j = s.find_last_not_of(" \t");
    return j == std::string_view::npos ? std::string_view() : s.substr(0, j + 1);
}

bool isBlank(std::string_view s) { return trimLeft(s).empty(); }

// The whole text must be one number in the int32_t range. from_chars takes no leading "+", so it
// is removed first. out counts only on true: "12x" returns false but has already stored 12.
bool parseInt(std::string_view s, int32_t& out) {
    if (!s.empty() && s[0] == '+')
        s.remove_prefix(1);
    if (s.empty())
        return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

// Expected texts: \r \n \t \\ stand for CR, LF, tab and a backslash.
bool unescape(std::string_view s, std::u16string& out, std::string& problem) {
    // Works on UTF-8 bytes and converts once at the end. A backslash byte never occurs inside a
    // multi-byte character, so other characters pass through whole.
    std::string bytes;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            bytes += s[i];
            continue;
        }
        if (i + 1 >= s.size()) {
            problem = "a backslash ends the text (write \\\\ for a backslash)";
            return false;
        }
        // Stepping over the escaped character keeps it from being read again: in \\n the first two
        // characters give one backslash and the n stays a letter.
        char c = s[++i];
        switch (c) {
        case 'r': bytes += '\r'; break;
        case 'n': bytes += '\n'; break;
        case 't': bytes += '\t'; break;
        case '\\': bytes += '\\'; break;
        default:
            problem = std::string("unknown escape \\") + c;
            return false;
        }
    }
    out = utf8ToUtf16(bytes);
    return true;
}

// A text for the report: quoted, with the same escapes, other control characters and lone
// surrogates as \uXXXX.
std::string shown(std::u16string_view t) {
    std::string out = "\"";
    // Collects a run of ordinary characters so that they are converted together. It has to be
    // flushed before an escape is appended, or the escape would land ahead of the text before it.
    std::u16string plain;
    auto flush = [&] {
        out += utf16ToUtf8(plain);
        plain.clear();
    };
    for (size_t i = 0; i < t.size(); ++i) {
        char16_t c = t[i];
        const char* esc = nullptr;
        switch (c) {
        case u'\r': esc = "\\r"; break;
        case u'\n': esc = "\\n"; break;
        case u'\t': esc = "\\t"; break;
        case u'\\': esc = "\\\\"; break;
        case u'"': esc = "\\\""; break;
        default: break;
        }
        bool high = c >= 0xD800 && c <= 0xDBFF;
        bool low = c >= 0xDC00 && c <= 0xDFFF;
        bool pairedHigh = high && i + 1 < t.size() && t[i + 1] >= 0xDC00 && t[i + 1] <= 0xDFFF;
        if (pairedHigh) {
            plain += c;
            plain += t[++i];
            continue;
        }
        if (esc || c < 0x20 || high || low) {
            flush();
            if (esc) {
                out += esc;
            } else {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
                out += buf;
            }
            continue;
        }
        plain += c;
    }
    flush();
    return out + "\"";
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names)
        out += (out.empty() ? "" : " ") + n;
    return out.empty() ? "(none)" : out;
}

// ---- Reading .zlts files ------------------------------------------------------------------

// "!expect ..." (the text after the keyword) into the case; false with a problem.
bool parseExpect(std::string_view body, Case& c, std::string& problem) {
    body = trimLeft(body);
    // Drops just the one space after the colon. Further spaces, and those at the end of the line,
    // belong to the expected text: "main:  x" expects " x".
    auto textAfterColon = [&](std::string_view rest, std::u16string& out) {
        if (!rest.empty() && rest[0] == ' ')
            rest.remove_prefix(1);
        return unescape(rest, out, problem);
    };
    if (startsWith(body, "main:")) {
        if (c.main) { problem = "a second main expectation"; return false; }
        // Set even when no text follows, which is how an empty main text is expected.
        c.main.emplace();
        return textAfterColon(body.substr(5), *c.main);
    }
    if (startsWith(body, "stat:")) {
        if (c.stat) { problem = "a second stat expectation"; return false; }
        c.stat.emplace();
        return textAfterColon(body.substr(5), *c.stat);
    }
    if (startsWith(body, "error:")) {
        if (c.error) { problem = "a second error expectation"; return false; }
        std::istringstream words{std::string(body.substr(6))};
        std::string code, word;
        ErrorExpectation e;
        if (!(words >> code) || !parseInt(code, e.code)) {
            problem = "error: needs a code";
            return false;
        }
        if (words >> word) {
            std::string n;
            int32_t line = 0;
            if (word != "line" || !(words >> n) || !parseInt(n, line)) {
                problem = "error: expected 'line N' after the code";
                return false;
            }
            e.line = line;
            if (words >> word) {
                std::string rest;
                // Takes the rest of the line instead of one word, because a location name may
                // contain spaces.
                std::getline(words, rest);
                if (word != "location" || trim(rest).empty()) {
                    problem = "error: expected 'location NAME' after the line";
                    return false;
                }
                e.location = utf8ToUtf16(trim(rest));
            }
        }
        c.error = e;
        return true;
    }
    if (startsWith(body, "events:")) {
        if (c.events) { problem = "a second events expectation"; return false; }
        std::istringstream words{std::string(body.substr(7))};
        std::vector<std::string> names;
        std::string name;
        while (words >> name) {
            if (!isCallbackName(name)) {
                problem = "unknown callback name " + name;
                return false;
            }
            names.push_back(name);
        }
        // An empty list is kept as an expectation: "events:" alone demands that no callback
        // follows the start sequence.
        c.events = names;
        return true;
    }
    if (startsWith(body, "var ") || startsWith(body, "var\t")) {
        std::string_view rest = trimLeft(body.substr(4));
        // The first colon ends the variable reference, so an expected text may contain further
        // colons.
        size_t colon = rest.find(':');
        if (colon == std::string_view::npos) {
            problem = "var: expected NAME[INDEX]: number N | text TEXT | none";
            return false;
        }
        VarExpectation v;
        v.written = std::string(trim(body));
        std::string_view ref = trim(rest.substr(0, colon));
        size_t open = ref.find('[');
        if (open != std::string_view::npos) {
            // The index text lies between the brackets: for "a[12]" open is 1 and the size 5, so 5
            // - 1 - 2 = 2 characters are taken. ref holds at least the "[", so back() is valid.
            if (ref.back() != ']' || !parseInt(trim(ref.substr(open + 1, ref.size() - open - 2)), v.index)) {
                problem = "var: the index must be a number in brackets";
                return false;
            }
            ref = trim(ref.substr(0, open));
        }
        if (ref.empty()) {
            problem = "var: no variable name";
            return false;
        }
        v.name = utf8ToUtf16(ref);
        std::string_view value = rest.substr(colon + 1);
        if (!value.empty() && value[0] == ' ')
            value.remove_prefix(1);
        if (startsWith(value, "number")) {
            v.kind = VarExpectation::Number;
            if (!parseInt(trim(value.substr(6)), v.number)) {
                problem = "var: number needs a decimal integer";
                return false;
            }
        } else if (startsWith(value, "text")) {
            v.kind = VarExpectation::Text;
            std::string_view t = value.substr(4);
            // "text" must be followed by a space or by nothing; "textual" is refused, and "text"
            // alone expects an empty string. One space is dropped, the others count.
            if (!t.empty() && t[0] != ' ') {
                problem = "var: expected 'text TEXT'";
                return false;
            }
            if (!t.empty())
                t.remove_prefix(1);
            if (!unescape(t, v.text, problem))
                return false;
        } else if (trim(value) == "none") {
            v.kind = VarExpectation::None;
        } else {
            problem = "var: expected number N, text TEXT or none";
            return false;
        }
        c.vars.push_back(std::move(v));
        return true;
    }
    problem = "unknown expectation: !expect " + std::string(body);
    return false;
}

// Takes the expectation and directive lines out of one code line. Returns the line the
// game gets: the line itself, or an empty line in place of a directive.
std::string takeDirective(const std::string& line, Case& c, int fileLine) {
    std::string_view t = trimLeft(line);
    // kw is copied from this array, so the comparisons with its elements below compare pointers,
    // not characters. They hold only as long as both sides come from here.
    static const char* const kKeywords[] = {"!expect", "!menu", "!answer"};
    for (const char* kw : kKeywords) {
        if (!startsWith(t, kw))
            continue;
        std::string_view rest = t.substr(std::string_view(kw).size());
        std::string problem;
        bool ok = false;
        // A longer word such as "!expected" starts with a keyword but is not one; it is reported
        // instead of being read as an expectation.
        if (!rest.empty() && rest[0] != ' ' && rest[0] != '\t') {
            problem = std::string("unknown directive ") + std::string(t.substr(0, t.find_first_of(" \t")));
        } else if (kw == kKeywords[0]) {
            ok = parseExpect(rest, c, problem);
        } else if (kw == kKeywords[1]) {
            int32_t n = 0;
            ok = parseInt(trim(rest), n);
            if (ok)
                c.menuAnswers.push_back(n);
            else
                problem = "!menu needs a decimal integer";
        } else {
            // Removes the single separator after the keyword; whatever follows, leading spaces
            // included, is the answer.
            if (!rest.empty())
                rest.remove_prefix(1);
            std::u16string answer;
            ok = unescape(rest, answer, problem);
            if (ok)
                c.inputAnswers.push_back(std::move(answer));
        }
        if (!ok)
            c.problems.push_back("line " + std::to_string(fileLine) + ": " + problem);
        // An empty line takes the directive's place so that the code lines after it keep their
        // numbers, which error expectations refer to. A malformed directive is blanked too, but
        // its problem keeps the case from running.
        return std::string();
    }
    return line;
}

// The file-level problems are counted as failures of their own, next to those of the cases.
struct ScriptFile {
    std::vector<Case> cases;
    std::vector<std::string> problems;  // outside any case
};

// Drops the trailing lines of a code section that are blank or comments (lines starting
// with '#'): they stand between cases and belong to none.
void trimSection(std::vector<std::pair<std::string, int>>& lines) {
    // The blank test comes first, so first[0] is read only from a non-empty line. A "#" after
    // leading spaces is not a comment here and ends the trimming, as does a directive.
    while (!lines.empty() && (isBlank(lines.back().first) || lines.back().first[0] == '#'))
        lines.pop_back();
}

// Splits the text into lines, then gathers the lines of each location in section until a "===" or
// "---" line or the end of the file closes it. Problems are collected along the way, so one run
// reports them together.
ScriptFile parseScriptFile(const std::string& content) {
    ScriptFile file;
    std::vector<std::string> lines;
    {
        size_t start = 0;
        // The "<=" lets the part after the last newline count as a line even when it is empty:
        // "a\n" gives "a" and "", and an empty file gives one empty line.
        while (start <= content.size()) {
            size_t nl = content.find('\n', start);
            std::string line = content.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(std::move(line));
            if (nl == std::string::npos)
                break;
            start = nl + 1;
        }
    }

    // Points into file.cases, whose elements may move when the vector grows, so it is set anew
    // after each push_back.
    Case* current = nullptr;
    std::vector<std::pair<std::string, int>> section;  // raw lines of the current location
    auto closeSection = [&] {
        if (!current)
            return;
        // Trimming comes before the directives are taken out. A directive at the end therefore
        // stays as an empty line, while blank lines and comments after it vanish.
        trimSection(section);
        LocationCode& loc = current->locations.back();
        for (auto& [line, fileLine] : section)
            loc.lines.push_back(utf8ToUtf16(takeDirective(line, *current, fileLine)));
        section.clear();
    };

    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        int fileLine = static_cast<int>(i + 1);
        if (startsWith(line, "===")) {
            // Must run before the new case is added: it writes to the previous case through
            // current, which the push_back below can leave dangling.
            closeSection();
            Case c;
            c.name = std::string(trim(std::string_view(line).substr(3)));
            c.fileLine = fileLine;
            // Each case has at least this location, so closeSection can rely on locations.back().
            c.locations.push_back({u"start", {}});
            if (c.name.empty())
                c.problems.push_back("line " + std::to_string(fileLine) + ": a case needs a name");
            for (const Case& other : file.cases)
                if (other.name == c.name)
                    c.problems.push_back("line " + std::to_string(fileLine) + ": a second case with this name");
            file.cases.push_back(std::move(c));
            current = &file.cases.back();
            continue;
        }
        if (startsWith(line, "---")) {
            std::string_view rest = trimLeft(std::string_view(line).substr(3));
            if (!current) {
                file.problems.push_back("line " + std::to_string(fileLine) + ": a location outside any case");
                continue;
            }
            closeSection();
            std::string_view name;
            // The character after "location" is checked so that "locations x" is not taken for the
            // keyword; name then stays empty and the line is reported.
            if (startsWith(rest, "location") && (rest.size() == 8 || rest[8] == ' ' || rest[8] == '\t'))
                name = trim(rest.substr(8));
            if (name.empty())
                current->problems.push_back("line " + std::to_string(fileLine) +
                                            ": expected '--- location NAME'");
            // Added even when the name is missing, so that the lines below do not run on into the
            // previous location.
            current->locations.push_back({utf8ToUtf16(name), {}});
            continue;
        }
        if (!current) {
            if (!isBlank(line) && line[0] != '#')
                file.problems.push_back("line " + std::to_string(fileLine) +
                                        ": text before the first case (comments start with '#')");
            continue;
        }
        section.emplace_back(line, fileLine);
    }
    closeSection();
    // Without this an empty file would add nothing to the tally and look like success.
    if (file.cases.empty() && file.problems.empty())
        file.problems.push_back("no cases in the file");
    return file;
}

// ---- Writing the game file ----------------------------------------------------------------

// The game file's character shift: every stored unit is the character moved down by 9,
// with 9 itself stored as 65536 - 9 so that no stored unit is zero.
std::u16string shifted(std::u16string_view plain) {
    // "0" (48) is stored as 39, CR (13) as 4 and LF (10) as 1. Line breaks inside shifted code
    // thus differ from the plain CR LF that ends a line of the file. Values below 9 wrap around in
    // 16 bits: 1 becomes 65528.
    std::u16string out(plain);
    for (char16_t& c : out)
        c = c == 9 ? static_cast<char16_t>(65536 - 9) : static_cast<char16_t>(c - 9);
    return out;
}

// Writes each unit low byte first (UTF-16LE), whatever the byte order of the machine, and ends the
// line with CR LF in the same form.
void appendLine(std::string& bytes, std::u16string_view units) {
    for (char16_t u : units) {
        bytes += static_cast<char>(u & 0xFF);
        bytes += static_cast<char>(u >> 8);
    }
    // The length is given because the literal contains zero bytes; without it the append would
    // stop after "\r".
    bytes.append("\r\0\n\0", 4);
}

// A new-variant UTF-16 game file: header, location count, then per location its name, an
// empty description, the code lines joined with CR LF and no actions.
std::string gameFileBytes(const std::vector<LocationCode>& locations) {
    std::string bytes;
    // The header line is stored plain; the count, names, code and action count are shifted.
    appendLine(bytes, u"ZLTGAME");
    appendLine(bytes, u"");
    appendLine(bytes, u"");
    appendLine(bytes, shifted(utf8ToUtf16(std::to_string(locations.size()))));
    for (const LocationCode& loc : locations) {
        std::u16string code;
        for (size_t i = 0; i < loc.lines.size(); ++i) {
            // The separator goes only between lines, so the code gets no extra empty line at its
            // end.
            if (i)
                code += u"\r\n";
            code += loc.lines[i];
        }
        appendLine(bytes, shifted(loc.name));
        appendLine(bytes, u"");
        appendLine(bytes, shifted(code));
        appendLine(bytes, shifted(u"0"));
    }
    return bytes;
}

// ---- Running a case -----------------------------------------------------------------------

struct Outcome {
    // What a run left behind, copied into strings of its own so that check can read it after the
    // engine is released. If loaded is false, only loadError means anything and vars is empty.
    bool loaded = false;
    int32_t loadError = 0;
    bool ok = false;
    ZLTErrorInfo error;
    std::optional<std::u16string> errorLocation;
    std::u16string main, stat;
    std::vector<std::string> events;
    struct Var { bool ok; int32_t number; std::u16string text; };
    std::vector<Var> vars;
};

// Gives each case a fresh engine: write the game, initialise, install the host, load, start, read
// the results, release. The host's block ends before ZLTReleaseEngine, so the host is destroyed
// while the engine still exists.
Outcome runCase(const Case& c, const fs::path& dir) {
    Outcome o;
    fs::create_directories(dir);
    fs::path game = dir / "game.zlt";
    {
        // The enclosing block closes the stream, so the file is completely written before
        // ZLTLoadGameWorld reads it.
        std::ofstream out(game, std::ios::binary);
        std::string bytes = gameFileBytes(c.locations);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    ZLTInitEngine();
    {
        zlttool::RecordingHost host({true, u"test"});
        // The answers are queued before the game starts, as the code may ask for them during
        // ZLTRestartGame.
        for (int32_t n : c.menuAnswers)
            host.queueMenuAnswer(n);
        for (const std::u16string& a : c.inputAnswers)
            host.queueInputAnswer(a);
        host.install();
        o.loaded = ZLTLoadGameWorld(utf8ToUtf16(game.string()));
        if (!o.loaded) {
            o.loadError = ZLTGetErrorInfo().code;
        } else {
            o.ok = ZLTRestartGame();
            // The error record first: reading variables resets it.
            o.error = ZLTGetErrorInfo();
            if (o.error.location)
                o.errorLocation = o.error.location;
            // The text was copied just above; the engine's pointer is cleared so that it does not
            // leave this function, which releases the engine.
            o.error.location = nullptr;
            o.main = zlttool::viewOf(ZLTGetMainText());
            o.stat = zlttool::viewOf(ZLTGetStatText());
            for (const VarExpectation& v : c.vars) {
                int32_t number = 0;
                const char16_t* text = nullptr;
                bool ok = ZLTReadVariable(v.name, v.index, &number, &text);
                // One entry is stored per expectation, failed reads included, because check pairs
                // the two lists by index.
                o.vars.push_back({ok, number, std::u16string(zlttool::viewOf(text))});
            }
        }
        const auto& events = host.events();
        size_t skip = std::size(kStartCallbacks);
        // The start callbacks are left out only if the whole sequence matches at the front. If the
        // list is shorter or one name differs, nothing is skipped, and a changed start sequence
        // shows in the report.
        bool prefix = events.size() >= skip;
        for (size_t i = 0; prefix && i < skip; ++i)
            prefix = std::string_view(events[i].name) == kStartCallbacks[i];
        for (size_t i = prefix ? skip : 0; i < events.size(); ++i)
            o.events.push_back(events[i].name);
    }
    ZLTReleaseEngine();
    // With an error code, remove_all reports a failure there instead of throwing, so a failed
    // cleanup does not change the result.
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return o;
}

// Also words the two contradictory outcomes: a true return with an error code set, and a false
// return with code 0.
std::string describeError(const Outcome& o) {
    if (o.ok && o.error.code == 0)
        return "no error";
    std::string s;
    if (o.ok)
        s = "ZLTRestartGame returned true with error ";
    else if (o.error.code == 0)
        return "ZLTRestartGame returned false with no error recorded";
    s += std::to_string(o.error.code) + " line " + std::to_string(o.error.line) + " location " +
         (o.errorLocation ? utf16ToUtf8(*o.errorLocation) : std::string("(none)"));
    return s;
}

std::string describeExpectedError(const std::optional<ErrorExpectation>& e) {
    if (!e)
        return "no error";
    std::string s = std::to_string(e->code);
    if (e->line)
        s += " line " + std::to_string(*e->line);
    if (e->location)
        s += " location " + utf16ToUtf8(*e->location);
    return s;
}

// The differences between expectations and outcome, one line each.
std::vector<std::string> check(const Case& c, const Outcome& o) {
    std::vector<std::string> diffs;
    if (!o.loaded) {
        // Leaves early because o.vars is empty after a failed load and the loop below would index
        // past its end.
        diffs.push_back("the game did not load: error " + std::to_string(o.loadError));
        return diffs;
    }
    bool errorOk;
    if (!c.error)
        errorOk = o.ok && o.error.code == 0;
    else
        errorOk = !o.ok && o.error.code == c.error->code && (!c.error->line || *c.error->line == o.error.line) &&
                  (!c.error->location || (o.errorLocation && *o.errorLocation == *c.error->location));
    if (!errorOk)
        diffs.push_back("error: expected " + describeExpectedError(c.error) + ", got " + describeError(o));
    if (c.main && *c.main != o.main)
        diffs.push_back("main: expected " + shown(*c.main) + ", got " + shown(o.main));
    if (c.stat && *c.stat != o.stat)
        diffs.push_back("stat: expected " + shown(*c.stat) + ", got " + shown(o.stat));
    for (size_t i = 0; i < c.vars.size(); ++i) {
        const VarExpectation& v = c.vars[i];
        const Outcome::Var& got = o.vars[i];
        std::string actual = !got.ok ? std::string("none (ZLTReadVariable returned false)")
                                     : "number " + std::to_string(got.number) + ", text " + shown(got.text);
        bool match = false;
        switch (v.kind) {
        case VarExpectation::Number: match = got.ok && got.number == v.number; break;
        case VarExpectation::Text: match = got.ok && got.text == v.text; break;
        // Decided by the failed read alone; a variable that reads as 0 or as an empty text does
        // not match "none".
        case VarExpectation::None: match = !got.ok; break;
        }
        if (!match)
            diffs.push_back(v.written + ": got " + actual);
    }
    // The lists must agree in order and length, so an extra callback fails the case like a missing
    // one.
    if (c.events && *c.events != o.events)
        diffs.push_back("events: expected " + joined(*c.events) + ", got " + joined(o.events));
    return diffs;
}

struct Tally {
    int passed = 0;
    int failed = 0;
};

// An unreadable file adds one failure, and the run goes on with the next file.
void runFile(const fs::path& path, const fs::path& workDir, Tally& tally) {
    std::string label = path.filename().string();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::printf("FAIL %s: cannot read the file\n", label.c_str());
        ++tally.failed;
        return;
    }
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ScriptFile file = parseScriptFile(content);
    for (const std::string& p : file.problems) {
        std::printf("FAIL %s: %s\n", label.c_str(), p.c_str());
        ++tally.failed;
    }
    // Static, so the numbering continues from file to file and no two cases share a folder under
    // workDir.
    static int caseNumber = 0;
    for (const Case& c : file.cases) {
        // Malformed lines serve as the differences right away; a case that has some is reported
        // without being run.
        std::vector<std::string> diffs = c.problems;
        if (diffs.empty())
            diffs = check(c, runCase(c, workDir / std::to_string(++caseNumber)));
        if (diffs.empty()) {
            ++tally.passed;
            continue;
        }
        ++tally.failed;
        std::printf("FAIL %s: %s (line %d)\n", label.c_str(), c.name.c_str(), c.fileLine);
        for (const std::string& d : diffs)
            std::printf("  %s\n", d.c_str());
    }
    // Pushes the results out after each file, so they are not lost in the buffer if a later case
    // crashes the process.
    std::fflush(stdout);
}

std::vector<fs::path> defaultFiles() {
    std::vector<fs::path> files;
    std::error_code ec;
    // If the folder cannot be opened, the error code form gives an empty range instead of
    // throwing; main then reports that no files were found.
    for (const auto& entry : fs::directory_iterator(TEST_SCRIPTS_DIR, ec))
        if (entry.path().extension() == ".zlts")
            files.push_back(entry.path());
    // Directory order is unspecified; sorting makes the reports come in the same order each time.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<fs::path> files;
    // Paths given as arguments are used as they are, whatever their extension; the ".zlts" filter
    // applies only to the default folder.
    for (int i = 1; i < argc; ++i)
        files.emplace_back(argv[i]);
    if (files.empty())
        files = defaultFiles();

    std::string pattern = (fs::temp_directory_path() / "zlt-scripts-XXXXXX").string();
    // mkdtemp replaces the X characters in the string itself, so pattern holds the real folder
    // name afterwards. It needs a writable buffer, hence data() and not c_str().
    if (!mkdtemp(pattern.data())) {
        std::fprintf(stderr, "script_runner: cannot create a temporary folder\n");
        return 1;
    }
    fs::path workDir = pattern;

    Tally tally;
    // A run that finds nothing to test counts as a failure, so a wrong folder cannot end with
    // status 0.
    if (files.empty()) {
        std::printf("FAIL no script files found\n");
        ++tally.failed;
    }
    for (const fs::path& f : files)
        runFile(f, workDir, tally);

    std::error_code ignored;
    fs::remove_all(workDir, ignored);
    std::printf("%d passed, %d failed\n", tally.passed, tally.failed);
    return tally.failed == 0 ? 0 : 1;
}
