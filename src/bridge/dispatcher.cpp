// The method table: bound calls by (object id, method name), in binding order per object.
#include "dispatcher.h"

#include <algorithm>

void MethodDispatcher::bind(uint32_t objectId, const std::string& method, Handler handler) {
    auto key = std::make_pair(objectId, method);
    if (calls_.find(key) == calls_.end()) order_.push_back(key);
    calls_[std::move(key)] = std::move(handler);
}

std::vector<std::string> MethodDispatcher::methodNames(uint32_t objectId) const {
    std::vector<std::string> names;
    for (const auto& [object, method] : order_) {
        if (object == objectId) names.push_back(method);
    }
    return names;
}

void MethodDispatcher::onMethodCall(uint32_t objectId, const std::string& method,
                                    const PageValue& arguments) {
    const auto found = calls_.find(std::make_pair(objectId, method));
    if (found == calls_.end() || !found->second) return;
    if (arguments.is_array()) {
        found->second(arguments);
    } else {
        // Whatever the page sent, a handler always sees an argument array.
        found->second(PageValue::array());
    }
}

PageValue MethodDispatcher::onMethodCallWithResult(uint32_t, const std::string&, const PageValue&) {
    return PageValue();
}
