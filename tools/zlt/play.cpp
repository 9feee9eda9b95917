// `zlt play GAME.zlt`: plays a game in a terminal.
//
// The screen is a running transcript: whenever the engine refreshes, the parts that
// changed are printed (main text, stat text, the numbered actions and objects), texts of
// games that set USEHTML turned into plain text. Messages, menus and input dialogs are
// answered at the prompt. Commands: a number chooses an action, "o N" selects object N,
// "save N" / "load N" use the file N.sav beside the game, "help", "quit"; any other text
// goes to the game as its input line. An empty line shows everything again.
//
// Works the same when standard input is not a terminal (one command or answer per line)
// and ends cleanly at the end of input. Line editing and history come from libedit when
// the tool is built with it (ZLT_WITH_LIBEDIT) and standard input is a terminal.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifdef ZLT_WITH_LIBEDIT
#include <editline/readline.h>
#endif

#include "commands.h"
#include "json_text.h"
#include "pathresolve.h"
#include "zlt.h"

#ifndef VELNOR_VERSION
#define VELNOR_VERSION "0"
#endif

using namespace zlttool;

namespace {

// ---- Text for the terminal ----------------------------------------------------------------

bool equalsIgnoreAsciiCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y - u'A' + u'a');
        if (x != y)
            return false;
    }
    return true;
}

// The entity at t[i] ('&'), decoded into out; false when it is not one we know.
bool decodeEntity(std::u16string_view t, size_t& i, std::u16string& out) {
    size_t semi = t.find(u';', i);
    if (semi == std::u16string_view::npos || semi - i > 10)
        return false;
    std::u16string_view name = t.substr(i + 1, semi - i - 1);
    static const struct { const char16_t* name; char16_t c; } kNamed[] = {
        {u"lt", u'<'}, {u"gt", u'>'}, {u"amp", u'&'}, {u"quot", u'"'}, {u"nbsp", u'\u00A0'},
    };
    for (const auto& e : kNamed) {
        if (equalsIgnoreAsciiCase(name, e.name)) {
            out += e.c;
            i = semi + 1;
            return true;
        }
    }
    if (name.size() >= 2 && name[0] == u'#') {
        bool hex = name[1] == u'x' || name[1] == u'X';
        uint32_t value = 0;
        size_t from = hex ? 2 : 1;
        if (from >= name.size())
            return false;
        for (size_t k = from; k < name.size(); ++k) {
            char16_t c = name[k];
            uint32_t d;
            if (c >= u'0' && c <= u'9') d = c - u'0';
            else if (hex && c >= u'a' && c <= u'f') d = c - u'a' + 10;
            else if (hex && c >= u'A' && c <= u'F') d = c - u'A' + 10;
            else return false;
            value = value * (hex ? 16 : 10) + d;
            if (value > 0x10FFFF)
                return false;
        }
        if (value == 0 || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        appendUtf16(out, value);
        i = semi + 1;
        return true;
    }
    return false;
}

// HTML as a browser would show it, in plain text: tags dropped, <br> a line break, line
// breaks in the source mere spaces, the common entities decoded.
std::u16string htmlToPlain(std::u16string_view t) {
    std::u16string out;
    size_t i = 0;
    while (i < t.size()) {
        char16_t c = t[i];
        if (c == u'<') {
            size_t close = t.find(u'>', i);
            if (close == std::u16string_view::npos) {
                out += t.substr(i);
                break;
            }
            std::u16string_view tag = t.substr(i + 1, close - i - 1);
            size_t nameEnd = 0;
            while (nameEnd < tag.size() && tag[nameEnd] != u' ' && tag[nameEnd] != u'/' && tag[nameEnd] != u'\t')
                ++nameEnd;
            if (equalsIgnoreAsciiCase(tag.substr(0, nameEnd), u"br"))
                out += u'\n';
            i = close + 1;
        } else if (c == u'&') {
            if (!decodeEntity(t, i, out)) {
                out += c;
                ++i;
            }
        } else if (c == u'\r') {
            ++i;
        } else if (c == u'\n') {
            out += u' ';
            ++i;
        } else {
            out += c;
            ++i;
        }
    }
    // Source line breaks became spaces; the ones right after a <br> are noise.
    std::u16string trimmed;
    bool lineStart = true;
    for (char16_t ch : out) {
        if (lineStart && ch == u' ')
            continue;
        trimmed += ch;
        lineStart = ch == u'\n';
    }
    return trimmed;
}

// Plain game text: CR LF and lone CRs become line feeds.
std::u16string plainLines(std::u16string_view t) {
    std::u16string out;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == u'\r') {
            out += u'\n';
            if (i + 1 < t.size() && t[i + 1] == u'\n')
                ++i;
        } else {
            out += t[i];
        }
    }
    return out;
}

