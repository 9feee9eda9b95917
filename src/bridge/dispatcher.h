// The page object's method table: the 14 methods of ZltLibAwesomium, "interruptGame" after
// them, and their handlers, all run on the UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "protocol/pagevalue.h"

class MethodDispatcher {
public:
    using Handler = std::function<void(const PageValue& arguments)>;

    // Binds the methods of the protocol table (the 14 methods of ZltLibAwesomium, in their
    // order, and then "interruptGame") to the object `objectId`.
    void bindJsMethods(uint32_t objectId);
    // The names bound on the object, in binding order (the page object is made from them).
    std::vector<std::string> methodNames(uint32_t objectId) const;

    void bind(uint32_t objectId, const std::string& method, Handler handler);
    // A method call without result; an unknown key does nothing. `arguments` is an array.
    void onMethodCall(uint32_t objectId, const std::string& method, const PageValue& arguments);
    // A method call with result: nothing is bound there, so always undefined (null).
    PageValue onMethodCallWithResult(uint32_t objectId, const std::string& method,
                                     const PageValue& arguments);

private:
    std::map<std::pair<uint32_t, std::string>, Handler> calls_;
    std::vector<std::pair<uint32_t, std::string>> order_;
};
