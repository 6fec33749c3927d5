// The handshake computations both ends of an order channel make: the client in its logon, the
// simulator of the tests when it checks what a client sent. One definition keeps them in step.
#ifndef PEV_PEV_API_PEV_API_HANDSHAKE_HPP
#define PEV_PEV_API_PEV_API_HANDSHAKE_HPP

#include <cstddef>
#include <cstdint>

#include "pev_api/pev_api_handshake.h"

namespace pev {

// The values in effect.
const PevApiHandshakeValues &handshakeValues() noexcept;

// Element 0 of the pre-logon's checkSum: a function of the token and all 32 bytes of the
// request's username field (NUL padding included).
int32_t handshakeCheckSum(uint32_t tokenId, const char (&usernameField)[32],
        const PevApiHandshakeValues &values) noexcept;

// The DES key text of the logon's password: the upper-case hexadecimal text, at least 8 digits,
// of sessionId + clientId + the key constant (DES uses its first 8 characters).
inline constexpr int32_t kHandshakeKeyTextSize = 17;
// The text of a DES key derived from a session: the wrapping 64-bit sum of the session id, the
// client id and a key constant, as upper-case hexadecimal (at least 8 digits).
void sessionKeyText(char *pOutKey, size_t keySize, uint64_t sessionId, int16_t clientId, uint64_t keyConstant) noexcept;

void handshakePasswordKey(char (&outKey)[kHandshakeKeyTextSize], uint64_t sessionId, int16_t clientId,
        const PevApiHandshakeValues &values) noexcept;

}  // namespace pev

#endif  // PEV_PEV_API_PEV_API_HANDSHAKE_HPP
