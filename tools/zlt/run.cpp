// `zlt run GAME.zlt [--script FILE] [--json] [--virtual-clock]`: the headless runner.
//
// It loads and starts the game, then reads commands (from FILE or standard input), one per
// line, and after the start and after every command prints one transcript line: a JSON
// object holding the engine operations the command made with their results, the texts,
// lists and change flags afterwards, and every callback made since the previous line.
// Engine errors are data: the exit status is 0 when every command could be run, 1 when
// the game does not load (after its line), 2 for a bad command line or command.
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands.h"
#include "json_text.h"
#include "recording_host.h"
#include "zlt.h"

#ifndef VELNOR_VERSION
// Fallback for builds that do not define the version themselves. It has to be a narrow string
// literal, because Runner converts it from UTF-8 for the "player.version" answer.
#define VELNOR_VERSION "0"
#endif

using namespace zlttool;

namespace {

// One engine operation of a command and what it returned; the error record is copied
// right after an operation that returned false.
struct OpResult {
    // Not owned: callers pass string literals, so the pointer stays valid until emit prints it.
    const char* op = "";
    bool ok = false;
    // Kept apart from ok because an operation can return false while the engine reports code 0;
    // such a result prints "error": null.
    bool hasError = false;
    int32_t code = 0;
    std::u16string desc;
    std::optional<std::u16string> location;
    int32_t action = -1;
    int32_t line = 0;
};

// The outcome of one variable read. An absent text prints as null, while a text that is present
// but empty prints as an empty JSON string.
struct VarResult {
    bool ok;
    int32_t number;
    std::optional<std::u16string> text;
};

// A decimal integer filling the whole text.
template <typename Int>
bool parseInteger(const std::string& s, Int& out) {
    // Guards the read of *first below, which needs at least one character.
    if (s.empty())
        return false;
    const char* first = s.data();
    const char* last = s.data() + s.size();
    // std::from_chars accepts a minus sign but no leading plus, so the plus is skipped by hand.
    // "+5" gives 5, and a lone "+" leaves an empty range that fails.
    if (*first == '+')
        ++first;
    auto [p, ec] = std::from_chars(first, last, out);
    // Requiring p == last rejects trailing characters: "12x" stops at the x and fails, though out
    // already holds 12, so callers must not use out after false. A value too large for Int, such
    // as 99999999999 for int32_t, fails through ec.
    return ec == std::errc() && p == last && first != last;
}

// Gathers what one command did until emit turns it into a transcript line. The order is start,
// then any number of op and readVariable calls, then emit. It owns the host that fills the
// engine's callback slots, so it must stay alive while the engine can call back.
class Runner {
public:
    explicit Runner(bool virtualClock)
        : host_(HostOptions{virtualClock, utf8ToUtf16(VELNOR_VERSION)}), virtualClock_(virtualClock) {}

    // Must come before the game is loaded, or callbacks made during loading would be missing from
    // the first line.
    void start() { host_.install(); }

    // Records the outcome of an operation that has just returned `ok`.
    bool op(const char* name, bool ok) {
        OpResult r;
        r.op = name;
        r.ok = ok;
        if (!ok) {
            ZLTErrorInfo info = ZLTGetErrorInfo();
            // Code 0 means there is no error record to show, so hasError stays false.
            if (info.code != 0) {
                r.hasError = true;
                r.code = info.code;
                r.desc = viewOf(ZLTErrorText(info.code));
                // A null location leaves the optional empty and is printed as null.
                if (info.location)
                    r.location = info.location;
                r.action = info.action;
                r.line = info.line;
            }
        }
        results_.push_back(std::move(r));
        return ok;
    }

    void readVariable(const std::u16string& name, int32_t index) {
        int32_t number = 0;
        const char16_t* text = nullptr;
        bool ok = ZLTReadVariable(name, index, &number, &text);
        VarResult v{ok, number, {}};
        // Copied before op is called, since op goes back into the engine on failure and the
        // pointer belongs to the engine.
        if (text)
            v.text = text;
        op("ZLTReadVariable", ok);
        // Holds a single read, so a second read before emit would replace the first, although both
        // would appear in the results.
        var_ = std::move(v);
    }

    RecordingHost& host() { return host_; }
    bool virtualClock() const { return virtualClock_; }

