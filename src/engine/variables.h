// The variable store: 256 buckets x 50 slots found by an 8-bit Pearson hash over the
// upper-cased name; every variable is an array of elements (number and optional text)
// with sorted, upper-cased text keys. Names are never removed one by one, so a bucket
// fills from the front and the first free slot ends a probe. The hash and the table shape
// are part of the saved-state format.
#pragma once

#include "state.h"

namespace zlt {

uint8_t pearsonHash(TextView upperKey);
int32_t slotNumber(const Variable* v);

// The variable, or null after raising an error. Without create, an unknown name gives the
// free slot that ends its probe (it reads as a variable with no elements).
Variable* findVariable(TextView name, bool create);

// A remembered lookup: the slot where a name was found. Names leave the table only all at
// once (clearAllVariables), so a slot found once stays the name's slot until then; the
// generation tells whether that has happened since.
struct NameCache {
    Variable* slot = nullptr;
    uint32_t generation = 0;
};
// How many times every name has left the table at once; a NameCache of another count is stale.
extern uint32_t gNameGeneration;
// findVariable that fills `cache` when it finds a named slot.
Variable* findAndRemember(TextView name, bool create, NameCache& cache);
// findVariable for a name that is looked up again and again with the same cache: the same
// result, the same errors, without the search while the cached slot is still valid.
inline Variable* findVariable(TextView name, bool create, NameCache& cache) {
    if (cache.slot && cache.generation == gNameGeneration) return cache.slot;
    return findAndRemember(name, create, cache);
}

struct Reference {
    Variable* var = nullptr;
    int32_t index = 0;
};
// `name` or `name[index]`; false after an error or a jumpCounter change.
bool resolveReference(TextView text, bool forWrite, Reference& out);
// The same for a text whose first `[` (at `open`) is known to be matched at `close`; with a
// cache, the name before the `[` is found through it, and with `index`, the index
// expression's text is evaluated with that kept form (expr.h).
struct KeptExpression;
bool resolveIndexedReference(TextView text, size_t open, size_t close, bool forWrite, Reference& out,
                             NameCache* cache = nullptr, KeptExpression* index = nullptr);

Variant readElement(const Variable& v, int32_t i, bool asText);
void writeElement(Variable& v, int32_t i, const Variant& value);
void writeElement(Variable& v, int32_t i, Variant&& value);  // takes the value's text
// Element i's text followed by `suffix` becomes its text (an absent text counts as empty),
// the element array growing as writeElement grows it; nothing happens for i < 0.
void appendElementText(Variable& v, int32_t i, TextView suffix);
void emptyVariable(Variable& v);
void clearAllVariables();
int32_t systemNumber(TextView name);
void fillElements(Variable& v, const Variant* values, int count);
Variant firstValue(const Variable& v);
void moveContent(Variable& target, Variable& source);
void removeElement(Variable& v, int32_t i);
void copyArray(TextView target, TextView source, const Variant* start, const Variant* count);

int stKillVar(Variant* args, int count, Text& jumpTarget, int extra);
int stCopyArr(Variant* args, int count, Text& jumpTarget, int extra);

}  // namespace zlt
