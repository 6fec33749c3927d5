// Pieces of the default macro map that tests drive directly. Nothing here is exported.
#ifndef PEV_UTIL_NUV_DEFAULT_MACRO_MAP_INTERNAL_HPP
#define PEV_UTIL_NUV_DEFAULT_MACRO_MAP_INTERNAL_HPP

#include <cstdint>

namespace pev::env {

// YYYYMMDD and HHMMSS of UTC+8 for seconds since the epoch.
char *formatSysDate(char (&buf)[16], int64_t seconds);
char *formatSysTime(char (&buf)[16], int64_t seconds);

}  // namespace pev::env

#endif  // PEV_UTIL_NUV_DEFAULT_MACRO_MAP_INTERNAL_HPP
