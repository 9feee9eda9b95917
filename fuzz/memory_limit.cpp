// A memory limit for the fuzz targets and the replay of their inputs: while an input runs,
// the global operator new refuses (std::bad_alloc) a single request above kLargestRequest
// and any request that would take the memory allocated through it above kMostInUse. (The
// fuzzer's own start-up needs larger blocks, hence the limit applies to inputs only.) A
// hostile game can ask for more memory than the machine has; with the limit that ends in
// the engine's out-of-memory error, the path a real player takes when memory runs out,
// instead of the fuzzer's own out-of-memory report. Blocks still go through malloc and
// free, so the address sanitizer keeps checking every access to them.
#include <malloc.h>

#include <cstddef>
#include <cstdlib>
#include <new>

#include "harness.h"

namespace {

constexpr size_t kLargestRequest = size_t{16} << 20;
constexpr size_t kMostInUse = size_t{512} << 20;

size_t gInUse = 0;
bool gLimited = false;

void* allocate(size_t size) noexcept {
    if (gLimited && (size > kLargestRequest || gInUse + size > kMostInUse)) return nullptr;
    void* p = std::malloc(size ? size : 1);
    if (p) gInUse += malloc_usable_size(p);
    return p;
}

void release(void* p) noexcept {
    if (!p) return;
    const size_t size = malloc_usable_size(p);
    gInUse -= size;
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
