#ifndef PEV_UTIL_TIMED_TESTER_H
#define PEV_UTIL_TIMED_TESTER_H

#include <stdint.h>
#include "util/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A block of code to time. */
typedef void (*F_TIMER_TEST_FN_T)(void);

/* Most workers one run creates; groups beyond it are skipped. */
#define TIMER_TEST_MAX_WORKERS      1024

/* One worker of a concurrent run. */
typedef struct TimerTestWorker {
    char                name[128];      /* "<run>-F<group>-<workerNo>" */
    int32_t             workerNo;       /* over all groups, from 0 */
    int32_t             iterations;
    int32_t             cpuNo;          /* one-based CPU to bind to; 0: not bound */
    F_TIMER_TEST_FN_T   fnTest;
    volatile int32_t    *pStartFlag;    /* the worker starts once this is non-zero */
} TimerTestWorker;

/* Running number of the worker a process run is forking (read by the worker); 0 otherwise. */
PEV_API extern int32_t __NUV_testerProcessSeqNo;
/* Running number of the worker that runs in this thread; 0 in other threads. */
PEV_API extern PEV_THREAD_LOCAL int32_t __NUV_testerThreadNo;

/* Runs the block count times and prints its total and average time; the characters printed. */
PEV_API int32_t TimerTest(const char *pName, F_TIMER_TEST_FN_T fnTest, int32_t count);

/*
 * Up to three groups (block, worker count, optional CPU-set text such as "2 4") of workers in
 * forked processes, released together by the start flag; each worker times its block for the
 * iterations and the run prints a summary. Without a CPU-set text worker n is bound to CPU n
 * (worker 0 stays unbound). A start flag, CPU-set text or fork that fails ends the process with
 * status -1 after a message on standard error. Returns the start flag's release result.
 */
PEV_API int32_t MultiConcurrentTimerTest3(const char *pName, F_TIMER_TEST_FN_T fnTest1, int32_t count1,
        const char *pCpuSet1, F_TIMER_TEST_FN_T fnTest2, int32_t count2, const char *pCpuSet2,
        F_TIMER_TEST_FN_T fnTest3, int32_t count3, const char *pCpuSet3, int32_t iterations);
PEV_API int32_t ConcurrentTimerTest(const char *pName, F_TIMER_TEST_FN_T fnTest, int32_t iterations,
        int32_t processCount);
PEV_API int32_t MultiConcurrentTimerTest(const char *pName, F_TIMER_TEST_FN_T fnTest1, int32_t count1,
        F_TIMER_TEST_FN_T fnTest2, int32_t count2, F_TIMER_TEST_FN_T fnTest3, int32_t count3, int32_t iterations);
PEV_API int32_t MultiConcurrentTimerTest1(const char *pName, F_TIMER_TEST_FN_T fnTest1, int32_t count1,
        const char *pCpuSet1, int32_t iterations);
PEV_API int32_t MultiConcurrentTimerTest2(const char *pName, F_TIMER_TEST_FN_T fnTest1, int32_t count1,
        const char *pCpuSet1, F_TIMER_TEST_FN_T fnTest2, int32_t count2, const char *pCpuSet2, int32_t iterations);

/* The same with threads of this process; failures end the process with status 0. Returns the
 * characters of the summary line. */
PEV_API int32_t MultiThreadTimerTest3(const char *pName, F_TIMER_TEST_FN_T fnTest1, int32_t count1,
        const char *pCpuSet1, F_TIMER_TEST_FN_T fnTest2, int32_t count2, const char *pCpuSet2,
        F_TIMER_TEST_FN_T fnTest3, int32_t count3, const char *pCpuSet3, int32_t iterations);
PEV_API int32_t MultiThreadTimerTest(const char *pName, F_TIMER_TEST_FN_T fnTest1, int32_t count1,
        F_TIMER_TEST_FN_T fnTest2, int32_t count2, F_TIMER_TEST_FN_T fnTest3, int32_t count3, int32_t iterations);
PEV_API int32_t MultiThreadTimerTest1(const char *pName, F_TIMER_TEST_FN_T fnTest1, int32_t count1,
        const char *pCpuSet1, int32_t iterations);
PEV_API int32_t MultiThreadTimerTest2(const char *pName, F_TIMER_TEST_FN_T fnTest1, int32_t count1,
        const char *pCpuSet1, F_TIMER_TEST_FN_T fnTest2, int32_t count2, const char *pCpuSet2, int32_t iterations);
PEV_API int32_t MultiThreadTimerTest_GetCurrentThreadNo(void);

#ifdef __cplusplus
}
#endif
#endif /* PEV_UTIL_TIMED_TESTER_H */
