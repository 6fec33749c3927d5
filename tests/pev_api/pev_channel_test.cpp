/*
 * Exercises the setters and getters of a session's assigned client data, the channel validity
 * checks and the business scope check. All of it runs on structures filled in memory, without a
 * connection. The setters are driven by tables that pair an input with its result and the value
 * stored afterwards; a refused input must leave the earlier value in place.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "net/general_client_env/general_client_group.h"
#include "pev_api/pev_api_channel.h"
#include "pev_api/pev_api_session.hpp"
#include "pev_api/pev_api_settings.h"

namespace {

using TextSetter = int32_t (*)(SSessionInfo *, const char *);
using TextGetter = const char *(*)(const SSessionInfo *);

struct AssignedTextCase {
    TextSetter set;
    TextGetter get;
    const char *text;
    int32_t result;
    const char *stored;     // what the getter shows afterwards (the earlier "prev" when refused)
};

// In the driver id row the tab becomes a blank, the control character becomes '?', and the 24
// characters are cut to 20. The literal is split after \x01 because the following "c" is a hex
// digit and would otherwise join the escape.
const AssignedTextCase kTextCases[] = {
    {__PevApi_SetAssignedClientIp, __PevApi_GetAssignedClientIp, " 10.1.2.3 ", 1, "10.1.2.3"},
    {__PevApi_SetAssignedClientIp, __PevApi_GetAssignedClientIp, "127.0.0.1", 0, "10.0.0.9"},
    {__PevApi_SetAssignedClientIp, __PevApi_GetAssignedClientIp, "0.1.2.3", 0, "10.0.0.9"},
    {__PevApi_SetAssignedClientIp, __PevApi_GetAssignedClientIp, "   ", 1, ""},
    {__PevApi_SetAssignedClientInternatIp, __PevApi_GetAssignedClientInternatIp, "8.8.4.4", 1, "8.8.4.4"},
    {__PevApi_SetAssignedClientInternatIp, __PevApi_GetAssignedClientInternatIp, "255.1.1.1", 0, "10.0.0.9"},
    {__PevApi_SetAssignedClientMac, __PevApi_GetAssignedClientMac, "0a-0b-0c-0d-0e-0f", 1, "0a-0b-0c-0d-0e-0f"},
    {__PevApi_SetAssignedClientMac, __PevApi_GetAssignedClientMac, "00:00:00:00:00:00", 0, "02:00:00:00:00:01"},
    {__PevApi_SetAssignedClientMac, __PevApi_GetAssignedClientMac, nullptr, 1, ""},
    {__PevApi_SetAssignedClientDriverId, __PevApi_GetAssignedClientDriverId, "a\tb\x01" "c0123456789012345678",
            1, "a b?c012345678901234"},
};

TEST(PevChannel, AssignedClientTexts) {
    for (const auto &c : kTextCases) {
        SSessionInfo session = {};
        // The earlier value must itself be acceptable to the setter, so the MAC cases need another
        // one. The refused rows of the table repeat these two texts as their stored value.
        const bool isMac = c.set == __PevApi_SetAssignedClientMac;
        ASSERT_EQ(c.set(&session, isMac ? "02:00:00:00:00:01" : "10.0.0.9"), 1);
        // The text may be null, and streaming a null char pointer is undefined, hence the
        // replacement in the message.
        EXPECT_EQ(c.set(&session, c.text), c.result) << (c.text ? c.text : "NULL");
        EXPECT_STREQ(c.get(&session), c.stored) << (c.text ? c.text : "NULL");
        EXPECT_EQ(pev::pevSessionData(&session).assignedClient.validMark, PEV_VALIDITY_MARK);
        if (c.result == 0) {
            EXPECT_EQ(PevApi_GetLastError(), EINVAL);
        }
        // A missing session gives -EINVAL, whereas a refused value gives 0 with EINVAL as last
        // error.
        EXPECT_EQ(c.set(nullptr, "10.1.1.1"), -EINVAL);
        EXPECT_EQ(c.get(nullptr), nullptr);
    }
}

TEST(PevChannel, AssignedClientNumbers) {
    SSessionInfo session = {};
    // The cases share one session and depend on their order: 14 is stored, 15 is refused and
    // leaves 14, and -3 is accepted but stored as 0. The port follows the same pattern around
    // 65535.
    const struct {
        int32_t (*set)(SSessionInfo *, int32_t);
        int32_t value;
        int32_t result;
        int32_t stored;
    } kCases[] = {
        {__PevApi_SetAssignedClientDriverType, 14, 1, 14},
        {__PevApi_SetAssignedClientDriverType, 15, 0, 14},
        {__PevApi_SetAssignedClientDriverType, -3, 1, 0},
        {__PevApi_SetAssignedClientInternatPort, 65535, 1, 65535},
        {__PevApi_SetAssignedClientInternatPort, 70000, 0, 65535},
        {__PevApi_SetAssignedClientInternatPort, -5, 1, 0},
    };
    for (const auto &c : kCases) {
        EXPECT_EQ(c.set(&session, c.value), c.result) << c.value;
        const int32_t stored = c.set == __PevApi_SetAssignedClientDriverType
                ? __PevApi_GetAssignedClientDriverType(&session)
                : __PevApi_GetAssignedClientInternatPort(&session);
        EXPECT_EQ(stored, c.stored) << c.value;
        EXPECT_EQ(c.set(nullptr, 1), -EINVAL);
    }
    EXPECT_EQ(__PevApi_GetAssignedClientDriverType(nullptr), 0);
    EXPECT_EQ(__PevApi_GetAssignedClientInternatPort(nullptr), 0);
}

// A block set before the first logon keeps its values once marked: marking happens only once.
TEST(PevChannel, MarkedBlockIsNotClearedAgain) {
    SSessionInfo session = {};
    // The filler stands for a block that was never marked. The first setter has to clear it, so
    // the IP reads as empty, and the second must not, so driver type 4 survives.
    memset(session.apiData, 0x5A, sizeof(session.apiData));
    ASSERT_EQ(__PevApi_SetAssignedClientDriverType(&session, 4), 1);
    EXPECT_STREQ(__PevApi_GetAssignedClientIp(&session), "");
    ASSERT_EQ(__PevApi_SetAssignedClientIp(&session, "10.1.1.1"), 1);
    EXPECT_EQ(__PevApi_GetAssignedClientDriverType(&session), 4);
}

TEST(PevChannel, ValidityTests) {
    SSessionInfo session = {};
    // A valid channel needs the same descriptor in both places, the mark, and the type asked for;
    // type 2 is the report channel. Below, one condition is broken at a time and the descriptor
    // restored, so each refusal has a single cause.
    session.socketFd = 5;
    session.channelInfo.socketFd = 5;
    session.magicNumber = PEV_VALIDITY_MARK;
    session.channelType = 2;
    EXPECT_EQ(PevApi_IsValidRptChannel(&session), 1);
    EXPECT_EQ(PevApi_IsValidOrdChannel(&session), 0);
    EXPECT_EQ(PevApi_IsValidQryChannel(&session), 0);
    session.channelInfo.socketFd = 6;
    EXPECT_EQ(PevApi_IsValidRptChannel(&session), 0);
    session.channelInfo.socketFd = 5;
    session.magicNumber = 0;
    EXPECT_EQ(PevApi_IsValidRptChannel(&session), 0);
    EXPECT_EQ(PevApi_IsValidRptChannel(nullptr), 0);

    // A group that was only initialised holds no connected channel and so does not count as valid.
    SChannelGroup group = {};
    SGeneralClient_InitChannelGroup(&group);
    EXPECT_EQ(PevApi_IsValidChannelGroup(&group), 0);
    EXPECT_EQ(PevApi_IsValidChannelGroup(nullptr), 0);
}

TEST(PevChannel, BusinessSupport) {
    SSessionInfo session = {};
    // The scope is a set of bits, here 5. A type is supported when it is not 0 and all its bits
    // are in the scope: 5 passes, 6 (2 | 4) fails because bit 2 is missing.
    pev::pevSessionData(&session).servSupportBusinessScope = 1 | 4;
    const struct { int32_t type; int32_t supported; } kCases[] = {{0, 0}, {1, 1}, {2, 0}, {4, 1}, {5, 1}, {6, 0}};
    for (const auto &c : kCases) {
        EXPECT_EQ(PevApi_IsBusinessSupported(&session, c.type), c.supported) << c.type;
    }
}

}  // namespace
