/*
 * Keeps the process-wide handshake values and derives the pre-logon check sum and the password
 * key; both computations take the values as a parameter, so a caller may pass others than the
 * stored ones.
 */
#include "zeq_api/zeq_api_handshake.hpp"

namespace pev {
namespace {

// The kit's own defaults; an installation whose servers expect others sets them at start-up.
constexpr ZeqApiHandshakeValues kDefaultHandshakeValues = {131u, 0, 47110815ull};

ZeqApiHandshakeValues _handshakeValues = kDefaultHandshakeValues;

}  // namespace

const ZeqApiHandshakeValues &zeqHandshakeValues() noexcept {
    return _handshakeValues;
}

// A null name hashes like an empty one and gives tokenId alone. With multiplier 131, tokenId 10
// and "ab": 97 * 131 + 98 = 12805, so the result is 12815.
int32_t zeqHandshakeCheckSum(uint32_t tokenId, const char *pUsername, const ZeqApiHandshakeValues &values) noexcept {
    uint32_t hash = 0;
    for (const char *p = pUsername; p && *p; ++p) {
        hash = hash * values.checkSumMultiplier + static_cast<uint8_t>(*p);
    }
    return static_cast<int32_t>(tokenId + hash);
}

void zeqHandshakePasswordKey(char (&outKey)[kHandshakeKeyTextSize], uint64_t sessionId, int16_t clientId,
        const ZeqApiHandshakeValues &values) noexcept {
    sessionKeyText(outKey, sizeof(outKey), sessionId, clientId, values.passwordKeyConstant);
}

}  // namespace pev

extern "C" {

void ZeqApi_SetHandshakeValues(const ZeqApiHandshakeValues *pValues) {
    pev::_handshakeValues = pValues ? *pValues : pev::kDefaultHandshakeValues;
    // Clears whatever the caller left in the filler.
    pev::_handshakeValues.__filler = 0;
}

void ZeqApi_GetHandshakeValues(ZeqApiHandshakeValues *pOutValues) {
    if (pOutValues) {
        *pOutValues = pev::_handshakeValues;
    }
}

}  // extern "C"
