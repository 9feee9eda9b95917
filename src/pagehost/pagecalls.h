// The page calls on their way to the web view. Running a script in the page does not wait
// for the page, so a game that refreshes faster than the page can draw would pile up calls,
// each carrying its whole text. This queue lets at most one batch of calls be in the page
// at a time; what arrives meanwhile waits here, and calls that only set what the page shows
// (grouped content, the picture, the input line) are merged with a waiting call of the same
// function: the later value of each part wins, page scripts are joined in order, a line
// break between them. Dialog calls are never merged or dropped: they go at once, after
// everything that waits.
//
// Invariants: at most one waiting call per merging function; calls reach the page in the
// order they were made, except that a merged call keeps the place of the first of them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "bridge/protocol/pagevalue.h"

class PageCallQueue {
public:
    // `send` hands one call to the page; the owner reports its end with callDone().
    explicit PageCallQueue(std::function<void(const std::string&, const PageValue&)> send)
        : send_(std::move(send)) {}

    void call(const std::string& name, const PageValue& argument);
    // A call handed over by `send` has ended (run, failed or cancelled).
    void callDone();
    // Forgets the calls in the page (it was replaced); waiting calls are sent.
    void reset();

    int inPage() const { return inPage_; }
    size_t waiting() const { return waiting_.size(); }

private:
    struct Call {
        std::string name;
        PageValue argument;
    };
    void sendWaiting();

    std::function<void(const std::string&, const PageValue&)> send_;
    std::vector<Call> waiting_;
    int inPage_ = 0;
};

// True for the page functions whose later call supersedes (or merges with) an earlier one.
bool isMergingPageCall(const std::string& name);
// `later` grouped content merged into `earlier`: each part of `later` replaces that part of
// `earlier`, the skin's settings are merged one by one, and "js" texts are joined with a
// line break between them; the parts keep the order skin, main, acts, vars, objs, js.
PageValue mergeGroupedContent(const PageValue& earlier, const PageValue& later);
