// The C library's POSIX regular expressions for every library the program loads.
//
// The regular-expression library the engine links also exports regcomp, regexec and regfree,
// and being loaded before the C library it would take those calls of every other library in
// the process (Mesa's driver set-up matches the program's name with them). These
// definitions come first in the lookup and hand each call to the C library itself, so that
// compiling and matching always meet in the same implementation.
#include <dlfcn.h>
#include <regex.h>

namespace {

void* cLibrary() {
    static void* library = dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
    return library;
}

template <typename Function>
Function cFunction(const char* name, const char* version) {
    void* symbol = cLibrary() ? dlvsym(cLibrary(), name, version) : nullptr;
    if (!symbol && cLibrary()) symbol = dlsym(cLibrary(), name);
    return reinterpret_cast<Function>(symbol);
}

}  // namespace

extern "C" int regcomp(regex_t* expression, const char* pattern, int flags) {
    static auto real = cFunction<int (*)(regex_t*, const char*, int)>("regcomp", "GLIBC_2.2.5");
    return real ? real(expression, pattern, flags) : REG_ESPACE;
}

extern "C" int regexec(const regex_t* expression, const char* text, size_t count, regmatch_t* matches,
                       int flags) {
    static auto real =
        cFunction<int (*)(const regex_t*, const char*, size_t, regmatch_t*, int)>("regexec", "GLIBC_2.3.4");
    return real ? real(expression, text, count, matches, flags) : REG_NOMATCH;
}

extern "C" void regfree(regex_t* expression) {
    static auto real = cFunction<void (*)(regex_t*)>("regfree", "GLIBC_2.2.5");
    if (real) real(expression);
}

extern "C" size_t regerror(int code, const regex_t* expression, char* buffer, size_t size) {
    static auto real = cFunction<size_t (*)(int, const regex_t*, char*, size_t)>("regerror", "GLIBC_2.2.5");
    return real ? real(code, expression, buffer, size) : 0;
}
