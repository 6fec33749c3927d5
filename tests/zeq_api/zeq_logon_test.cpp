/*
 * Exercises the market-data logon from the credential check to the finished session, using
 * simulators that record what each connection sent. The handshake has two exchanges, a prelogon
 * and a logon, and a simulator can be made to break or reject either one. The tests compare the
 * return value, the last error, errno, the log text and the session on one side with the
 * simulator's records on the other. Above the single logon stand the walks over several nodes and
 * the choice among credential sources. A live session refuses another logon, so tests that reuse
 * the session log out or destroy it first.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstring>
#include <map>
#include <string>

#include "net/general_client_env/general_client_logon.h"
#include "net/net_test_util.hpp"
#include "zeq_api/zeq_api_channel.h"
#include "zeq_api/zeq_api_handshake.hpp"
#include "zeq_api/zeq_api_session.hpp"
#include "zeq_api/zeq_md_fixture.hpp"

namespace {

using pev_test::MdSimConfig;
using pev_test::SimFault;
using pev_test::SimStep;
using pev_test::ZeqMdSim;
using pev_test::ZeqMdSimCluster;
using zeq_test::kPassword;
using zeq_test::kUser;
using zeq_test::md5Text;

// Takes the shared session and the logon helper from the base fixture; the named type keeps these
// tests in a suite of their own.
class ZeqLogon : public zeq_test::ZeqSessionTest {};

// What a server receives and what the session keeps, for both channel types that log on and
// every way of giving the password.
TEST_F(ZeqLogon, LogsOnWithEveryPasswordForm) {
    const std::string digest = md5Text(kPassword);
    // The same password as plain text, with the txt prefix, and as a digest behind an upper-case
    // prefix with blanks around it. The function pointer selects the validity check that belongs
    // to the channel type.
    const struct {
        int32_t channelType;
        std::string password;
        int32_t (*isValid)(const SSessionInfo *);
    } kCases[] = {
        {ZEQ_CHANNEL_TYPE_TCP, kPassword, ZeqApi_IsValidTcpChannel},
        {ZEQ_CHANNEL_TYPE_QUERY, kPassword, ZeqApi_IsValidQryChannel},
        {ZEQ_CHANNEL_TYPE_TCP, std::string("txt:") + kPassword, ZeqApi_IsValidTcpChannel},
        {ZEQ_CHANNEL_TYPE_QUERY, "  MD5: " + digest, ZeqApi_IsValidQryChannel},
    };
    MdSimConfig config;
    // Differs from the 20 seconds the client asks for below, so it can be seen which side's value
    // ends up in the session.
    config.heartBtInt = 45;
    config.clEnvId = 3;
    config.clientType = 2;
    config.clientStatus = 1;
    // Wider than the session keeps: of 0x1FF the low eight bits remain, 0xFF.
    config.protocolHints = 0x1FF;
    config.applVerId = "0.15.12.9";
    ZeqMdSim sim(config);
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const auto &c = kCases[i];
        ASSERT_EQ(logon(sim, c.channelType, kUser, c.password.c_str(), 20), 1) << c.password;
        EXPECT_EQ(ZeqApi_GetLastError(), 0);
        EXPECT_EQ(c.isValid(&session_), 1);
        EXPECT_EQ(ZeqApi_IsValidUdpChannel(&session_), 0);
        EXPECT_EQ(session_.channelType, c.channelType);
        // The server's answer decides the interval; the 20 that was asked for appears in the
        // recorded request.
        EXPECT_EQ(session_.heartBtInt, 45);
        EXPECT_EQ(session_.clEnvId, 3);
        EXPECT_EQ(session_.protocolHints, 0xFF);
        EXPECT_EQ(ZeqApi_GetClientId(&session_), 2001);
        EXPECT_EQ(ZeqApi_GetClientType(&session_), 2);
        EXPECT_EQ(ZeqApi_GetClientStatus(&session_), 1);
        EXPECT_STREQ(session_.senderCompId, kUser);
        // Put together from the fixed prefix and the version the server reported.
        EXPECT_STREQ(session_.targetCompId, "ZEQ_0.15.12.9");
        EXPECT_EQ(pev::zeqSessionData(&session_).sessionId, config.sessionId);

        // The simulator lives through the whole loop and adds one record per connection, so the
        // case number is also the record number.
        const auto record = sim.records().at(i);
        EXPECT_TRUE(record.isCheckSumOk);
        // Every form arrives as the same digest: plain text is hashed by the client, while a given
        // digest is not hashed a second time.
        EXPECT_EQ(record.decipheredPassword, digest);
        EXPECT_TRUE(record.isAccepted);
        const ZeqLogonReq &req = record.logon;
        EXPECT_EQ(req.encryptMethod, 17);
        EXPECT_EQ(req.heartBtInt, 20);
        EXPECT_STREQ(req.targetCompId, "ZEQ");
        EXPECT_STREQ(req.senderCompId, "C-API_0.15.12");
        EXPECT_STREQ(req.applVerId, "0.15.12");
        EXPECT_EQ(req.clEnvId, 0);
        EXPECT_EQ(req.sourceType, 17);
        EXPECT_EQ(req.deviceType, 3);
        EXPECT_EQ(req.protocolHints, 0u);
        EXPECT_EQ(req.minApplVerValue, 1001512001);
        EXPECT_STREQ(req.clientIp, zeq_test::kClientIp);
        EXPECT_STREQ(req.clientMac, zeq_test::kClientMac);
        EXPECT_EQ(record.preLogon.channelType, c.channelType);
        EXPECT_EQ(record.preLogon.minApplVerValue, 1001512001);
        // Without this the next turn would be refused, as the session would still be logged on.
        ZeqApi_Destory(&session_);
    }
}

// Credential mistakes are refused before anything is connected, with the reason as last error.
TEST_F(ZeqLogon, CredentialsCheckedBeforeConnecting) {
    ZeqMdSim sim;
    // Each row breaks one credential and the other stays valid, so the log line shows which check
    // spoke. In the last user name the hex escape ends before the u, which is not a hex digit,
    // leaving the single control byte 1 in the middle.
    const struct {
        const char *pUser;
        const char *pPassword;
        const char *pLine;
    } kCases[] = {
        {"   ", kPassword, "Invalid username (   )!"},
        {nullptr, kPassword, "Invalid username (NULL)!"},
        {kUser, "pass word", "Invalid password, contain space or invisible characters!"},
        {kUser, "  ", "Invalid password!"},
        {"md\x01user", kPassword, "Invalid username (md\x01user)!"},
    };
    for (const auto &c : kCases) {
        net_test::LogCapture log;
        EXPECT_EQ(logon(sim, ZEQ_CHANNEL_TYPE_TCP, c.pUser, c.pPassword), 0) << c.pLine;
        EXPECT_EQ(ZeqApi_GetLastError(), EINVAL);
        // errno is checked beside the last error because callers can read either one.
        EXPECT_EQ(errno, EINVAL);
        EXPECT_NE(log.text().find(c.pLine), std::string::npos) << c.pLine;
    }
    // No connection was counted for the whole table, so the checks ran before the client went to
    // the network.
    EXPECT_EQ(sim.connectionCount(), 0u);
}

// A blank user name takes the thread's; the thread's password brings its own scheme.
TEST_F(ZeqLogon, ThreadCredentialsFillBlanks) {
    ZeqMdSim sim;
    ZeqApi_SetThreadUsername(kUser);
    // The prefix is part of the thread's password, so the digest must be used as it is although
    // the logon call names no scheme.
    ZeqApi_SetThreadPassword(("md5:" + md5Text(kPassword)).c_str());
    // Blanks and a null pointer both count as not given.
    ASSERT_EQ(logon(sim, ZEQ_CHANNEL_TYPE_TCP, "  ", nullptr), 1);
    EXPECT_STREQ(sim.records().at(0).preLogon.username, kUser);
    EXPECT_EQ(sim.records().at(0).decipheredPassword, md5Text(kPassword));
}

TEST_F(ZeqLogon, LongestCredentialsAreUsedWhole) {
    // 31 and 39 characters. The final exclamation mark differs from the rest, and the digest
    // covers the whole text, so losing even one character would change it and the logon would
    // fail.
    const std::string user31(31, 'u');
    const std::string password39 = std::string(38, 'p') + "!";
    MdSimConfig config;
    config.users = {{user31, password39}};
    ZeqMdSim sim(config);
    ASSERT_EQ(logon(sim, ZEQ_CHANNEL_TYPE_TCP, user31.c_str(), password39.c_str()), 1);
    EXPECT_EQ(sim.records().at(0).decipheredPassword, md5Text(password39));
    EXPECT_EQ(std::string(session_.senderCompId), user31);
}

TEST_F(ZeqLogon, UnsupportedSchemeSendsNothing) {
    ZeqMdSim sim;
    net_test::LogCapture log;
    // The sha prefix is recognised as a scheme and then refused, which is why the message reports
    // encrypt type 2 and not a wrong password.
    EXPECT_EQ(logon(sim, ZEQ_CHANNEL_TYPE_TCP, kUser, "sha:abcdef"), 0);
    EXPECT_EQ(ZeqApi_GetLastError(), EINVAL);
    EXPECT_NE(log.text().find("Invalid password encrypt type, supports only the md5 or plain! encryptType[2]"),
            std::string::npos);
    // The connection may or may not have been recorded by now. Both are accepted as long as no
    // prelogon came over it.
    EXPECT_FALSE(sim.records().empty() ? false : sim.records().at(0).hasPreLogon);
    EXPECT_LT(session_.socketFd, 0);
}

// A multicast channel never logs on: the session is destroyed before anything is sent.
TEST_F(ZeqLogon, MulticastChannelTypeIsRefused) {
    ZeqMdSim sim;
    // 300 does not fit into one byte and would turn into 44 if it were cut down before the check;
    // the log has to show the full number.
    for (int32_t channelType : {static_cast<int32_t>(ZEQ_CHANNEL_TYPE_UDP), 1, 300}) {
        net_test::LogCapture log;
        EXPECT_EQ(logon(sim, channelType), 0);
        EXPECT_EQ(ZeqApi_GetLastError(), EINVAL);
        EXPECT_NE(log.text().find("Invalid channel type! channelType[" + std::to_string(channelType) + "]"),
                std::string::npos);
        EXPECT_LT(session_.socketFd, 0);
        // The receive buffer is gone as well as the socket, so the refusal released the session
        // completely.
        EXPECT_EQ(session_.recvBuf.buffer, nullptr);
    }
    // A connection is tolerated here; what must be absent is a prelogon on it.
    for (const auto &record : sim.records()) {
        EXPECT_FALSE(record.hasPreLogon);
    }
}

TEST_F(ZeqLogon, NegativeClientIdKeepsItsSign) {
    MdSimConfig config;
    // 0x9C40 is 40000, which as a signed 16-bit number is 40000 - 65536 = -25536.
    config.clientId = static_cast<int16_t>(0x9C40);
    ZeqMdSim sim(config);
    ASSERT_EQ(logon(sim), 1);
    EXPECT_EQ(ZeqApi_GetClientId(&session_), -25536);
    // The id from the first exchange is kept apart from the one in the session, and it must keep
    // its sign as well.
    EXPECT_EQ(pev::zeqSessionData(&session_).preLogonClientId, -25536);
}

// Answers longer than the record are taken up to the longest a client accepts.
TEST_F(ZeqLogon, AnswerSizes) {
    // The longest accepted answers are 152 bytes for the prelogon and 248 for the logon. The
    // oversized cases go one byte beyond, to 153 and 249, and the second row covers answers one
    // byte longer than the plain 120 and 216.
    const struct {
        int32_t preLogonSize;
        int32_t logonSize;
        SimStep oversizedStep;
        bool isOversized;
    } kCases[] = {
        {152, 248, SimStep::kPreLogon, false},
        {121, 217, SimStep::kPreLogon, false},
        {120, 216, SimStep::kPreLogon, true},     // 153 bytes
        {120, 216, SimStep::kLogon, true},        // 249 bytes
    };
    for (const auto &c : kCases) {
        MdSimConfig config;
        config.preLogonRspSize = c.preLogonSize;
        config.logonRspSize = c.logonSize;
        ZeqMdSim sim(config);
        // The step in the table has a meaning only for the oversized rows; the others carry a
        // filler value.
        if (c.isOversized) {
            sim.setFault(c.oversizedStep, SimFault{SimFault::Kind::kOversized});
        }
        EXPECT_EQ(logon(sim), c.isOversized ? 0 : 1) << c.preLogonSize << "/" << c.logonSize;
        if (c.isOversized) {
            // An answer that is too long counts as a malformed message, not as a closed
            // connection.
            EXPECT_EQ(ZeqApi_GetLastError(), EBADMSG);
            EXPECT_LT(session_.socketFd, 0);
        }
        ZeqApi_Destory(&session_);
    }
}

TEST_F(ZeqLogon, BrokenAnswers) {
    // Each fault is tried at both steps. A connection closed in the middle of a message gives
    // EPIPE with a line naming the step; a wrong message id gives EBADMSG with the same line for
    // both.
    const struct {
        SimStep step;
        SimFault::Kind kind;
        int32_t lastError;
        const char *pLine;
    } kCases[] = {
        {SimStep::kPreLogon, SimFault::Kind::kCloseMidMessage, EPIPE, "Recv prelogon response failure!"},
        {SimStep::kLogon, SimFault::Kind::kCloseMidMessage, EPIPE, "Recv logon response failure!"},
        {SimStep::kPreLogon, SimFault::Kind::kOtherMsgId, EBADMSG, "Incorrect message id!"},
        {SimStep::kLogon, SimFault::Kind::kOtherMsgId, EBADMSG, "Incorrect message id!"},
    };
    for (const auto &c : kCases) {
        ZeqMdSim sim;
        sim.setFault(c.step, SimFault{c.kind});
        net_test::LogCapture log;
        EXPECT_EQ(logon(sim), 0) << c.pLine;
        EXPECT_EQ(ZeqApi_GetLastError(), c.lastError) << c.pLine;
        // errno must still hold the reason after the session has been torn down.
        EXPECT_EQ(errno, c.lastError) << c.pLine;
        EXPECT_NE(log.text().find(c.pLine), std::string::npos) << c.pLine;
        EXPECT_LT(session_.socketFd, 0);
    }
}

// A server's refusal: its error number as last error, the errno the cluster logon reads, and a
// pause of 100 ms, at both steps.
TEST_F(ZeqLogon, RejectionTable) {
    // Both steps report the same last error, but errno may depend on the step: 1014 gives EFAULT
    // at the prelogon and EACCES at the logon. A number without a text of its own, 1077, still
    // gets a line, with an empty message.
    const struct {
        uint8_t status;
        uint8_t detail;
        int32_t preLogonErrno;
        int32_t logonErrno;
        const char *pLogonLine;
    } kCases[] = {
        {10, 5, EFAULT, EFAULT, "Api version rejected by server!"},
        {10, 9, EACCES, EACCES, "Logon request rejected by server!"},
        {10, 14, EFAULT, EACCES, "errMsg[客户端密码不正确]"},
        {10, 16, EMLINK, EMLINK, "errMsg[客户端连接数量过多]"},
        {10, 2, ESRCH, ESRCH, "errMsg[当前主机不是主节点]"},
        {10, 77, EFAULT, EFAULT, "errCode[1077], errMsg[]"},
        {13, 1, EFAULT, EFAULT, "errCode[1301], errMsg[行情订阅失败]"},
    };
    for (const auto &c : kCases) {
        for (SimStep step : {SimStep::kPreLogon, SimStep::kLogon}) {
            // Each combination of reason and step gets its own simulator, so a fault set for one
            // does not reach the next.
            ZeqMdSim sim;
            sim.setFault(step, SimFault{SimFault::Kind::kReject, c.status, c.detail});
            net_test::LogCapture log;
            // Started right before the logon and read right after it, so the time covers the call
            // with its pause and little else.
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(logon(sim), 0);
            const int64_t ms = zeq_test::elapsedMs(start);
            const bool isLogon = step == SimStep::kLogon;
            // The status counts hundreds and the detail is added: 10 and 5 give 1005, 13 and 1
            // give 1301.
            const int32_t errNumber = c.status * 100 + c.detail;
            EXPECT_EQ(ZeqApi_GetLastError(), errNumber);
            EXPECT_EQ(errno, isLogon ? c.logonErrno : c.preLogonErrno) << errNumber << " logon " << isLogon;
            EXPECT_GE(ms, 100) << errNumber;
            EXPECT_LT(session_.socketFd, 0);
            const std::string text = log.text();
            // The logon step has a line for each reason. The prelogon step shares one general
            // line, and 1005 is left out of that check.
            if (isLogon) {
                EXPECT_NE(text.find(c.pLogonLine), std::string::npos) << errNumber;
            } else if (errNumber != 1005) {
                EXPECT_NE(text.find("Prelogon request rejected by server!"), std::string::npos) << errNumber;
            }
        }
    }
}

TEST_F(ZeqLogon, ServerRefusesOnItsOwnChecks) {
    // Here no fault is set: the simulator finds the reason itself in an unknown user, a wrong
    // password, or a minimum version one above what the client offers.
    const struct {
        const char *pUser;
        const char *pPassword;
        int32_t minApplVerValue;
        int32_t lastError;
    } kCases[] = {
        {"stranger", kPassword, ZEQ_API_MIN_APPL_VER_VALUE, 1009},
        {kUser, "wrongPass", ZEQ_API_MIN_APPL_VER_VALUE, 1014},
        {kUser, kPassword, ZEQ_API_MIN_APPL_VER_VALUE + 1, 1005},
    };
    for (const auto &c : kCases) {
        MdSimConfig config;
        config.minApplVerValue = c.minApplVerValue;
        ZeqMdSim sim(config);
        EXPECT_EQ(logon(sim, ZEQ_CHANNEL_TYPE_TCP, c.pUser, c.pPassword), 0);
        EXPECT_EQ(ZeqApi_GetLastError(), c.lastError);
    }
    // The connection limit counts logged-on clients.
    MdSimConfig config;
    // The first session stays logged on and takes the only place, so the second is refused even
    // though it uses another channel type.
    config.maxConnections = 1;
    ZeqMdSim sim(config);
    ASSERT_EQ(logon(sim), 1);
    // A separate session is needed, since session_ is live and would be refused by the client
    // before the server could count it.
    SSessionInfo second = {};
    EXPECT_EQ(ZeqApi_Logon(&second, ZEQ_CHANNEL_TYPE_QUERY, sim.uri().c_str(), kUser, kPassword, 30, nullptr), 0);
    EXPECT_EQ(ZeqApi_GetLastError(), 1016);
    EXPECT_EQ(errno, EMLINK);
    ZeqApi_Destory(&second);
}

TEST_F(ZeqLogon, HandshakeValuesMustMatchTheServers) {
    // The client still works with its default values at first, so the checksum it computes does
    // not match the one this simulator expects.
    const ZeqApiHandshakeValues serverValues = {16777619u, 0, 20240117ull};
    MdSimConfig config;
    config.handshakeValues = serverValues;
    ZeqMdSim sim(config);
    EXPECT_EQ(logon(sim), 0);
    EXPECT_EQ(ZeqApi_GetLastError(), 1001);
    // The refused attempt is recorded too, and the record tells the failed checksum apart from
    // other reasons.
    EXPECT_FALSE(sim.records().at(0).isCheckSumOk);
    ZeqApi_SetHandshakeValues(&serverValues);
    // The failed logon left the session free for another try, so no destroy is needed in between.
    EXPECT_EQ(logon(sim), 1);
    // Null puts the defaults back; otherwise the values would stay in force for the tests that
    // follow.
    ZeqApi_SetHandshakeValues(nullptr);
}

// The order side's handshake values do not enter the market-data logon.
TEST_F(ZeqLogon, OrderSideValuesDoNotCount) {
    ZeqMdSim sim;
    // Null takes away the customized address and still returns 1. With none assigned to the
    // session either, the logon has no client IP and MAC to send and ends with EINVAL.
    ASSERT_EQ(ZeqApi_SetCustomizedIp(nullptr), 1);
    ASSERT_EQ(ZeqApi_SetCustomizedMac(nullptr), 1);
    net_test::LogCapture log;
    EXPECT_EQ(logon(sim), 0);
    EXPECT_EQ(ZeqApi_GetLastError(), EINVAL);
    EXPECT_NE(log.text().find("Get local ip and mac failed!"), std::string::npos);
    EXPECT_LT(session_.socketFd, 0);
}

TEST_F(ZeqLogon, AssignedClientBlockGoesIntoTheRequestAndSurvives) {
    ZeqMdSim sim;
    // With the customized addresses removed, the values found in the request can only come from
    // the session.
    ASSERT_EQ(ZeqApi_SetCustomizedIp(nullptr), 1);
    ASSERT_EQ(ZeqApi_SetCustomizedMac(nullptr), 1);
    ASSERT_EQ(__ZeqApi_SetAssignedClientIp(&session_, "10.7.7.7"), 1);
    ASSERT_EQ(__ZeqApi_SetAssignedClientMac(&session_, "02:77:77:77:77:77"), 1);
    ASSERT_EQ(__ZeqApi_SetAssignedClientDriverId(&session_, "HDD-77"), 1);
    // Differs from the 3 that a logon without an assigned type sends, as the first test shows.
    ASSERT_EQ(__ZeqApi_SetAssignedClientDriverType(&session_, 9), 1);
    ASSERT_EQ(__ZeqApi_SetAssignedClientInternatIp(&session_, "100.64.1.2"), 1);
    ASSERT_EQ(__ZeqApi_SetAssignedClientInternatPort(&session_, 4433), 1);
    // The second round assigns nothing again. It passes only if the block survives both the logon
    // and the logout that clears the rest of the session.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(logon(sim), 1) << round;
        const ZeqLogonReq req = sim.records().at(static_cast<size_t>(round)).logon;
        EXPECT_STREQ(req.clientIp, "10.7.7.7");
        EXPECT_STREQ(req.clientMac, "02:77:77:77:77:77");
        EXPECT_STREQ(req.clientDriverId, "HDD-77");
        EXPECT_EQ(req.deviceType, 9);
        EXPECT_STREQ(req.assignedInternatIp, "100.64.1.2");
        EXPECT_EQ(req.assignedInternatPort, 4433);
        ZeqApi_Logout(&session_, 0);
    }
}

TEST_F(ZeqLogon, LiveSessionIsNotLoggedOnAgain) {
    ZeqMdSim sim;
    ASSERT_EQ(logon(sim), 1);
    // Kept to show later that the refused calls did not replace the connection.
    const int32_t fd = session_.socketFd;
    net_test::LogCapture log;
    EXPECT_EQ(logon(sim), 0);
    EXPECT_EQ(ZeqApi_GetLastError(), EINVAL);
    // The walk over nodes must refuse a live session in the same way, not just the direct logon.
    EXPECT_EQ(ZeqApi_LogonPeerNodes(&session_, ZEQ_CHANNEL_TYPE_TCP, sim.uri().c_str(), kUser, kPassword, 30,
                      nullptr), 0);
    EXPECT_NE(log.text().find("Channel has logged on, cannot duplicate logon!"), std::string::npos);
    // Same descriptor, still valid, and one connection at the server: the refusals left the
    // running session alone.
    EXPECT_EQ(session_.socketFd, fd);
    EXPECT_EQ(ZeqApi_IsValidTcpChannel(&session_), 1);
    EXPECT_EQ(sim.connectionCount(), 1u);
}

TEST_F(ZeqLogon, ReplicaSetMovesToItsLeader) {
    // Three nodes with the third as leader. Node numbers in the session start at 1, while the
    // cluster's index starts at 0, so host 3 is node(2).
    ZeqMdSimCluster cluster(3, 3);
    ASSERT_EQ(ZeqApi_LogonReplicaSet(&session_, ZEQ_CHANNEL_TYPE_QUERY, cluster.uriList().c_str(), kUser, kPassword,
                      30, nullptr), 1);
    EXPECT_EQ(session_.remoteHostNum, 3);
    EXPECT_EQ(session_.remoteIsLeader, 1);
    EXPECT_EQ(ZeqApi_IsValidQryChannel(&session_), 1);
    EXPECT_TRUE(cluster.node(0).records().at(0).isAccepted);    // the follower named its leader
    EXPECT_TRUE(cluster.node(1).records().empty());             // ... so the walk went straight there
    EXPECT_EQ(cluster.node(2).records().size(), 1u);
}

TEST_F(ZeqLogon, ReplicaSetPassesRejectingFollowers) {
    MdSimConfig base;
    // The followers now turn the client away at logon, so the walk cannot use an accepted session
    // to learn the leader and has to try the next node.
    base.isFollowerRejecting = true;
    ZeqMdSimCluster cluster(3, 2, base);
    ASSERT_EQ(ZeqApi_LogonReplicaSet(&session_, ZEQ_CHANNEL_TYPE_TCP, cluster.uriList().c_str(), kUser, kPassword,
                      30, nullptr), 1);
    EXPECT_EQ(session_.remoteHostNum, 2);
    EXPECT_FALSE(cluster.node(0).records().at(0).isAccepted);
}

TEST_F(ZeqLogon, PeerNodesSkipANodeThatRejects) {
    ZeqMdSimCluster cluster(3, 0);
    // 10 and 16 make error 1016 at the logon step of the first node. The walk goes on to the next
    // one, so the session reports host 2.
    cluster.node(0).setFault(SimStep::kLogon, SimFault{SimFault::Kind::kReject, 10, 16});
    ASSERT_EQ(ZeqApi_LogonPeerNodes(&session_, ZEQ_CHANNEL_TYPE_TCP, cluster.uriList().c_str(), kUser, kPassword, 30,
                      nullptr), 1);
    EXPECT_EQ(session_.remoteHostNum, 2);
    ZeqApi_Destory(&session_);

    // Every node refusing: the last refusal is the caller's error.
    for (int i = 0; i < 3; ++i) {
        // Set at the prelogon, the earlier step, so the first node fails there as well, whatever
        // was set for its logon before. 10 and 9 give 1009.
        cluster.node(i).setFault(SimStep::kPreLogon, SimFault{SimFault::Kind::kReject, 10, 9});
    }
    EXPECT_EQ(ZeqApi_LogonPeerNodes(&session_, ZEQ_CHANNEL_TYPE_TCP, cluster.uriList().c_str(), kUser, kPassword, 30,
                      nullptr), 0);
    EXPECT_EQ(ZeqApi_GetLastError(), 1009);
    EXPECT_LT(session_.socketFd, 0);
}

TEST_F(ZeqLogon, UriListsThatNameNoServer) {
    ZeqMdSim sim;
    // An empty list, a list of blanks and a null pointer must all fail without a connection.
    const struct {
        const char *pList;
    } kCases[] = {{""}, {"   "}, {nullptr}};
    for (const auto &c : kCases) {
        EXPECT_EQ(ZeqApi_LogonReplicaSet(&session_, ZEQ_CHANNEL_TYPE_TCP, c.pList, kUser, kPassword, 30, nullptr), 0);
        // The last error is read before the second call, so it belongs to the replica set walk.
        EXPECT_NE(ZeqApi_GetLastError(), 0) << (c.pList ? c.pList : "NULL");
        EXPECT_EQ(ZeqApi_LogonPeerNodes(&session_, ZEQ_CHANNEL_TYPE_TCP, c.pList, kUser, kPassword, 30, nullptr), 0);
    }
    EXPECT_EQ(sim.connectionCount(), 0u);

    SAddrInfo addrs[SGENERAL_CLIENT_MAX_ADDR_COUNT] = {};
    // The number in front of the second address is its host number and not an entry of its own, so
    // the list has two entries.
    EXPECT_EQ(ZeqApi_ParseAddrListString("tcp://127.0.0.1:1, 2 tcp://127.0.0.1:2", addrs, 8), 2);
    EXPECT_EQ(ZeqApi_GetLastError(), 0);
    EXPECT_EQ(addrs[1].hostNum, 2);
}

// ZeqApi_LogonWithConnected chooses each credential from four sources: the explicit value, the
// thread's, the address entry's, the configured one.
TEST_F(ZeqLogon, LogonWithConnectedChoosesAmongFourSources) {
    MdSimConfig config;
    // Every user has a different password, so taking the name from one source and the password
    // from another would fail the logon.
    config.users = {{"explicitU", "pw1"}, {"threadU", "pw2"}, {"addrU", "pw3"}, {"cfgU", "pw4"}};
    ZeqMdSim sim(config);
    // The first four fields are the user names offered by the four sources in order of preference,
    // and pExpected is the one that must win. Null, empty and blank all mean that a source offers
    // nothing.
    const struct {
        const char *pExplicit;
        const char *pThread;
        const char *pAddr;
        const char *pCfg;
        const char *pExpected;
    } kCases[] = {
        {"explicitU", "threadU", "addrU", "cfgU", "explicitU"},
        {nullptr, "threadU", "addrU", "cfgU", "threadU"},
        {"", nullptr, "addrU", "cfgU", "addrU"},
        {nullptr, nullptr, "", "cfgU", "cfgU"},
        {"   ", "threadU", "addrU", "cfgU", "threadU"},
    };
    const std::map<std::string, std::string> passwords = config.users;
    for (const auto &c : kCases) {
        // Set on every turn, also with null, so that the previous turn's credentials do not remain
        // in the thread.
        ZeqApi_SetThreadUsername(c.pThread);
        ZeqApi_SetThreadPassword(c.pThread ? passwords.at(c.pThread).c_str() : nullptr);
        SAddrInfo addr = {};
        ASSERT_EQ(ZeqApi_ParseAddrListString(sim.uri().c_str(), &addr, 1), 1);
        // Written after parsing, because the URI of the simulator supplies only where to connect.
        snprintf(addr.username, sizeof(addr.username), "%s", c.pAddr);
        snprintf(addr.password, sizeof(addr.password), "%s", *c.pAddr ? passwords.at(c.pAddr).c_str() : "");
        // The blank name of the last row is not in the table of passwords, so it leads to an empty
        // text. That becomes a null pointer below, and the password then comes from the same
        // source as the name.
        const std::string explicitPassword =
                c.pExplicit && *c.pExplicit && passwords.count(c.pExplicit) ? passwords.at(c.pExplicit) : "";
        ZeqApiLogonParams params = {};
        params.pUsername = c.pExplicit;
        params.pPassword = explicitPassword.empty() ? nullptr : explicitPassword.c_str();
        params.pCfgUsername = c.pCfg;
        params.pCfgPassword = passwords.at(c.pCfg).c_str();
        params.heartBtInt = 30;
        params.channelType = ZEQ_CHANNEL_TYPE_TCP;
        // The general walk reports success with 0, unlike ZeqApi_Logon, which returns 1. The
        // callback receives the parameters and does the logon on the connected socket.
        ASSERT_EQ(SGeneralClient_TryLogonPeerNodes(&session_, &addr, 1, nullptr, 0, nullptr, ZeqApi_LogonWithConnected,
                          &params), 0) << c.pExpected;
        EXPECT_STREQ(session_.senderCompId, c.pExpected);
        ZeqApi_Destory(&session_);
    }
}

// Neither the password, its digest, the enciphered field, the key nor the handshake values reach
// a log line, whatever the debug flag says.
TEST_F(ZeqLogon, NoSecretInAnyLogLine) {
    // Switched on so that the test covers the setting under which secrets would be most likely to
    // show.
    __ZeqApi_DebugSensitiveData(1);
    // Values long enough that no time stamp or port in a line matches them by chance.
    const ZeqApiHandshakeValues values = {2246822519u, 0, 73910468ull};
    ZeqApi_SetHandshakeValues(&values);
    MdSimConfig config;
    ZeqMdSim sim(config);
    net_test::LogCapture log;
    EXPECT_EQ(logon(sim), 1);
    // The first 8 bytes of the password field as it was sent, taken by length because enciphered
    // bytes need not be text.
    const std::string enciphered(sim.records().at(0).logon.password, 8);
    ZeqApi_Destory(&session_);
    // A refused logon writes other lines than a successful one, so both paths go into the same
    // capture.
    EXPECT_EQ(logon(sim, ZEQ_CHANNEL_TYPE_TCP, kUser, "wrongPass"), 0);
    EXPECT_EQ(ZeqApi_GetLastError(), 1014);
    const std::string text = log.text();
    // These lines prove that the capture holds both logons; the searches for secrets would pass on
    // an empty log too.
    EXPECT_NE(text.find("@@@ Logon success!"), std::string::npos);
    EXPECT_NE(text.find("sessionId[" + std::to_string(config.sessionId) + "], clientId[2001]"), std::string::npos);
    EXPECT_NE(text.find("Logon password error!"), std::string::npos);

    char key[pev::kHandshakeKeyTextSize];
    // Computes the key again from the session id, the client id and the handshake values, so the
    // text searched for is the one belonging to this logon.
    pev::zeqHandshakePasswordKey(key, config.sessionId, config.clientId, values);
    char constantHex[32];
    // The constant is searched for in hexadecimal here and in decimal in the list below, since a
    // log line could use either form.
    snprintf(constantHex, sizeof(constantHex), "%" PRIX64, values.passwordKeyConstant);
    // The first 8 characters of the key are listed separately to catch a line that shows only part
    // of it.
    const std::string secrets[] = {kPassword, "wrongPass", md5Text(kPassword), md5Text("wrongPass"), key,
            std::string(key, 8), constantHex, std::to_string(values.passwordKeyConstant),
            std::to_string(values.checkSumMultiplier), enciphered};
    for (const auto &secret : secrets) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    }
    // The checks above are EXPECT, which do not leave the test when they fail, so the flag and the
    // handshake values are still reset for the tests that follow.
    __ZeqApi_DebugSensitiveData(0);
    ZeqApi_SetHandshakeValues(nullptr);
}

}  // namespace
