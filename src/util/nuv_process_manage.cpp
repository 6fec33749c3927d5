/*
 * Forks children and keeps their ids in a table that normal code shares with signal handlers.
 * SProc_Fork adds an id, the SIGCHLD handler reaps and removes it, and the kill functions walk the
 * table to signal what is left. A handler can interrupt the thread in the middle of a table
 * operation, so walks and changes in normal code run with signals blocked. A forked child starts
 * with an empty table and its own handlers. The other functions decode wait statuses, name the
 * calling thread and log the environment.
 */
#include "util/nuv_process_manage.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "log/nuv_log.h"
#include "util/charmap.h"
#include "util/nuv_child_table.hpp"
#include "util/nuv_sig_process.h"
#include "util/result.hpp"

extern char **environ;

namespace {

using namespace pev::proc;

// Linux allows 16 bytes with the NUL and refuses a longer name instead of cutting it.
constexpr int32_t kThreadNameMax = 15;
// Takes read and write from others: a file requested as 0666 is created as 0660.
constexpr mode_t kChildUmask = 006;

// Blocks every signal in the calling thread for its lifetime and restores the previous mask.
class AllSignalsBlocked {
public:
    AllSignalsBlocked() {
        sigset_t all;
        sigfillset(&all);
        // saved_ holds a real mask only when this succeeds, so the destructor restores it only if
        // ok_ is set. Because the previous mask comes back, nested use works.
        ok_ = pthread_sigmask(SIG_BLOCK, &all, &saved_) == 0;
        if (unlikely(!ok_)) {
            SLOG_ERROR("sigprocmask() failure! error[%d]", errno);
        }
    }
    ~AllSignalsBlocked() {
        if (ok_ && unlikely(pthread_sigmask(SIG_SETMASK, &saved_, nullptr) != 0)) {
            SLOG_ERROR("sigprocmask() failure! error[%d]", errno);
        }
    }
    AllSignalsBlocked(const AllSignalsBlocked &) = delete;
    AllSignalsBlocked &operator=(const AllSignalsBlocked &) = delete;

private:
    sigset_t saved_{};
    bool ok_;
};

void setUpForkedChild(const sigset_t &savedMask) {
    pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);
    umask(kChildUmask);
    // fork copied the parent's table, whose entries are this child's siblings. Without the reset,
    // this child's SIGTERM handler would signal them.
    childTableReset();
    SSig_InitHandlers();
    // Installed after the general handlers so that these two stay in force.
    SSig_Signal(SIGCHLD, SProc_DefaultSigChild);
    SSig_Signal(SIGTERM, SProc_DefaultSigAbort);
    usleep(100);
}

// Kills without a log line or an allocation: it also runs inside the SIGTERM handler.
void signalChildren(int32_t signo) {
    // Entries are not removed here and a failed kill does not stop the walk.
    for (int32_t i = 0, n = childTableCount(); i < n; ++i) {
        kill(childTableAt(i), signo);
    }
}

// Case-insensitive search through the kit's folding table.
bool containsFolded(std::string_view text, std::string_view word) {
    // Adding to i, not subtracting from text.size(), keeps the unsigned arithmetic from wrapping
    // when the text is shorter than the word.
    for (size_t i = 0; i + word.size() <= text.size(); ++i) {
        size_t j = 0;
        // The casts keep bytes above 127 from becoming negative table indexes.
        while (j < word.size()
                && _charmap[static_cast<uint8_t>(text[i + j])] == _charmap[static_cast<uint8_t>(word[j])]) {
            ++j;
        }
        if (j == word.size()) {
            return true;
        }
    }
    return false;
}

