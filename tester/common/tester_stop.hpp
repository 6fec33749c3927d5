// How a run ends before its count: a SIGINT or SIGTERM (Ctrl-C, or --stop of another invocation,
// which sends the SIGTERM) asks the run to end as its normal end does, with its output flushed,
// its statistics written and what it holds released; a second one from a person ends the program
// at once, removing only the start flag's segment, which would outlive it. A repeated --stop is
// no such second one: the run ends once, as one --stop ends it.
// The run loops poll the request between their steps, and their sleeps wake up on it.
#ifndef PEV_TESTER_COMMON_TESTER_STOP_HPP
#define PEV_TESTER_COMMON_TESTER_STOP_HPP

#include <cstdint>

// Installs the handlers of SIGINT and SIGTERM (once; later calls do nothing). Called on the main
// thread before any other thread starts, so that every thread shares the handlers.
void TesterStop_Install(void);
// True once a SIGINT or SIGTERM arrived.
bool TesterStop_IsRequested(void);
// The program's exit status: 128 plus the signal number after a stop request, as shells report
// a program ended by a signal; else the run's own result.
int TesterStop_ExitStatus(int result);

// Sleeps ms milliseconds unless a stop is or gets requested, or extraFd (when >= 0) becomes
// readable; true when the sleep ended early for either.
bool TesterStop_SleepMs(int64_t ms, int extraFd = -1);

// What a paged query's item callback returns after its item: 0, or once a stop is requested a
// negative result with which the query ends instead of asking for its next page (a page already
// asked for is still waited for, within its time-out). The items of the page after the one in
// hand are left unwritten.
int32_t TesterStop_QueryItemResult(void);
// Whether a query ended with that result.
bool TesterStop_IsQueryEnded(int32_t result);

// The start flag's wait for expectedCnt ready instances (0 or less: none), which sleeps between
// its looks instead of spinning, says once on standard error what it waits for, and ends on a
// stop request: true when all are ready, false when a stop ended the wait.
bool TesterStop_WaitAllReady(int32_t expectedCnt);

// SStartFlag_InitShm for the sub-commands that start together, its segment kept for the second
// request's removal; "ERROR: SStartFlag_InitShm() failure!" and -22 when it fails, else 0. A home
// that is no folder to use (TesterHome_Check) is said instead, with -1.
int32_t TesterStop_InitStartFlag(void);

// Opens the sub-system's directory of the environment store under the home (SEnv_InitSysEnv),
// making it when missing: the running mark and --stop need it. A home that is no folder to use
// (TesterHome_Check) is said as such, with -1, and nothing is made; a home that cannot take the
// store is said once, naming the folder tried and APP_HOME, with -14; else 0.
int32_t TesterStop_InitSubsysEnv(const char *pSubsys);

// The running mark of a sub-system in the environment store: this process as its main process,
// with what identifies the process beyond its pid, and status 1, so that --stop of another
// invocation finds it.
void TesterStop_MarkRunning(const char *pSubsys);
// Status 0, unless another instance has marked itself running since (its --stop must still work).
void TesterStop_ClearRunning(const char *pSubsys);
// --stop: ends the instance marked running (its SIGTERM carries the mark of a stop command) and
// waits until it has ended. Says so on standard
// output and returns 0; nothing running, or an instance that will not end, is said on standard
// error with a negative result. A recorded pid whose process is not the one recorded (a crashed
// run's pid given to another program or another instance), or a record without the identity,
// counts as nothing running: no signal is sent.
int32_t TesterStop_StopInstance(const char *pSubsys);

#endif  // PEV_TESTER_COMMON_TESTER_STOP_HPP
