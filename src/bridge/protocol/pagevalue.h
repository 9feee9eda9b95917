// Page values: what crosses between the player and the page's script. Objects keep the order
// in which their properties were set.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

using PageValue = nlohmann::ordered_json;

// A page string from a UTF-8 text; invalid sequences become U+FFFD (never an exception).
PageValue pageString(std::string_view utf8);

// The script's conversions of a value: a number is truncated, a numeric string is its
// number, anything else 0, false or the empty text.
int32_t pageToInteger(const PageValue& value);
bool pageToBoolean(const PageValue& value);
std::string pageToString(const PageValue& value);
// A page text on its way to the engine, whose texts end at a NUL: each NUL becomes U+FFFD,
// so that nothing after it is lost.
std::string engineTextFromPage(std::string text);