    // Prints the transcript line of `cmd` and starts the next one.
    void emit(const std::string& cmd);

private:
    RecordingHost host_;
    bool virtualClock_;
    std::vector<OpResult> results_;
    std::optional<VarResult> var_;
};

void appendBool(std::string& out, bool b) { out += b ? "true" : "false"; }

// Appends one element of "results". The name goes in unescaped, which works only because operation
// names are plain literals without quotes or backslashes.
void appendResult(std::string& out, const OpResult& r) {
    out += "{\"op\": \"";
    out += r.op;
    out += "\", \"ok\": ";
    appendBool(out, r.ok);
    out += ", \"error\": ";
    if (!r.hasError) {
        // The brace closes the operation object, as no error object was opened on this path.
        out += "null}";
        return;
    }
    out += "{\"code\": " + std::to_string(r.code) + ", \"desc\": ";
    appendJsonString(out, r.desc);
    out += ", \"location\": ";
    if (r.location)
        appendJsonString(out, *r.location);
    else
        out += "null";
    // The first closing brace ends the error object, the second the operation object.
    out += ", \"action\": " + std::to_string(r.action) + ", \"line\": " + std::to_string(r.line) + "}}";
}

// "actions" or "objects": [{"desc": ..., "image": ...}, ...]
template <typename Get>
void appendList(std::string& out, int32_t count, Get get) {
    out += '[';
    for (int32_t i = 0; i < count; ++i) {
        // Reset for each entry, so a getter that leaves an output untouched cannot make an entry
        // repeat the previous one's text.
        const char16_t* desc = nullptr;
        const char16_t* image = nullptr;
        get(i, &desc, &image);
        if (i)
            out += ", ";
        out += "{\"desc\": ";
        appendJsonString(out, viewOf(desc));
        out += ", \"image\": ";
        appendJsonText(out, image);
        out += '}';
    }
    out += ']';
}

// Builds the whole line in memory from the stored results, the engine's current state and the
// host's events, and writes it in one go. Results and the variable read are then dropped, so each
// line covers one command.
void Runner::emit(const std::string& cmd) {
    std::string out = "{\"cmd\": ";
    appendJsonUtf8(out, cmd);
    out += ", \"results\": [";
    for (size_t i = 0; i < results_.size(); ++i) {
        if (i)
            out += ", ";
        appendResult(out, results_[i]);
    }
    out += "], \"main\": ";
    appendJsonString(out, viewOf(ZLTGetMainText()));
    out += ", \"stat\": ";
    appendJsonString(out, viewOf(ZLTGetStatText()));
    out += ", \"actions\": ";
    appendList(out, ZLTGetActionCount(), ZLTGetAction);
    out += ", \"objects\": ";
    appendList(out, ZLTGetObjectCount(), ZLTGetObject);
    out += ", \"selectedObject\": " + std::to_string(ZLTGetSelectedObject());
    out += ", \"changed\": {\"main\": ";
    appendBool(out, ZLTIsMainTextChanged());
    out += ", \"stat\": ";
    appendBool(out, ZLTIsStatTextChanged());
    out += ", \"actions\": ";
    appendBool(out, ZLTIsActionsChanged());
    out += ", \"objects\": ";
    appendBool(out, ZLTIsObjectsChanged());
    out += "}, \"events\": [";
    // Taken after the state getters, so a callback made while they run would still land on this
    // line.
    std::vector<HostEvent> events = host_.takeEvents();
    for (size_t i = 0; i < events.size(); ++i) {
        if (i)
            out += ", ";
        out += eventToJson(events[i]);
    }
    out += ']';
    // The "var" key appears only when a variable was read since the previous line.
    if (var_) {
        out += ", \"var\": {\"ok\": ";
        appendBool(out, var_->ok);
        out += ", \"num\": " + std::to_string(var_->number) + ", \"text\": ";
        if (var_->text)
            appendJsonString(out, *var_->text);
        else
            out += "null";
        out += '}';
    }
    out += "}\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    // Flushed per line, so a program driving the runner through a pipe can read the answer before
    // it sends the next command.
    std::fflush(stdout);
    results_.clear();
    var_.reset();
}

// ---- Commands --------------------------------------------------------------------------

enum class ArgKind { None, Number, Text, NameNumber };

// One row of the command table. The handler is a plain function pointer, so the lambdas in the
// table cannot capture anything and get all they need through their parameters.
struct Command {
    const char* name;
    ArgKind arg;
    // n: the number (Number, NameNumber); text: the text or the name.
    void (*run)(Runner& r, int32_t n, const std::u16string& text);
};

// Execution is attempted even when the selection returned false, so "act 2" always yields two
// results.
void runAct(Runner& r, int32_t n, const std::u16string&) {
    r.op("ZLTSetSelActionIndex", ZLTSetSelActionIndex(n));
    r.op("ZLTExecuteSelActionCode", ZLTExecuteSelActionCode());
}

// The argument kind decides what runCommand parses before it calls the handler. Rows that only
// talk to the host, such as "menu" or "wait", record no operation, so their lines have empty
// results.
const Command kCommands[] = {
    {"act", ArgKind::Number, runAct},
    {"select", ArgKind::Number,
     [](Runner& r, int32_t n, const std::u16string&) { r.op("ZLTSetSelActionIndex", ZLTSetSelActionIndex(n)); }},
    {"exec-selected", ArgKind::None,
     [](Runner& r, int32_t, const std::u16string&) { r.op("ZLTExecuteSelActionCode", ZLTExecuteSelActionCode()); }},
    {"obj", ArgKind::Number,
     [](Runner& r, int32_t n, const std::u16string&) { r.op("ZLTSetSelObjectIndex", ZLTSetSelObjectIndex(n)); }},
    {"input", ArgKind::Text,
     [](Runner& r, int32_t, const std::u16string& t) {
         // No outcome is taken from this call; it is recorded as successful so that the line still
         // names the operation.
         ZLTSetInputText(t);
         r.op("ZLTSetInputText", true);
     }},
    {"enter", ArgKind::None,
     [](Runner& r, int32_t, const std::u16string&) { r.op("ZLTExecUserInput", ZLTExecUserInput()); }},
    {"exec", ArgKind::Text,
     [](Runner& r, int32_t, const std::u16string& t) { r.op("ZLTExecString", ZLTExecString(t)); }},
    {"counter", ArgKind::None,
     [](Runner& r, int32_t, const std::u16string&) { r.op("ZLTExecCounter", ZLTExecCounter()); }},
    {"save", ArgKind::Text,
     [](Runner& r, int32_t, const std::u16string& t) { r.op("ZLTSaveGame", ZLTSaveGame(t, true)); }},
    {"load", ArgKind::Text,
     [](Runner& r, int32_t, const std::u16string& t) { r.op("ZLTOpenSavedGame", ZLTOpenSavedGame(t, true)); }},
    {"restart", ArgKind::None,
     [](Runner& r, int32_t, const std::u16string&) { r.op("ZLTRestartGame", ZLTRestartGame()); }},
    {"loadgame", ArgKind::Text,
     [](Runner& r, int32_t, const std::u16string& t) { r.op("ZLTLoadGameWorld", ZLTLoadGameWorld(t)); }},
    {"var", ArgKind::NameNumber,
     [](Runner& r, int32_t n, const std::u16string& t) { r.readVariable(t, n); }},
    {"menu", ArgKind::Number,
     [](Runner& r, int32_t n, const std::u16string&) { r.host().queueMenuAnswer(n); }},
    {"answer", ArgKind::Text,
     [](Runner& r, int32_t, const std::u16string& t) { r.host().queueInputAnswer(t); }},
    {"stop", ArgKind::Text,
     [](Runner& r, int32_t, const std::u16string& t) { r.host().stopSound(t); }},
    {"wait", ArgKind::Number,
     [](Runner& r, int32_t n, const std::u16string&) {
         // With the real clock, time passes for real.
         if (r.virtualClock())
             r.host().advance(n);
         else if (n > 0)
             std::this_thread::sleep_for(std::chrono::milliseconds(n));
     }},
};

// Exact, case-sensitive match. The result points into the static table and stays valid for the
// whole run.
const Command* findCommand(const std::string& word) {
    for (const Command& c : kCommands)
        if (word == c.name)
            return &c;
    return nullptr;
}

// Runs one command line; false when it is unknown or its argument is malformed.
bool runCommand(Runner& runner, const std::string& line, std::string& problem) {
    // Only the first space separates, so later spaces belong to the argument: "exec a b" gives the
    // word "exec" and the argument "a b". Without a space, substr takes the whole line as the
    // word.
    size_t space = line.find(' ');
    std::string word = line.substr(0, space);
    bool hasArg = space != std::string::npos;
    std::string arg = hasArg ? line.substr(space + 1) : std::string();
    const Command* c = findCommand(word);
    if (!c) {
        problem = "unknown command: " + line;
        return false;
    }
    int32_t n = 0;
    std::u16string text;
    switch (c->arg) {
    case ArgKind::None:
        // A trailing space counts as an argument, even an empty one, so "restart " is refused.
        if (hasArg) {
            problem = "'" + word + "' takes no argument";
            return false;
        }
        break;
    case ArgKind::Number:
        // A missing argument is the empty string, which parseInteger rejects.
        if (!parseInteger(arg, n)) {
            problem = "'" + word + "' needs a decimal integer: " + line;
            return false;
        }
        break;
    case ArgKind::Text:
        // A missing argument is accepted here and becomes the empty text.
        text = utf8ToUtf16(arg);
        break;
    case ArgKind::NameNumber: {
        size_t sep = arg.find(' ');
        // The name ends at the first space and so cannot contain one. "var x 0" gives the name "x"
        // and index 0; "var x y 0" fails because "y 0" is not an integer.
        if (sep == std::string::npos || sep == 0 || !parseInteger(arg.substr(sep + 1), n)) {
            problem = "'var' needs a name and a decimal integer: " + line;
            return false;
        }
        text = utf8ToUtf16(arg.substr(0, sep));
        break;
    }
    }
    // Reached only after the argument has been checked, so a malformed command never touches the
    // engine or the host.
    c->run(runner, n, text);
    return true;
}

// std::getline drops only the line feed, so scripts with CRLF line ends would otherwise keep a
// carriage return in the last argument.
void stripCarriageReturn(std::string& line) {
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
}

bool isBlank(const std::string& line) {
    return line.find_first_not_of(" \t") == std::string::npos;
}

// Returns the exit status, so that callers can report and leave in one statement.
int usage(const char* problem) {
    std::fprintf(stderr, "zlt run: %s\nusage: zlt run GAME.zlt [--script FILE] [--json] [--virtual-clock]\n",
                 problem);
    return 2;
}

}  // namespace

