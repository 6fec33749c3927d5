// The handshake computations both ends of a market-data channel make: the client in its logon,
// the simulator of the tests when it checks what a client sent.
#ifndef PEV_ZEQ_API_ZEQ_API_HANDSHAKE_HPP
#define PEV_ZEQ_API_ZEQ_API_HANDSHAKE_HPP

#include <cstdint>

#include "pev_api/pev_api_handshake.hpp"
#include "zeq_api/zeq_api_handshake.h"

namespace pev {

const ZeqApiHandshakeValues &zeqHandshakeValues() noexcept;

// Element 0 of the pre-logon's checkSum: tokenId plus the multiplicative hash of the user name's
// characters (from 0: hash * multiplier + character, in 32-bit arithmetic).
int32_t zeqHandshakeCheckSum(uint32_t tokenId, const char *pUsername, const ZeqApiHandshakeValues &values) noexcept;

// The DES key text of the logon's password.
void zeqHandshakePasswordKey(char (&outKey)[kHandshakeKeyTextSize], uint64_t sessionId, int16_t clientId,
        const ZeqApiHandshakeValues &values) noexcept;

}  // namespace pev

#endif  // PEV_ZEQ_API_ZEQ_API_HANDSHAKE_HPP
