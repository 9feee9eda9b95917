// Worker threads for a job that falls into independent parts (reading a large game file,
// writing and reading a large saved state).
//
// A WorkerCrew of n parts runs steps of a job: each run(work) calls work(k) for every k
// from 0 to n - 1 and returns when all of them have ended. Part 0 runs on the calling
// thread, every other part on a thread of the crew's own, started once for all the steps;
// the parts for which the system gave no thread run on the calling thread after part 0.
// An exception that a part throws (memory running out) never ends the process: it is
// carried to the calling thread and rethrown by run once every part of the step has
// ended, that of the lowest part when several threw. A part may touch only what the
// caller handed it; the engine's state belongs to the calling thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zlt {

constexpr int MAX_WORKERS = 8;

// How many parts a job of `size` units is worth cutting into when a part should have at
// least `perPart` units: 1 to MAX_WORKERS, and never more than the machine runs at once.
int workerCount(size_t size, size_t perPart);

class WorkerCrew {
public:
    explicit WorkerCrew(int parts);
    WorkerCrew(const WorkerCrew&) = delete;
    WorkerCrew& operator=(const WorkerCrew&) = delete;
    ~WorkerCrew();

    int parts() const { return parts_; }
    void run(const std::function<void(int)>& work);

private:
    void serve(int k);
    void runPart(int k);

    int parts_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(int)>* work_ = nullptr;
    unsigned step_ = 0;   // counts the steps handed out; a thread runs each step once
    int running_ = 0;     // parts of the current step still running on the crew's threads
    bool ending_ = false;
    std::vector<std::exception_ptr> errors_;
    std::vector<std::jthread> threads_;  // last: they end before what they use goes
};

// Hands out the numbers 0 .. count - 1 to the parts of a crew step, one at a time, so that
// a part whose thread runs more gets more of the work.
class WorkQueue {
public:
    explicit WorkQueue(size_t count) : count_(count) {}
    bool take(size_t& item) {
        item = next_.fetch_add(1, std::memory_order_relaxed);
        return item < count_;
    }

private:
    std::atomic<size_t> next_{0};
    size_t count_;
};

// The C library gives every thread but the first a heap of its own that grows a page at a
// time, each step a system call that holds up the page faults of every other thread. A
// worker about to allocate `bytes` takes that much in large blocks and gives it back first:
// its heap then grows in a few large steps, and the texts fill the room without more calls.
void growThreadHeap(size_t bytes);

// Reads bytes [begin, end) of the open file `fd` into into + begin, each at its own offset,
// so that several parts may read pieces of one file at once; false on an error or when the
// file ends early.
bool readFileRange(int fd, char* into, size_t begin, size_t end);

}  // namespace zlt
