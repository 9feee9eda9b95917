// A page for tests: it records every page call the bridge makes and can answer the dialogs
// the way the real page does, by calling the answer methods through the dispatcher.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dispatcher.h"
#include "page.h"

class RecordingPage : public PageView {
public:
    struct Call {
        std::string function;
        PageValue argument;
    };
    // What the page does when one of its functions is called.
    using Answer = std::function<void(RecordingPage& page, const PageValue& argument)>;

    explicit RecordingPage(MethodDispatcher& dispatcher, uint32_t objectId = 1);

    bool callPageFunction(const std::string& name, const PageValue& argument) override;

    // Calls a method of the page object, as the page's script would.
    void callMethod(const std::string& method, PageValue arguments = PageValue::array());

    void answer(const std::string& function, Answer answer);
    void noAnswer(const std::string& function);
    // Closes every message, error and input dialog at once, and every menu with `menuChoice`.
    void answerDialogsAtOnce(int menuChoice = 0, const std::string& input = "");
    // The window object cannot be reached: every page call fails.
    void setReachable(bool reachable);

    std::vector<Call> calls() const;
    std::vector<Call> callsOf(const std::string& function) const;
    size_t count(const std::string& function) const;
    std::optional<Call> last(const std::string& function) const;
    // The main text of the latest grouped content that carried one; empty when none did.
    std::string lastMain() const;
    void clear();

private:
    MethodDispatcher& dispatcher_;
    const uint32_t objectId_;
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    std::map<std::string, Answer> answers_;
    bool reachable_ = true;
};
