#ifndef PEV_UTIL_CHARMAP_H
#define PEV_UTIL_CHARMAP_H

#include <stdint.h>
#include "util/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The case-folding table of every case-insensitive comparison and hash of the kit: A-Z fold to
 * a-z and 0xC1-0xDA to 0xE1-0xFA; every other byte maps to itself. It never depends on the locale.
 */
PEV_API extern const uint8_t _charmap[256];

#ifdef __cplusplus
}
#endif
#endif /* PEV_UTIL_CHARMAP_H */
