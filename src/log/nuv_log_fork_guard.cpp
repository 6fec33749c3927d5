#include "log/nuv_log_fork_guard.hpp"

#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

namespace {

constexpr int32_t kKeptFdSlots = 64;

// Operations running now (a thread counts once, however deeply nested) and forks waiting for
// them to end. Both sides write their own counter before they read the other's, with sequential
// consistency, so that either the operation sees the fork or the fork sees the operation.
std::atomic<int32_t> _opsInFlight{0};
std::atomic<int32_t> _forksPending{0};
// How deep the calling thread is in operations, and whether it is counted in _opsInFlight. A
// fork from a signal handler that interrupted an operation must not wait for its own thread, and
// a line logged by such a handler must not wait for a fork that waits for the line it
// interrupted. The state is changed around the counter's update, so that a handler finds either
// a state that tells or kChanging, the instant of the update itself.
enum OpState : int32_t { kOut = 0, kChanging = 1, kIn = 2 };
thread_local int32_t _opDepth = 0;
thread_local volatile int32_t _opState = kOut;
// Whether the forking thread counts in _opsInFlight, from the prepare handler for the child's.
thread_local int32_t _forkerCount = 0;
// A fork that interrupted its own thread while that thread counted itself in or out waits this
// long for the count to drop to zero (it was not counted yet, or no more) before it takes the
// thread as counted.
constexpr int64_t kChangingWaitNs = 10000000;
// Descriptor + 1 per used slot, so that the zeroed array is empty.
std::atomic<int> _keptFds[kKeptFdSlots];

int64_t monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);    // async-signal-safe, as fork handlers must be
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Waits until no more than own operations run (the running ones are a few system calls each).
bool waitForOpsAtMost(int32_t own, int64_t untilNs) {
    while (_opsInFlight.load(std::memory_order_seq_cst) > own) {
        if (untilNs > 0 && monotonicNs() > untilNs) {
            return false;
        }
        sched_yield();
    }
    return true;
}

void prepareFork() {
    _forksPending.fetch_add(1, std::memory_order_seq_cst);
    const int32_t state = _opState;
    if (state == kChanging) {
        _forkerCount = waitForOpsAtMost(0, monotonicNs() + kChangingWaitNs) ? 0 : 1;
        if (_forkerCount == 1) {
            waitForOpsAtMost(1, 0);
        }
        return;
    }
    _forkerCount = state == kIn ? 1 : 0;
    waitForOpsAtMost(_forkerCount, 0);
}

void resumeParent() {
    _forksPending.fetch_sub(1, std::memory_order_release);
}

// The child has only the forking thread: nothing else is in flight, and the threads that kept
// descriptors open are gone, so their descriptors are of no use here and would only keep files
// (and the locks on them) alive.
void startChild() {
    _forksPending.store(0, std::memory_order_relaxed);
    _opsInFlight.store(_forkerCount, std::memory_order_relaxed);
    for (std::atomic<int> &slot : _keptFds) {
        const int kept = slot.exchange(0, std::memory_order_relaxed);
        if (kept > 0) {
            close(kept - 1);
        }
    }
}

// Installed when the library is loaded, before any file of the log can be open.
const int _isForkGuardInstalled = pthread_atfork(prepareFork, resumeParent, startChild);

}  // namespace

namespace pev::log {

__attribute__((hot)) void ForkSafeOp::enter() {
    if (isIn_) {
        return;
    }
    isIn_ = true;
    if (_opDepth > 0) {
        ++_opDepth;
        return;
    }
    for (;;) {
        _opState = kChanging;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        _opsInFlight.fetch_add(1, std::memory_order_seq_cst);
        if (_forksPending.load(std::memory_order_seq_cst) == 0) {
            _opDepth = 1;
            std::atomic_signal_fence(std::memory_order_seq_cst);
            _opState = kIn;
            return;
        }
        _opsInFlight.fetch_sub(1, std::memory_order_seq_cst);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        _opState = kOut;
        while (_forksPending.load(std::memory_order_acquire) != 0) {
            sched_yield();
        }
    }
}

__attribute__((hot)) void ForkSafeOp::leave() {
    if (!isIn_) {
        return;
    }
    isIn_ = false;
    if (--_opDepth == 0) {
        _opState = kChanging;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        _opsInFlight.fetch_sub(1, std::memory_order_release);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        _opState = kOut;
    }
}

int32_t forkRegisterKeptFd(int fd) {
    (void) _isForkGuardInstalled;
    for (int32_t i = 0; i < kKeptFdSlots; ++i) {
        int expected = 0;
        if (_keptFds[i].compare_exchange_strong(expected, fd + 1, std::memory_order_relaxed)) {
            return i;
        }
    }
    return -1;
}

void forkForgetKeptFd(int32_t slot) {
    if (slot >= 0 && slot < kKeptFdSlots) {
        _keptFds[slot].store(0, std::memory_order_relaxed);
    }
}

}  // namespace pev::log