// ---- Input ------------------------------------------------------------------------------

class LineReader {
public:
    LineReader() : interactive_(isatty(STDIN_FILENO) != 0) {}

    // One line without its line break; false at the end of input.
    bool read(const std::string& prompt, std::string& out, bool remember) {
        if (ended_)
            return false;
#ifdef ZLT_WITH_LIBEDIT
        if (interactive_) {
            char* line = readline(prompt.c_str());
            if (!line) {
                ended_ = true;
                return false;
            }
            out = line;
            free(line);
            if (remember && !out.empty())
                add_history(out.c_str());
            return true;
        }
#else
        (void)remember;
#endif
        std::fputs(prompt.c_str(), stdout);
        std::fflush(stdout);
        if (!std::getline(std::cin, out)) {
            ended_ = true;
            std::fputs("\n", stdout);
            return false;
        }
        if (!out.empty() && out.back() == '\r')
            out.pop_back();
        return true;
    }

    bool ended() const { return ended_; }

private:
    bool interactive_;
    bool ended_ = false;
};

// ---- The player -------------------------------------------------------------------------

bool parseCount(const std::string& s, int& out) {
    if (s.empty() || s.size() > 9)
        return false;
    out = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        out = out * 10 + (c - '0');
    }
    return true;
}

std::string trimmed(const std::string& s) {
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos)
        return std::string();
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

class Player {
public:
    explicit Player(std::string gamePath);
    int run();

private:
    void install();
    bool useHtml();
    std::string shownText(const char16_t* t, bool html);
    void print(const std::string& s) {
        std::fwrite(s.data(), 1, s.size(), stdout);
        std::fflush(stdout);
    }

    // Every engine operation goes through here: what it changed is shown, and its error.
    void beginOp() { shown_ = Shown{}; }
    void endOp(bool ok, bool render = true);
    void printError();
    void render(bool everything = false);
    std::string actionList();
    std::string objectList();

    void tickCounter();
    bool handle(const std::string& line);
    std::u16string slotPath(int n) const { return utf8ToUtf16(gameDir_ + std::to_string(n) + ".sav"); }
    std::optional<std::u16string> askSlot(const char* question);
    std::optional<std::u16string> namedState(const char16_t* path, bool forWriting) const;
    void help();

    std::string gamePath_;
    std::string gameDir_;  // up to and including the last '/'
    LineReader reader_;
    std::vector<std::u16string> menuItems_;
    bool panes_[4] = {true, true, true, true};
    std::u16string inputLine_;
    int32_t timerMs_ = 0;
    std::chrono::steady_clock::time_point lastTick_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point msBase_ = std::chrono::steady_clock::now();

    // What the current operation has printed already, so that a refresh in the middle of
    // a run (REFINT, WAIT) and the one at its end do not print the same text twice.
    struct Shown {
        std::optional<std::u16string> main, stat;
    } shown_;
    std::string lastActions_, lastObjects_;  // the lists as last printed
};

Player::Player(std::string gamePath) : gamePath_(std::move(gamePath)) {
    size_t slash = gamePath_.rfind('/');
    if (slash != std::string::npos)
        gameDir_ = gamePath_.substr(0, slash + 1);
}

bool Player::useHtml() {
    int32_t number = 0;
    const char16_t* text = nullptr;
    return ZLTReadVariable(u"USEHTML", 0, &number, &text) && number != 0;
}

std::string Player::shownText(const char16_t* t, bool html) {
    std::u16string_view v = viewOf(t);
    return utf16ToUtf8(html ? htmlToPlain(v) : plainLines(v));
}

void Player::printError() {
    ZLTErrorInfo info = ZLTGetErrorInfo();
    if (info.code == 0)
        return;
    std::string s = "[error " + std::to_string(info.code) + "] " + utf16ToUtf8(viewOf(ZLTErrorText(info.code)));
    if (info.location)
        s += " location \"" + utf16ToUtf8(info.location) + "\"";
    if (info.action >= 0)
        s += ", action " + std::to_string(info.action);
    if (info.line > 0)
        s += ", line " + std::to_string(info.line);
    print(s + "\n");
}

