// Worker threads: see workers.h.
#include "workers.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <system_error>

namespace zlt {

// Division rounds down, so only full parts count: 250 units at 100 per part give 2, and 50 units
// give 1. A perPart of 0 yields one part instead of dividing by zero.
int workerCount(size_t size, size_t perPart) {
    const size_t machine = std::max(1u, std::thread::hardware_concurrency());  // 0: not known
    const size_t wanted = perPart == 0 ? 1 : size / perPart;
    return static_cast<int>(std::clamp<size_t>(wanted, 1, std::min<size_t>(machine, MAX_WORKERS)));
}

// Threads are started in order of k and the loop stops at the first failure, so the crew's threads
// serve exactly parts 1 to threads_.size(). run relies on this to know which parts are left for
// the calling thread.
WorkerCrew::WorkerCrew(int parts) : parts_(std::max(parts, 1)), errors_(static_cast<size_t>(parts_)) {
    threads_.reserve(static_cast<size_t>(parts_ - 1));
    for (int k = 1; k < parts_; ++k) {
        try {
            threads_.emplace_back([this, k] { serve(k); });
        } catch (const std::system_error&) {
            break;  // no more threads to be had: the other parts run on the calling thread
        } catch (const std::bad_alloc&) {
            break;
        }
    }
}

WorkerCrew::~WorkerCrew() {
    {
        // Set under the mutex so that a thread that has just tested its wait condition cannot miss
        // the wake-up and sleep on, which would block the join.
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_all();
}  // the threads are joined as threads_ goes

void WorkerCrew::runPart(int k) {
    try {
        (*work_)(k);
    } catch (...) {
        // Each part writes its own slot, so no lock is needed here.
        errors_[static_cast<size_t>(k)] = std::current_exception();
    }
}

void WorkerCrew::serve(int k) {
    unsigned seen = 0;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            // Comparing counters instead of trusting the notification lets a thread that reaches
            // this wait late still find its step.
            wake_.wait(lock, [&] { return ending_ || step_ != seen; });
            if (ending_) return;
            seen = step_;
        }
        runPart(k);
        std::lock_guard lock(mutex_);
        if (--running_ == 0) done_.notify_one();
    }
}

void WorkerCrew::run(const std::function<void(int)>& work) {
    const int threaded = static_cast<int>(threads_.size());
    std::fill(errors_.begin(), errors_.end(), nullptr);
    // Written before step_ changes under the mutex, so a thread that sees the new step also sees
    // this pointer and the cleared errors.
    work_ = &work;
    if (threaded > 0) {
        {
            std::lock_guard lock(mutex_);
            running_ = threaded;
            ++step_;
        }
        wake_.notify_all();
    }
    runPart(0);
    for (int k = threaded + 1; k < parts_; ++k) runPart(k);
    if (threaded > 0) {
        std::unique_lock lock(mutex_);
        // Reached even if part 0 threw, because runPart caught it; the threads may still be using
        // the caller's function.
        done_.wait(lock, [&] { return running_ == 0; });
    }
    work_ = nullptr;
    for (const std::exception_ptr& e : errors_)
        if (e) std::rethrow_exception(e);
}

void growThreadHeap(size_t bytes) {
    constexpr size_t kBlock = size_t{120} << 10;  // small enough to come from the heap itself
    std::vector<std::unique_ptr<char[]>> blocks;
    blocks.reserve(bytes / kBlock + 1);
    for (size_t got = 0; got < bytes; got += kBlock) blocks.push_back(std::make_unique_for_overwrite<char[]>(kBlock));
}

bool readFileRange(int fd, char* into, size_t begin, size_t end) {
    while (begin < end) {
        // pread takes the offset explicitly and leaves the shared file position alone. It may
        // return fewer bytes than asked, hence the loop.
        const ssize_t n = ::pread(fd, into + begin, end - begin, static_cast<off_t>(begin));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        begin += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace zlt
