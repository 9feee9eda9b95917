// The page object as the web view carries it: the user script that defines the global
// ZltLibAwesomium before any script of the page runs, the decoding of the calls it posts,
// and the script text of a call of a page function. The script also reports whether a text
// field has the keyboard focus, for the keys the window keeps from the page.
#pragma once

#include <string>
#include <vector>

#include "bridge/protocol/pagevalue.h"
#include "bridge/protocol/protocol.h"

// How the script hands its messages to the web view that carries it: two script expressions,
// each evaluated once when the script starts (before any script of the page), whose values
// are functions of one argument. `call` gets each method call, `focus` whether a text field
// has the keyboard focus now.
struct PagePosts {
    std::string call;
    std::string focus;
};

// The user script: the global object `pageObjectName` with `methods` as its methods, in
// their order; each call posts [method, arguments] as JSON text through `posts.call`.
std::string pageObjectScript(const std::vector<std::string>& methods, const PagePosts& posts);

// One posted call. False (and nothing set) when the text is not a call.
bool decodePageCall(const std::string& message, std::string& method, PageValue& arguments);

// The script that calls the page's global function `name` with `argument`; a name that is
// not a function of the window does nothing.
std::string pageCallScript(const std::string& name, const PageValue& argument);
// The value as JSON text, bad UTF-8 replaced as in pageCallScript; NUL is written "\u0000".
std::string pageValueJson(const PageValue& value);
