// Keeps the log's file work and fork apart. A child forked by one thread while another was in
// the middle of a line or a roll would inherit that thread's descriptor, and with it the roll's
// lock, which then lives as long as the child. O_CLOEXEC does not help a child that never execs.
//
// Each file operation of the log (a line, a roll, the asynchronous writer opening or closing its
// file) runs inside a ForkSafeOp. A fork waits in its prepare handler until no operation of
// another thread is running and holds new ones back until it is done; the child starts with no
// operation in flight. The cost per line is an atomic increment, a load and a decrement, and a few
// stores to the thread's own state. A fork from a signal handler that interrupted an operation of
// its own thread does not wait for that thread.
#ifndef PEV_LOG_NUV_LOG_FORK_GUARD_HPP
#define PEV_LOG_NUV_LOG_FORK_GUARD_HPP

#include <cstdint>

namespace pev::log {

class ForkSafeOp {
public:
    ForkSafeOp() { enter(); }
    ~ForkSafeOp() { leave(); }
    ForkSafeOp(const ForkSafeOp &) = delete;
    ForkSafeOp &operator=(const ForkSafeOp &) = delete;

    // Steps out for a wait that holds no descriptor (a roll polling for its lock), so that a fork
    // meanwhile is not held up; enter() steps back in. Nested in an outer operation of the same
    // thread (a signal handler that logs inside a line) both only count.
    void enter();
    void leave();

private:
    bool isIn_ = false;
};

// Descriptors kept open between operations by threads that a child does not have (the
// asynchronous writers): registered while open, closed in every child. Call both inside a
// ForkSafeOp, so that no fork falls between the open and the registration. Returns the slot,
// or -1 when every slot is taken (the descriptor then stays the caller's alone).
int32_t forkRegisterKeptFd(int fd);
void forkForgetKeptFd(int32_t slot);

}  // namespace pev::log

#endif  // PEV_LOG_NUV_LOG_FORK_GUARD_HPP
