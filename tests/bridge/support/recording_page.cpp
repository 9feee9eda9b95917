/*
 * Stands in for the page in both directions: calls from the bridge are appended to a list, and a
 * scripted reply may call back through the dispatcher. One mutex guards the list, the replies and
 * the reachable flag, so a test can read while another thread records. Readers get copies, which
 * later calls do not change.
 */
#include "recording_page.h"

RecordingPage::RecordingPage(MethodDispatcher& dispatcher, uint32_t objectId)
    : dispatcher_(dispatcher), objectId_(objectId) {}

// While the page is unreachable a call is neither recorded nor answered. The reply is copied under
// the lock, so replacing or erasing it meanwhile does not touch the call in progress.
bool RecordingPage::callPageFunction(const std::string& name, const PageValue& argument) {
    Answer reply;
    {
        std::lock_guard lock(mutex_);
        if (!reachable_) return false;
        calls_.push_back({name, argument});
        const auto found = answers_.find(name);
        if (found != answers_.end()) reply = found->second;
    }
    // Outside the lock: the answer may lead to further page calls.
    if (reply) reply(*this, argument);
    return true;
}

void RecordingPage::callMethod(const std::string& method, PageValue arguments) {
    dispatcher_.onMethodCall(objectId_, method, arguments);
}

void RecordingPage::answer(const std::string& function, Answer reply) {
    std::lock_guard lock(mutex_);
    answers_[function] = std::move(reply);
}

void RecordingPage::noAnswer(const std::string& function) {
    std::lock_guard lock(mutex_);
    answers_.erase(function);
}

// Each reply runs inside callPageFunction, so the dialog's answer is given before the page call
// returns. The choice and the text are captured by value because the replies outlive this call.
void RecordingPage::answerDialogsAtOnce(int menuChoice, const std::string& input) {
    answer("zltMsg", [](RecordingPage& page, const PageValue&) { page.callMethod("msgResult"); });
    answer("zltError", [](RecordingPage& page, const PageValue&) { page.callMethod("errorResult"); });
    answer("zltMenu", [menuChoice](RecordingPage& page, const PageValue&) {
        page.callMethod("userMenuResult", PageValue::array({menuChoice}));
    });
    answer("zltInput", [input](RecordingPage& page, const PageValue&) {
        page.callMethod("inputResult", PageValue::array({input}));
    });
}

void RecordingPage::setReachable(bool reachable) {
    std::lock_guard lock(mutex_);
    reachable_ = reachable;
}

std::vector<RecordingPage::Call> RecordingPage::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<RecordingPage::Call> RecordingPage::callsOf(const std::string& function) const {
    std::lock_guard lock(mutex_);
    std::vector<Call> found;
    for (const Call& call : calls_) {
        if (call.function == function) found.push_back(call);
    }
    return found;
}

size_t RecordingPage::count(const std::string& function) const { return callsOf(function).size(); }

std::optional<RecordingPage::Call> RecordingPage::last(const std::string& function) const {
    auto found = callsOf(function);
    if (found.empty()) return std::nullopt;
    return found.back();
}

// Forgets the calls only; replies and reachability stay as set.
void RecordingPage::clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

// Calls without a main text are passed over: after main "A" and then a call with only "vars", the
// result is still "A".
std::string RecordingPage::lastMain() const {
    std::string text;
    for (const auto& call : callsOf("zltSetGroupedContent")) {
        if (call.argument.contains("main")) text = call.argument["main"].get<std::string>();
    }
    return text;
}
