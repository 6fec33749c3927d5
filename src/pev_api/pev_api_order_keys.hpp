// The key computations both ends of an order channel make for the non-trading requests: the
// client when it sends, the simulator of the tests when it deciphers.
#ifndef PEV_PEV_API_PEV_API_ORDER_KEYS_HPP
#define PEV_PEV_API_PEV_API_ORDER_KEYS_HPP

#include <cstdint>

#include "pev_api/pev_api_order_keys.h"

namespace pev {

const PevApiOrderKeys &orderKeys() noexcept;

// The DES key text of a password change: the upper-case hexadecimal text, at least 8 digits,
// of sessionId + preLogonClientId + the key constant (DES uses its first 8 characters).
inline constexpr int32_t kOrderKeyTextSize = 17;
void orderKeysChangePasswordKey(char (&outKey)[kOrderKeyTextSize], uint64_t sessionId, int16_t preLogonClientId,
        const PevApiOrderKeys &keys) noexcept;

}  // namespace pev

#endif  // PEV_PEV_API_PEV_API_ORDER_KEYS_HPP
