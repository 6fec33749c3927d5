#ifndef PEV_UTIL_CRC32_H
#define PEV_UTIL_CRC32_H

#include <stdint.h>
#include "util/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * CRC-32 over the reflected polynomial 0xEDB88320 with a register that starts at 0 and no
 * final inversion: for any data, SCrc_Crc32(d) == ~zlib_crc32(0xFFFFFFFF, d). "123456789"
 * gives 0x2DFD2D88; no bytes give 0.
 */
PEV_API uint32_t SSH_ssh_crc32(const void *pData, uint32_t len);
PEV_API uint32_t SCrc_Crc32(const void *pData, uint32_t len);

#ifdef __cplusplus
}
#endif
#endif /* PEV_UTIL_CRC32_H */