void Player::endOp(bool ok, bool renderAfter) {
    if (!ok)
        printError();  // before render: reading USEHTML clears the error record
    if (renderAfter)
        render();
}

std::string Player::actionList() {
    bool html = useHtml();
    std::string s;
    int32_t n = ZLTGetActionCount();
    for (int32_t i = 0; i < n; ++i) {
        const char16_t* desc = nullptr;
        const char16_t* image = nullptr;
        ZLTGetAction(i, &desc, &image);
        s += "  " + std::to_string(i + 1) + ". " + shownText(desc, html) + "\n";
    }
    return s.empty() ? std::string("Actions: none\n") : "Actions:\n" + s;
}

std::string Player::objectList() {
    bool html = useHtml();
    std::string s;
    int32_t n = ZLTGetObjectCount();
    int32_t selected = ZLTGetSelectedObject();
    for (int32_t i = 0; i < n; ++i) {
        const char16_t* name = nullptr;
        const char16_t* image = nullptr;
        ZLTGetObject(i, &name, &image);
        s += "  o " + std::to_string(i + 1) + ". " + shownText(name, html) + (i == selected ? "  (selected)" : "") +
             "\n";
    }
    return s.empty() ? std::string("Objects: none\n") : "Objects:\n" + s;
}

void Player::render(bool everything) {
    bool html = useHtml();
    std::u16string main(viewOf(ZLTGetMainText()));
    if ((everything || ZLTIsMainTextChanged()) && shown_.main != main) {
        std::string s = shownText(main.c_str(), html);
        print("\n" + s + (s.empty() || s.back() == '\n' ? "" : "\n"));
        shown_.main = main;
    }
    std::u16string stat(viewOf(ZLTGetStatText()));
    if (panes_[2] && (everything || ZLTIsStatTextChanged()) && shown_.stat != stat) {
        std::string s = shownText(stat.c_str(), html);
        print("--- stat ---\n" + s + (s.empty() || s.back() == '\n' ? "" : "\n") + "------------\n");
        shown_.stat = stat;
    }
    // The lists are shown whenever they look different from the last time (a new
    // selection marks another object, without a change flag).
    if (panes_[0]) {
        std::string list = actionList();
        if (everything || list != lastActions_)
            print(list);
        lastActions_ = list;
    }
    if (panes_[1]) {
        std::string list = objectList();
        if (everything || list != lastObjects_)
            print(list);
        lastObjects_ = list;
    }
}

// A state the game names (the engine gives the game's folder and the name): only inside the
// game's folder, as the desktop player keeps it inside the save folder; absent otherwise.
std::optional<std::u16string> Player::namedState(const char16_t* path, bool forWriting) const {
    std::string name = utf16ToUtf8(path);
    if (!gameDir_.empty() && name.starts_with(gameDir_)) name.erase(0, gameDir_.size());
    std::string found;
    if (!zlt::confineName(gameDir_, name, forWriting, found)) return std::nullopt;
    return utf8ToUtf16(found);
}

std::optional<std::u16string> Player::askSlot(const char* question) {
    std::string answer;
    int n = 0;
    if (!reader_.read(question, answer, false) || !parseCount(trimmed(answer), n))
        return std::nullopt;
    return slotPath(n);
}

