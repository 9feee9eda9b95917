// A scripted host for the engine: it serves all 19 callback slots with fixed, reproducible
// answers and records every callback with its arguments, in the order they were made.
// The headless runner prints the record as its transcript; the script test runner checks
// it against expectations.
//
// Answers: showMenu and inputBox take the next queued answer (-1 and the empty text when
// the queue is empty); isPlaying is 1 for a file handed to playFile and neither closed nor
// stopped since; getMsCount gives the time since its previous call, read from the real
// clock or from a virtual clock that only advance() and sleep move; openGameStatus and
// saveGameStatus with a file open or save that file at once (nested in the callback),
// with a null file they only record; version answers "platform", "player" and
// "player.version" (letter case ignored) and the empty text for anything else.
//
// Invariant: while installed, the host must outlive its slots; the destructor empties
// every slot it filled.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

namespace zlttool {

// One argument or result of a recorded callback.
struct EventField {
    enum Kind { Null, Number, Text };
    const char* key;
    Kind kind;
    int32_t number;
    std::u16string text;
};

struct HostEvent {
    const char* name;  // the slot's name, e.g. "showMessage"
    std::vector<EventField> fields;
};

// {"cb": name, key: value, ...} on one line.
std::string eventToJson(const HostEvent& event);

struct HostOptions {
    bool virtualClock = false;
    std::u16string version;  // the answer to "player.version"
};

class RecordingHost {
public:
    explicit RecordingHost(HostOptions options);
    ~RecordingHost();
    RecordingHost(const RecordingHost&) = delete;
    RecordingHost& operator=(const RecordingHost&) = delete;

    // Fills slots 1 to 19 (slot 0 stays empty).
    void install();

    void queueMenuAnswer(int32_t index) { menuAnswers_.push_back(index); }
    void queueInputAnswer(std::u16string text) { inputAnswers_.push_back(std::move(text)); }
    // The simulated sound `file` ends: isPlaying answers 0 for it until it is played again.
    void stopSound(const std::u16string& file) { playing_.erase(file); }
    // Moves the virtual clock on (negative amounts are ignored).
    void advance(int64_t ms);

    const std::vector<HostEvent>& events() const { return events_; }
    std::vector<HostEvent> takeEvents();

private:
    int32_t msSincePrevious();
    void record(const char* name, std::vector<EventField> fields);

    HostOptions options_;
    bool installed_ = false;
    std::vector<HostEvent> events_;
    std::deque<int32_t> menuAnswers_;
    std::deque<std::u16string> inputAnswers_;
    std::set<std::u16string> playing_;
    int64_t virtualNow_ = 0;
    int64_t virtualPrevious_ = 0;
    std::chrono::steady_clock::time_point realBase_;
    int64_t realPrevious_ = 0;
};

}  // namespace zlttool
