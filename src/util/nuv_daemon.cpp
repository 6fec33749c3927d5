/*
 * Splits off a background child by one fork, while the parent gets the child's id back at once.
 * The child ignores the terminal's stop signals before it gives the terminal up, then closes
 * inherited descriptors unless told to keep them all, and last points standard input at /dev/null.
 */
#include "util/nuv_daemon.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include "log/nuv_log.h"
#include "net/nuv_socket_io.h"
#include "util/nuv_process_manage.h"
#include "util/nuv_sig_process.h"

namespace {

void closeDescriptorsFrom3(int32_t keepFd) {
    const long tableSize = sysconf(_SC_OPEN_MAX);
    const unsigned last = tableSize > 0 ? static_cast<unsigned>(tableSize - 1) : ~0U;
    // One call per range instead of a system call per possible descriptor; the loop is for
    // kernels without close_range.
    auto closeRange = [](unsigned first, unsigned lastFd) {
        if (first > lastFd) {
            return;
        }
        if (close_range(first, lastFd, 0) != 0) {
            for (unsigned fd = first; fd <= lastFd && fd < 65536; ++fd) {
                close(static_cast<int>(fd));
            }
        }
    };
    // Two ranges spare keepFd: 7 closes 3 to 6 and 8 to last. For 3 the first range is 3 to 2,
    // which closeRange skips as empty.
    if (keepFd >= 3 && static_cast<unsigned>(keepFd) <= last) {
        closeRange(3, static_cast<unsigned>(keepFd) - 1);
        closeRange(static_cast<unsigned>(keepFd) + 1, last);
    } else {
        closeRange(3, last);
    }
}

}  // namespace

extern "C" {

int32_t SProc_TurnToDaemon(int32_t keepFd) {
    const int32_t pid = SProc_Fork();
    if (pid < 0) {
        SLOG_FATAL("failed to fork first child!");
        return -1;
    }
    if (pid > 0) {
        return pid;
    }

    SSig_Signal(SIGTTOU, SIG_IGN);
    SSig_Signal(SIGTTIN, SIG_IGN);
    SSig_Signal(SIGTSTP, SIG_IGN);
    const int tty = open("/dev/tty", O_RDWR);
    if (tty >= 0) {
        ioctl(tty, TIOCNOTTY, nullptr);
        close(tty);
    }
    if (keepFd != SPROC_DAEMON_KEEP_ALL_FDS) {
        closeDescriptorsFrom3(keepFd);
    }
    const int devNull = open("/dev/null", O_RDWR);
    if (devNull >= 0) {
        dup2(devNull, STDIN_FILENO);
        // With a standard descriptor closed beforehand, open may return 0 to 2, which has to stay
        // open.
        if (devNull > STDERR_FILENO) {
            close(devNull);
        }
    }
    SIo_CloseStdoutBuffer();
    return 0;
}

}  // extern "C"
