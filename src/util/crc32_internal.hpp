// The two ways the CRC-32 is computed, apart so that tests can hold them against each other.
#ifndef PEV_UTIL_CRC32_INTERNAL_HPP
#define PEV_UTIL_CRC32_INTERNAL_HPP

#include <cstddef>
#include <cstdint>

namespace pev::util {

// Slice-by-8 table walk; works on any CPU and any length. crc is the register to continue from.
uint32_t crc32Table(uint32_t crc, const uint8_t *p, size_t len);

// Carry-less-multiply folding; only when crc32CanFold() says the CPU has it. Any length.
uint32_t crc32Fold(uint32_t crc, const uint8_t *p, size_t len);
bool crc32CanFold();

}  // namespace pev::util

#endif  // PEV_UTIL_CRC32_INTERNAL_HPP
