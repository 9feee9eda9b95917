// The scripted, recording host (see recording_host.h).
#include "recording_host.h"

#include <algorithm>
#include <limits>
#include <thread>

#include "json_text.h"
#include "zlt.h"

namespace zlttool {

namespace {

// Plays the part of a player without a window: it answers the engine's callbacks from queued
// answers and options, and logs each call as an event with named fields. install() hooks the
// lambdas into the engine; they append through record(), takeEvents() hands over what has
// gathered, and eventToJson() formats one event. The lambdas share the set of playing files, the
// answer queues and the clock state. They capture the host by pointer, so it must stay at its
// address while installed, and its destructor unhooks them.
EventField num(const char* key, int32_t value) { return {key, EventField::Number, value, {}}; }

// A text argument; a null pointer is recorded as null.
EventField text(const char* key, const char16_t* value) {
    if (!value)
        return {key, EventField::Null, 0, {}};
    return {key, EventField::Text, 0, value};
}

// Chosen for answers built here, which are strings and so never null; an empty answer is recorded
// as "" rather than null.
EventField text(const char* key, std::u16string value) {
    return {key, EventField::Text, 0, std::move(value)};
}

// Copies at most `capacity` units of `answer` into the callback's buffer, terminated.
void writeAnswer(const ZLTCallArgs& a, const std::u16string& answer) {
    if (!a.buffer || a.capacity <= 0)
        return;
    size_t n = std::min(answer.size(), static_cast<size_t>(a.capacity));
    std::copy_n(answer.data(), n, a.buffer);
    a.buffer[n] = u'\0';
}

// Folds only A to Z, which is enough for comparing with the ASCII keys of the version callback.
std::u16string asciiLower(std::u16string_view s) {
    std::u16string out(s);
    for (char16_t& c : out)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return out;
}

// Saturates instead of wrapping: 3000000000 ms becomes 2147483647, not a negative number.
int32_t clampToInt32(int64_t v) {
    if (v > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

}  // namespace

// Fields keep the order in which they were recorded, after "cb", as in {"cb": "showMenu",
// "result": 2}. Names and keys are written without escaping, so they must not contain quotes,
// backslashes or control characters; only text values go through appendJsonString.
std::string eventToJson(const HostEvent& event) {
    std::string out = "{\"cb\": \"";
    out += event.name;
    out += '"';
    for (const EventField& f : event.fields) {
        out += ", \"";
        out += f.key;
        out += "\": ";
        switch (f.kind) {
        case EventField::Null: out += "null"; break;
        case EventField::Number: out += std::to_string(f.number); break;
        case EventField::Text: appendJsonString(out, f.text); break;
        }
    }
    out += '}';
    return out;
}

RecordingHost::RecordingHost(HostOptions options)
    : options_(std::move(options)), realBase_(std::chrono::steady_clock::now()) {}

RecordingHost::~RecordingHost() {
    // A host that was never installed leaves the slots alone, since they may hold another host's
    // callbacks. Otherwise they must be emptied, or the engine would call lambdas whose host is
    // gone.
    if (installed_)
        for (int slot = ZLT_CB_IS_PLAYING; slot < ZLT_CB_SLOT_COUNT; ++slot)
            ZLTInstallCallback(slot, {});
}

// Zero and negative steps are ignored, so the virtual clock never runs backwards.
void RecordingHost::advance(int64_t ms) {
    if (ms > 0)
        virtualNow_ += ms;
}

std::vector<HostEvent> RecordingHost::takeEvents() {
    std::vector<HostEvent> out;
    // Swapping with an empty vector also clears the log, so each event is handed out once and the
    // next batch starts empty.
    out.swap(events_);
    return out;
}

void RecordingHost::record(const char* name, std::vector<EventField> fields) {
    events_.push_back({name, std::move(fields)});
}

// Returns the time since the previous call and moves the mark, so calling it has an effect on the
// next result. Each clock has its own mark.
int32_t RecordingHost::msSincePrevious() {
    int64_t now;
    int64_t* previous;
    if (options_.virtualClock) {
        now = virtualNow_;
        previous = &virtualPrevious_;
    } else {
        // Measured from the fixed base and cut to whole milliseconds before subtracting, so
        // fractions are not lost between calls: calls at 1.6 ms and 3.2 ms return 1 and 2, which
        // add up to 3.
        now = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - realBase_).count();
        previous = &realPrevious_;
    }
    int64_t elapsed = now - *previous;
    *previous = now;
    return clampToInt32(elapsed);
}

void RecordingHost::install() {
    installed_ = true;
    ZLTInstallCallback(ZLT_CB_IS_PLAYING, [this](const ZLTCallArgs& a) {
        // A file counts as playing from playFile until closeFile; nothing here ends it after its
        // length has passed.
        int32_t result = a.text && playing_.count(a.text) ? 1 : 0;
        record("isPlaying", {text("file", a.text), num("result", result)});
        return result;
    });
    ZLTInstallCallback(ZLT_CB_PLAY_FILE, [this](const ZLTCallArgs& a) {
        record("playFile", {text("file", a.text), num("volume", a.num1)});
        if (a.text)
            playing_.insert(a.text);
        return 0;
    });
    ZLTInstallCallback(ZLT_CB_CLOSE_FILE, [this](const ZLTCallArgs& a) {
        record("closeFile", {text("file", a.text)});
        // A null name closes everything.
        if (a.text)
            playing_.erase(a.text);
        else
            playing_.clear();
        return 0;
    });
    ZLTInstallCallback(ZLT_CB_SHOW_IMAGE, [this](const ZLTCallArgs& a) {
        record("showImage", {text("file", a.text)});
        return 0;
    });
    ZLTInstallCallback(ZLT_CB_SHOW_WINDOW, [this](const ZLTCallArgs& a) {
        record("showWindow", {num("pane", a.num1), num("show", a.num2 != 0 ? 1 : 0)});
        return 0;
    });
    ZLTInstallCallback(ZLT_CB_DELETE_MENU, [this](const ZLTCallArgs&) {
        record("deleteMenu", {});
        return 0;
    });
    ZLTInstallCallback(ZLT_CB_ADD_MENU_ITEM, [this](const ZLTCallArgs& a) {
        record("addMenuItem", {text("text", a.text), text("image", a.text2)});
        return 0;
    });
    ZLTInstallCallback(ZLT_CB_SHOW_MENU, [this](const ZLTCallArgs&) {
        // With the queue empty the menu is answered with -1, nothing chosen. Queued answers are
        // zero-based and returned as they are, without a check against the items added.
        int32_t result = -1;
        if (!menuAnswers_.empty()) {
            result = menuAnswers_.front();
            menuAnswers_.pop_front();
        }
        record("showMenu", {num("result", result)});
        return result;
    });
    ZLTInstallCallback(ZLT_CB_SHOW_MESSAGE, [this](const ZLTCallArgs& a) {
        record("showMessage", {text("text", a.text)});
        return 0;
    });
    ZLTInstallCallback(ZLT_CB_REFRESH, [this](const ZLTCallArgs& a) {
        record("refresh", {num("redraw", a.num1)});
        return 0;
    });
    ZLTInstallCallback(ZLT_CB_SET_TIMER, [this](const ZLTCallArgs& a) {
        record("setTimer", {num("ms", a.num1)});
        return 0;
    });
    ZLTInstallCallback(ZLT_CB_SET_INPUT_TEXT, [this](const ZLTCallArgs& a) {
        record("setInputText", {text("text", a.text)});
        return 0;
    });
    ZLTInstallCallback(ZLT_CB_SYSTEM, [this](const ZLTCallArgs& a) {
        record("system", {text("command", a.text)});
        return 0;
    });
    ZLTInstallCallback(ZLT_CB_OPEN_GAME_STATUS, [this](const ZLTCallArgs& a) {
        // Recorded before loading, so events from callbacks the load itself triggers come after
        // this one. Without a file name the request is only logged, as there is nobody to ask for
        // a slot.
        record("openGameStatus", {text("file", a.text)});
        if (a.text) {
            std::u16string path(a.text);  // the engine's text may not outlive the call
            ZLTOpenSavedGame(path, false);
        }
        return 0;
    });
    ZLTInstallCallback(ZLT_CB_SAVE_GAME_STATUS, [this](const ZLTCallArgs& a) {
        record("saveGameStatus", {text("file", a.text)});
        if (a.text) {
            std::u16string path(a.text);
            ZLTSaveGame(path, false);
        }
        return 0;
    });
    ZLTInstallCallback(ZLT_CB_SLEEP, [this](const ZLTCallArgs& a) {
        record("sleep", {num("ms", a.num1)});
        // Virtual time moves on without waiting, so a script runs at full speed while a later
        // getMsCount still sees the pause: a sleep of 500 adds 500 to its result.
        if (options_.virtualClock)
            advance(a.num1);
        else if (a.num1 > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(a.num1));
        return 0;
    });
    ZLTInstallCallback(ZLT_CB_GET_MS_COUNT, [this](const ZLTCallArgs&) {
        int32_t result = msSincePrevious();
        record("getMsCount", {num("result", result)});
        return result;
    });
    ZLTInstallCallback(ZLT_CB_INPUT_BOX, [this](const ZLTCallArgs& a) {
        std::u16string answer;
        if (!inputAnswers_.empty()) {
            answer = std::move(inputAnswers_.front());
            inputAnswers_.pop_front();
        }
        // Cut before both uses, so the recorded result matches what the engine receives: "north"
        // with a capacity of 3 is passed on and logged as "nor". An empty queue gives an empty
        // answer.
        if (a.capacity >= 0 && answer.size() > static_cast<size_t>(a.capacity))
            answer.resize(a.capacity);
        writeAnswer(a, answer);
        record("inputBox", {text("prompt", a.text), text("result", answer)});
        return 0;
    });
    ZLTInstallCallback(ZLT_CB_VERSION, [this](const ZLTCallArgs& a) {
        // Lowercased for the comparison only; the event records the parameter as the engine
        // spelled it. An unknown key is answered with an empty text.
        std::u16string key = asciiLower(viewOf(a.text));
        std::u16string answer;
        if (key == u"platform")
            answer = u"Linux";
        else if (key == u"player")
            answer = u"zlt";
        else if (key == u"player.version")
            answer = options_.version;
        if (a.capacity >= 0 && answer.size() > static_cast<size_t>(a.capacity))
            answer.resize(a.capacity);
        writeAnswer(a, answer);
        record("version", {text("param", a.text), text("result", answer)});
        return 0;
    });
}

}  // namespace zlttool
