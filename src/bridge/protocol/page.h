// The UI side of a web view as the bridge sees it. The window implements it on the real web
// view; the tests implement it with a recording page.
#pragma once

#include <string>

#include "pagevalue.h"

class PageView {
public:
    virtual ~PageView() = default;
    // Calls the page's global function `name` with one argument, on the UI thread.
    // False when the page's window object could not be reached.
    virtual bool callPageFunction(const std::string& name, const PageValue& argument) = 0;
};
