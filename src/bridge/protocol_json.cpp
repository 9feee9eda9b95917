// velnor-protocol-json FILE: writes the page protocol as the player speaks it to FILE, for
// the page's tests: the page object's name, its methods in binding order with their kind,
// the page functions with their kind, the method that answers each dialog and whether a page
// may lack it, and the properties of the skin object the player sends.
#include <cstdio>
#include <fstream>
#include <string>

#include "presentation/skin.h"
#include "protocol/pagevalue.h"
#include "protocol/protocol.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: velnor-protocol-json FILE\n");
        return 2;
    }
    PageValue methods = PageValue::array();
    for (const PageMethod& method : pageMethods()) {
        methods.push_back({{"name", std::string(method.name)}, {"kind", std::string(methodKindName(method.kind))}});
    }
    PageValue functions = PageValue::array();
    for (const PageFunction& function : pageFunctions()) {
        functions.push_back({{"name", std::string(function.name)},
                             {"kind", std::string(functionKindName(function.kind))},
                             {"answeredBy", std::string(function.answeredBy)},
                             {"optional", function.optional}});
    }
    resetSkinDefaults();
    PageValue skin = PageValue::array();
    const PageValue skinObject = buildSkinObject();
    for (const auto& item : skinObject.items()) skin.push_back(item.key());

    PageValue protocol = PageValue::object();
    protocol["object"] = pageObjectName;
    protocol["methods"] = methods;
    protocol["functions"] = functions;
    protocol["skin"] = skin;
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << protocol.dump(2) << "\n";
    out.close();
    if (!out) {
        std::fprintf(stderr, "velnor-protocol-json: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
