// Keeps one process-wide set of order-channel keys, starting from built-in defaults, and derives
// the password-change key text from whichever set is passed in. The setter validates before it
// assigns, so a refused key leaves the previous set in force; orderKeys() returns a reference to
// the live set, not a snapshot.
#define SLOG_THIS_MASK 0
#define SLOG_SOURCE_NAME "pev_api"
#include "pev_api/pev_api_order_keys.hpp"

#include <cinttypes>
#include <cstdio>

#include "log/nuv_log.h"
#include "pev_api/pev_api_handshake.hpp"
#include "pev_api/pev_api_settings.hpp"
#include "util/result.hpp"

namespace pev {
namespace {

constexpr PevApiOrderKeys kDefaultOrderKeys = {"27184096", {}, 0x6B3D0E57A19C42F5ull};

PevApiOrderKeys _orderKeys = kDefaultOrderKeys;

bool orderKeysIsDigitKey(const char (&key)[9]) noexcept {
    for (int i = 0; i < 8; ++i) {
        if (key[i] < '0' || key[i] > '9') {
            return false;
        }
    }
    // The ninth byte must be the NUL: nine digits in a row are refused here, while a shorter text
    // already fails in the loop at its own NUL.
    return key[8] == '\0';
}

}  // namespace

const PevApiOrderKeys &orderKeys() noexcept {
    return _orderKeys;
}

void orderKeysChangePasswordKey(char (&outKey)[kOrderKeyTextSize], uint64_t sessionId, int16_t preLogonClientId,
        const PevApiOrderKeys &keys) noexcept {
    sessionKeyText(outKey, sizeof(outKey), sessionId, preLogonClientId, keys.changePasswordKeyConstant);
}

}  // namespace pev

extern "C" {

int32_t PevApi_SetOrderKeys(const PevApiOrderKeys *pKeys) {
    if (!pKeys) {
        pev::_orderKeys = pev::kDefaultOrderKeys;
        return 1;
    }
    if (unlikely(!pev::orderKeysIsDigitKey(pKeys->fundTrsfPasswordKey))) {
        // The key itself stays out of the log.
        SLOG_ERROR("Invalid fund transfer password key! It must be 8 ASCII digits.");
        pev::pevSetLastError(EINVAL);
        return 0;
    }
    pev::_orderKeys = *pKeys;
    // Padding copied from the caller is cleared.
    for (uint8_t &b : pev::_orderKeys.__filler) {
        b = 0;
    }
    return 1;
}

void PevApi_GetOrderKeys(PevApiOrderKeys *pOutKeys) {
    if (pOutKeys) {
        *pOutKeys = pev::_orderKeys;
    }
}

}  // extern "C"
