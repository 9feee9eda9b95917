// The page protocol's table as the bridge uses it: the dispatcher binds exactly its methods
// in its order, each dialog names a method of the table that answers it, and the page
// watch's questions (which calls open a dialog the game waits on, which methods answer one)
// have the answers the game's dialogs need.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "dispatcher.h"
#include "protocol/protocol.h"

namespace {

TEST(ProtocolTable, TheDispatcherBindsEveryMethodOfTheTableInItsOrder) {
    MethodDispatcher dispatcher;
    dispatcher.bindJsMethods(7);
    std::vector<std::string> table;
    for (const PageMethod& method : pageMethods()) table.emplace_back(method.name);
    EXPECT_EQ(dispatcher.methodNames(7), table);
}

TEST(ProtocolTable, NamesAreUniqueAndEveryDialogIsAnsweredByAMethod) {
    std::set<std::string_view> methods, functions;
    for (const PageMethod& method : pageMethods()) EXPECT_TRUE(methods.insert(method.name).second) << method.name;
    for (const PageFunction& function : pageFunctions()) {
        EXPECT_TRUE(functions.insert(function.name).second) << function.name;
        EXPECT_EQ(function.kind == FunctionKind::dialog, findPageMethod(function.answeredBy) != nullptr)
            << function.name << " answered by \"" << function.answeredBy << "\"";
    }
    EXPECT_EQ(findPageMethod("zltMsg"), nullptr);
    EXPECT_EQ(findPageFunction("msgResult"), nullptr);
}

TEST(ProtocolTable, GameDialogsAndTheirAnswers) {
    struct Case {
        const char* function;
        bool gameDialog;
    };
    for (const Case& c : {Case{"zltMsg", true}, Case{"zltError", true}, Case{"zltMenu", true},
                          Case{"zltInput", true}, Case{"zltShowSaveSlotsDialog", false}, Case{"zltView", false},
                          Case{"zltSetGroupedContent", false}, Case{"zltSetBusy", false},
                          Case{"zltLoadGame", false}, Case{"noSuchFunction", false}}) {
        EXPECT_EQ(opensGameDialog(c.function), c.gameDialog) << c.function;
    }
    struct Answer {
        const char* method;
        bool answers;
    };
    for (const Answer& a : {Answer{"msgResult", true}, Answer{"errorResult", true}, Answer{"userMenuResult", true},
                            Answer{"inputResult", true}, Answer{"saveSlotSelected", false},
                            Answer{"executeAction", false}, Answer{"interruptGame", false}, Answer{"zltMsg", false}}) {
        EXPECT_EQ(answersGameDialog(a.method), a.answers) << a.method;
    }
    EXPECT_EQ(findPageMethod("executeAction")->kind, MethodKind::idleChecked);
    EXPECT_EQ(findPageMethod("interruptGame")->kind, MethodKind::unchecked);
    EXPECT_TRUE(findPageFunction("zltSetBusy")->optional);
}

}  // namespace
