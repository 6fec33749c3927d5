/*
 * Checks the market-data side's error table, its subscribe defaults, its identity values, the
 * client block of a session and the handshake constants, all without a server. A test calls a
 * setter and reads the value back through its getter, or through pev::zeqThreadDefaults() where
 * the subscribe defaults are concerned. Subscribe defaults belong to the calling thread and
 * identity values to the process, so both outlive the test that sets them. This is why several
 * tests end by putting values back, and why the unset state is looked at in a new thread.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <thread>

#include "net/general_client_env/general_client_env.h"
#include "net/net_test_util.hpp"
#include "pev_api/pev_api_settings.h"
#include "zeq_api/zeq_api_channel.h"
#include "zeq_api/zeq_api_handshake.h"
#include "zeq_api/zeq_api_logon.h"
#include "zeq_api/zeq_api_msg_types.h"
#include "zeq_api/zeq_api_settings.h"
#include "zeq_api/zeq_api_settings.hpp"
#include "zeq_api/zeq_errors.h"

namespace {

// Every row holds its place: index = position, number = status x 100 + detail, status 10 first
// (1001..1040), then status 13 (1301..1320), then the all-zero end row.
TEST(ZeqErrors, TableRowsInPlace) {
    for (int32_t i = 0; i < ZEQ_API_ERROR_COUNT; ++i) {
        const SErrMsg &row = __ERRS_zeqApiErrors[i];
        // Row 39 must hold 1040 and row 40 jumps to 1301, because the details of the second status
        // start again at 1.
        const int32_t expected = i < 40 ? 1001 + i : 1301 + (i - 40);
        EXPECT_EQ(row.index, i);
        EXPECT_EQ(row.errCode, expected) << i;
        EXPECT_EQ(row.module * 100 + row.code, expected) << i;
        // The size counts bytes and the terminating zero, so a Chinese text counts more than its
        // characters.
        EXPECT_EQ(row.msgSize, static_cast<int16_t>(strlen(row.msg) + 1)) << i;
    }
    // The end row lies at index ZEQ_API_ERROR_COUNT, so the array has one element more than the
    // count says.
    const SErrMsg &end = __ERRS_zeqApiErrors[ZEQ_API_ERROR_COUNT];
    EXPECT_EQ(end.errCode, 0);
    EXPECT_EQ(end.msg[0], '\0');
}

struct ErrorTextCase {
    int32_t number;
    const char *text;       // NULL: the errno text
};
// The sign does not matter: -1014 finds the row of 1014. Numbers just past a block (1041, 1321) or
// between the two (1290) give an empty text, never NULL. INT_MIN is listed because it has no
// positive int32_t counterpart, so a lookup by magnitude cannot simply negate it.
const ErrorTextCase kErrorTexts[] = {
    {1001, "报文格式错误"}, {-1014, "客户端密码不正确"}, {1021, "客户端ip/mac地址格式错误"},
    {1024, "预留"}, {1037, "集群编号不匹配"}, {1040, "预留"}, {1301, "行情订阅失败"}, {1320, "预留"},
    {1290, ""}, {1041, ""}, {1321, ""}, {0, ""}, {25501, "Failure"}, {99999, ""}, {INT_MIN, ""},
    {EINVAL, nullptr}, {-ETIMEDOUT, nullptr},
};

TEST(ZeqErrors, TextOfAnyNumber) {
    for (const auto &c : kErrorTexts) {
        const char *text = ZeqApi_GetErrorMsg(c.number);
        ASSERT_NE(text, nullptr) << c.number;
        if (c.text) {
            EXPECT_STREQ(text, c.text) << c.number;
        } else {
            // Negating here cannot overflow, since INT_MIN has a text of its own in the table and
            // takes the other branch.
            EXPECT_STREQ(text, NuvErrno_Strerror(c.number < 0 ? -c.number : c.number)) << c.number;
        }
    }
    EXPECT_STREQ(ZeqApi_GetErrorMsg2(13, 1), "行情订阅失败");
    EXPECT_STREQ(ZeqApi_GetErrorMsg2(0, 0), "");
    // The order side has a text of its own for 1024; the market-data side does not share it.
    EXPECT_STRNE(PevApi_GetErrorMsg(1024), ZeqApi_GetErrorMsg(1024));
    // Row 1 is the row of 1002, that is status 10 with detail 2, so both ways of naming the error
    // must match it and detail 3 must not.
    EXPECT_EQ(ZeqApi_IsErrorOf(1002, &__ERRS_zeqApiErrors[1]), 1);
    EXPECT_EQ(ZeqApi_IsErrorOf2(10, 2, &__ERRS_zeqApiErrors[1]), 1);
    EXPECT_EQ(ZeqApi_IsErrorOf2(10, 3, &__ERRS_zeqApiErrors[1]), 0);
    EXPECT_EQ(ZeqApi_IsErrorOf(1002, nullptr), 0);
}

TEST(ZeqSettings, TickDefaultsClampTo127) {
    // Both ends fall to 127: 200 is above the range and -1 below it, while 0 and 2 are kept. A
    // stored -1 therefore never comes from these setters; it is the unset value of a new thread.
    const struct { int32_t value; int16_t stored; } kCases[] = {{-1, 127}, {200, 127}, {2, 2}, {0, 0}, {127, 127}};
    for (const auto &c : kCases) {
        ZeqApi_SetThreadSubscribeTickType(c.value);
        ZeqApi_SetThreadSubscribeTickRebuildFlag(c.value);
        ZeqApi_SetThreadSubscribeTickExpireType(c.value);
        const pev::ZeqThreadDefaults &d = pev::zeqThreadDefaults();
        EXPECT_EQ(d.tickTypeOnSubByString, c.stored) << c.value;
        EXPECT_EQ(d.tickRebuildFlagOnSubByString, c.stored) << c.value;
        EXPECT_EQ(d.tickExpireTypeOnSubByString, c.stored) << c.value;
    }
    // The flag is reduced to 0 or 1, with a negative value counting as 0.
    ZeqApi_SetThreadSubscribeRequireInitMd(5);
    EXPECT_EQ(pev::zeqThreadDefaults().requireInitMdOnSubByString, 1);
    ZeqApi_SetThreadSubscribeRequireInitMd(-3);
    EXPECT_EQ(pev::zeqThreadDefaults().requireInitMdOnSubByString, 0);
}

TEST(ZeqSettings, BeginTimeTakesHhmmssOrHhmmsssss) {
    // Up to six digits are read as HHMMSS and multiplied by 1000, so 93000 becomes 93000000. Seven
    // digits are too long for that and too early for a usual HHMMSSsss, so 1234567 is kept but
    // warned about. Eight digits such as 93000123 pass unchanged, as do zero and negative values.
    const struct { int32_t value; int32_t stored; bool isWarned; } kCases[] = {
        {93000, 93000000, false}, {1, 1000, false}, {999999, 999999000, false}, {1234567, 1234567, true},
        {9999999, 9999999, true}, {93000123, 93000123, false}, {0, 0, false}, {-5, -5, false},
    };
    for (const auto &c : kCases) {
        // A capture for each case keeps the warning of one value from being found for the next.
        net_test::LogCapture log;
        ZeqApi_SetThreadSubscribeBeginTime(c.value);
        EXPECT_EQ(pev::zeqThreadDefaults().beginTime, c.stored) << c.value;
        EXPECT_EQ(log.text().find("Invalid begin-time (HHMMSS / HHMMSSsss)! beginTime[" + std::to_string(c.value))
                != std::string::npos, c.isWarned) << c.value;
    }
}

// Thread values start unset in every thread and stay the thread's own.
TEST(ZeqSettings, ThreadValuesArePerThread) {
    ZeqApi_SetThreadUsername("  mdUser9  ");
    ZeqApi_SetThreadAutoSubscribeOnLogon(0);
    ZeqApi_SetThreadSubscribeTickType(3);
    EXPECT_STREQ(ZeqApi_GetThreadUsername(), "mdUser9");
    // The unset values can only be seen in a new thread, because the main thread still holds what
    // earlier tests stored. INT_MIN marks an unset begin time, since 0 and small negative numbers
    // can be stored on purpose.
    std::thread other([] {
        const pev::ZeqThreadDefaults &d = pev::zeqThreadDefaults();
        EXPECT_STREQ(ZeqApi_GetThreadUsername(), "");
        EXPECT_EQ(d.isAutoSubscribeOnLogon, 1);
        EXPECT_EQ(d.tickTypeOnSubByString, -1);
        EXPECT_EQ(d.tickRebuildFlagOnSubByString, -1);
        EXPECT_EQ(d.tickExpireTypeOnSubByString, -1);
        EXPECT_EQ(d.requireInitMdOnSubByString, -1);
        EXPECT_EQ(d.beginTime, INT_MIN);
        EXPECT_EQ(ZeqApi_GetLastError(), 0);
    });
    other.join();
    EXPECT_EQ(pev::zeqThreadDefaults().isAutoSubscribeOnLogon, 0);
    ZeqApi_SetThreadUsername(nullptr);
    ZeqApi_SetThreadAutoSubscribeOnLogon(1);
}

// Setting a value of one API never changes the other's.
TEST(ZeqSettings, ProcessValuesAreApartFromTheOrderSides) {
    ASSERT_EQ(PevApi_SetCustomizedIp("10.1.1.1"), 1);
    EXPECT_EQ(ZeqApi_SetCustomizedIp("10.2.2.2"), 1);
    EXPECT_STREQ(PevApi_GetCustomizedIp(), "10.1.1.1");
    EXPECT_STREQ(ZeqApi_GetCustomizedIp(), "10.2.2.2");
    ZeqApi_SetSenderCompId(" md-sender ");
    EXPECT_STREQ(ZeqApi_GetSenderCompId(), "md-sender");
    EXPECT_STREQ(PevApi_GetSenderCompId(), "C-API_0.15.12");
    // The setter returns the value that holds afterwards: 0x1200 does not fit in a byte and ends
    // as 17, while 5 is taken as given.
    EXPECT_EQ(__ZeqApi_SetSourceType(0x1200), 17);
    EXPECT_EQ(__ZeqApi_GetSourceType(), 17);
    EXPECT_EQ(__ZeqApi_SetSourceType(5), 5);
    EXPECT_EQ(__PevApi_GetSourceType(), 17);

    // A refused text keeps the earlier value and sets the last error; a blank one clears it.
    EXPECT_EQ(ZeqApi_SetCustomizedIp("127.0.0.1"), 0);
    EXPECT_EQ(ZeqApi_GetLastError(), EINVAL);
    EXPECT_STREQ(ZeqApi_GetCustomizedIp(), "10.2.2.2");
    EXPECT_EQ(ZeqApi_SetCustomizedMac("FF:FF:FF:FF:FF:FF"), 0);
    EXPECT_EQ(ZeqApi_SetCustomizedMac("02:aa:bb:cc:dd:ee"), 1);
    EXPECT_STREQ(ZeqApi_GetCustomizedMac(), "02:aa:bb:cc:dd:ee");
    EXPECT_EQ(ZeqApi_SetCustomizedIp("   "), 1);
    EXPECT_STREQ(ZeqApi_GetCustomizedIp(), "");

    // A tab inside the id is turned into a space.
    EXPECT_EQ(ZeqApi_SetCustomizedDriverId("disk\t01"), 1);
    EXPECT_STREQ(ZeqApi_GetCustomizedDriverId(), "disk 01");
    EXPECT_STREQ(ZeqApi_GetApiVersion(), "0.15.12");
    EXPECT_EQ(__ZeqApi_IsApiVersionMatched__1001512001(), 1);

    // NULL empties the sender id instead of bringing back the default, so the default text has to
    // be written out again for later tests.
    ZeqApi_SetSenderCompId(nullptr);
    EXPECT_STREQ(ZeqApi_GetSenderCompId(), "");
    ZeqApi_SetSenderCompId("C-API_0.15.12");
    __ZeqApi_SetSourceType(17);
    ZeqApi_SetCustomizedMac(nullptr);
    ZeqApi_SetCustomizedDriverId(nullptr);
    PevApi_SetCustomizedIp(nullptr);
}

TEST(ZeqSettings, AssignedClientBlock) {
    SSessionInfo session = {};
    EXPECT_EQ(__ZeqApi_SetAssignedClientIp(&session, " 10.9.8.7 "), 1);
    EXPECT_STREQ(__ZeqApi_GetAssignedClientIp(&session), "10.9.8.7");
    EXPECT_EQ(__ZeqApi_SetAssignedClientIp(&session, "255.1.1.1"), 0);
    EXPECT_EQ(ZeqApi_GetLastError(), EINVAL);
    EXPECT_STREQ(__ZeqApi_GetAssignedClientIp(&session), "10.9.8.7");
    EXPECT_EQ(__ZeqApi_SetAssignedClientMac(&session, "02-11-22-33-44-55"), 1);
    // The id is cut at 20 characters, from A to T, and the call still succeeds.
    EXPECT_EQ(__ZeqApi_SetAssignedClientDriverId(&session, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"), 1);
    EXPECT_STREQ(__ZeqApi_GetAssignedClientDriverId(&session), "ABCDEFGHIJKLMNOPQRST");
    // The rows depend on their order: 15 is refused and leaves the 14 of the row before it,
    // whereas -3 is accepted and stored as 0.
    const struct { int32_t value; int32_t result; uint8_t stored; } kDriverTypes[] = {
        {14, 1, 14}, {15, 0, 14}, {-3, 1, 0}, {7, 1, 7}};
    for (const auto &c : kDriverTypes) {
        EXPECT_EQ(__ZeqApi_SetAssignedClientDriverType(&session, c.value), c.result) << c.value;
        EXPECT_EQ(__ZeqApi_GetAssignedClientDriverType(&session), c.stored) << c.value;
    }
    EXPECT_EQ(__ZeqApi_SetAssignedClientInternatPort(&session, 70000), 0);
    EXPECT_EQ(__ZeqApi_SetAssignedClientInternatPort(&session, -5), 1);
    EXPECT_EQ(__ZeqApi_GetAssignedClientInternatPort(&session), 0);
    EXPECT_EQ(__ZeqApi_SetAssignedClientInternatPort(&session, 65535), 1);
    EXPECT_EQ(__ZeqApi_GetAssignedClientInternatPort(&session), 65535);
    // A missing session gives -EINVAL, which a caller can tell from the 0 of a refused value.
    EXPECT_EQ(__ZeqApi_SetAssignedClientInternatIp(nullptr, "10.1.1.1"), -EINVAL);
    EXPECT_EQ(__ZeqApi_GetAssignedClientInternatIp(nullptr), nullptr);
    // The block is the market-data side's own: nothing of it lands where the order side keeps its.
    EXPECT_EQ(session.magicNumber, 0);
}

TEST(ZeqSettings, HandshakeValuesSetterRestoresDefaults) {
    // The defaults are read first, so the restore can be compared without writing the constants
    // here.
    ZeqApiHandshakeValues defaults = {};
    ZeqApi_GetHandshakeValues(&defaults);
    const ZeqApiHandshakeValues mine = {7u, 99, 12345678ull};
    ZeqApi_SetHandshakeValues(&mine);
    ZeqApiHandshakeValues now = {};
    ZeqApi_GetHandshakeValues(&now);
    EXPECT_EQ(now.checkSumMultiplier, 7u);
    EXPECT_EQ(now.passwordKeyConstant, 12345678ull);
    // The filler was set to 99 but reads back as 0, so it is not carried through.
    EXPECT_EQ(now.__filler, 0u);
    ZeqApi_SetHandshakeValues(nullptr);
    ZeqApi_GetHandshakeValues(&now);
    EXPECT_EQ(now.checkSumMultiplier, defaults.checkSumMultiplier);
    EXPECT_EQ(now.passwordKeyConstant, defaults.passwordKeyConstant);
    // There is no result to compare; the getter only has to return without writing through NULL.
    ZeqApi_GetHandshakeValues(nullptr);
}

}  // namespace
