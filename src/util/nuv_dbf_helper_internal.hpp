// The clock that dates dBase headers, replaceable so that tests can cross midnight. Not exported.
#ifndef PEV_UTIL_NUV_DBF_HELPER_INTERNAL_HPP
#define PEV_UTIL_NUV_DBF_HELPER_INTERNAL_HPP

#include <cstdint>

namespace pev::dbf {

// Seconds since the epoch.
using Clock = int64_t (*)();

// Installs the clock; nullptr restores the system's real-time clock.
void setClock(Clock clock);

}  // namespace pev::dbf

#endif  // PEV_UTIL_NUV_DBF_HELPER_INTERNAL_HPP
