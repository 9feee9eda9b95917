// The interface strings for the page, from the catalog the player itself speaks (shell/i18n.h),
// so that both halves of the interface show one language.
#include "interfacestrings.h"

#include "libthread.h"
#include "shell/i18n.h"

PageValue interfaceStringsForPage() {
    PageValue strings = PageValue::object();
    for (const auto& [id, text] : velnor::interfaceTranslations()) strings[id] = pageString(text);
    PageValue argument = PageValue::object();
    argument["lang"] = strings.empty() ? std::string("ru") : velnor::interfaceLanguage();
    argument["strings"] = std::move(strings);
    return argument;
}

void sendInterfaceStrings() { jsCallApi("zltSetInterfaceStrings", interfaceStringsForPage()); }
