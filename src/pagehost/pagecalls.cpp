// The page calls on their way to the web view; see pagecalls.h.
#include "pagecalls.h"

#include <array>
#include <string_view>

namespace {

constexpr std::array<std::string_view, 6> contentParts = {"skin", "main", "acts", "vars", "objs", "js"};

}  // namespace

bool isMergingPageCall(const std::string& name) {
    return name == "zltSetGroupedContent" || name == "zltView" || name == "zltSetInputString";
}

PageValue mergeGroupedContent(const PageValue& earlier, const PageValue& later) {
    if (!earlier.is_object() || !later.is_object()) return later;
    PageValue merged = earlier;
    for (auto part = later.begin(); part != later.end(); ++part) {
        const std::string& key = part.key();
        if (key == "skin" && merged.contains("skin") && merged["skin"].is_object() && part->is_object()) {
            for (auto setting = part->begin(); setting != part->end(); ++setting)
                merged["skin"][setting.key()] = *setting;
        } else if (key == "js" && merged.contains("js") && merged["js"].is_string() && part->is_string()) {
            // On a line of its own, so that a comment at the end of one cannot swallow the next.
            merged["js"] = merged["js"].get<std::string>() + "\n" + part->get<std::string>();
        } else {
            merged[key] = *part;
        }
    }
    // The parts in their usual order, anything else after them.
    PageValue ordered = PageValue::object();
    for (std::string_view key : contentParts)
        if (merged.contains(key)) ordered[std::string(key)] = std::move(merged[std::string(key)]);
    for (auto part = merged.begin(); part != merged.end(); ++part)
        if (!ordered.contains(part.key())) ordered[part.key()] = std::move(*part);
    return ordered;
}

void PageCallQueue::call(const std::string& name, const PageValue& argument) {
    if (!isMergingPageCall(name)) {
        // A dialog (or any other call): nothing is held back before it or merged into it.
        sendWaiting();
        ++inPage_;
        send_(name, argument);
        return;
    }
    if (inPage_ == 0 && waiting_.empty()) {
        ++inPage_;
        send_(name, argument);
        return;
    }
    for (Call& waiting : waiting_) {
        if (waiting.name != name) continue;
        waiting.argument = name == "zltSetGroupedContent" ? mergeGroupedContent(waiting.argument, argument)
                                                          : argument;
        return;
    }
    waiting_.push_back({name, argument});
}

void PageCallQueue::callDone() {
    if (inPage_ > 0) --inPage_;
    if (inPage_ == 0) sendWaiting();
}

void PageCallQueue::reset() {
    inPage_ = 0;
    sendWaiting();
}

void PageCallQueue::sendWaiting() {
    std::vector<Call> calls = std::move(waiting_);
    waiting_.clear();
    for (const Call& call : calls) {
        ++inPage_;
        send_(call.name, call.argument);
    }
}