// Passwords and keys in the environment must not reach a log file.
bool looksSecret(std::string_view name) {
    // A match anywhere in the name counts, so MONKEY is masked because of KEY.
    for (std::string_view word : {"PASS", "SECRET", "TOKEN", "KEY"}) {
        if (containsFolded(name, word)) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" {

int32_t SProc_Fork(void) {
    sigset_t childSignal;
    sigset_t savedMask;
    sigemptyset(&childSignal);
    sigaddset(&childSignal, SIGCHLD);
    // SIGCHLD stays blocked from before the fork until the child is in the table, so a child
    // that ends at once is reaped only after it was added.
    if (unlikely(pthread_sigmask(SIG_BLOCK, &childSignal, &savedMask) != 0)) {
        SLOG_FATAL("sigprocmask() failure! error[%d]", errno);
        return -1;
    }

    const pid_t pid = fork();
    if (unlikely(pid < 0)) {
        const int32_t err = errno;
        pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);
        SLOG_FATAL("fork() failure! error[%d]", err);
        errno = err;
        return -1;
    }
    if (pid == 0) {
        // The mask from before the fork goes along, otherwise the child would keep SIGCHLD
        // blocked.
        setUpForkedChild(savedMask);
        return 0;
    }

    // Widens the block from SIGCHLD to all signals, since a SIGTERM handler may walk the table
    // too. savedMask predates both blocks, so restoring it undoes both.
    sigset_t all;
    sigfillset(&all);
    if (unlikely(pthread_sigmask(SIG_BLOCK, &all, nullptr) != 0)) {
        SLOG_FATAL("sigprocmask() failure! error[%d]", errno);
        return -1;
    }
    // A tracking failure does not fail the fork: the caller still gets the id, but the functions
    // that signal all children will not reach this one.
    if (!childTableEnsure()) {
        SLOG_FATAL("Init sub-processes hashtable failure! ret[%d]", -1);
    } else {
        const int32_t ret = childTableInsert(pid);
        if (unlikely(ret < 0)) {
            SLOG_ERROR("add sub process to hashtable failure! ret[%d]", ret);
        }
    }
    if (unlikely(pthread_sigmask(SIG_SETMASK, &savedMask, nullptr) != 0)) {
        SLOG_ERROR("sigprocmask() failure! error[%d]", errno);
    }
    return pid;
}

int32_t SProc_Abort(int32_t pid) {
    return kill(pid, SIGTERM);
}

int32_t SProc_Kill(int32_t pid) {
    return kill(pid, SIGKILL);
}

int32_t SProc_GetExitStatus(const void *, int32_t waitStatus, int32_t *pOutCode) {
    int32_t code = 0;
    int32_t exited = 1;
    if (WIFEXITED(waitStatus)) {
        // The cast makes exit code 255 come back as -1 and 200 as -56; codes up to 127 are
        // unchanged.
        code = static_cast<int8_t>(WEXITSTATUS(waitStatus));
    } else if (WIFSIGNALED(waitStatus)) {
        code = WTERMSIG(waitStatus);
        exited = 0;
    }
    if (pOutCode) {
        *pOutCode = code;
    }
    return exited;
}

void SProc_RemoveSubProcess(int32_t pid) {
    if (childTableCount() > 0) {
        AllSignalsBlocked blocked;
        childTableRemove(pid);
    }
}

// Pending SIGCHLDs merge into one, so a single call may stand for several ended children and the
// loop runs until none is left. It waits for any child, including those not started by SProc_Fork,
// whose status is then gone for other waiters. errno is restored because the interrupted code may
// be about to read it.
void SProc_DefaultSigChild(int) {
    const int savedErrno = errno;
    pid_t pid;
    int status = 0;
    while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
        childTableRemove(pid);
    }
    errno = savedErrno;
}

void SProc_KillSubProcesses(int32_t signo) {
    if (childTableCount() > 0) {
        AllSignalsBlocked blocked;
        signalChildren(signo);
    }
}

void SProc_AbortSubProcesses(void) {
    SProc_KillSubProcesses(SIGTERM);
}

// Ignoring SIGCHLD first keeps the reaping handler out of the walk and lets the kernel discard
// ended children without zombies. The setting remains after the return, so SIGCHLD no longer
// removes entries.
void SProc_AbortSubProcessesOnSigAbort(void) {
    SSig_Signal(SIGCHLD, SIG_IGN);
    sigset_t all;
    sigset_t saved;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &saved);
    signalChildren(SIGTERM);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

void SProc_DefaultSigAbort(int) {
    SProc_AbortSubProcessesOnSigAbort();
    // exit() would run atexit handlers and flush stdio, which is not allowed inside a signal
    // handler.
    _exit(0);
}

int32_t SProc_HasSubProcess(void) {
    return childTableCount() > 0 ? 1 : 0;
}

void SProc_LogSubProcesses(void) {
    if (childTableCount() == 0) {
        return;
    }
    AllSignalsBlocked blocked;
    for (int32_t i = 0, n = childTableCount(); i < n; ++i) {
        SLOG_DEBUG("PrintSubProcesses  --  subProcess[%d]: %d", i + 1, childTableAt(i));
    }
}

int32_t SProc_SetCurrentThreadName(const char *pName) {
    char name[kThreadNameMax + 1] = {};
    if (pName) {
        // strncpy may leave out the NUL, but the buffer starts zeroed and its last byte is never
        // written.
        strncpy(name, pName, kThreadNameMax);
    }
    return pthread_setname_np(pthread_self(), name);
}

void SProc_LogEnvironVars(const char *pPrefix) {
    const char *prefix = pPrefix ? pPrefix : "NULL";
    for (char **pp = environ; pp && *pp; ++pp) {
        const std::string_view entry(*pp);
        // An entry without '=' has no value to hide: the whole text counts as the name and is
        // logged unchanged.
        const size_t eq = entry.find('=');
        const std::string_view name = entry.substr(0, eq);
        if (eq != std::string_view::npos && looksSecret(name)) {
            // The name is a slice of the entry without its own NUL, hence the explicit length.
            SLOG_DEBUG("[%s] ==> ENV-VAR:  (%.*s=******)", prefix, static_cast<int>(name.size()), name.data());
        } else {
            SLOG_DEBUG("[%s] ==> ENV-VAR:  (%s)", prefix, *pp);
        }
    }
}

}  // extern "C"
