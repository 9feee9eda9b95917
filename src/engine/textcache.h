// A bounded table of data kept by text: what a piece of code text parses to (an
// expression, an assignment statement), looked up by the text itself the next time the same
// text comes, so that it need not be parsed again. Only data that follows from the text
// alone belongs here; anything that depends on the state of the moment is worked out anew.
//
// Invariants: an entry lives until the table is emptied, which happens only when it is full
// and the caller allows it (no entry may be in use then); the table never holds two entries
// for one text.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "text.h"

namespace zlt {

template <typename Value, size_t MaxEntries = 4096>
class TextKeyedTable {
public:
    // A hash over the text's bytes, eight at a time.
    static uint64_t hashOf(TextView t) {
        const auto* p = reinterpret_cast<const unsigned char*>(t.data());
        const size_t size = t.size() * sizeof(char16_t);
        uint64_t h = 0x9E3779B97F4A7C15ull ^ size;
        size_t n = size;
        for (; n >= 8; p += 8, n -= 8) h = mix(h, load(p));
        if (n > 0) {  // the last one to three code units
            uint64_t w = 0;
            if (size >= 8) {
                w = load(p + n - 8);  // the last eight bytes, some of them hashed already
            } else {
                for (size_t k = 0; k < n; ++k) w |= uint64_t{p[k]} << (8 * k);
            }
            h = mix(h, w);
        }
        return h;
    }

    // The entry for `text` (whose hashOf is `hash`), or null.
    Value* find(TextView text, uint64_t hash) const {
        if (slots_.empty()) return nullptr;
        for (size_t i = hash & kMask;; i = (i + 1) & kMask) {
            const Slot& slot = slots_[i];
            if (!slot.value) return nullptr;
            if (slot.hash == hash && same(slot.text, text)) return slot.value.get();
        }
    }

    // Keeps `value` for `text`. A full table is emptied first when `mayEmpty`, otherwise the
    // value is not kept. Returns the kept entry, or null.
    Value* add(TextView text, uint64_t hash, Value&& value, bool mayEmpty) {
        if (slots_.empty()) slots_.resize(kSlots);
        if (count_ >= MaxEntries) {
            if (!mayEmpty) return nullptr;
            for (Slot& slot : slots_) slot = Slot{};
            count_ = 0;
            ++generation_;
        }
        size_t i = hash & kMask;
        for (; slots_[i].value; i = (i + 1) & kMask)
            if (slots_[i].hash == hash && same(slots_[i].text, text)) return slots_[i].value.get();
        Slot& slot = slots_[i];
        slot.hash = hash;
        slot.text.assign(text);
        slot.value = std::make_unique<Value>(std::move(value));
        ++count_;
        return slot.value.get();
    }

    // Changes whenever the table is emptied: an entry found under one generation stays where
    // it is until the generation changes.
    uint64_t generation() const { return generation_; }

private:
    static constexpr size_t kSlots = 2 * MaxEntries;  // at most half full
    static_assert((kSlots & (kSlots - 1)) == 0, "the slot count must be a power of two");
    static constexpr size_t kMask = kSlots - 1;

    struct Slot {
        uint64_t hash = 0;
        Text text;
        std::unique_ptr<Value> value;  // null: the slot is free
    };

    static uint64_t load(const unsigned char* p) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        return w;
    }
    static uint64_t mix(uint64_t h, uint64_t w) {
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        return h ^ (h >> 32);
    }

    // An empty view may have no data at all, which memcmp must not be given.
    static bool same(const Text& stored, TextView t) {
        return stored.size() == t.size() &&
               (t.empty() || std::memcmp(stored.data(), t.data(), t.size() * sizeof(char16_t)) == 0);
    }

    std::vector<Slot> slots_;
    size_t count_ = 0;
    uint64_t generation_ = 1;
};

// The value kept in `table` for `text`, or else a new one that `make` fills in (and that is
// kept when the text has at most `maxKept` units); null when `make` fails, and then
// nothing is kept, so that the next time the text comes it fails the same way.
template <typename T, size_t N, typename Make>
std::shared_ptr<T> keptOrMade(TextKeyedTable<std::shared_ptr<T>, N>& table, TextView text, size_t maxKept, Make make) {
    const bool keepable = text.size() <= maxKept;
    const uint64_t hash = keepable ? table.hashOf(text) : 0;
    if (keepable) {
        if (const std::shared_ptr<T>* found = table.find(text, hash)) return *found;
    }
    auto value = std::make_shared<T>();
    if (!make(*value)) return nullptr;
    if (keepable) table.add(text, hash, std::shared_ptr<T>(value), true);
    return value;
}

}  // namespace zlt
