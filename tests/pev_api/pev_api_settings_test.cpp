/*
 * Checks the settings setters and getters of the C API and its error text lookup, mostly by
 * running tables of input and expected result through one loop. Thread settings are read back in
 * the calling thread and compared with those of a second thread; process settings are written in
 * one thread and read in another. Process settings outlive a test, so the checks of initial values
 * (sender comp id, driver id, source type, retain flag) hold only while nothing earlier in the
 * same process has changed them. The error tests tie numbers, status/detail pairs and table rows
 * together.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <thread>

#include "pev_api/pev_api_settings.h"
#include "pev_api/pev_api_settings.hpp"
#include "pev_api/pev_errors.h"
#include "support/process_helpers.hpp"

namespace {

// 40 characters, longer than the limits tested here, so one text shows each cut: 31 for names, 39
// for passwords, 23 for driver ids.
const std::string k40Chars = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";

struct TextCase { std::string text; const char *stored; };

// The user name and the sender comp id follow the same rule: blanks at both ends go, then at
// most 31 characters stay (cut before the trailing blanks are dropped), blank text clears.
const TextCase kTextCases[] = {
    {"  alice  ", "alice"},
    {"\t\r\n bob smith \v\f", "bob smith"},
    {k40Chars, "abcdefghijklmnopqrstuvwxyz01234"},
    {"   " + k40Chars, "abcdefghijklmnopqrstuvwxyz01234"},
    {"abc" + std::string(28, ' ') + "xyz", "abc"},
    {"", ""},
    {" \t\n ", ""},
};

// Each case starts from "previous", so a setter that ignored a blank text would leave that behind
// and fail. Null is tested after the loop because a std::string row cannot hold it.
TEST(PevApiSettings, ThreadUsernameTextRule) {
    for (const auto &c : kTextCases) {
        PevApi_SetThreadUsername("previous");
        PevApi_SetThreadUsername(c.text.c_str());
        EXPECT_STREQ(PevApi_GetThreadUsername(), c.stored) << "[" << c.text << "]";
    }
    PevApi_SetThreadUsername("previous");
    PevApi_SetThreadUsername(nullptr);
    EXPECT_STREQ(PevApi_GetThreadUsername(), "");
}

TEST(PevApiSettings, SenderCompIdTextRuleDropsTheDefault) {
    EXPECT_STREQ(PevApi_GetSenderCompId(), "C-API_0.15.12");
    // The constant initial settings must still carry the default after the process settings are
    // changed; only the live copy is written by the setter.
    EXPECT_STREQ(pev::kApiProcessSettingsInitial.senderCompId, pev::kApiDefaultSenderCompId);
    for (const auto &c : kTextCases) {
        PevApi_SetSenderCompId("previous");
        PevApi_SetSenderCompId(c.text.c_str());
        EXPECT_STREQ(PevApi_GetSenderCompId(), c.stored) << "[" << c.text << "]";
    }
    PevApi_SetSenderCompId(nullptr);
    EXPECT_STREQ(PevApi_GetSenderCompId(), "");
}

struct PasswordCase { std::string text; const char *stored; uint8_t encryptType; };
// One known prefix is taken off, whatever its letter case, and blanks after it go too:
// "txt:md5:pw" keeps "md5:pw" with type 0. An unknown prefix stays part of the password, as in
// "foo:bar". If nothing is left after the prefix the type is 0 as well, so "md5:" does not store
// 1. The length limit counts after the prefix is gone: "md5:" plus 43 characters keeps 39.
const PasswordCase kPasswordCases[] = {
    {"secret", "secret", 0},
    {"  secret  ", "secret", 0},
    {"MD5:secret", "secret", 1},
    {"md5:secret", "secret", 1},
    {"  Sha:  secret ", "secret", 2},
    {"des:pw", "pw", 16},
    {"aes:pw", "pw", 32},
    {"RSA:pw", "pw", 64},
    {"plain:pw", "pw", 0},
    {"txt:md5:pw", "md5:pw", 0},
    {"md5pw", "md5pw", 0},
    {"foo:bar", "foo:bar", 0},
    {"md5:", "", 0},
    {"des:   ", "", 0},
    {"   ", "", 0},
    {"md5:" + k40Chars + "xyz", "abcdefghijklmnopqrstuvwxyz0123456789ABC", 1},
};

TEST(PevApiSettings, ThreadPasswordStripsSchemePrefix) {
    // Taken once and read after every set, so it has to refer to the thread's live storage, not to
    // a copy.
    const auto &creds = pev::pevThreadDefaults().credentials;
    for (const auto &c : kPasswordCases) {
        // Leaves type 16 behind, so the cases that expect 0 prove that the type is reset together
        // with the text.
        PevApi_SetThreadPassword("des:previous");
        PevApi_SetThreadPassword(c.text.c_str());
        EXPECT_STREQ(creds.password, c.stored) << "[" << c.text << "]";
        EXPECT_EQ(creds.passwordEncryptType, c.encryptType) << "[" << c.text << "]";
    }
    PevApi_SetThreadPassword("des:previous");
    PevApi_SetThreadPassword(nullptr);
    EXPECT_STREQ(creds.password, "");
    EXPECT_EQ(creds.passwordEncryptType, 0);
}

// Relies on no earlier test in this thread having left these values set. The negative values
// further down show that the setters store them as given instead of turning them back into the
// unset value.
TEST(PevApiSettings, ThreadValuesStartUnset) {
    EXPECT_EQ(PevApi_GetThreadEnvId(), -1);
    EXPECT_EQ(PevApi_GetThreadBusinessType(), -1);
    EXPECT_EQ(PevApi_GetThreadSubscribeEnvId(), 0);
    EXPECT_EQ(PevApi_GetLastError(), 0);
    EXPECT_STREQ(PevApi_GetThreadUsername(), "");

    PevApi_SetThreadBusinessType(-3);
    EXPECT_EQ(PevApi_GetThreadBusinessType(), -3);
    PevApi_SetThreadEnvId(INT8_MAX);
    EXPECT_EQ(PevApi_GetThreadEnvId(), INT8_MAX);
    PevApi_SetThreadSubscribeEnvId(-7);
    EXPECT_EQ(PevApi_GetThreadSubscribeEnvId(), -7);
}

TEST(PevApiSettings, ThreadValuesAreIsolated) {
    PevApi_SetThreadUsername("mainUser");
    PevApi_SetThreadPassword("md5:mainPass");
    PevApi_SetThreadEnvId(3);
    PevApi_SetThreadBusinessType(2);
    PevApi_SetThreadSubscribeEnvId(5);
    __PevApi_DebugSensitiveData(1);
    PevApi_SetLastError(77);

    // The new thread must see the initial values although the main thread has just set its own.
    // Joining at once means the checks below run after the other thread's writes.
    std::thread([] {
        // Fetched inside the lambda on purpose: a reference taken in the main thread would still
        // point at the main thread's values.
        const auto &defaults = pev::pevThreadDefaults();
        EXPECT_STREQ(PevApi_GetThreadUsername(), "");
        EXPECT_STREQ(defaults.credentials.password, "");
        EXPECT_EQ(defaults.credentials.passwordEncryptType, 0);
        EXPECT_EQ(PevApi_GetThreadEnvId(), -1);
        EXPECT_EQ(PevApi_GetThreadBusinessType(), -1);
        EXPECT_EQ(PevApi_GetThreadSubscribeEnvId(), 0);
        EXPECT_EQ(defaults.isDebugSensitiveData, 0);
        EXPECT_EQ(PevApi_GetLastError(), 0);

        PevApi_SetThreadUsername("otherUser");
        PevApi_SetThreadPassword("otherPass");
        PevApi_SetThreadEnvId(9);
        PevApi_SetThreadBusinessType(8);
        PevApi_SetThreadSubscribeEnvId(7);
        PevApi_SetLastError(5);
        // A refused process-wide value sets only this thread's last error.
        EXPECT_EQ(PevApi_SetCustomizedIp("127.0.0.1"), 0);
        EXPECT_EQ(PevApi_GetLastError(), EINVAL);
    }).join();

    const auto &defaults = pev::pevThreadDefaults();
    EXPECT_STREQ(PevApi_GetThreadUsername(), "mainUser");
    EXPECT_STREQ(defaults.credentials.password, "mainPass");
    EXPECT_EQ(defaults.credentials.passwordEncryptType, 1);
    EXPECT_EQ(PevApi_GetThreadEnvId(), 3);
    EXPECT_EQ(PevApi_GetThreadBusinessType(), 2);
    EXPECT_EQ(PevApi_GetThreadSubscribeEnvId(), 5);
    EXPECT_EQ(defaults.isDebugSensitiveData, 1);
    EXPECT_EQ(PevApi_GetLastError(), 77);
    // The exported variable and the getter must agree on this thread's last error.
    EXPECT_EQ(__PevApi_threadLastError, 77);
}

TEST(PevApiSettings, ProcessValuesAreSharedAcrossThreads) {
    std::thread([] {
        EXPECT_EQ(PevApi_SetCustomizedIp("10.1.2.3"), 1);
        PevApi_SetSenderCompId("fromThread");
    }).join();
    EXPECT_STREQ(PevApi_GetCustomizedIp(), "10.1.2.3");
    EXPECT_STREQ(PevApi_GetSenderCompId(), "fromThread");
}

// Setter, getter and the parameter name of the refusal; both values share one rule.
struct IdentifiedCase { const char *text; int32_t result; const char *stored; };

const IdentifiedCase kIpCases[] = {
    {"192.168.1.10", 1, "192.168.1.10"},
    {"  10.0.0.1\t", 1, "10.0.0.1"},
    {" 127.0.0.1 ", 0, nullptr},
    {"192.168.100.1009", 1, "192.168.100.100"},     // cut at 15 before the check
    {"127.0.0.1", 0, nullptr},
    {"0.1.2.3", 0, nullptr},
    {"255.1.2.3", 0, nullptr},
    {"10.0.0", 0, nullptr},
    {"10.0.0.256", 0, nullptr},
    {"host", 0, nullptr},
    {"", 1, ""},
    {"   ", 1, ""},
    {nullptr, 1, ""},
};

// Either separator is accepted and the text is stored with its own separator and letter case.
// All-zero and all-ff addresses are refused, as are five groups or a digit that is not
// hexadecimal.
const IdentifiedCase kMacCases[] = {
    {"AA:BB:CC:DD:EE:01", 1, "AA:BB:CC:DD:EE:01"},
    {" 0a-1b-2c-3d-4e-5f ", 1, "0a-1b-2c-3d-4e-5f"},
    {"00:00:00:00:00:00", 0, nullptr},
    {"ff-ff-ff-ff-ff-ff", 0, nullptr},
    {"AA:BB:CC:DD:EE", 0, nullptr},
    {"AA:BB:CC:DD:EE:GG", 0, nullptr},
    {"", 1, ""},
    {"\t", 1, ""},
    {nullptr, 1, ""},
};

// Runs one setter and getter pair through its table. pPrevious must itself be an acceptable value,
// since each case stores it first and a refusal has to leave it in place.
void checkIdentifiedSetter(int32_t (*pSet)(const char *), const char *(*pGet)(void), const char *pParamName,
        const char *pPrevious, const IdentifiedCase *pCases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const IdentifiedCase &c = pCases[i];
        SCOPED_TRACE(c.text ? c.text : "(null)");
        ASSERT_EQ(pSet(pPrevious), 1);
        // -1 is neither 0 nor EINVAL, so the checks can tell success, refusal and an untouched
        // error value apart.
        PevApi_SetLastError(-1);
        errno = -1;
        // Starts after the previous value is stored, so only the output of the call under test is
        // captured.
        pev_test::FdCapture err(2);
        EXPECT_EQ(pSet(c.text), c.result);
        // The message is built from c.text, so a row with null text must not expect a refusal.
        if (c.result == 0) {
            // The refusal names the text as the caller gave it.
            EXPECT_NE(err.text().find(std::string("Invalid params! ") + pParamName + "[" + c.text + "]"),
                    std::string::npos) << err.text();
            EXPECT_STREQ(pGet(), pPrevious);
            EXPECT_EQ(PevApi_GetLastError(), EINVAL);
            EXPECT_EQ(errno, EINVAL);
        } else {
            EXPECT_STREQ(pGet(), c.stored);
            // Storing a value reports success; clearing one leaves the last error alone.
            const int32_t expected = c.stored[0] ? 0 : -1;
            EXPECT_EQ(PevApi_GetLastError(), expected);
            EXPECT_EQ(errno, expected);
            EXPECT_EQ(err.text(), "");
        }
    }
}

TEST(PevApiSettings, CustomizedIpAcceptsOnlyIdentifiedAddresses) {
    checkIdentifiedSetter(PevApi_SetCustomizedIp, PevApi_GetCustomizedIp, "pIpStr", "172.16.0.9", kIpCases,
            std::size(kIpCases));
}

TEST(PevApiSettings, CustomizedMacAcceptsOnlyIdentifiedAddresses) {
    checkIdentifiedSetter(PevApi_SetCustomizedMac, PevApi_GetCustomizedMac, "pMacStr",
            "02:00:00:00:00:09", kMacCases,
            std::size(kMacCases));
}

TEST(PevApiSettings, CustomizedIpAndMacStopsAtRefusedIp) {
    ASSERT_EQ(PevApi_SetCustomizedIpAndMac("10.0.0.1", "02:00:00:00:00:01"), 1);

    EXPECT_EQ(PevApi_SetCustomizedIpAndMac("127.0.0.1", "02:00:00:00:00:02"), 0);
    EXPECT_STREQ(PevApi_GetCustomizedIp(), "10.0.0.1");
    EXPECT_STREQ(PevApi_GetCustomizedMac(), "02:00:00:00:00:01");

    EXPECT_EQ(PevApi_SetCustomizedIpAndMac("10.0.0.2", "00:00:00:00:00:00"), 0);
    EXPECT_STREQ(PevApi_GetCustomizedIp(), "10.0.0.2");
    EXPECT_STREQ(PevApi_GetCustomizedMac(), "02:00:00:00:00:01");
    EXPECT_EQ(PevApi_GetLastError(), EINVAL);
}

TEST(PevApiSettings, CustomizedDriverIdKeepsVisibleAscii) {
    const TextCase kCases[] = {
        {"  dev\tid\x01x  ", "dev id?x"},
        {"a\xC3\xA9z", "a??z"},
        {"a\x7F" "b", "a?b"},
        {k40Chars, "abcdefghijklmnopqrstuvw"},
        {"", ""},
        {"  \n ", ""},
    };
    for (const auto &c : kCases) {
        EXPECT_EQ(PevApi_SetCustomizedDriverId("previous"), 1);
        EXPECT_EQ(PevApi_SetCustomizedDriverId(c.text.c_str()), 1);
        EXPECT_STREQ(PevApi_GetCustomizedDriverId(), c.stored) << "[" << c.text << "]";
    }
    EXPECT_EQ(PevApi_SetCustomizedDriverId(nullptr), 1);
    EXPECT_STREQ(PevApi_GetCustomizedDriverId(), "");
}

// The getter falls back to the configured id while no customised one is set. The configured id is
// cut to 23 characters too, and storing blanks as the customised id brings it back.
TEST(PevApiSettings, LogonDriverIdPrefersCustomisedOverConfigured) {
    EXPECT_STREQ(PevApi_GetCustomizedDriverId(), "");
    pev::settingsSetConfiguredDriverId(pev::pevProcessSettings(), "CFG-DRIVER-0123456789ABCDEF");
    EXPECT_STREQ(PevApi_GetCustomizedDriverId(), "CFG-DRIVER-0123456789AB");

    PevApi_SetCustomizedDriverId("mine");
    EXPECT_STREQ(PevApi_GetCustomizedDriverId(), "mine");

    PevApi_SetCustomizedDriverId("   ");
    EXPECT_STREQ(PevApi_GetCustomizedDriverId(), "CFG-DRIVER-0123456789AB");
}

TEST(PevApiSettings, SourceTypeKeepsLowByte) {
    EXPECT_EQ(__PevApi_GetSourceType(), 17);
    // A low byte of zero selects the default 17, for the result and the stored value: 256 gives 17
    // like 0. Otherwise the result is the full argument while only the low byte is kept, so 0x1FF
    // returns 511 and stores 255.
    struct { int32_t arg; int32_t result; uint8_t stored; } const kCases[] = {
        {5, 5, 5}, {0, 17, 17}, {256, 17, 17}, {0x1FF, 0x1FF, 0xFF}, {-1, -1, 0xFF}, {0x102, 0x102, 2},
    };
    for (const auto &c : kCases) {
        EXPECT_EQ(__PevApi_SetSourceType(c.arg), c.result) << c.arg;
        EXPECT_EQ(__PevApi_GetSourceType(), c.stored) << c.arg;
    }
}

TEST(PevApiSettings, RetainFlagKeepsLowByte) {
    EXPECT_EQ(PevApi_IsRetainExtDataAble(), 0);
    PevApi_SetRetainExtDataAble(1);
    EXPECT_EQ(PevApi_IsRetainExtDataAble(), 1);
    // The low byte of 0x100 is 0, so a nonzero argument switches the flag off; the getter returns
    // the stored byte, not just 0 or 1.
    PevApi_SetRetainExtDataAble(0x100);
    EXPECT_EQ(PevApi_IsRetainExtDataAble(), 0);
    PevApi_SetRetainExtDataAble(0x1FF);
    EXPECT_EQ(PevApi_IsRetainExtDataAble(), 0xFF);
}

TEST(PevApiSettings, VersionAndLastError) {
    EXPECT_STREQ(PevApi_GetApiVersion(), "0.15.12");
    EXPECT_STREQ(PevApi_GetApiVersion(), PEV_API_VERSION_TEXT);
    PevApi_SetLastError(1014);
    EXPECT_EQ(PevApi_GetLastError(), 1014);
    PevApi_SetLastError(-3);
    EXPECT_EQ(PevApi_GetLastError(), -3);
}

// Rows follow the numbers without the gaps: 1001 to 1040 are rows 0 to 39, 1101 to 1120 rows 40 to
// 59, 1201 to 1290 rows 60 to 149. The index is not checked, so it must lie inside the table.
const char *pevRowText(int32_t index) {
    return __ERRS_pevApiErrors[index].msg;
}

TEST(PevApiErrorMsg, Numbers) {
    struct Case { int32_t errCode; std::string text; };
    // The sign is ignored, and numbers from 1 to 1000 take the errno text. Above that a number
    // reads as status * 100 + detail: 1014 is status 10, detail 14. INT32_MIN has no positive
    // counterpart in 32 bits and must still give an empty text.
    const Case kCases[] = {
        {0, ""},
        {1, NuvErrno_Strerror(1)},
        {-110, NuvErrno_Strerror(110)},
        {110, NuvErrno_Strerror(110)},
        {1000, NuvErrno_Strerror(1000)},
        {-1000, NuvErrno_Strerror(1000)},
        {1001, "报文格式错误"},
        {1014, "客户端密码不正确"},
        {-1014, "客户端密码不正确"},
        {1040, pevRowText(39)},
        {1041, ""},
        {1100, ""},
        {1101, "登录柜台失败"},
        {1120, pevRowText(59)},
        {1121, ""},
        {1200, ""},
        {1201, pevRowText(60)},
        {-1290, pevRowText(149)},
        {1291, ""},
        {1999, ""},
        {25501, "Failure"},
        {-25501, "Failure"},
        // Beyond 16 bits a number must not alias the row of its low bits.
        {65536 + 1014, ""},
        {-(65536 + 1014), ""},
        {65536, ""},
        {INT32_MIN, ""},
        {INT32_MAX, ""},
    };
    for (const auto &c : kCases) {
        const char *pText = PevApi_GetErrorMsg(c.errCode);
        // Stops before the comparison below, which would build on a null pointer; unknown numbers
        // must give an empty text instead.
        ASSERT_NE(pText, nullptr) << c.errCode;
        EXPECT_EQ(pText, c.text) << c.errCode;
    }
    // The errno rows compare two lookups with each other and would also pass if both were empty.
    EXPECT_NE(std::string(PevApi_GetErrorMsg(110)), "");
}

TEST(PevApiErrorMsg, StatusAndDetail) {
    struct Case { uint8_t status; uint8_t detail; std::string text; };
    // The pairs reach the same rows as the combined numbers: 12/90 is row 149, as 1290 is, and
    // 255/1 matches 25501.
    const Case kCases[] = {
        {0, 0, ""},
        {0, 5, ""},             // no errno texts here
        {10, 1, "报文格式错误"},
        {10, 14, "客户端密码不正确"},
        {10, 41, ""},
        {11, 20, pevRowText(59)},
        {12, 90, pevRowText(149)},
        {12, 91, ""},
        {255, 1, "Failure"},
        {255, 255, ""},
    };
    for (const auto &c : kCases) {
        const char *pText = PevApi_GetErrorMsg2(c.status, c.detail);
        // Without the casts the uint8_t values would be printed as characters.
        ASSERT_NE(pText, nullptr) << int(c.status) << "/" << int(c.detail);
        EXPECT_EQ(pText, c.text) << int(c.status) << "/" << int(c.detail);
    }
}

TEST(PevApiErrorMsg, IsErrorOf) {
    // Row 13 is 1014 and row 75 is 1216, that is 60 + 15. Unlike the text lookup, the match
    // respects the sign, so -1014 does not match; a null row matches nothing.
    const SErrMsg *pRow1014 = &__ERRS_pevApiErrors[13];
    const SErrMsg *pRow1216 = &__ERRS_pevApiErrors[75];
    EXPECT_EQ(PevApi_IsErrorOf(1014, pRow1014), 1);
    EXPECT_EQ(PevApi_IsErrorOf(1015, pRow1014), 0);
    EXPECT_EQ(PevApi_IsErrorOf(-1014, pRow1014), 0);
    EXPECT_EQ(PevApi_IsErrorOf(1014, nullptr), 0);
    EXPECT_EQ(PevApi_IsErrorOf2(12, 16, pRow1216), 1);
    EXPECT_EQ(PevApi_IsErrorOf2(16, 12, pRow1216), 0);
    EXPECT_EQ(PevApi_IsErrorOf2(12, 17, pRow1216), 0);
    EXPECT_EQ(PevApi_IsErrorOf2(12, 16, nullptr), 0);
}

}  // namespace
