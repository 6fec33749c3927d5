/*
 * Sets signal dispositions through sigaction and queries the calling thread's signal mask. The
 * bulk setup goes through the same installer as a single handler, so ignored signals get the same
 * flags and empty mask.
 */
#include "util/nuv_sig_process.h"

#include <signal.h>

#include <cerrno>
#include <initializer_list>

extern "C" {

F_SSIG_HANDLER_T SSig_Signal(int32_t signo, F_SSIG_HANDLER_T fnHandler) {
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = fnHandler;
    sigemptyset(&action.sa_mask);
    // An alarm exists to cut a blocking call short, so it must not restart it.
    action.sa_flags = signo == SIGALRM ? SA_INTERRUPT : SA_RESTART;
    if (sigaction(signo, &action, &previous) < 0) {
        return SIG_ERR;
    }
    return previous.sa_handler;
}

void SSig_InitHandlers(void) {
    for (int32_t signo = 1; signo <= SIGRTMAX; ++signo) {
        switch (signo) {
        // SIGKILL and SIGSTOP cannot be ignored at all. SIGCHLD keeps its disposition because
        // ignoring it makes the kernel reap children itself, and a later waitpid would fail with
        // ECHILD.
        case SIGABRT:
        case SIGKILL:
        case SIGTERM:
        case SIGCHLD:
        case SIGSTOP:
        case SIGPROF:
            break;
        default:
            SSig_Signal(signo, SIG_IGN);
            break;
        }
    }
}

void SSig_PrintSigalMask(void) {
    const int savedErrno = errno;
    sigset_t mask;
    if (pthread_sigmask(SIG_BLOCK, nullptr, &mask) == 0) {
        for (int signo : {SIGINT, SIGQUIT, SIGUSR1, SIGALRM, SIGABRT, SIGTERM}) {
            (void) sigismember(&mask, signo);
        }
    }
    errno = savedErrno;
}

}  // extern "C"
