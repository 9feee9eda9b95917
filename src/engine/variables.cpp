// The variable store: 256 buckets x 50 slots in eng.variables (made when a name is first
// looked up, empty until then), found by an 8-bit Pearson hash over the low bytes of the
// upper-cased name. Every variable is an array of elements (a number and, independently, an
// optional text) with text keys kept sorted and upper-cased, so keys are found by binary
// search and compare case-insensitively.
//
// Invariants: a slot is free while its name is empty; names leave the table only through
// clearAllVariables, so each bucket fills from the front and the first free slot ends a
// probe. A free slot never holds content, and no slot past its bucket's reach is in use
// (state.h). The hash, its permutation table and the table shape decide slot numbers, which
// saved states record, so none of them may change.
#include "variables.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "errors.h"
#include "expr.h"
#include "text.h"

namespace zlt {

// Counts the times every name left the table (clearAllVariables). Code run while an index
// expression is evaluated may empty the whole table; a slot found before that may by then
// be free or hold another name, so the lookup is repeated. NameCache entries of an older
// count are stale for the same reason.
uint32_t gNameGeneration = 1;

namespace {

// The permutation behind the bucket hash (part of the saved-state format).
constexpr uint8_t kPearson[256] = {
    12,  107, 53,  36,  133, 5,   43,  172, 50,  38,  243, 76,  143, 244, 142, 188,
    236, 105, 77,  149, 119, 104, 195, 219, 194, 113, 31,  209, 20,  170, 10,  9,
    13,  6,   211, 81,  233, 49,  54,  158, 157, 128, 37,  239, 226, 85,  238, 144,
    90,  180, 231, 41,  4,   193, 103, 0,   212, 210, 117, 208, 248, 116, 132, 70,
    200, 68,  230, 99,  61,  216, 156, 218, 7,   181, 57,  106, 167, 222, 80,  249,
    102, 168, 189, 201, 25,  206, 125, 235, 228, 205, 253, 165, 33,  131, 163, 217,
    151, 16,  191, 139, 213, 129, 65,  30,  110, 17,  78,  174, 87,  146, 196, 161,
    63,  124, 74,  24,  35,  109, 59,  150, 175, 224, 79,  245, 126, 34,  183, 48,
    89,  21,  71,  220, 225, 101, 166, 32,  27,  66,  204, 29,  148, 207, 202, 83,
    154, 40,  135, 60,  140, 120, 45,  147, 141, 56,  3,   162, 221, 73,  98,  240,
    223, 160, 242, 72,  114, 111, 127, 198, 115, 26,  118, 173, 11,  254, 130, 108,
    186, 15,  58,  96,  18,  123, 51,  190, 159, 93,  1,   100, 182, 23,  215, 152,
    2,   185, 75,  255, 171, 176, 91,  179, 22,  247, 203, 252, 197, 14,  82,  92,
    232, 42,  134, 97,  199, 46,  229, 164, 250, 121, 39,  251, 192, 122, 138, 55,
    178, 237, 169, 95,  187, 62,  69,  47,  84,  88,  44,  112, 64,  227, 86,  184,
    234, 145, 52,  246, 136, 67,  153, 214, 137, 155, 8,   241, 94,  28,  177, 19,
};


// The engine's case mapping with the Basic Latin letters done in place.
inline char16_t upperUnit(char16_t c) {
    if (c < 128) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
    return toUpperChar(c);
}

// True when the stored upper-cased name equals `name` upper-cased.
bool sameName(const Text& stored, TextView name) {
    if (stored.size() != name.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (stored[i] != upperUnit(name[i])) return false;
    return true;
}

// The delimiter set over the code units below 128 (all of its members are there).
struct DelimiterTable {
    bool member[128];
    DelimiterTable() {
        for (int c = 0; c < 128; ++c) member[c] = isDelimiter(static_cast<char16_t>(c));
    }
};
const DelimiterTable kDelimiters;

// Checks the name rules and computes the bucket hash in one pass; false for a name that
// is empty, begins with a digit or holds a delimiter.
bool validNameHash(TextView name, uint8_t& hash) {
    if (name.empty() || isDigit(name[0])) return false;
    uint8_t h = 0;
    for (const char16_t c : name) {
        if (c < 128 && kDelimiters.member[c]) return false;
        h = kPearson[(upperUnit(c) & 0xFF) ^ h];
    }
    hash = h;
    return true;
}

// Grows the element array so that index i exists; false (and error 123) when the memory for
// that many elements cannot be had, so a hostile index cannot bring the engine down.
bool growTo(Variable& v, int32_t i) {
    auto& elements = v.content.elements;
    if (static_cast<size_t>(i) < elements.size()) return true;
    try {
        elements.resize(static_cast<size_t>(i) + 1);
    } catch (const std::bad_alloc&) {
        setError(ERR_TOO_MANY_VARIABLES);
        return false;
    } catch (const std::length_error&) {
        setError(ERR_TOO_MANY_VARIABLES);
        return false;
    }
    return true;
}

// The element index for the text key `key` (upper-cased in place); for a write an
// unknown key is added, mapped to the element the write will create.
int32_t keyIndex(Variable& v, Text& key, bool forWrite) {
    upperText(key);
    auto& keys = v.content.indices;
    auto it = keys.lower_bound(key);
    if (it != keys.end() && it->first == key) return it->second;
    if (!forWrite) return -1;
    const int32_t index = v.count();
    keys.emplace_hint(it, std::move(key), index);
    return index;
}

}  // namespace

uint8_t pearsonHash(TextView upperKey) {
    uint8_t h = 0;
    for (char16_t c : upperKey) h = kPearson[(c & 0xFF) ^ h];
    return h;
}

int32_t slotNumber(const Variable* v) {
    return static_cast<int32_t>(v - eng.variables.data());
}

Variable* findVariable(TextView name, bool create) {
    if (!name.empty() && name[0] == u'$') name.remove_prefix(1);
    uint8_t hash = 0;
    if (!validNameHash(name, hash)) {
        setError(ERR_BAD_VARIABLE_NAME);
        return nullptr;
    }
    if (!eng.variables.made()) {
        ++gNameGeneration;
        eng.variables.make();
    }
    const size_t first = static_cast<size_t>(hash) * VAR_BUCKET_SLOTS;
    Variable* bucket = eng.variables.data() + first;
    for (int s = 0; s < VAR_BUCKET_SLOTS; ++s) {
        Variable& slot = bucket[s];
        if (slot.isFree()) {
            // The slot that ends the probe is handed out even without create: whatever the
            // caller puts into it is inside the bucket's reach.
            eng.variables.reachSlot(first + static_cast<size_t>(s));
            if (create) slot.name = upperCopy(name);
            return &slot;
        }
        if (sameName(slot.name, name)) return &slot;
    }
    setError(ERR_TOO_MANY_VARIABLES);
    return nullptr;
}

Variable* findAndRemember(TextView name, bool create, NameCache& cache) {
    Variable* v = findVariable(name, create);
    // A free slot (an unknown name read without create) may later go to another name.
    if (v && !v->isFree()) {
        cache.slot = v;
        cache.generation = gNameGeneration;
    }
    return v;
}

bool resolveReference(TextView text, bool forWrite, Reference& out) {
    const size_t open = text.find(u'[');
    if (open == npos) {
        out.var = findVariable(text, forWrite);
        out.index = 0;
        return out.var != nullptr;
    }
    const size_t close = findMatchingBracket(text, open);
    if (close == npos) {
        setError(ERR_BRACKET_NOT_FOUND);
        return false;
    }
    return resolveIndexedReference(text, open, close, forWrite, out);
}

bool resolveIndexedReference(TextView text, size_t open, size_t close, bool forWrite, Reference& out,
                             NameCache* cache, KeptExpression* index) {
    const uint32_t jc = eng.jumpCounter;
    const TextView name = text.substr(0, open);
    Variable* var = cache ? findVariable(name, forWrite, *cache) : findVariable(name, forWrite);
    if (!var) return false;

    const size_t first = skipSpaces(text, open + 1);
    if (first == close) {
        const int32_t n = var->count();
        out.var = var;
        out.index = forWrite ? n : (n > 0 ? n - 1 : 0);
        return true;
    }

    const uint32_t clears = gNameGeneration;
    Variant key;
    if (!index || !evaluateNumberForm(*index, key.number)) {
        const TextView indexText = text.substr(open + 1, close - open - 1);
        key = index ? evaluateExpression(indexText, *index) : evaluateExpression(indexText);
    }
    if (stopped(jc)) return false;
    if (clears != gNameGeneration) {
        var = cache ? findVariable(name, forWrite, *cache) : findVariable(name, forWrite);
        if (!var) return false;
    }
    out.var = var;
    out.index = key.isString ? keyIndex(*var, key.text, forWrite) : key.number;
    return true;
}

Variant readElement(const Variable& v, int32_t i, bool asText) {
    Variant r;
    r.isString = asText;
    if (i < 0 || i >= v.count()) return r;
    const Element& e = v.content.elements[static_cast<size_t>(i)];
    if (asText) {
        if (e.text) r.text = *e.text;
    } else {
        r.number = e.number;
    }
    return r;
}

void writeElement(Variable& v, int32_t i, const Variant& value) {
    if (i < 0) return;
    if (!growTo(v, i)) return;
    Element& e = v.content.elements[static_cast<size_t>(i)];
    if (value.isString)
        e.text = value.text;
    else
        e.number = value.number;
}

void writeElement(Variable& v, int32_t i, Variant&& value) {
    if (i < 0) return;
    if (!growTo(v, i)) return;
    Element& e = v.content.elements[static_cast<size_t>(i)];
    if (value.isString)
        e.text = std::move(value.text);
    else
        e.number = value.number;
}

void appendElementText(Variable& v, int32_t i, TextView suffix) {
    if (i < 0) return;
    if (!growTo(v, i)) return;
    Element& e = v.content.elements[static_cast<size_t>(i)];
    if (!e.text) e.text.emplace();
    e.text->append(suffix);
}

void emptyVariable(Variable& v) {
    v.content = VarContent{};
}

void clearAllVariables() {
    ++gNameGeneration;
    // A table not made yet holds no names; findVariable makes it when a name is first looked
    // up, so a process that never runs code (a tool that only reads a game) never pays for
    // its 12,800 slots.
    if (!eng.variables.made()) {
        eng.variables.unmake();
        return;
    }
    eng.variables.freeAll();
}

int32_t systemNumber(TextView name) {
    const bool hadError = failed();
    const Variable* v = findVariable(name, false);
    if (!v) {
        if (!hadError) resetError();
        return 0;
    }
    return v->count() > 0 ? v->content.elements[0].number : 0;
}

void fillElements(Variable& v, const Variant* values, int count) {
    for (int i = 0; i < count; ++i) writeElement(v, i, values[i]);
}

Variant firstValue(const Variable& v) {
    if (v.count() == 0) return Variant::str(Text());
    const Element& e = v.content.elements[0];
    if (e.text) return Variant::str(*e.text);
    return Variant::num(e.number);
}

void moveContent(Variable& target, Variable& source) {
    if (&target == &source) return;
    target.content = std::move(source.content);
    source.content = VarContent{};
}

void removeElement(Variable& v, int32_t i) {
    auto& elements = v.content.elements;
    if (i < 0 || i >= v.count()) return;
    elements.erase(elements.begin() + i);
    auto& keys = v.content.indices;
    // Keys of the removed element go; keys of later elements follow them down by one.
    std::erase_if(keys, [i](const auto& k) { return k.second == i; });
    for (auto& k : keys)
        if (k.second > i) --k.second;
}

void copyArray(TextView target, TextView source, const Variant* start, const Variant* count) {
    Variable* to = findVariable(trimView(target), true);
    if (!to) return;
    Variable* from = findVariable(trimView(source), false);
    if (!from || from == to) return;

    int32_t first = start ? start->number : 0;
    const int32_t wanted = count ? count->number : from->count();
    emptyVariable(*to);
    if (wanted <= 0) return;
    if (first < 0) first = 0;
    const int32_t available = from->count() - first;
    if (available <= 0) return;
    const int32_t n = std::min(wanted, available);

    const auto& src = from->content;
    to->content.elements.assign(src.elements.begin() + first, src.elements.begin() + first + n);
    auto& keys = to->content.indices;
    for (const auto& [key, index] : src.indices)
        if (index >= first && index < first + n) keys.emplace_hint(keys.end(), key, index - first);
}

int stKillVar(Variant* args, int count, Text&, int) {
    if (count == 0) {
        clearAllVariables();
        return 0;
    }
    Variable* v = findVariable(trimView(args[0].text), false);
    if (!v) return 0;
    if (count == 1)
        emptyVariable(*v);
    else
        removeElement(*v, args[1].number);
    return 0;
}

int stCopyArr(Variant* args, int count, Text&, int) {
    copyArray(args[0].text, args[1].text, count > 2 ? &args[2] : nullptr, count > 3 ? &args[3] : nullptr);
    return 0;
}

}  // namespace zlt
