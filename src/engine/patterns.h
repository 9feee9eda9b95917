// The regular-expression cache: 10 compiled patterns (UTF-16 LE, Perl syntax with named
// groups), filled in order and then replaced round-robin; and the matching operations the
// pattern functions use.
#pragma once

#include "state.h"

namespace zlt {

// The compiled pattern (owned by the cache), or null after raising error 124.
CompiledPattern* compilePattern(TextView pattern);
bool matchWhole(CompiledPattern* c, TextView s);
Text findGroupText(CompiledPattern* c, TextView s, int32_t group);
int32_t findGroupPosition(CompiledPattern* c, TextView s, int32_t group);
void clearRegexCache();

}  // namespace zlt
