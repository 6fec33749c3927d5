// Result helpers of the kit's internal C++ code: a failing function sets errno and returns
// the negated error number, and keeps that convention out of sight at every call site.
#ifndef PEV_UTIL_RESULT_HPP
#define PEV_UTIL_RESULT_HPP

#include <cerrno>
#include <cstdint>

#include "util/export.h"

namespace pev {

inline int32_t fail(int32_t err) {
    errno = err;
    return -err;
}

template <typename T>
inline T *failNull(int32_t err) {
    errno = err;
    return nullptr;
}

}  // namespace pev

#define likely(x)   PEV_LIKELY(x)
#define unlikely(x) PEV_UNLIKELY(x)

#endif  // PEV_UTIL_RESULT_HPP
