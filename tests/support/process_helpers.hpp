// Helpers for tests that change process-wide state or watch what a process writes.
#ifndef PEV_TESTS_SUPPORT_PROCESS_HELPERS_HPP
#define PEV_TESTS_SUPPORT_PROCESS_HELPERS_HPP

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

namespace pev_test {

// Runs fn in a forked child and returns its exit status (fn's result), or -1 when the child
// died by a signal. Lets a table of cases each start from the process's initial state.
int runInChild(const std::function<int()> &fn);
// The same for a child that may hang: one still running after limit is killed, and the result
// is then kChildHung.
constexpr int kChildHung = -2;
int runInChildFor(const std::function<int()> &fn, std::chrono::steady_clock::duration limit);

// Collects the child into *pStatus; a child still running at the deadline is killed first.
// False when it had to be killed.
bool waitChildUntil(pid_t pid, std::chrono::steady_clock::time_point deadline, int *pStatus);
// Runs fn(0) .. fn(count - 1) at the same time, each in a forked child, and waits for them all.
// The number of children that did not exit with 0 (fn's result), or -1 when a fork failed.
int runInChildren(int count, const std::function<int(int)> &fn);

// Redirects a descriptor (1 or 2) into a temporary file for its lifetime; text() reads what
// was written so far.
class FdCapture {
public:
    explicit FdCapture(int fd);
    ~FdCapture();
    FdCapture(const FdCapture &) = delete;
    FdCapture &operator=(const FdCapture &) = delete;
    std::string text() const;

private:
    int fd_;
    int savedFd_;
    int captureFd_;
};

// A temporary directory removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string readFile(const std::string &path);

// Descriptors the process holds now.
int openFdCount();

// Whether process pid has a handler of sig installed (its SigCgt in /proc).
bool catchesSignal(pid_t pid, int sig);

// Whether process pid holds a descriptor of the file now at path (a file keeps its descriptors
// through a rename, under its new name).
bool holdsFile(pid_t pid, const std::string &path);

// Descriptors the process holds that name something under dir (-1 when it cannot tell). Only
// system calls and stack buffers, so that a child forked beside busy threads may call it first.
int openFdsUnder(const char *dir);

// A mkstemp/mkdtemp template for name (ending in XXXXXX) in the runner's temporary folder:
// $TMPDIR when set, /tmp otherwise.
std::string tempTemplate(const std::string &name);

}  // namespace pev_test

#endif  // PEV_TESTS_SUPPORT_PROCESS_HELPERS_HPP
