// The CPUs the kernel lets the calling thread run on, to check a binding took effect.
#ifndef PEV_TESTS_UTIL_ALLOWED_CPUS_HPP
#define PEV_TESTS_UTIL_ALLOWED_CPUS_HPP

#include <sched.h>

#include <vector>

// Zero-based kernel CPU numbers, ascending; empty when the kernel cannot say.
inline std::vector<int> allowedCpus() {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof(mask), &mask) == 0) {
        for (int i = 0; i < CPU_SETSIZE; ++i) {
            if (CPU_ISSET(i, &mask)) {
                cpus.push_back(i);
            }
        }
    }
    return cpus;
}

#endif  // PEV_TESTS_UTIL_ALLOWED_CPUS_HPP
