// Setters of the API functions log under mask 0.
#define SLOG_THIS_MASK 0
#include "pev_api/api_settings_common.hpp"

#include <algorithm>
#include <cstring>

#include "log/nuv_log.h"
#include "net/general_client_env/remote_cfg.h"
#include "net/nuv_net_addr.h"
#include "pev_api/pev_errors.hpp"
#include "util/char_class.hpp"

namespace pev {
namespace {

// Wide enough for the longest text any setting takes (a password, 39 characters).
constexpr int32_t kWorkSize = 64;

// Errno values end here; larger numbers are server rejections (status x 100 + detail).
constexpr int64_t kLastErrnoNumber = 1000;

// A driver id travels in a fixed text field of the logon and is printed by the servers, so it keeps
// only visible ASCII: blanks become ' ', anything else outside '!'..'~' becomes '?'.
void cleanDriverId(char *pText, int32_t len) {
    // Works byte by byte and keeps the length, so a character of two UTF-8 bytes becomes two
    // question marks. A space also enters the branch, being below '!', and is written back as a
    // space.
    for (int32_t i = 0; i < len; ++i) {
        const auto c = static_cast<unsigned char>(pText[i]);
        if (c < '!' || c > '~') {
            pText[i] = isBlank(pText[i]) ? ' ' : '?';
        }
    }
}

bool hasVisibleChar(const char *pText) {
    return *skipBlanks(pText) != '\0';
}

// The API's own table is searched first, so its row wins when both tables hold the number. An
// unknown number gives an empty text and not NULL, so the result can be printed directly.
const char *errTablesText(const SErrMsg *pApiTable, int32_t errNumber) {
    const SErrMsg *pRow = errTableFind(pApiTable, errNumber);
    if (!pRow) {
        pRow = errTableFind(__NUV_ERRMSG_globalErrors, errNumber);
    }
    return pRow ? pRow->msg : "";
}

}  // namespace

// Builds and checks the value in a work buffer before it touches pDst, so a refused text leaves
// the earlier setting in place. NULL, empty and blank-only texts clear the field.
SettingStore settingsStoreText(char *pDst, int32_t dstSize, int32_t takeChars, const char *pText,
        SettingCheck check) noexcept {
    char work[kWorkSize];
    const char *pFrom = pText ? skipBlanks(pText) : "";
    // One byte of the work buffer is kept for the NUL, so at most 63 characters are taken whatever
    // takeChars says.
    const int32_t maxTake = std::min(takeChars, kWorkSize - 1);
    int32_t len = 0;
    while (len < maxTake && pFrom[len] != '\0') {
        work[len] = pFrom[len];
        ++len;
    }
    // Trailing blanks go after the cut, because the cut itself can expose one: "ab cd" with
    // takeChars 3 is taken as "ab " and ends as "ab".
    len = static_cast<int32_t>(trimmedEnd(work, work + len) - work);
    work[len] = '\0';

    if (len == 0) {
        memset(pDst, 0, static_cast<size_t>(dstSize));
        return SettingStore::kCleared;
    }
    switch (check) {
    case SettingCheck::kIdentifiedIp:
        if (!SNet_IsValidIdentifiedIp(work)) {
            return SettingStore::kRefused;
        }
        break;
    case SettingCheck::kIdentifiedMac:
        if (!SNet_IsValidIdentifiedMac(work)) {
            return SettingStore::kRefused;
        }
        break;
    case SettingCheck::kDriverId:
        cleanDriverId(work, len);
        break;
    case SettingCheck::kAny:
        break;
    }

    // dstSize must be at least 1, or the length turns negative. Ten characters into a field of 8
    // store 7 and one zero; zeroing the whole rest also removes the tail of a longer earlier
    // value.
    const int32_t storeLen = std::min(len, dstSize - 1);
    memcpy(pDst, work, static_cast<size_t>(storeLen));
    memset(pDst + storeLen, 0, static_cast<size_t>(dstSize - storeLen));
    return SettingStore::kStored;
}

int32_t settingsSetIdentifiedText(char *pDst, int32_t dstSize, const char *pText, SettingCheck check,
        const char *pParamName, int32_t &lastError, const char *pSourceName, const char *pFunction) noexcept {
    const SettingStore result = settingsStoreText(pDst, dstSize, dstSize - 1, pText, check);
    // Only a text with visible characters can be refused, as NULL is cleared before the checks, so
    // pText is a real string in this log line.
    if (result == SettingStore::kRefused) {
        _SLog_LogImpl(pSourceName, static_cast<int32_t>(strlen(pSourceName) + 1), __LINE__, pFunction, SLOG_THIS_MASK,
                &__NUV_slogLevels[SLOG_LEVEL_ERROR], "Invalid params! %s[%s]", pParamName, pText);
        settingsSetLastError(lastError, EINVAL);
        return 0;
    }
    // Clearing also returns 1 but leaves the last error as it was; only a stored value resets it.
    if (result == SettingStore::kStored) {
        settingsSetLastError(lastError, 0);
    }
    return 1;
}

void settingsSetPassword(ApiThreadCredentials &creds, const char *pPassword) noexcept {
    // The old password and scheme are wiped before the new text is read, so pPassword must not
    // point into creds.password.
    memset(creds.password, 0, sizeof(creds.password));
    creds.passwordEncryptType = 0;

    uint8_t encryptType = 0;
    const char *pRest = SGeneralClient_GetPrefixedPassword(pPassword, &encryptType);
    // The scheme is kept only together with a stored password; a prefix with nothing behind it
    // leaves an empty password and scheme 0.
    if (settingsStoreText(creds.password, pRest) == SettingStore::kStored) {
        creds.passwordEncryptType = encryptType;
    }
}

const char *settingsLogonDriverId(const ApiProcessSettings &settings) noexcept {
    if (hasVisibleChar(settings.customizedDriverId)) {
        return settings.customizedDriverId;
    }
    if (hasVisibleChar(settings.configuredDriverId)) {
        return settings.configuredDriverId;
    }
    // Without a visible character in either field this still returns a text, empty or blank, and
    // not NULL, so callers have to test the content.
    return settings.customizedDriverId;
}

void settingsSetConfiguredDriverId(ApiProcessSettings &settings, const char *pDriverId) noexcept {
    memset(settings.configuredDriverId, 0, sizeof(settings.configuredDriverId));
    if (pDriverId) {
        // Copied as given, without the trimming and character cleaning of settingsStoreText; the
        // zeroed last byte ends a text that was cut.
        memcpy(settings.configuredDriverId, pDriverId,
                strnlen(pDriverId, sizeof(settings.configuredDriverId) - 1));
    }
}

int32_t settingsSetSourceType(ApiProcessSettings &settings, int32_t sourceType) noexcept {
    // Only the low byte counts: 256 becomes 0 and selects the default, while 257 stores 1 and
    // returns 257.
    const auto lowByte = static_cast<uint8_t>(sourceType);
    if (lowByte == 0) {
        settings.sourceType = kApiDefaultSourceType;
        return kApiDefaultSourceType;
    }
    settings.sourceType = lowByte;
    return sourceType;
}

// The sign is ignored, so 22 and -22 give the same text. Absolute values up to 1000 are read as
// errno numbers, and those from 1001 to 32767 are looked up in the tables.
const char *settingsErrorMsg(const SErrMsg *pApiTable, int32_t errNumber) noexcept {
    if (errNumber == 0) {
        return "";
    }
    // Widened so that the most negative int32 has an absolute value too.
    const int64_t absNumber = errNumber < 0 ? -static_cast<int64_t>(errNumber) : errNumber;
    if (absNumber <= kLastErrnoNumber) {
        return NuvErrno_Strerror(static_cast<int32_t>(absNumber));
    }
    // Table numbers are 16-bit; a larger number must not wrap onto an unrelated row.
    if (absNumber > INT16_MAX) {
        // Cut to 16 bits, 66537 would look like 1001.
        return "";
    }
    return errTablesText(pApiTable, static_cast<int32_t>(absNumber));
}

const char *settingsErrorMsg2(const SErrMsg *pApiTable, uint8_t status, uint8_t detailStatus) noexcept {
    // Status 2 with detail 5 gives 205, and the largest pair gives 25755, which fits the tables'
    // 16-bit numbers. Small results go to the tables too, not to the errno texts as in
    // settingsErrorMsg.
    const int32_t errNumber = status * 100 + detailStatus;
    if (errNumber == 0) {
        return "";
    }
    return errTablesText(pApiTable, errNumber);
}

}  // namespace pev
