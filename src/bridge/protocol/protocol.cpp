// The page protocol's table and the questions asked of it.
#include "protocol.h"

namespace {

// Answers questions about the page protocol from two constant tables: the name lookups scan them,
// and the dialog questions build on those lookups. Nothing here changes at run time, so the spans
// and pointers handed out stay valid as long as the program runs. Row order is visible outside,
// because the protocol writer lists both tables row by row.
constexpr PageMethod kMethods[] = {
    {"restartGame", MethodKind::unchecked},
    {"executeAction", MethodKind::idleChecked},
    {"selectObject", MethodKind::idleChecked},
    {"loadGame", MethodKind::unchecked},
    {"saveGame", MethodKind::unchecked},
    {"saveSlotSelected", MethodKind::idleChecked},
    {"msgResult", MethodKind::answer},
    {"errorResult", MethodKind::answer},
    {"userMenuResult", MethodKind::answer},
    {"inputResult", MethodKind::answer},
    {"setMute", MethodKind::unchecked},
    {"setInputString", MethodKind::unchecked},
    {"runInputString", MethodKind::unchecked},
    {"alert", MethodKind::unchecked},
    {"interruptGame", MethodKind::unchecked},
    {"setPreference", MethodKind::unchecked},
    {"saveTranscript", MethodKind::unchecked},
    // The home screen: the open dialog, a game from the list, the recent list and a removal.
    {"openGameDialog", MethodKind::unchecked},
    {"openGame", MethodKind::unchecked},
    {"listRecentGames", MethodKind::unchecked},
    {"forgetRecentGame", MethodKind::unchecked},
    {"getContinuePoint", MethodKind::unchecked},
    {"continueGame", MethodKind::unchecked},
    {"undoTurn", MethodKind::idleChecked},
};

// The third column must spell a name from kMethods exactly. opensGameDialog looks it up there, so
// a misspelt name would make the dialog count as one the game does not wait on.
constexpr PageFunction kFunctions[] = {
    {"zltSetGroupedContent", FunctionKind::shows, "", false},
    {"zltMsg", FunctionKind::dialog, "msgResult", false},
    {"zltError", FunctionKind::dialog, "errorResult", false},
    {"zltMenu", FunctionKind::dialog, "userMenuResult", false},
    {"zltInput", FunctionKind::dialog, "inputResult", false},
    {"zltView", FunctionKind::shows, "", false},
    {"zltSetInputString", FunctionKind::shows, "", false},
    {"zltShowSaveSlotsDialog", FunctionKind::dialog, "saveSlotSelected", false},
    {"zltLoadGame", FunctionKind::runByPage, "", false},
    {"zltSaveGame", FunctionKind::runByPage, "", false},
    {"zltSetBusy", FunctionKind::shows, "", true},
    {"zltSetPreferences", FunctionKind::shows, "", true},
    {"zltSetInterfaceStrings", FunctionKind::shows, "", true},
    {"zltRecentGames", FunctionKind::shows, "", true},
    {"zltContinuePoint", FunctionKind::shows, "", true},
    {"zltUndoAvailable", FunctionKind::shows, "", true},
    {"zltSlotSaved", FunctionKind::shows, "", true},
};

}  // namespace

std::span<const PageMethod> pageMethods() { return kMethods; }
std::span<const PageFunction> pageFunctions() { return kFunctions; }

const PageMethod* findPageMethod(std::string_view name) {
    // The reference matters: the address returned is that of the table row, not of a loop copy.
    // Names compare exactly, case included.
    for (const PageMethod& method : kMethods) {
        if (method.name == name) return &method;
    }
    return nullptr;
}

const PageFunction* findPageFunction(std::string_view name) {
    for (const PageFunction& function : kFunctions) {
        if (function.name == name) return &function;
    }
    return nullptr;
}

bool answersGameDialog(std::string_view method) {
    const PageMethod* found = findPageMethod(method);
    // An unknown name gives false, the same as a known method of another kind.
    return found != nullptr && found->kind == MethodKind::answer;
}

bool opensGameDialog(std::string_view function) {
    const PageFunction* found = findPageFunction(function);
    // Being a dialog is not enough, its answering method must be of kind answer too. "zltMsg"
    // leads to "msgResult", an answer, so true; "zltShowSaveSlotsDialog" leads to
    // "saveSlotSelected", which is idleChecked, so false.
    return found != nullptr && found->kind == FunctionKind::dialog && answersGameDialog(found->answeredBy);
}

std::string_view methodKindName(MethodKind kind) {
    // These texts go into the protocol file as they stand, so a renamed one changes that file. A
    // kind added to the enum needs its case here, or it is written as an empty text.
    switch (kind) {
        case MethodKind::idleChecked: return "idleChecked";
        case MethodKind::unchecked: return "unchecked";
        case MethodKind::answer: return "answer";
    }
    return "";
}

std::string_view functionKindName(FunctionKind kind) {
    switch (kind) {
        case FunctionKind::shows: return "shows";
        case FunctionKind::dialog: return "dialog";
        case FunctionKind::runByPage: return "runByPage";
    }
    return "";
}
