// Holds the process-wide handshake values and turns them into a check sum and key text. The C
// functions at the end replace or copy the values; the C++ functions compute from whatever values
// they are handed, so a caller normally passes in handshakeValues().
#define SLOG_SOURCE_NAME "pev_api"
#include "pev_api/pev_api_handshake.hpp"

#include <cinttypes>
#include <cstdio>

namespace pev {
namespace {

// The kit's defaults; an installation whose servers expect others sets them at start-up.
constexpr PevApiHandshakeValues kDefaultHandshakeValues = {0x01000193u, 0, 0x2C7A1D93E5B4F017ull};

PevApiHandshakeValues _handshakeValues = kDefaultHandshakeValues;

}  // namespace

const PevApiHandshakeValues &handshakeValues() noexcept {
    return _handshakeValues;
}

int32_t handshakeCheckSum(uint32_t tokenId, const char (&usernameField)[32],
        const PevApiHandshakeValues &values) noexcept {
    uint32_t sum = tokenId;
    for (char c : usernameField) {
        // The cast keeps bytes above 0x7F from being sign-extended, so the sum is the same whether
        // char is signed or not.
        sum = sum * values.checkSumMultiplier + static_cast<uint8_t>(c);
    }
    return static_cast<int32_t>(sum ^ (sum >> 16));
}

void sessionKeyText(char *pOutKey, size_t keySize, uint64_t sessionId, int16_t clientId, uint64_t keyConstant) noexcept {
    // Wrapping 64-bit sum: a negative client id subtracts, as the servers compute it.
    const uint64_t sum = sessionId + static_cast<uint64_t>(static_cast<int64_t>(clientId)) + keyConstant;
    // A 64-bit sum has at most 16 digits, so 17 bytes hold it with its NUL; a sum of 0x1F gives
    // 0000001F.
    snprintf(pOutKey, keySize, "%08" PRIX64, sum);
}

void handshakePasswordKey(char (&outKey)[kHandshakeKeyTextSize], uint64_t sessionId, int16_t clientId,
        const PevApiHandshakeValues &values) noexcept {
    sessionKeyText(outKey, sizeof(outKey), sessionId, clientId, values.passwordKeyConstant);
}

}  // namespace pev

extern "C" {

void PevApi_SetHandshakeValues(const PevApiHandshakeValues *pValues) {
    pev::_handshakeValues = pValues ? *pValues : pev::kDefaultHandshakeValues;
    // Padding the caller left unset never reaches PevApi_GetHandshakeValues.
    pev::_handshakeValues.__filler = 0;
}

void PevApi_GetHandshakeValues(PevApiHandshakeValues *pOutValues) {
    if (pOutValues) {
        *pOutValues = pev::_handshakeValues;
    }
}

}  // extern "C"
