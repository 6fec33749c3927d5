// The password change of the market-data query channel against the simulator's accounts.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "net/net_test_util.hpp"
#include "util/md5.h"
#include "zeq_api/zeq_api_change_password.h"
#include "zeq_api/zeq_api_session_ctrl.h"
#include "zeq_md_fixture.hpp"

namespace {

using zeq_test::elapsedMs;
using zeq_test::kPassword;
using zeq_test::kUser;

// Mixes a dot, a dash, an at sign and an underscore, characters the change lets through; a comma
// is refused in the table further down.
constexpr char kNewPassword[] = "New.pass-7@x_";

// Builds a request that passes the client's own checks when both passwords are well formed.
// encryptMethod stays 0 from the zero initialisation, and 77 is a marker that the reply has to
// carry back.
ZeqChangePasswordReq changeReq(const char *pOld, const char *pNew) {
    ZeqChangePasswordReq req = {};
    snprintf(req.username, sizeof(req.username), "%s", kUser);
    snprintf(req.oldPassword, sizeof(req.oldPassword), "%s", pOld);
    snprintf(req.newPassword, sizeof(req.newPassword), "%s", pNew);
    req.userInfo = 77;
    return req;
}

// Gives the digest as text, the form in which the simulator records the old password. Returning
// the array builds the string up to its terminator, so SMd5_MdString has to end the text inside
// SMD5_TEXT_SIZE bytes.
std::string md5Text(const char *pText) {
    char text[SMD5_TEXT_SIZE];
    SMd5_MdString(text, pText, static_cast<int32_t>(strlen(pText)));
    return text;
}

class ZeqChangePasswordTest : public zeq_test::ZeqSessionTest {};

TEST_F(ZeqChangePasswordTest, AcceptedChangeHoldsForTheNextLogon) {
    pev_test::ZeqMdSim sim;
    ASSERT_EQ(logon(sim, ZEQ_CHANNEL_TYPE_QUERY), 1);
    const ZeqChangePasswordReq req = changeReq(kPassword, kNewPassword);
    ZeqChangePasswordRsp rsp;
    // Filled with a non-zero pattern so that the checks on the reply fail if the call leaves a
    // field unwritten.
    memset(&rsp, 0x5A, sizeof(rsp));
    std::string logText;
    {
        net_test::LogCapture log;
        ASSERT_EQ(ZeqApi_SendChangePasswordReq(&session_, &req, &rsp), 0);
        // The text is copied out because the capture ends with this block, while the checks on it
        // come later.
        logText = log.text();
    }
    EXPECT_EQ(ZeqApi_GetLastError(), 0);
    EXPECT_STREQ(rsp.username, kUser);
    // The request left encryptMethod at 0, yet the reply reports 17.
    EXPECT_EQ(rsp.encryptMethod, 17);
    EXPECT_EQ(rsp.userInfo, 77);
    EXPECT_NE(logText.find("Change password success!"), std::string::npos);
    // No line shows a password or the digest.
    for (const std::string &secret : {std::string(kPassword), std::string(kNewPassword), md5Text(kPassword)}) {
        EXPECT_EQ(logText.find(secret), std::string::npos) << secret;
    }

    const auto records = sim.records();
    // One logon makes one record, and the change made on that connection is stored in the same
    // record. The old password is recorded as a digest and the new one as the plain text.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].changeOldDigest, md5Text(kPassword));
    EXPECT_EQ(records[0].changeNewPassword, kNewPassword);

    // The session is destroyed before each further logon because a live one is refused. The old
    // password must now fail and the new one succeed on the same simulator, which shows that the
    // account itself changed.
    ZeqApi_Destory(&session_);
    EXPECT_EQ(logon(sim, ZEQ_CHANNEL_TYPE_QUERY, kUser, kPassword), 0);
    ZeqApi_Destory(&session_);
    EXPECT_EQ(logon(sim, ZEQ_CHANNEL_TYPE_QUERY, kUser, kNewPassword), 1);
}

// One refusal by the server: the two passwords sent, whether the caller passes a NULL reply
// record, and the full error code expected.
struct RejectedCase {
    const char *pOld;
    const char *pNew;
    bool isNullRsp;
    int32_t code;
};

TEST_F(ZeqChangePasswordTest, ServerRejectionsAreTheirCodes) {
    // The new password equal to the account's current one is paired with a wrong old one, since
    // equal passwords are stopped in the client and would not reach the server. The answer 1029
    // instead of 1014 also shows that this check wins over the digest check.
    const RejectedCase kCases[] = {
        {"wrongOld1", kNewPassword, false, 1014},   // the old digest does not match the account
        {"wrongOld1", kPassword, false, 1029},      // the new password is the current one
        {"wrongOld1", kPassword, true, 1029},       // a NULL reply record still receives the reply
    };
    for (const RejectedCase &c : kCases) {
        // A new simulator for each case, so no case sees an account touched by an earlier one.
        pev_test::ZeqMdSim sim;
        ASSERT_EQ(logon(sim, ZEQ_CHANNEL_TYPE_QUERY), 1);
        const ZeqChangePasswordReq req = changeReq(c.pOld, c.pNew);
        ZeqChangePasswordRsp rsp = {};
        EXPECT_EQ(ZeqApi_SendChangePasswordReq(&session_, &req, c.isNullRsp ? nullptr : &rsp), c.code) << c.code;
        EXPECT_EQ(ZeqApi_GetLastError(), c.code);
        if (!c.isNullRsp) {
            // The reply carries the code without its hundreds: 1014 gives 14 and 1029 gives 29.
            EXPECT_EQ(rsp.rejReason, c.code % 100);
        }
        ZeqApi_Destory(&session_);
        // The account keeps its password.
        EXPECT_EQ(logon(sim, ZEQ_CHANNEL_TYPE_QUERY), 1);
        ZeqApi_Destory(&session_);
    }
}

// One request the client refuses by itself. fnSpoil damages a valid request in a single field, and
// pLine is the part of the log that must name the reason.
struct RefusedCase {
    const char *pName;
    void (*fnSpoil)(ZeqChangePasswordReq &);
    const char *pLine;
};

TEST_F(ZeqChangePasswordTest, RefusedRequestsSendNothing) {
    // The memset rows fill a whole array, terminator included, so the checks have to stop at the
    // field size: the log line shows exactly 32 letters. The rows for encryptMethod 16 and 5
    // expect different messages.
    const RefusedCase kCases[] = {
        {"blank in the user name", [](ZeqChangePasswordReq &r) { snprintf(r.username, 32, "md User1"); },
            "Invalid username! username[md User1]"},
        {"another user", [](ZeqChangePasswordReq &r) { snprintf(r.username, 32, "mdUser2"); },
            "Illegal username! username[mdUser2], logonUsername[mdUser1]"},
        {"unterminated user name", [](ZeqChangePasswordReq &r) { memset(r.username, 'u', 32); },
            "Invalid username! username[uuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuu]"},
        {"comma in the old password", [](ZeqChangePasswordReq &r) { snprintf(r.oldPassword, 40, "md,Pass"); },
            "Invalid old password!"},
        {"unterminated old password", [](ZeqChangePasswordReq &r) { memset(r.oldPassword, 'o', 40); },
            "Invalid old password!"},
        {"40-byte new password", [](ZeqChangePasswordReq &r) { memset(r.newPassword, 'n', 40); },
            "Invalid new password!"},
        {"equal passwords", [](ZeqChangePasswordReq &r) { snprintf(r.newPassword, 40, "%s", kPassword); },
            "New password should not be same as old password!"},
        {"encryptMethod 16", [](ZeqChangePasswordReq &r) { r.encryptMethod = 16; },
            "Invalid encrypt method, only plain text password changeable! username[mdUser1], encryptMethod[16]"},
        {"encryptMethod 5", [](ZeqChangePasswordReq &r) { r.encryptMethod = 5; },
            "Invalid encrypt method! username[mdUser1], encryptMethod[5]"},
    };
    pev_test::ZeqMdSim sim;
    ASSERT_EQ(logon(sim, ZEQ_CHANNEL_TYPE_QUERY), 1);
    for (const RefusedCase &c : kCases) {
        // Built anew on each turn, so the damage of one case does not leak into the next.
        ZeqChangePasswordReq req = changeReq(kPassword, kNewPassword);
        c.fnSpoil(req);
        net_test::LogCapture log;
        // The call returns the negative number, -22, while the last error holds the positive
        // EINVAL.
        EXPECT_EQ(ZeqApi_SendChangePasswordReq(&session_, &req, nullptr), -22) << c.pName;
        EXPECT_EQ(ZeqApi_GetLastError(), EINVAL) << c.pName;
        EXPECT_NE(log.text().find(c.pLine), std::string::npos) << c.pName;
    }
    const ZeqChangePasswordReq req = changeReq(kPassword, kNewPassword);
    EXPECT_EQ(ZeqApi_SendChangePasswordReq(nullptr, &req, nullptr), -22);
    EXPECT_EQ(ZeqApi_SendChangePasswordReq(&session_, nullptr, nullptr), -22);
    // One session served the whole table, so an empty list here covers every refused request
    // above.
    EXPECT_TRUE(sim.arrivals(ZEQ_MSGTYPE_CMD_CHANGE_PASSWORD).empty());
}

// The change shares the 500 ms spacing with the heartbeats: too soon after one, it waits 100 ms
// and still goes.
TEST_F(ZeqChangePasswordTest, SpacingWithHeartbeatsAndChanges) {
    pev_test::ZeqMdSim sim;
    ASSERT_EQ(logon(sim, ZEQ_CHANNEL_TYPE_QUERY), 1);
    ZeqApi_SendHeartbeat(&session_);
    // The simulator echoes the heartbeat; take the echo off the channel before the request.
    SMsgHead echo;
    pollfd pfd = {static_cast<int>(session_.socketFd), POLLIN, 0};
    // The wait is limited to 2 seconds, so a missing echo fails the test instead of blocking it.
    ASSERT_EQ(poll(&pfd, 1, 2000), 1);
    // MSG_WAITALL takes the complete head; bytes left behind would stand in front of the password
    // reply.
    ASSERT_EQ(recv(static_cast<int>(session_.socketFd), &echo, sizeof(echo), MSG_WAITALL),
            static_cast<ssize_t>(sizeof(echo)));
    ASSERT_EQ(echo.msgId, ZEQ_MSGTYPE_HEARTBEAT);
    ZeqChangePasswordReq req = changeReq(kPassword, kNewPassword);
    {
        net_test::LogCapture log;
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(ZeqApi_SendChangePasswordReq(&session_, &req, nullptr), 0);
        // A lower bound only, so a slow machine cannot fail it.
        EXPECT_GE(elapsedMs(start), 100);
        EXPECT_NE(log.text().find("Too often change password request!"), std::string::npos);
    }
    // The first change has taken effect, so the new password now serves as the old one. This
    // request follows a change, not a heartbeat, and must wait just the same.
    req = changeReq(kNewPassword, "third3");
    {
        net_test::LogCapture log;
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(ZeqApi_SendChangePasswordReq(&session_, &req, nullptr), 0);
        EXPECT_GE(elapsedMs(start), 100);
        EXPECT_NE(log.text().find("Too often change password request!"), std::string::npos);
    }
    // Both requests arrived: the spacing delays a change and does not drop it.
    EXPECT_EQ(sim.arrivals(ZEQ_MSGTYPE_CMD_CHANGE_PASSWORD).size(), 2u);
}

}  // namespace
