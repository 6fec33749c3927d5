// The settings both synchronous APIs keep, each API in its own copy: the thread's logon
// credentials, the process-wide values the logon sends, and the error-text lookup. Each API names
// its own exported functions and log lines on top of these; the rules live here once so that the
// order side and the market-data side cannot drift apart.
#ifndef PEV_PEV_API_API_SETTINGS_COMMON_HPP
#define PEV_PEV_API_API_SETTINGS_COMMON_HPP

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "util/nuv_errno.h"

namespace pev {

// The version both APIs report and send at logon.
inline constexpr char kApiVersionText[] = "0.15.12";
inline constexpr char kApiDefaultSenderCompId[] = "C-API_0.15.12";
inline constexpr uint8_t kApiDefaultSourceType = 17;

// How many characters of a caller's text a setting looks at before it checks and stores them;
// the assigned-client blocks store fewer than they check.
inline constexpr int32_t kSettingIpChars = 15;
inline constexpr int32_t kSettingMacChars = 23;
inline constexpr int32_t kSettingDriverIdChars = 23;

// What a text setting accepts.
enum class SettingCheck : uint8_t {
    kAny,               // any text
    kIdentifiedIp,      // an IPv4 text that names a real client (no loopback, 0.x or 255.x)
    kIdentifiedMac,     // a MAC text that names a real interface (not all zeros or all ones)
    kDriverId,          // any text; characters outside '!'..'~' become ' ' (blanks) or '?'
};

enum class SettingStore : int8_t {
    kRefused = -1,      // the text failed its check; the destination is unchanged
    kCleared = 0,       // NULL, empty or all-blank text: the destination is now empty
    kStored = 1,
};

// Applies the text rule of every text setting: a NULL, empty or all-blank text clears the
// destination; otherwise leading blanks are skipped, at most takeChars characters are taken, the
// trailing blanks of those are dropped, the result is checked, and at most dstSize - 1 characters
// of it are stored with a NUL.
SettingStore settingsStoreText(char *pDst, int32_t dstSize, int32_t takeChars, const char *pText,
        SettingCheck check) noexcept;

// The usual case: the setting takes as many characters as its field holds.
template <size_t N>
inline SettingStore settingsStoreText(char (&dst)[N], const char *pText,
        SettingCheck check = SettingCheck::kAny) noexcept {
    static_assert(N > 1 && N < 256, "a text setting is a short, NUL-terminated field");
    return settingsStoreText(dst, static_cast<int32_t>(N), static_cast<int32_t>(N - 1), pText, check);
}

// An API function's failure leaves its reason in the API's thread last error and in errno alike.
inline void settingsSetLastError(int32_t &lastError, int32_t err) noexcept {
    lastError = err;
    errno = err;
}

// The calling thread's logon credentials.
struct ApiThreadCredentials {
    char username[32];
    char password[40];              // without its scheme prefix
    uint8_t passwordEncryptType;    // scheme of the prefix: 0 plain, 1 md5, 2 sha, 16 des, 32 aes, 64 rsa
};

// A client address the servers must be able to tell apart (customised IP or MAC): a refused text
// logs "Invalid params! <paramName>[<text>]", keeps the earlier value and gives 0 with last error
// and errno EINVAL; a stored text gives 1 with both 0; a blank one clears and gives 1 untouched.
// The line carries the API's source name and the setter's name.
int32_t settingsSetIdentifiedText(char *pDst, int32_t dstSize, const char *pText, SettingCheck check,
        const char *pParamName, int32_t &lastError, const char *pSourceName, const char *pFunction) noexcept;

template <size_t N>
inline int32_t settingsSetIdentifiedText(char (&dst)[N], const char *pText, SettingCheck check,
        const char *pParamName, int32_t &lastError, const char *pSourceName,
        const char *pFunction = __builtin_FUNCTION()) noexcept {
    return settingsSetIdentifiedText(dst, static_cast<int32_t>(N), pText, check, pParamName, lastError, pSourceName,
            pFunction);
}

// Stores a password that may carry a scheme prefix ("md5:...", any case); a NULL text or one with
// nothing after its prefix clears both the password and its scheme.
void settingsSetPassword(ApiThreadCredentials &creds, const char *pPassword) noexcept;

// The values the logon of one API sends, shared by all threads of the process. They are written
// without a lock: callers set them before their threads log on.
struct ApiProcessSettings {
    char customizedClientIp[16];
    char customizedClientMac[24];
    char customizedDriverId[24];
    char configuredDriverId[24];    // from the configuration's driverId key
    char senderCompId[32];
    uint8_t sourceType;
    uint8_t isRetainExtDataAble;    // non-zero: a connect keeps the channel's extension data
};

inline constexpr ApiProcessSettings kApiProcessSettingsInitial = {
    {}, {}, {}, {}, "C-API_0.15.12", kApiDefaultSourceType, 0};

// The driver id the logon sends: the customised one when it holds a visible character, else the
// configured one when that does, else the (blank) customised one.
const char *settingsLogonDriverId(const ApiProcessSettings &settings) noexcept;

// Replaces the configured driver id with the first characters of an already checked value.
void settingsSetConfiguredDriverId(ApiProcessSettings &settings, const char *pDriverId) noexcept;

// Stores the low byte of the source type, the default when that byte is 0; returns the argument,
// or the default in that case.
int32_t settingsSetSourceType(ApiProcessSettings &settings, int32_t sourceType) noexcept;


// The text of an error number, never NULL: "" for 0; the errno text of |number| up to 1000;
// beyond, the row of |number| in the API's own table, else in the foundation's global table,
// else "".
const char *settingsErrorMsg(const SErrMsg *pApiTable, int32_t errNumber) noexcept;

// The text of a rejected response's status and detail status, looked up in the same tables.
const char *settingsErrorMsg2(const SErrMsg *pApiTable, uint8_t status, uint8_t detailStatus) noexcept;

inline bool settingsIsErrorOf(int32_t errNumber, const SErrMsg *pRow) noexcept {
    return pRow && pRow->errCode == errNumber;
}

inline bool settingsIsErrorOf2(uint8_t status, uint8_t detailStatus, const SErrMsg *pRow) noexcept {
    return pRow && pRow->module == status && pRow->code == detailStatus;
}

}  // namespace pev

#endif  // PEV_PEV_API_API_SETTINGS_COMMON_HPP
