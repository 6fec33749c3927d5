/*
 * Starts the synchronous client from configuration files against a simulated order server and
 * checks which channels remain open afterwards. Each test writes its own configuration into a
 * temporary directory, then either brings up the whole client environment or goes through the
 * parse and the start of one channel separately. Failed starts have to leave their channels
 * closed, with the reason in the last error. The parsing cases need no server, since they stop
 * before any connection is made.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "net/general_client_env/general_client_env.h"
#include "pev_api/pev_api_channel.h"
#include "pev_api/pev_api_client_env.h"
#include "pev_api/pev_api_config.h"
#include "pev_api/pev_api_init.h"
#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_api_session_records.h"
#include "pev_api/pev_api_settings.h"
#include "support/pev_order_sim.hpp"
#include "support/process_helpers.hpp"

namespace {

using pev_test::OrderSim;
using pev_test::SimFault;
using pev_test::SimRequest;
using pev_test::SimStep;

class PevInit : public testing::Test {
protected:
    void SetUp() override {
        // Set before any channel logs on, so the logons do not depend on the network cards of the
        // machine.
        ASSERT_EQ(PevApi_SetCustomizedIp("10.20.30.40"), 1);
        ASSERT_EQ(PevApi_SetCustomizedMac("02:11:22:33:44:55"), 1);
    }
    void TearDown() override {
        // Runs for all three channels, including those a test never opened; env_ starts zeroed for
        // that reason.
        SGeneralClient_Destory(&env_.ordChannel);
        SGeneralClient_Destory(&env_.rptChannel);
        SGeneralClient_Destory(&env_.qryChannel);
    }

    std::string writeCfg(const std::string &text) {
        const std::string path = dir_.file("client.conf");
        // The temporary stream is closed at the end of this statement, so the text is on file
        // before the parser opens it. A second call in the same test replaces the file.
        std::ofstream(path) << text;
        return path;
    }

    // All three addresses lead to the same server. The extra text comes last, so it can add keys
    // to this section or begin a new one.
    static std::string clientSection(const OrderSim &sim, const std::string &extra = "") {
        return "[pev_client]\n"
               "ordServer = " + sim.uri() + "\n"
               "rptServer = " + sim.uri() + "\n"
               "qryServer = " + sim.uri() + "\n"
               "username = customer1\n"
               "password = pass123\n"
               "heartBtInt = 30\n"
               "clEnvId = 2\n"
               "rpt.subcribeEnvId = 5\n"
               "rpt.subcribeRptTypes = 1, 2|4\n" + extra;
    }

    pev_test::TempDir dir_;
    PevApiClientEnv env_ = {};
};

TEST_F(PevInit, InitAllBringsUpThreeChannels) {
    OrderSim sim;
    const std::string cfg = writeCfg(clientSection(sim) + "[log]\nlog.root_category = WARN, console\n");
    // Starts at -1 so that the 0 expected below proves the call wrote it.
    int32_t lastOutMsgSeq = -1;
    ASSERT_EQ(PevApi_InitAll(&env_, cfg.c_str(), "", "pev_client", "ordServer", "rptServer", "qryServer", 0,
            &lastOutMsgSeq), 1);
    EXPECT_EQ(PevApi_GetLastError(), 0);
    EXPECT_EQ(PevApi_IsValidOrdChannel(&env_.ordChannel), 1);
    EXPECT_EQ(PevApi_IsValidRptChannel(&env_.rptChannel), 1);
    EXPECT_EQ(PevApi_IsValidQryChannel(&env_.qryChannel), 1);
    EXPECT_EQ(lastOutMsgSeq, 0);

    // The report channel asked for its reports with the configured subscription.
    PevRptSyncReq sync = {};
    bool hasSync = false;
    for (const SimRequest &r : sim.requests()) {
        // The size is compared before the copy, so a body of another length can neither be read
        // past its end nor pass as the request.
        if (r.msgId == PEV_MSGTYPE_RPT_SYNCHRONIZATION && r.body.size() == sizeof(sync)) {
            memcpy(&sync, r.body.data(), sizeof(sync));
            hasSync = true;
        }
    }
    ASSERT_TRUE(hasSync);
    EXPECT_EQ(sync.subscribeEnvId, 5);
    // The configured list "1, 2|4" mixes separators and is combined into one mask: 1 | 2 | 4 = 7.
    EXPECT_EQ(sync.subscribeRptTypes, 7);

    // A second start on channels still connected is refused and changes nothing.
    const int32_t rptFd = env_.rptChannel.socketFd;
    EXPECT_EQ(PevApi_InitAll(&env_, cfg.c_str(), "", "pev_client", "ordServer", "rptServer", "qryServer", 0,
            nullptr), 0);
    EXPECT_EQ(PevApi_GetLastError(), 22);
    // The same descriptor as before shows that the refused start neither closed nor reopened the
    // live channel.
    EXPECT_EQ(env_.rptChannel.socketFd, rptFd);
}

TEST_F(PevInit, InitAllWithOrderAndQueryOnlyLeavesTheReportChannelDestroyed) {
    OrderSim sim;
    const std::string cfg = writeCfg(clientSection(sim));
    ASSERT_EQ(PevApi_InitAll(&env_, cfg.c_str(), nullptr, "", "ordServer", nullptr, "qryServer", 0, nullptr), 1);
    EXPECT_EQ(PevApi_IsValidOrdChannel(&env_.ordChannel), 1);
    // A null name leaves that channel out, and it ends with a negative descriptor rather than the
    // 0 of a zeroed structure, which would be a valid descriptor number.
    EXPECT_LT(env_.rptChannel.socketFd, 0);
    EXPECT_EQ(PevApi_IsValidQryChannel(&env_.qryChannel), 1);
}

TEST_F(PevInit, InitAllWithoutAnyAddressFails) {
    const std::string cfg = writeCfg("[pev_client]\nusername = customer1\npassword = pass123\n");
    // The query channel is named, but the file has no qryServer entry, so not one address remains.
    EXPECT_EQ(PevApi_InitAll(&env_, cfg.c_str(), nullptr, "", nullptr, nullptr, "qryServer", 0, nullptr), 0);
    EXPECT_EQ(PevApi_GetLastError(), 22);
}

TEST_F(PevInit, FailedReportSynchronisationLeavesTheChannelLoggedOut) {
    OrderSim sim;
    // The server answers the logon and then resets the connection, so the failure falls on the
    // synchronisation that follows a successful logon.
    sim.setFault(SimStep::kLogon, SimFault{SimFault::Kind::kResetAfterAnswer, 0, 0});
    const std::string cfg = writeCfg(clientSection(sim));
    SRemoteCfg remote;
    PevApiSubscribeInfo subscribe;
    ASSERT_EQ(PevApi_ParseConfigFromFile(cfg.c_str(), "pev_client", "rptServer", &remote, &subscribe), 1);
    SSessionInfo rpt = {};
    EXPECT_EQ(PevApi_InitRptChannel2(&rpt, &remote, &subscribe, 0), 0);
    EXPECT_NE(PevApi_GetLastError(), 0);
    EXPECT_LT(rpt.socketFd, 0);
    EXPECT_EQ(PevApi_IsValidRptChannel(&rpt), 0);
    // This session is local to the test, and TearDown only destroys the channels in env_.
    SGeneralClient_Destory(&rpt);

    // A whole client fails with it and keeps no channel.
    EXPECT_EQ(PevApi_InitAll(&env_, cfg.c_str(), nullptr, "", nullptr, "rptServer", nullptr, 0, nullptr), 0);
    EXPECT_LT(env_.rptChannel.socketFd, 0);
}

TEST_F(PevInit, ParsesSubscriptionAndDriverIdKeys) {
    struct Case {
        const char *text;
        int32_t ok;
        int8_t envId;
        int32_t types;
    };
    // The environment id has to fit int8_t: 127 is the upper end, and 128 is refused instead of
    // wrapping to -128. One bad element refuses the whole list of types, and ids containing a
    // blank or a tab are refused as well. A list that is not given leaves the types at 0.
    const Case kCases[] = {
        {"rpt.subcribeEnvId = 127\nrpt.subcribeRptTypes = 1;2 4\n", 1, 127, 7},
        {"rpt.subcribeEnvId = -1\n", 1, -1, 0},
        {"rpt.subcribeEnvId = 128\n", 0, 0, 0},
        {"rpt.subcribeRptTypes = 1, -1\n", 0, 0, 0},
        {"rpt.subcribeRptTypes = 1, x\n", 0, 0, 0},
        {"driverId = has blank\n", 0, 0, 0},
        {"cpuId = 1\t2\n", 0, 0, 0},
    };
    for (const Case &c : kCases) {
        const std::string cfg = writeCfg(std::string("[pev_client]\nordServer = tcp://127.0.0.1:1\n") + c.text);
        SRemoteCfg remote;
        PevApiSubscribeInfo subscribe;
        EXPECT_EQ(PevApi_ParseConfigFromFile(cfg.c_str(), "pev_client", "ordServer", &remote, &subscribe), c.ok)
                << c.text;
        // The subscription is compared only after a successful parse; the zeros in the refused
        // rows are just fillers.
        if (c.ok) {
            EXPECT_EQ(subscribe.subscribeEnvId, c.envId) << c.text;
            EXPECT_EQ(subscribe.subscribeRptTypes, c.types) << c.text;
        }
    }

    // The sub-section of the channel comes first.
    const std::string cfg = writeCfg("[pev_client]\nrptServer = tcp://127.0.0.1:1\nrpt.subcribeEnvId = 3\n"
                                     "[pev_client.rptServer]\nrpt.subcribeEnvId = 9\n");
    SRemoteCfg remote;
    PevApiSubscribeInfo subscribe;
    ASSERT_EQ(PevApi_ParseConfigFromFile(cfg.c_str(), "pev_client", "rptServer", &remote, &subscribe), 1);
    // Both sections set the key; the value 9 from the channel's own section wins over the general
    // 3.
    EXPECT_EQ(subscribe.subscribeEnvId, 9);
}

TEST_F(PevInit, TryInitWithoutAddressesIsRefused) {
    SRemoteCfg remote = {};
    SSessionInfo qry = {};
    // The Try variant returns the negative error itself, where PevApi_InitAll returns 0 and leaves
    // the reason to the last error.
    EXPECT_EQ(PevApi_TryInitQryChannel(&qry, &remote, nullptr), -22);
    EXPECT_EQ(PevApi_GetLastError(), 22);
}

}  // namespace
