/*
 * Exercises the client's logon calls against a simulated order server, from the argument checks
 * through the pre-logon and logon exchange to the walks over several nodes. Most tests configure a
 * simulator, log on, and compare three views: the return value with the last error and errno, the
 * session record, and what the server recorded of the requests. A successful logon leaves its
 * record live, so a test that logs on again with the same record destroys the session first.
 * Thread credentials, handshake values and the debug flag outlast a single logon, which is why the
 * tests that set them also put them back.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "net/general_client_env/general_client_env.h"
#include "net/net_test_util.hpp"
#include "net/nuv_socket_connect.h"
#include "net/session_test_util.hpp"
#include "pev_api/pev_api_channel.h"
#include "pev_api/pev_api_handshake.hpp"
#include "pev_api/pev_api_logon.h"
#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_api_session.hpp"
#include "pev_api/pev_api_session_ctrl.h"
#include "pev_api/pev_api_settings.h"
#include "support/framed_peer.hpp"
#include "support/pev_order_sim.hpp"
#include "util/md5.h"

namespace {

using pev_test::OrderSim;
using pev_test::OrderSimCluster;
using pev_test::OrderSimConfig;
using pev_test::SimFault;
using pev_test::SimStep;

// A simulator with the default configuration accepts this user and password, so tests that are not
// about credentials need no user list of their own.
constexpr char kUser[] = "customer1";
constexpr char kPassword[] = "pass123";
constexpr char kClientIp[] = "10.20.30.40";
constexpr char kClientMac[] = "02:11:22:33:44:55";

// Gives the hash in the text form that the simulator deciphers from a logon. The result is copied
// into a std::string on return, so nothing refers to the local buffer afterwards.
std::string md5Text(const std::string &text) {
    char buf[SMD5_TEXT_SIZE];
    return SMd5_MdString(buf, text.data(), static_cast<int32_t>(text.size()));
}

// Loopback is no client address the servers accept, so every test logs on under a customised one.
class PevLogon : public testing::Test {
protected:
    // The setters return 1 on success. A fatal failure here keeps the test body from running, so
    // no test logs on with half an address set.
    void SetUp() override {
        ASSERT_EQ(PevApi_SetCustomizedIp(kClientIp), 1);
        ASSERT_EQ(PevApi_SetCustomizedMac(kClientMac), 1);
    }
    // Runs after a fatal assertion too, so a session left live by an early return is still
    // released. It also meets records that the test has destroyed already.
    void TearDown() override {
        SGeneralClient_Destory(&session_);
    }

    // The defaults form a valid order-channel logon, so a test names just the arguments it varies.
    // The result is 1 or 0, with the cause of a failure in PevApi_GetLastError() and errno. A
    // nullptr user or password is handed on as it is, which makes the client turn to the thread's
    // credentials.
    int32_t logon(const OrderSim &sim, int32_t channelType = PEV_CHANNEL_TYPE_ORDER, const char *pUser = kUser,
            const char *pPassword = kPassword) {
        return PevApi_Logon(&session_, channelType, sim.uri().c_str(), pUser, pPassword, 2, 30, nullptr);
    }

    // Zeroed for each test. The assigned client block, the sequence numbers and the protocol hints
    // are kept in this record across a destroy, which the reconnect tests rely on.
    SSessionInfo session_ = {};
};

TEST_F(PevLogon, LogsOnOnEveryChannelType) {
    using ValidityTest = int32_t (*)(const SSessionInfo *);
    // Each row pairs a channel type with the validity check that has to accept a session of that
    // type.
    const struct {
        int32_t channelType;
        ValidityTest isValid;
        uint32_t protocolHints;     // a fresh query channel asks for hints 128
    } kCases[] = {
        {PEV_CHANNEL_TYPE_ORDER, PevApi_IsValidOrdChannel, 0},
        {PEV_CHANNEL_TYPE_REPORT, PevApi_IsValidRptChannel, 0},
        {PEV_CHANNEL_TYPE_QUERY, PevApi_IsValidQryChannel, 128},
    };
    for (const auto &c : kCases) {
        OrderSimConfig config;
        // 70001 does not fit in 16 bits: 70001 - 65536 leaves 4465, which is the port expected in
        // the session data.
        config.queryServerPort = 70001;     // the client keeps the low 16 bits
        config.lastInMsgSeq = 5;
        config.lastOutMsgSeq = 9;
        OrderSim sim(config);
        // A new record per round. The fixture's record would bring the hints and sequence numbers
        // of the previous round into a logon that is expected to start fresh.
        SSessionInfo session = {};
        ASSERT_EQ(PevApi_Logon(&session, c.channelType, sim.uri().c_str(), kUser, kPassword, 2, 30, nullptr), 1);
        EXPECT_EQ(PevApi_GetLastError(), 0);
        EXPECT_EQ(c.isValid(&session), 1);
        // Expects 1 in the order row and 0 in the others, so the order check must also turn down
        // report and query sessions.
        EXPECT_EQ(PevApi_IsValidOrdChannel(&session), c.channelType == PEV_CHANNEL_TYPE_ORDER);
        EXPECT_EQ(PevApi_GetClientId(&session), 1001);
        EXPECT_EQ(PevApi_GetClEnvId(&session), 2);
        EXPECT_EQ(pev::pevSessionData(&session).queryServerPort, 70001 & 0xFFFF);
        // The two numbers cross over. The server's last outgoing 9 is the last one incoming for
        // the client, and the server's last incoming 5 is the client's last outgoing.
        EXPECT_EQ(session.lastInMsgSeq, 9);
        EXPECT_EQ(session.lastOutMsgSeq, 5);
        EXPECT_EQ(session.totalInMsgCount, 1u);
        EXPECT_STREQ(session.senderCompId, kUser);
        EXPECT_STREQ(session.targetCompId, "PEV_0.15.12");

        const auto records = sim.records();
        ASSERT_EQ(records.size(), 1u);
        const auto &r = records[0];
        EXPECT_TRUE(r.isCheckSumOk);
        EXPECT_TRUE(r.isPasswordOk);
        EXPECT_TRUE(r.isAccepted);
        EXPECT_EQ(r.preLogon.channelType, c.channelType);
        EXPECT_STREQ(r.preLogon.applVerId, "0.15.12");
        EXPECT_EQ(r.preLogon.minApplVerValue, 1001511031);
        EXPECT_EQ(r.logon.encryptMethod, 17);
        EXPECT_EQ(r.logon.heartBtInt, 30);
        EXPECT_EQ(r.logon.channelType, c.channelType);
        EXPECT_EQ(r.logon.protocolHints, c.protocolHints);
        EXPECT_EQ(r.logon.deviceType, 3);
        EXPECT_EQ(r.logon.sourceType, 17);
        EXPECT_EQ(r.logon.clEnvId, 2);
        EXPECT_EQ(r.logon.businessType, 0);
        // The ids in the request are not those kept in the session: the record holds the user name
        // as sender, while the request carries the API's name and version there.
        EXPECT_STREQ(r.logon.senderCompId, "C-API_0.15.12");
        EXPECT_STREQ(r.logon.targetCompId, "PEV");
        EXPECT_STREQ(r.logon.clientIp, kClientIp);
        EXPECT_STREQ(r.logon.clientMac, kClientMac);
        SGeneralClient_Destory(&session);
    }
}

// What the server deciphers is always an MD5 text: hashed by the client from a plain password,
// passed through when given with "md5:".
TEST_F(PevLogon, PasswordPrefixes) {
    // The one value the server must decipher for each accepted spelling of the password.
    const std::string hash = md5Text(kPassword);
    // The prefix may be in upper or lower case and may be followed by a space, as the "TXT: " row
    // shows. Plain rows are hashed once by the client, and the md5 rows must already hold the
    // hash.
    const struct {
        std::string password;
        int32_t result;
    } kCases[] = {
        {kPassword, 1},
        {std::string("plain:") + kPassword, 1},
        {std::string("TXT: ") + kPassword, 1},
        {"md5:" + hash, 1},
        {"MD5:" + hash, 1},
        {std::string("md5:") + kPassword, 0},     // not hashed again: the server sees a wrong hash
        {"wrong", 0},
    };
    for (const auto &c : kCases) {
        OrderSim sim;
        EXPECT_EQ(logon(sim, PEV_CHANNEL_TYPE_ORDER, kUser, c.password.c_str()), c.result) << c.password;
        // A refused logon is recorded as well, so the deciphered text can be read for the failing
        // rows too.
        const auto records = sim.records();
        ASSERT_EQ(records.size(), 1u);
        const std::string sent = records[0].decipheredPassword;
        if (c.result) {
            EXPECT_EQ(sent, hash) << c.password;
        } else {
            // The refusal comes from the server, not from a check in the client: status 10 and
            // detail 14 combine to 1014.
            EXPECT_EQ(PevApi_GetLastError(), 1014) << c.password;
            EXPECT_EQ(errno, EACCES);
        }
        // Needed in each round, because a record that is still logged on would refuse the next
        // logon.
        SGeneralClient_Destory(&session_);
    }
}

// An unknown scheme must not be mistaken for part of a plain password. The client itself fails
// with EINVAL, and the server gets no pre-logon.
TEST_F(PevLogon, UnsupportedSchemeFailsBeforeAnythingIsSent) {
    OrderSim sim;
    net_test::LogCapture log;
    EXPECT_EQ(logon(sim, PEV_CHANNEL_TYPE_ORDER, kUser, "des:abcdef"), 0);
    EXPECT_EQ(PevApi_GetLastError(), EINVAL);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_NE(log.text().find("Invalid password encrypt type, supports only the md5 or plain! encryptType[16]"),
            std::string::npos);
    // Loops over whatever was recorded instead of fixing a count, so a bare connection is allowed
    // as long as no pre-logon came over it.
    for (const auto &r : sim.records()) {
        EXPECT_FALSE(r.hasPreLogon);
    }
    EXPECT_LT(session_.socketFd, 0);
}

TEST_F(PevLogon, LongUserNameIsCutTo31Characters) {
    // 26 letters and 10 digits plus ABCD make 40 characters. The first 31 are the letters and
    // "01234".
    const std::string name40 = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
    const std::string name31 = name40.substr(0, 31);
    OrderSimConfig config;
    // The server is given the short name alone, so the name has to be cut before it is sent. The
    // checks below then want the same cut in both requests and in the record.
    config.users = {{name31, kPassword}};
    OrderSim sim(config);
    ASSERT_EQ(logon(sim, PEV_CHANNEL_TYPE_ORDER, name40.c_str()), 1);
    const auto r = sim.records().at(0);
    EXPECT_EQ(std::string(r.preLogon.username), name31);
    EXPECT_EQ(std::string(r.logon.username), name31);
    EXPECT_EQ(std::string(session_.senderCompId), name31);
}

// The errno of a rejection tells the cluster logon what to do next.
TEST_F(PevLogon, RejectionErrnoTable) {
    // Most refusals appear once per step, because the same status and detail can lead to a
    // different errno in the pre-logon and in the logon.
    const struct {
        SimStep step;
        uint8_t status;
        uint8_t detail;
        // Status times 100 plus detail: 10 and 14 give 1014, 20 and 1 give 2001, 12 and 99 give
        // 1299.
        int32_t lastError;
        // Cannot be derived from lastError alone: 1014 means EFAULT when the pre-logon is refused
        // but EACCES when the logon is, whereas 1016 is EMLINK in both.
        int32_t err;
    } kCases[] = {
        {SimStep::kPreLogon, 10, 9, 1009, EACCES},  {SimStep::kLogon, 10, 9, 1009, EACCES},
        {SimStep::kPreLogon, 10, 14, 1014, EFAULT}, {SimStep::kLogon, 10, 14, 1014, EACCES},
        {SimStep::kPreLogon, 10, 16, 1016, EMLINK}, {SimStep::kLogon, 10, 16, 1016, EMLINK},
        {SimStep::kPreLogon, 10, 2, 1002, ESRCH},   {SimStep::kLogon, 10, 2, 1002, ESRCH},
        {SimStep::kPreLogon, 10, 5, 1005, EFAULT},  {SimStep::kLogon, 10, 5, 1005, EFAULT},
        {SimStep::kPreLogon, 20, 1, 2001, EFAULT},  {SimStep::kLogon, 12, 99, 1299, EFAULT},
    };
    for (const auto &c : kCases) {
        OrderSim sim;
        sim.setFault(c.step, SimFault{SimFault::Kind::kReject, c.status, c.detail});
        // Names the failing row in the output by its step number and error code.
        const std::string where = std::to_string(static_cast<int>(c.step)) + "/" + std::to_string(c.lastError);
        EXPECT_EQ(logon(sim), 0) << where;
        EXPECT_EQ(PevApi_GetLastError(), c.lastError) << where;
        EXPECT_EQ(errno, c.err) << where;
        EXPECT_LT(session_.socketFd, 0) << where;
        EXPECT_EQ(PevApi_IsValidOrdChannel(&session_), 0);
    }
}

// The peer closes partway through its answer. The client has to report EPIPE in either step and
// must not take the part for a whole message.
TEST_F(PevLogon, AnswerCutOffIsABrokenConnection) {
    // No destroy is needed between the rounds, since a failed logon leaves the record free for
    // another attempt.
    for (SimStep step : {SimStep::kPreLogon, SimStep::kLogon}) {
        OrderSim sim;
        sim.setFault(step, SimFault{SimFault::Kind::kCloseMidMessage, 0, 0});
        EXPECT_EQ(logon(sim), 0);
        EXPECT_EQ(PevApi_GetLastError(), EPIPE);
        EXPECT_EQ(errno, EPIPE);
    }
}

TEST_F(PevLogon, OversizedPreLogonAnswerIsRefusedBeforeItsBody) {
    auto peer = pev_test::FramedPeer::tcp();
    pev_test::PeerScript script;
    // The peer first takes the complete request, 8 bytes of head and the body. Its answer is well
    // framed, with 153 bytes announced and 153 sent, so the size itself is the only thing to
    // refuse. The pause comes after the answer has gone out.
    script.expect(8 + sizeof(PevPreLogonReq))
            .send(pev_test::wireHead({0, PEV_MSGTYPE_SESS_PRE_LOGON, 0, 0}, 153) + std::string(153, 'x'))
            .delay(200);
    peer.serve(script);
    // Called directly because the logon() helper takes its address from an OrderSim, and this peer
    // is a bare script.
    EXPECT_EQ(PevApi_Logon(&session_, PEV_CHANNEL_TYPE_ORDER, peer.uri().c_str(), kUser, kPassword, 0, 30, nullptr),
            0);
    EXPECT_EQ(errno, EBADMSG);
    EXPECT_EQ(PevApi_GetLastError(), EBADMSG);
    peer.join();
}

TEST_F(PevLogon, WithoutUsableClientAddressNothingIsLoggedOn) {
    // Replaces the address from SetUp, leaving the client to find a local one by itself, which
    // fails here.
    ASSERT_EQ(PevApi_SetCustomizedIp(""), 1);
    OrderSim sim;
    net_test::LogCapture log;
    EXPECT_EQ(logon(sim), 0);
    EXPECT_EQ(PevApi_GetLastError(), EINVAL);
    EXPECT_NE(log.text().find("Get local ip and mac failed!"), std::string::npos);
    // at(0) throws when nothing was recorded, so this line also shows that the client had reached
    // the server and stopped before its logon message.
    EXPECT_FALSE(sim.records().at(0).hasLogon);
}

TEST_F(PevLogon, CredentialsComeFromTheThreadWhenNotGiven) {
    OrderSimConfig config;
    config.users = {{"threaduser", "secret9"}, {kUser, kPassword}};
    OrderSim sim(config);
    // The blanks around the name are trimmed before use. Blanks inside a name are an error, as the
    // "cust omer" row further down shows.
    PevApi_SetThreadUsername("  threaduser ");
    // The thread's password is read by the same prefix rules as an explicit one, so it can be
    // given as a hash.
    const std::string threadPassword = "MD5:" + md5Text("secret9");
    PevApi_SetThreadPassword(threadPassword.c_str());
    ASSERT_EQ(logon(sim, PEV_CHANNEL_TYPE_ORDER, nullptr, nullptr), 1);
    EXPECT_EQ(std::string(sim.records().at(0).logon.username), "threaduser");
    SGeneralClient_Destory(&session_);

    // An explicit password beats the thread's.
    ASSERT_EQ(logon(sim, PEV_CHANNEL_TYPE_ORDER, kUser, kPassword), 1);
    EXPECT_EQ(std::string(sim.records().at(1).logon.username), kUser);
    SGeneralClient_Destory(&session_);

    // With the thread's credentials cleared, nothing can stand in for a missing argument, and the
    // nullptr rows below have to fail.
    PevApi_SetThreadUsername(nullptr);
    PevApi_SetThreadPassword(nullptr);
    // Covers a name or password that is missing, a blank name, and values with a space or a
    // control character inside.
    const struct {
        const char *pUser;
        const char *pPassword;
    } kRefused[] = {{nullptr, kPassword}, {"  ", kPassword}, {"cust omer", kPassword}, {kUser, nullptr},
            {kUser, "pass 123"}, {kUser, "pass\x01"}};
    for (const auto &c : kRefused) {
        EXPECT_EQ(logon(sim, PEV_CHANNEL_TYPE_ORDER, c.pUser, c.pPassword), 0);
        EXPECT_EQ(PevApi_GetLastError(), EINVAL);
    }
    // Still the two connections of the successful logons, so the six refusals all came before the
    // client connected.
    EXPECT_EQ(sim.connectionCount(), 2u);
}

TEST_F(PevLogon, BusinessTypeFallsBackToTheFirstSupported) {
    // A granted type that is usable wins even outside the scope: 2 stays 2 with scope 1. Otherwise
    // the lowest bit of the scope is taken, so 2 | 4 gives 2 and 1 | 4 gives 1. The granted 9 is
    // passed over in favour of scope 4, and an empty scope leaves 0.
    const struct {
        int32_t granted;
        uint32_t scope;
        uint8_t effective;
    } kCases[] = {{0, 2 | 4, 2}, {0, 1 | 4, 1}, {0, 4, 4}, {0, 0, 0}, {2, 1, 2}, {9, 4, 4}};
    for (const auto &c : kCases) {
        OrderSimConfig config;
        config.grantedBusinessType = c.granted;
        config.businessScope = c.scope;
        OrderSim sim(config);
        ASSERT_EQ(logon(sim), 1);
        EXPECT_EQ(PevApi_GetBusinessType(&session_), c.effective) << c.granted << "/" << c.scope;
        SGeneralClient_Destory(&session_);
    }
}

TEST_F(PevLogon, AssignedClientBlockGoesIntoTheRequest) {
    // These setters write into the session record, so they come before the logon that sends the
    // values. They take precedence over the customised address from SetUp and over the device type
    // 3 that a logon sends otherwise.
    ASSERT_EQ(__PevApi_SetAssignedClientIp(&session_, "10.9.8.7"), 1);
    ASSERT_EQ(__PevApi_SetAssignedClientMac(&session_, "0A:0B:0C:0D:0E:0F"), 1);
    ASSERT_EQ(__PevApi_SetAssignedClientDriverId(&session_, "DISK-0001"), 1);
    ASSERT_EQ(__PevApi_SetAssignedClientDriverType(&session_, 5), 1);
    ASSERT_EQ(__PevApi_SetAssignedClientInternatIp(&session_, "11.12.13.14"), 1);
    ASSERT_EQ(__PevApi_SetAssignedClientInternatPort(&session_, 8443), 1);
    OrderSim sim;
    ASSERT_EQ(logon(sim), 1);
    // Reconnecting keeps the block.
    SGeneralClient_Destory(&session_);
    ASSERT_EQ(logon(sim), 1);
    // Both logons are among the records, so the same checks cover the first request and the one
    // after the reconnect.
    for (const auto &r : sim.records()) {
        EXPECT_STREQ(r.logon.clientIp, "10.9.8.7");
        EXPECT_STREQ(r.logon.clientMac, "0A:0B:0C:0D:0E:0F");
        EXPECT_STREQ(r.logon.clientDriverId, "DISK-0001");
        EXPECT_EQ(r.logon.deviceType, 5);
        EXPECT_STREQ(r.logon.assignedInternatIp, "11.12.13.14");
        EXPECT_EQ(r.logon.assignedInternatPort, 8443);
    }
}

// The next logon of a record sends the sequence numbers and protocol hints of the last one.
TEST_F(PevLogon, SecondLogonCarriesTheRecordsState) {
    OrderSimConfig config;
    // The 41 makes a full circle: the server reports it as its last incoming number, the record
    // keeps it as the last outgoing one, and the second request sends it back as lastOutMsgSeq.
    config.lastInMsgSeq = 41;
    config.protocolHints = 7;
    OrderSim sim(config);
    ASSERT_EQ(logon(sim, PEV_CHANNEL_TYPE_QUERY), 1);
    SGeneralClient_Destory(&session_);
    ASSERT_EQ(logon(sim, PEV_CHANNEL_TYPE_QUERY), 1);
    const auto records = sim.records();
    ASSERT_EQ(records.size(), 2u);
    // A fresh query record asks for 128. The server answers with 7, and that answer is what the
    // second request carries.
    EXPECT_EQ(records[0].logon.protocolHints, 128u);
    EXPECT_EQ(records[1].logon.protocolHints, 7u);
    EXPECT_EQ(records[1].logon.lastOutMsgSeq, 41);
    EXPECT_EQ(records[1].logon.lastInMsgSeq, 0);
}

// A logon into a record that is still logged on is refused, by every form, before anything
// connects: the live session keeps its socket and server session, and no descriptor is lost.
TEST_F(PevLogon, SecondLogonOnALiveRecordIsRefused) {
    OrderSim sim;
    ASSERT_EQ(logon(sim), 1);
    const int32_t liveFd = session_.socketFd;
    pev_test::FramedPeer beside = pev_test::FramedPeer::tcp();     // never accepts: no descriptor of its own
    // Counted once the live session and the extra listener are open, so that both belong to the
    // baseline and any difference comes from the refused logon.
    const int fdsBefore = session_test::openFdCount();
    const std::string uri = sim.uri();
    PevApiLogonParams params = {};
    params.pUsername = kUser;
    params.pPassword = kPassword;
    params.heartBtInt = 30;
    params.channelType = PEV_CHANNEL_TYPE_ORDER;
    params.clEnvId = 2;
    params.cfgClEnvId = -1;
    params.cfgBusinessType = -1;
    SAddrInfo addr = {};
    snprintf(addr.uri, sizeof(addr.uri), "%s", uri.c_str());

    // Each entry runs one logon form against the same live record. The name serves twice, as the
    // label of a failure and as text that the form's own log line must contain.
    const std::vector<std::pair<const char *, std::function<int32_t()>>> kForms = {
        {"PevApi_Logon", [&] { return logon(sim); }},
        {"PevApi_LogonReplicaSet", [&] {
             return PevApi_LogonReplicaSet(&session_, PEV_CHANNEL_TYPE_ORDER, uri.c_str(), kUser, kPassword, 2, 30,
                     nullptr);
         }},
        {"PevApi_LogonPeerNodes", [&] {
             return PevApi_LogonPeerNodes(&session_, PEV_CHANNEL_TYPE_ORDER, uri.c_str(), kUser, kPassword, 2, 30,
                     nullptr);
         }},
        {"PevApi_LogonWithConnected", [&] {
             // A socket connected beside the live one goes, as on any refusal of the callback.
             SSocketChannelInfo other = {};
             // A non-fatal check, because gtest's fatal ones can be used only in functions
             // returning void, and this lambda returns a value.
             EXPECT_GE(SNet_ConnectToUri3(beside.uri().c_str(), nullptr, &other, nullptr), 0);
             const int32_t ret = PevApi_LogonWithConnected(&session_, &other, &addr, nullptr, &params);
             // The refused call has taken over the socket passed to it: the descriptor is reset to
             // -1, and the count taken after the call shows that it was closed.
             EXPECT_EQ(other.socketFd, -1);
             return ret;
         }},
    };
    for (const auto &form : kForms) {
        // A new capture per form, so the message found is this form's and not one left by an
        // earlier round.
        net_test::LogCapture log;
        EXPECT_EQ(form.second(), 0) << form.first;
        EXPECT_EQ(PevApi_GetLastError(), EINVAL) << form.first;
        const std::string text = log.text();
        EXPECT_NE(text.find("Channel has logged on, cannot duplicate logon!"), std::string::npos) << text;
        EXPECT_NE(text.find(form.first), std::string::npos) << text;
        EXPECT_EQ(session_.socketFd, liveFd) << form.first;
        EXPECT_EQ(session_test::openFdCount(), fdsBefore) << form.first;
    }
    EXPECT_EQ(sim.records().size(), 1u);
    EXPECT_EQ(PevApi_IsValidOrdChannel(&session_), 1);
    // Goes beyond the state of the record: the exchange with the server still has to work after
    // the four refusals.
    EXPECT_EQ(PevApi_TestOrdChannel(&session_, "still", 5), 1);
}

TEST_F(PevLogon, HandshakeValuesMustMatchTheServers) {
    // Given at first to the server alone, so the two sides work with different values and the
    // checksum of the logon does not match.
    PevApiHandshakeValues serverValues = {0x9E3779B1u, 0, 0x1234567890ABCDEFull};
    OrderSimConfig config;
    config.handshakeValues = serverValues;
    OrderSim sim(config);
    EXPECT_EQ(logon(sim), 0);
    EXPECT_FALSE(sim.records().at(0).isCheckSumOk);

    PevApi_SetHandshakeValues(&serverValues);
    EXPECT_EQ(logon(sim), 1);
    PevApiHandshakeValues current = {};
    PevApi_GetHandshakeValues(&current);
    EXPECT_EQ(current.passwordKeyConstant, serverValues.passwordKeyConstant);
    // nullptr brings back the client's default values. The setting is not tied to a session, so
    // without this call later logons would not match a simulator with the default configuration.
    PevApi_SetHandshakeValues(nullptr);
    PevApi_GetHandshakeValues(&current);
    EXPECT_NE(current.passwordKeyConstant, serverValues.passwordKeyConstant);
}

// No log line shows the password, its hash, the DES key or the handshake values, even with the
// thread's sensitive-data debugging on.
TEST_F(PevLogon, NoSecretInAnyLogLine) {
    __PevApi_DebugSensitiveData(1);
    OrderSim sim;
    net_test::LogCapture log;
    EXPECT_EQ(logon(sim), 1);
    SGeneralClient_Destory(&session_);
    // A refused logon is part of the captured text as well, because the failure path writes log
    // lines of its own.
    EXPECT_EQ(logon(sim, PEV_CHANNEL_TYPE_ORDER, kUser, "wrongpass"), 0);
    const std::string text = log.text();
    EXPECT_NE(text.find("@@@ Logon success!"), std::string::npos);
    EXPECT_NE(text.find("Logon password error!"), std::string::npos);

    const PevApiHandshakeValues &values = pev::handshakeValues();
    char key[pev::kHandshakeKeyTextSize];
    // Derives the same key as the logon above. The simulator was built without a configuration, so
    // the default session and client ids are the ones it handed out.
    pev::handshakePasswordKey(key, OrderSimConfig{}.sessionId, OrderSimConfig{}.clientId, values);
    char constantHex[32];
    snprintf(constantHex, sizeof(constantHex), "%" PRIX64, values.passwordKeyConstant);
    // Looks for each secret in the forms it might be printed in: the key in full and its first 8
    // characters, as DES works with 8 key bytes, and the constant in hex and in decimal.
    const std::string secrets[] = {kPassword, "wrongpass", md5Text(kPassword), md5Text("wrongpass"), key,
            std::string(key, 8), constantHex, std::to_string(values.passwordKeyConstant),
            std::to_string(values.checkSumMultiplier)};
    for (const auto &secret : secrets) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    }
    // The flag belongs to the thread and would stay on for the tests that follow.
    __PevApi_DebugSensitiveData(0);
}

TEST_F(PevLogon, ReplicaSetEndsOnItsLeader) {
    PevApi_SetThreadBusinessType(2);    // a cluster logon asks for business type 0 all the same
    // Three nodes with the third as leader. Hosts are counted from 1 here and in remoteHostNum but
    // from 0 in node(), so host 3 is node(2).
    OrderSimCluster cluster(3, 3);
    ASSERT_EQ(PevApi_LogonReplicaSet(&session_, PEV_CHANNEL_TYPE_ORDER, cluster.uriList().c_str(), kUser,
                      kPassword, 0, 30, nullptr), 1);
    EXPECT_EQ(session_.remoteHostNum, 3);
    EXPECT_EQ(session_.remoteIsLeader, 1);
    EXPECT_EQ(PevApi_IsValidOrdChannel(&session_), 1);
    EXPECT_TRUE(cluster.node(0).records().at(0).isAccepted);    // the follower named the leader
    EXPECT_TRUE(cluster.node(1).records().empty());             // ... so the walk went straight there
    const auto leaderRecords = cluster.node(2).records();
    ASSERT_EQ(leaderRecords.size(), 1u);
    EXPECT_EQ(leaderRecords[0].logon.businessType, 0);
}

TEST_F(PevLogon, PeerNodesSkipANodeThatRejects) {
    OrderSimCluster cluster(3, 0);
    // Refuses with 1016 at the logon step, after the node has passed the pre-logon. The walk has
    // to go on to the next node.
    cluster.node(0).setFault(SimStep::kLogon, SimFault{SimFault::Kind::kReject, 10, 16});
    ASSERT_EQ(PevApi_LogonPeerNodes(&session_, PEV_CHANNEL_TYPE_REPORT, cluster.uriList().c_str(), kUser,
                      kPassword, 0, 30, nullptr), 1);
    // Host 2 is node(1), the one right after the node that refused.
    EXPECT_EQ(session_.remoteHostNum, 2);
    EXPECT_EQ(PevApi_IsValidRptChannel(&session_), 1);
    EXPECT_FALSE(cluster.node(0).records().at(0).isAccepted);
    SGeneralClient_Destory(&session_);

    // Every node refusing: the last refusal is the caller's error.
    for (int i = 0; i < 3; ++i) {
        cluster.node(i).setFault(SimStep::kLogon, SimFault{SimFault::Kind::kReject, 10, 16});
    }
    EXPECT_EQ(PevApi_LogonPeerNodes(&session_, PEV_CHANNEL_TYPE_REPORT, cluster.uriList().c_str(), kUser,
                      kPassword, 0, 30, nullptr), 0);
    EXPECT_EQ(PevApi_GetLastError(), 1016);
    EXPECT_LT(session_.socketFd, 0);
}

TEST(PevLogonArgs, UriLists) {
    SAddrInfo addrs[8] = {};
    // The blank after the comma must not end up in the second address.
    EXPECT_EQ(PevApi_ParseAddrListString("tcp://127.0.0.1:1, tcp://127.0.0.1:2", addrs, 8), 2);
    EXPECT_EQ(PevApi_GetLastError(), 0);
    EXPECT_STREQ(addrs[1].uri, "tcp://127.0.0.1:2");
    // The parser returns the negated error number, while the last error holds the positive one.
    const int32_t ret = PevApi_ParseAddrListString(nullptr, addrs, 8);
    EXPECT_LT(ret, 0);
    EXPECT_EQ(PevApi_GetLastError(), -ret);

    SSessionInfo session = {};
    EXPECT_EQ(PevApi_LogonReplicaSet(&session, 1, nullptr, kUser, kPassword, 0, 30, nullptr), 0);
    EXPECT_EQ(PevApi_GetLastError(), EINVAL);
    EXPECT_EQ(PevApi_LogonPeerNodes(nullptr, 1, "tcp://127.0.0.1:1", kUser, kPassword, 0, 30, nullptr), 0);
    EXPECT_EQ(PevApi_GetLastError(), EINVAL);
}

TEST(PevLogonArgs, RefusedBeforeConnecting) {
    SSessionInfo session = {};
    // EINVAL, rather than an error from a connection attempt, shows that the arguments are judged
    // before the address is tried.
    EXPECT_EQ(PevApi_Logon(nullptr, 1, "tcp://127.0.0.1:1", kUser, kPassword, 0, 30, nullptr), 0);
    EXPECT_EQ(PevApi_GetLastError(), EINVAL);
    EXPECT_EQ(PevApi_Logon(&session, 1, nullptr, kUser, kPassword, 0, 30, nullptr), 0);
    EXPECT_EQ(PevApi_Logon(&session, 1, "  ", kUser, kPassword, 0, 30, nullptr), 0);
    // A negative clEnvId needs the thread's.
    EXPECT_EQ(PevApi_Logon(&session, 1, "tcp://127.0.0.1:1", kUser, kPassword, -1, 30, nullptr), 0);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(PevApi_LogonWithConnected(&session, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(__PevApi_IsApiVersionMatched__1001512001(), 1);
}

// A channel type outside the known ones is reported as EINVAL, and the record must not be left
// holding an open descriptor.
TEST_F(PevLogon, InvalidChannelTypeDestroysTheSession) {
    OrderSim sim;
    EXPECT_EQ(logon(sim, 4), 0);
    EXPECT_EQ(PevApi_GetLastError(), EINVAL);
    EXPECT_LT(session_.socketFd, 0);
}

}  // namespace
