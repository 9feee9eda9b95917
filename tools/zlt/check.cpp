// zlt check: reports what an author should fix before players find it.
//
//   zlt check GAME.zlt|SOURCE [--json] [--folder DIR]
//
// A game file is read as the engine reads it; anything else is read as a game source. The
// game's sounds and pictures are looked for in the file's own folder, or in DIR. Exit
// status: 0 without warnings (hints do not count), 1 with warnings, 2 when the file cannot
// be read or is no game.
#include <cstdio>
#include <string>

#include "commands.h"
#include "fileio.h"
#include "gamecheck.h"
#include "gamesource.h"
#include "gamewriter.h"
#include "json_text.h"
#include "text.h"

namespace {

// Returns 2, the same status as an unreadable game, so callers can pass the result straight on.
// The text goes to stderr only, even when --json was given.
int checkUsage(const std::string& problem) {
    std::fprintf(stderr, "zlt check: %s\nusage: zlt check GAME.zlt|SOURCE [--json] [--folder DIR]\n", problem.c_str());
    return 2;
}

// The size test must come first: with a path shorter than the tail the unsigned subtraction would
// wrap and compare would throw. The match is case-sensitive.
bool endsWith(const std::string& s, const char* tail) {
    const std::string t = tail;
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

// "games/a.zlt" gives "games", "a.zlt" gives ".", and "/a.zlt" gives "/", because cutting at slash
// 0 would leave an empty string.
std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

const char* severityWord(zltcheck::Severity s) { return s == zltcheck::Severity::Hint ? "hint" : "warning"; }

std::string placeOf(const zltsrc::GameSource& game, const zltcheck::Finding& f) {
    if (f.location < 0) return "";
    const auto& loc = game.locations[static_cast<size_t>(f.location)];
    std::string place = "location '" + zlt::toUtf8(loc.name.text) + "'";
    if (f.action >= 0) {
        place += ", action " + std::to_string(f.action);
        // An action number past the end of the list is still printed, only without its
        // description.
        if (static_cast<size_t>(f.action) < loc.actions.size())
            place += " (" + zlt::toUtf8(loc.actions[static_cast<size_t>(f.action)].description.text) + ")";
    }
    if (f.line > 0) place += ", line " + std::to_string(f.line);
    return place;
}

void printText(const std::string& path, const zltsrc::GameSource& game, const std::vector<zltcheck::Finding>& findings) {
    for (const auto& f : findings) {
        std::string head = path;
        if (f.sourceLine > 0) head += ":" + std::to_string(f.sourceLine);
        const std::string place = placeOf(game, f);
        // The temporary string made for the place lives until the printf call ends, so its c_str
        // pointer stays valid while it is used.
        std::printf("%s: %s: %s%s\n", head.c_str(), severityWord(f.severity), f.message.c_str(),
                    place.empty() ? "" : (" [" + place + "]").c_str());
    }
}

// Writes one object on a single line. Without a location or source line a finding gets null there,
// while action and line go out as the plain numbers they hold, negative ones included.
void printJson(const std::string& path, const zltsrc::GameSource& game, const std::vector<zltcheck::Finding>& findings,
               int warnings, int hints) {
    std::string out = "{\"file\":";
    zlttool::appendJsonUtf8(out, path);
    out += ",\"warnings\":" + std::to_string(warnings) + ",\"hints\":" + std::to_string(hints) + ",\"findings\":[";
    for (size_t i = 0; i < findings.size(); ++i) {
        const auto& f = findings[i];
        if (i) out += ',';
        out += "{\"kind\":";
        zlttool::appendJsonUtf8(out, f.kind);
        out += ",\"severity\":\"";
        out += severityWord(f.severity);
        out += "\",\"location\":";
        if (f.location < 0) out += "null";
        else zlttool::appendJsonString(out, game.locations[static_cast<size_t>(f.location)].name.text);
        out += ",\"action\":" + std::to_string(f.action) + ",\"line\":" + std::to_string(f.line);
        out += ",\"sourceLine\":" + (f.sourceLine > 0 ? std::to_string(f.sourceLine) : std::string("null"));
        out += ",\"message\":";
        zlttool::appendJsonUtf8(out, f.message);
        out += '}';
    }
    out += "]}\n";
    std::fputs(out.c_str(), stdout);
}

// The message reaches stderr in both modes. With --json, stdout also gets an object with "error"
// in place of the counts and findings, so a reader can tell a failure from a game with no
// findings.
int failWith(bool json, const std::string& path, const std::string& message) {
    std::fprintf(stderr, "zlt check: %s\n", message.c_str());
    if (json) {
        std::string out = "{\"file\":";
        zlttool::appendJsonUtf8(out, path);
        out += ",\"error\":";
        zlttool::appendJsonUtf8(out, message);
        out += "}\n";
        std::fputs(out.c_str(), stdout);
    }
    return 2;
}

}  // namespace

int cmdCheck(int argc, char** argv) {
    std::string path, folder;
    bool json = false;
    // Options and the game may come in any order. A lone "-" is too short to count as an option
    // and is taken as the path.
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--json") json = true;
        else if (a == "--folder") {
            if (i + 1 >= argc) return checkUsage("--folder needs a folder");
            folder = argv[++i];
        } else if (a.size() > 1 && a[0] == '-') return checkUsage("unknown option " + a);
        else if (!path.empty()) return checkUsage("only one game may be given");
        else path = a;
    }
    if (path.empty()) return checkUsage("no game given");
    // An empty --folder value also ends up here and means the file's own folder.
    if (folder.empty()) folder = folderOf(path);

    std::string bytes, message;
    if (!zltsrc::readWholeFile(path, bytes, message)) return failWith(json, path, message);
    zltsrc::GameSource game;
    zltsrc::GameFormat format;
    if (!zltsrc::readGameFile(bytes, game, format)) {
        // The name decides which error is reported: a .zlt file that does not load stops here,
        // instead of being parsed as source and failing with a misleading syntax message.
        if (endsWith(path, ".zlt")) return failWith(json, path, path + " is not a game file that can be loaded");
        zltsrc::SourceError error;
        // Starts the parse from an empty game, whatever the failed read may have put into it.
        game = {};
        if (!zltsrc::parseGameSource(bytes, game, error))
            return failWith(json, path,
                            path + (error.line > 0 ? ":" + std::to_string(error.line) : std::string()) +
                                ": neither a game file nor a game source: " + error.message);
    }
    const auto findings = zltcheck::checkGame(game, folder);
    int warnings = 0, hints = 0;
    // The conditional picks the counter to raise. Everything that is not a hint counts as a
    // warning, which matches severityWord, so the totals agree with the printed words.
    for (const auto& f : findings) (f.severity == zltcheck::Severity::Hint ? hints : warnings) += 1;
    if (json) printJson(path, game, findings, warnings, hints);
    else printText(path, game, findings);
    std::fflush(stdout);
    return warnings > 0 ? 1 : 0;
}
