// The regular-expression cache and the matching operations of the pattern functions.
//
// Patterns are compiled by Oniguruma in UTF-16 LE with the Perl syntax with named groups,
// that syntax's default options and the library's default case-fold flag. Engine texts are
// handed to the library as they are: byte pointers over their code units, length x 2; the
// library's byte offsets are turned back into code units.
//
// Invariants: the cache has REGEX_CACHE_SIZE entries that fill from entry 0 on and are then
// replaced round-robin at eng.regexCursor, oldest insertion first; an entry holds a pattern
// text exactly when it holds a compiled pattern. A pattern the library refuses is never
// stored. A hit allocates nothing: each compiled pattern keeps the match region it reuses.
#include "patterns.h"

// The POSIX regex header (see regex.h) and Oniguruma both name a type regex_t; the engine
// uses Oniguruma's under its other name, OnigRegex.
#define ONIG_ESCAPE_REGEX_T_COLLISION
#include <oniguruma.h>

#include "errors.h"

namespace zlt {

// One compiled pattern and the region its searches fill (resized by the library on first
// use, then reused).
struct CompiledPattern {
    OnigRegex reg = nullptr;
    OnigRegion* region = nullptr;

    CompiledPattern() = default;
    CompiledPattern(const CompiledPattern&) = delete;
    CompiledPattern& operator=(const CompiledPattern&) = delete;
    ~CompiledPattern() {
        if (region) onig_region_free(region, 1);
        if (reg) onig_free(reg);
    }
};

void CompiledPatternDeleter::operator()(CompiledPattern* p) const {
    std::default_delete<CompiledPattern>()(p);
}

namespace {

const char16_t kEmpty[1] = {0};

// Start and end of a text as the library's byte pointers. An empty view may carry no
// pointer at all; the library gets a valid (empty) range either way.
const OnigUChar* bytesBegin(TextView t) {
    return reinterpret_cast<const OnigUChar*>(t.data() ? t.data() : kEmpty);
}
const OnigUChar* bytesEnd(TextView t) {
    return bytesBegin(t) + t.size() * sizeof(char16_t);
}

void initLibrary() {
    static const bool done = [] {
        OnigEncoding encodings[] = {ONIG_ENCODING_UTF16_LE};
        onig_initialize(encodings, 1);
        return true;
    }();
    (void)done;
}

// Compiles a pattern; null when the library refuses it.
std::unique_ptr<CompiledPattern, CompiledPatternDeleter> compileNew(TextView pattern) {
    initLibrary();
    OnigRegex reg = nullptr;
    OnigErrorInfo info;
    const int r = onig_new(&reg, bytesBegin(pattern), bytesEnd(pattern), ONIG_OPTION_DEFAULT,
                           ONIG_ENCODING_UTF16_LE, ONIG_SYNTAX_PERL_NG, &info);
    if (r != ONIG_NORMAL) return nullptr;  // the library frees what it allocated
    std::unique_ptr<CompiledPattern, CompiledPatternDeleter> c(
        std::make_unique<CompiledPattern>().release());
    c->reg = reg;
    return c;
}

// Searches s forward for the first match. The group's start and end in code units, or
// false when there is no match, the group does not exist or it took no part in the match.
// A match the library cannot finish (its own limits) counts as no match.
bool findGroup(CompiledPattern* c, TextView s, int32_t group, size_t& begin, size_t& end) {
    if (!c) return false;
    if (group < 0) group = 0;
    if (!c->region) {
        c->region = onig_region_new();
        if (!c->region) return false;
    }
    const OnigUChar* str = bytesBegin(s);
    const OnigUChar* strEnd = bytesEnd(s);
    const int r = onig_search(c->reg, str, strEnd, str, strEnd, c->region, ONIG_OPTION_NONE);
    if (r < 0) return false;
    if (group >= c->region->num_regs) return false;
    const int b = c->region->beg[group];
    const int e = c->region->end[group];
    if (b < 0 || e < b) return false;
    begin = static_cast<size_t>(b) / sizeof(char16_t);
    end = static_cast<size_t>(e) / sizeof(char16_t);
    return true;
}

}  // namespace

CompiledPattern* compilePattern(TextView pattern) {
    for (RegexCacheEntry& entry : eng.regexCache) {
        if (!entry.pattern) break;
        if (*entry.pattern == pattern) return entry.compiled.get();
    }
    auto compiled = compileNew(pattern);
    if (!compiled) {
        setError(ERR_REGEX);
        return nullptr;
    }
    RegexCacheEntry& slot = eng.regexCache[eng.regexCursor];
    slot.compiled = std::move(compiled);
    slot.pattern.emplace(pattern);
    eng.regexCursor = (eng.regexCursor + 1) % REGEX_CACHE_SIZE;
    return slot.compiled.get();
}

bool matchWhole(CompiledPattern* c, TextView s) {
    if (!c) return false;
    const OnigUChar* str = bytesBegin(s);
    const OnigUChar* strEnd = bytesEnd(s);
    const int r = onig_match(c->reg, str, strEnd, str, nullptr, ONIG_OPTION_NONE);
    return r >= 0 && static_cast<size_t>(r) == s.size() * sizeof(char16_t);
}

Text findGroupText(CompiledPattern* c, TextView s, int32_t group) {
    size_t b = 0, e = 0;
    if (!findGroup(c, s, group, b, e)) return Text();
    return Text(s.substr(b, e - b));
}

int32_t findGroupPosition(CompiledPattern* c, TextView s, int32_t group) {
    size_t b = 0, e = 0;
    if (!findGroup(c, s, group, b, e)) return 0;
    return static_cast<int32_t>(b) + 1;
}

void clearRegexCache() {
    for (RegexCacheEntry& entry : eng.regexCache) {
        entry.compiled.reset();
        entry.pattern.reset();
    }
    eng.regexCursor = 0;
}

}  // namespace zlt