void Player::install() {
    ZLTInstallCallback(ZLT_CB_IS_PLAYING, [](const ZLTCallArgs&) { return 0; });  // no sound here
    ZLTInstallCallback(ZLT_CB_PLAY_FILE, [](const ZLTCallArgs&) { return 0; });
    ZLTInstallCallback(ZLT_CB_CLOSE_FILE, [](const ZLTCallArgs&) { return 0; });
    ZLTInstallCallback(ZLT_CB_SHOW_IMAGE, [this](const ZLTCallArgs& a) {
        if (a.text && *a.text)
            print("[picture: " + utf16ToUtf8(a.text) + "]\n");
        return 0;
    });
    ZLTInstallCallback(ZLT_CB_SHOW_WINDOW, [this](const ZLTCallArgs& a) {
        if (a.num1 >= 0 && a.num1 < 4)
            panes_[a.num1] = a.num2 != 0;
        return 0;
    });
    ZLTInstallCallback(ZLT_CB_DELETE_MENU, [this](const ZLTCallArgs&) {
        menuItems_.clear();
        return 0;
    });
    ZLTInstallCallback(ZLT_CB_ADD_MENU_ITEM, [this](const ZLTCallArgs& a) {
        menuItems_.emplace_back(viewOf(a.text));
        return 0;
    });
    ZLTInstallCallback(ZLT_CB_SHOW_MENU, [this](const ZLTCallArgs&) {
        render();
        bool html = useHtml();
        std::string s = "Menu:\n";
        for (size_t i = 0; i < menuItems_.size(); ++i)
            s += "  " + std::to_string(i + 1) + ". " + shownText(menuItems_[i].c_str(), html) + "\n";
        print(s);
        std::string answer;
        int n = 0;
        if (!reader_.read("choose 1-" + std::to_string(menuItems_.size()) + " (Enter for none): ", answer, false) ||
            !parseCount(trimmed(answer), n) || n < 1 || static_cast<size_t>(n) > menuItems_.size())
            return -1;
        return n - 1;
    });
    ZLTInstallCallback(ZLT_CB_SHOW_MESSAGE, [this](const ZLTCallArgs& a) {
        render();
        std::string text = shownText(a.text, useHtml());
        print("\n*** " + text + (text.empty() || text.back() == '\n' ? "" : "\n"));
        std::string ignored;
        reader_.read("[Enter] ", ignored, false);
        return 0;
    });
    ZLTInstallCallback(ZLT_CB_REFRESH, [this](const ZLTCallArgs&) {
        render();
        return 0;
    });
    ZLTInstallCallback(ZLT_CB_SET_TIMER, [this](const ZLTCallArgs& a) {
        timerMs_ = a.num1;
        lastTick_ = std::chrono::steady_clock::now();
        return 0;
    });
    ZLTInstallCallback(ZLT_CB_SET_INPUT_TEXT, [this](const ZLTCallArgs& a) {
        inputLine_ = viewOf(a.text);
        return 0;
    });
    ZLTInstallCallback(ZLT_CB_SYSTEM, [](const ZLTCallArgs&) { return 0; });  // page scripts: no page here
    ZLTInstallCallback(ZLT_CB_OPEN_GAME_STATUS, [this](const ZLTCallArgs& a) {
        std::optional<std::u16string> path;
        if (a.text)
            path = namedState(a.text, false);
        else
            path = askSlot("load which save number? ");
        // Like the desktop player: a file that does not exist (or lies outside the game's
        // folder) is silently ignored.
        if (path && std::filesystem::exists(std::filesystem::path(utf16ToUtf8(*path))) &&
            !ZLTOpenSavedGame(*path, false))
            printError();
        return 0;
    });
    ZLTInstallCallback(ZLT_CB_SAVE_GAME_STATUS, [this](const ZLTCallArgs& a) {
        std::optional<std::u16string> path;
        if (a.text)
            // Outside the game's folder: a file that cannot be written (the empty path fails so).
            path = namedState(a.text, true).value_or(std::u16string());
        else
            path = askSlot("save as number? ");
        if (path && !ZLTSaveGame(*path, false))
            printError();
        return 0;
    });
    ZLTInstallCallback(ZLT_CB_SLEEP, [](const ZLTCallArgs& a) {
        if (a.num1 > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(a.num1));
        return 0;
    });
    ZLTInstallCallback(ZLT_CB_GET_MS_COUNT, [this](const ZLTCallArgs&) {
        auto now = std::chrono::steady_clock::now();
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - msBase_);
        msBase_ += ms;  // keep the remainder for the next call
        return static_cast<int32_t>(ms.count());
    });
    ZLTInstallCallback(ZLT_CB_INPUT_BOX, [this](const ZLTCallArgs& a) {
        render();
        std::string answer;
        reader_.read(utf16ToUtf8(viewOf(a.text)) + "\n? ", answer, false);
        std::u16string text = utf8ToUtf16(answer);
        if (a.buffer && a.capacity > 0) {
            size_t n = std::min(text.size(), static_cast<size_t>(a.capacity));
            std::copy_n(text.data(), n, a.buffer);
            a.buffer[n] = u'\0';
        }
        return 0;
    });
    ZLTInstallCallback(ZLT_CB_VERSION, [](const ZLTCallArgs& a) {
        std::u16string_view key = viewOf(a.text);
        std::u16string answer;
        if (equalsIgnoreAsciiCase(key, u"platform"))
            answer = u"Linux";
        else if (equalsIgnoreAsciiCase(key, u"player"))
            answer = u"zlt";
        else if (equalsIgnoreAsciiCase(key, u"player.version"))
            answer = utf8ToUtf16(VELNOR_VERSION);
        if (a.buffer && a.capacity > 0) {
            size_t n = std::min(answer.size(), static_cast<size_t>(a.capacity));
            std::copy_n(answer.data(), n, a.buffer);
            a.buffer[n] = u'\0';
        }
        return 0;
    });
}