// Arguments start at index 0, directly with the game or an option. Everything that can end in a
// usage message is checked before the engine is initialised, so those early returns have nothing
// to release.
int cmdRun(int argc, char** argv) {
    std::optional<std::string> game;
    std::optional<std::string> script;
    bool virtualClock = false;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--script") {
            if (i + 1 >= argc)
                return usage("--script needs a file");
            // Takes the next argument whatever it looks like, even one starting with a dash.
            script = argv[++i];
        } else if (a == "--json") {
            // Transcripts are always JSON lines; the option is accepted for clarity.
        } else if (a == "--virtual-clock") {
            virtualClock = true;
        } else if (a.size() > 1 && a[0] == '-') {
            // A lone "-" is not an option and falls through to be taken as the game name.
            return usage(("unknown option " + a).c_str());
        } else if (game) {
            return usage("only one game file may be given");
        } else {
            game = a;
        }
    }
    if (!game)
        return usage("no game file given");

    std::ifstream scriptFile;
    if (script) {
        scriptFile.open(*script, std::ios::binary);
        if (!scriptFile)
            return usage(("cannot read the script " + *script).c_str());
    }
    std::istream& in = script ? static_cast<std::istream&>(scriptFile) : std::cin;

    ZLTInitEngine();
    int status = 0;
    {
        // Lives in its own block so that the host empties its slots before ZLTReleaseEngine runs.
        Runner runner(virtualClock);
        runner.start();
        bool loaded = runner.op("ZLTLoadGameWorld", ZLTLoadGameWorld(utf8ToUtf16(*game)));
        if (loaded)
            runner.op("ZLTRestartGame", ZLTRestartGame());
        // Printed even when loading failed, so the transcript shows the error; status 1 then keeps
        // the command loop from starting.
        runner.emit("start");
        if (!loaded)
            status = 1;

        std::string line;
        int lineNumber = 0;
        while (status == 0 && std::getline(in, line)) {
            ++lineNumber;
            stripCarriageReturn(line);
            // A comment needs its '#' in the first column.
            if (isBlank(line) || line[0] == '#')
                continue;
            std::string problem;
            // rfind with position 0 tests for a prefix. The rest of the line is the end tag: after
            // "exec<<END", lines are collected until one is exactly "END". Blank lines and lines
            // starting with '#' inside the block are code, not skipped.
            if (line.rfind("exec<<", 0) == 0) {
                std::string tag = line.substr(6);
                std::u16string code;
                bool closed = false;
                bool first = true;
                std::string body;
                while (std::getline(in, body)) {
                    ++lineNumber;
                    stripCarriageReturn(body);
                    if (body == tag) {
                        closed = true;
                        break;
                    }
                    // The separator goes between lines only: "a" and "b" become "a\r\nb" with no
                    // trailing line break.
                    if (!first)
                        code += u"\r\n";
                    code += utf8ToUtf16(body);
                    first = false;
                }
                if (!closed) {
                    std::fprintf(stderr, "zlt run: line %d: no line '%s' ends the code\n", lineNumber,
                                 tag.c_str());
                    status = 2;
                    // Leaves the loop before emit, so a command that could not be run gets no
                    // transcript line.
                    break;
                }
                runner.op("ZLTExecString", ZLTExecString(code));
            } else if (!runCommand(runner, line, problem)) {
                std::fprintf(stderr, "zlt run: line %d: %s\n", lineNumber, problem.c_str());
                status = 2;
                break;
            }
            // For a code block this echoes only the opening line, not the collected code.
            runner.emit(line);
        }
    }
    ZLTReleaseEngine();
    return status;
}
