// The page protocol in one table: the methods of the page object (what the page may call on
// the player) and the page's global functions (what the player calls, or queues for the
// page to run). The dispatcher binds the methods from it, in its order; the page watch
// knows from it which calls open a dialog the game waits on and which methods answer one;
// the page-object script is made from the bound names. At build time the table is written
// to protocol.json (with the skin's property names), which the page's tests compare with
// the page's and their stand-ins' own lists.
//
// Invariants: every name appears once; each dialog function names the method that answers it.
#pragma once

#include <span>
#include <string>
#include <string_view>

// The global object the page calls the player's methods on.
inline constexpr const char* pageObjectName = "ZltLibAwesomium";

enum class MethodKind {
    idleChecked,  // a request the library thread serves only when idle; dropped otherwise
    unchecked,    // handled whatever the library thread does
    answer,       // answers a dialog the game waits on; always delivered
};

struct PageMethod {
    std::string_view name;
    MethodKind kind;
};

enum class FunctionKind {
    shows,      // sets what the page shows
    dialog,     // opens a dialog, closed by its answering method
    runByPage,  // never called by the player: queued as script text the page runs
};

struct PageFunction {
    std::string_view name;
    FunctionKind kind;
    std::string_view answeredBy;  // the method that closes the dialog; empty for the others
    bool optional;                // a page may lack it; the player's calls then do nothing
};

// The 14 methods of the page object in their order, then "interruptGame", "setPreference",
// "saveTranscript", the home screen's methods, then those of the continue point and undo.
std::span<const PageMethod> pageMethods();
std::span<const PageFunction> pageFunctions();

const PageMethod* findPageMethod(std::string_view name);
const PageFunction* findPageFunction(std::string_view name);

// A function that opens a dialog the game waits on (its answering method is an answer).
bool opensGameDialog(std::string_view function);
// A method that answers a dialog the game waits on.
bool answersGameDialog(std::string_view method);

std::string_view methodKindName(MethodKind kind);
std::string_view functionKindName(FunctionKind kind);