// The game's counter runs at most once per command, when its period has passed while the
// player was typing.
void Player::tickCounter() {
    if (timerMs_ <= 0)
        return;
    auto now = std::chrono::steady_clock::now();
    if (now - lastTick_ < std::chrono::milliseconds(timerMs_))
        return;
    lastTick_ = now;
    beginOp();
    endOp(ZLTExecCounter());
}

void Player::help() {
    print("Commands:\n"
          "  N          choose action N\n"
          "  o N        select object N\n"
          "  save N     save the game into N.sav beside the game\n"
          "  load N     load the game from N.sav\n"
          "  help       this text\n"
          "  quit       end the game (so does the end of input)\n"
          "Any other text goes to the game as its input line; an empty line shows everything again.\n"
          "Messages wait for Enter; menus take the item's number (Enter for none).\n");
}

// One command line; false to end the game.
bool Player::handle(const std::string& raw) {
    std::string line = trimmed(raw);
    int n = 0;
    if (line.empty()) {
        beginOp();
        render(true);
        return true;
    }
    if (line == "quit")
        return false;
    if (line == "help") {
        help();
        return true;
    }
    if (parseCount(line, n)) {
        if (n < 1 || n > ZLTGetActionCount()) {
            print("There is no action " + line + ".\n");
            return true;
        }
        beginOp();
        bool ok = ZLTSetSelActionIndex(n - 1);
        endOp(ok, false);
        if (ok) {
            beginOp();
            endOp(ZLTExecuteSelActionCode());
        }
        return true;
    }
    if (line.rfind("o ", 0) == 0 && parseCount(trimmed(line.substr(2)), n)) {
        if (n < 1 || n > ZLTGetObjectCount()) {
            print("There is no object " + std::to_string(n) + ".\n");
            return true;
        }
        beginOp();
        endOp(ZLTSetSelObjectIndex(n - 1));
        return true;
    }
    if (line.rfind("save ", 0) == 0 && parseCount(trimmed(line.substr(5)), n)) {
        beginOp();
        bool ok = ZLTSaveGame(slotPath(n), true);
        endOp(ok);
        if (ok)
            print("Saved to " + gameDir_ + std::to_string(n) + ".sav\n");
        return true;
    }
    if (line.rfind("load ", 0) == 0 && parseCount(trimmed(line.substr(5)), n)) {
        beginOp();
        endOp(ZLTOpenSavedGame(slotPath(n), true));
        return true;
    }
    ZLTSetInputText(utf8ToUtf16(raw));
    beginOp();
    endOp(ZLTExecUserInput());
    return true;
}

int Player::run() {
    install();
    beginOp();
    if (!ZLTLoadGameWorld(utf8ToUtf16(gamePath_))) {
        printError();
        return 1;
    }
    beginOp();
    endOp(ZLTRestartGame());
    print("(type help for the commands)\n");
    std::string line;
    while (!reader_.ended()) {
        std::string prompt;
        if (panes_[3] && !inputLine_.empty()) {
            prompt += '[';
            prompt += utf16ToUtf8(inputLine_);
            prompt += "] ";
        }
        prompt += "> ";
        if (!reader_.read(prompt, line, true))
            break;
        tickCounter();
        if (!handle(line))
            break;
    }
    return 0;
}

}  // namespace

int cmdPlay(int argc, char** argv) {
    if (argc != 1 || argv[0][0] == '-') {
        std::fprintf(stderr, "usage: zlt play GAME.zlt\n");
        return 2;
    }
    ZLTInitEngine();
    int status;
    {
        Player player(argv[0]);
        status = player.run();
        for (int slot = ZLT_CB_IS_PLAYING; slot < ZLT_CB_SLOT_COUNT; ++slot)
            ZLTInstallCallback(slot, {});
    }
    ZLTReleaseEngine();
    return status;
}
