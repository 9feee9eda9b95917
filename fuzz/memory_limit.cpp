// A memory limit for the fuzz targets and the replay of their inputs: while an input runs,
// the global operator new refuses (std::bad_alloc) a single request above kLargestRequest
// and any request that would take the memory allocated through it above kMostInUse. (The
// fuzzer's own start-up needs larger blocks, hence the limit applies to inputs only.) A
// hostile game can ask for more memory than the machine has; with the limit that ends in
// the engine's out-of-memory error, the path a real player takes when memory runs out,
// instead of the fuzzer's own out-of-memory report. Blocks still go through malloc and
// free, so the address sanitizer keeps checking every access to them.
//
// Large blocks are kept for reuse. Every input makes and frees the engine's variable table
// (more than a megabyte) a few times; under the address sanitizer each such block is mapped
// afresh and its pages faulted in and cleared again, which cost most of an input's time. A
// freed block of kReusedFrom bytes or more is therefore kept (at most kKeptBlocks of them)
// and handed out again for a request of the same size. While it is kept it is poisoned, so
// an access to it still fails as an access to freed memory would.
#include <malloc.h>

#include <array>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "harness.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELNOR_FUZZ_ASAN 1
#endif
#endif
#if !defined(VELNOR_FUZZ_ASAN) && defined(__SANITIZE_ADDRESS__)
#define VELNOR_FUZZ_ASAN 1
#endif
#ifdef VELNOR_FUZZ_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

constexpr size_t kLargestRequest = size_t{16} << 20;
constexpr size_t kMostInUse = size_t{512} << 20;
constexpr size_t kReusedFrom = size_t{256} << 10;
constexpr size_t kKeptBlocks = 4;

size_t gInUse = 0;
bool gLimited = false;

void poison(void* p, size_t size) {
#ifdef VELNOR_FUZZ_ASAN
    __asan_poison_memory_region(p, size);
#else
    (void)p;
    (void)size;
#endif
}

void unpoison(void* p, size_t size) {
#ifdef VELNOR_FUZZ_ASAN
    __asan_unpoison_memory_region(p, size);
#else
    (void)p;
    (void)size;
#endif
}

// Freed large blocks, each with its usable size; a free entry has a null block.
struct KeptBlock {
    void* block = nullptr;
    size_t size = 0;
};
std::array<KeptBlock, kKeptBlocks> gKept;

// A kept block for a request of `size` bytes: one of that size, or a little larger (the
// C library's own allocator rounds sizes up); only the bytes asked for are unpoisoned.
void* takeKept(size_t size) {
    for (KeptBlock& k : gKept)
        if (k.block && k.size >= size && k.size - size <= size / 16) {
            void* p = k.block;
            k = KeptBlock{};
            unpoison(p, size);
            return p;
        }
    return nullptr;
}

bool keep(void* p, size_t size) {
    for (KeptBlock& k : gKept)
        if (!k.block) {
            poison(p, size);
            k = KeptBlock{p, size};
            return true;
        }
    return false;
}

void* allocate(size_t size) noexcept {
    if (gLimited && (size > kLargestRequest || gInUse + size > kMostInUse)) return nullptr;
    void* p = size >= kReusedFrom ? takeKept(size) : nullptr;
    if (!p) p = std::malloc(size ? size : 1);
    if (p) gInUse += malloc_usable_size(p);
    return p;
}

void release(void* p) noexcept {
    if (!p) return;
    const size_t size = malloc_usable_size(p);
    gInUse -= size;
    if (size >= kReusedFrom && keep(p, size)) return;
    std::free(p);
}

void* allocateOrThrow(size_t size) {
    void* p = allocate(size);
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace

namespace velnor_fuzz {

size_t MemoryLimit::inUse() { return gInUse; }
MemoryLimit::MemoryLimit() { gLimited = true; }
MemoryLimit::~MemoryLimit() { gLimited = false; }

}  // namespace velnor_fuzz

void* operator new(size_t size) { return allocateOrThrow(size); }
void* operator new[](size_t size) { return allocateOrThrow(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
