// Fund transfers and password changes against the order-server simulator: the passwords travel
// enciphered with the order keys, the caller's records stay plain, and the answers come back on
// the report channel and the order channel.
#include <gtest/gtest.h>
#include <poll.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/general_client_env/general_client_env.h"
#include "pev_api/pev_api_logon.h"
#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_api_order.h"
#include "pev_api/pev_api_report.h"
#include "pev_api/pev_api_session_ctrl.h"
#include "pev_api/pev_api_session_data.h"
#include "pev_api/pev_api_rpt_records.h"
#include "pev_api/pev_api_settings.h"
#include "support/pev_order_sim.hpp"
#include "util/md5.h"

namespace {

using pev_test::OrderSim;
using pev_test::SimDecipheredPasswords;

constexpr char kUser[] = "customer1";
constexpr char kPassword[] = "pass123";

class PevOrderNonTrd : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(PevApi_SetCustomizedIpAndMac("10.20.30.40", "02:11:22:33:44:55"), 1);
        ASSERT_EQ(PevApi_Logon(&ord_, PEV_CHANNEL_TYPE_ORDER, sim_.uri().c_str(), kUser, kPassword, 2, 30, nullptr), 1);
    }
    void TearDown() override {
        SGeneralClient_Destory(&ord_);
        SGeneralClient_Destory(&rpt_);
    }

    OrderSim sim_;
    SSessionInfo ord_ = {};
    SSessionInfo rpt_ = {};
};

TEST_F(PevOrderNonTrd, FundTransferArrivesEncipheredAndIsReported) {
    ASSERT_EQ(PevApi_Logon(&rpt_, PEV_CHANNEL_TYPE_REPORT, sim_.uri().c_str(), kUser, kPassword, 2, 30, nullptr), 1);
    ASSERT_EQ(PevApi_SendReportSynchronization(&rpt_, 0, 0, 0), 1);
    PevFundTrsfReq req = {};
    req.clSeqNo = 41;
    req.direct = 1;
    strcpy(req.cashAcctId, "0123456789");
    strcpy(req.trdPasswd, "trade-pw");
    strcpy(req.trsfPasswd, "transfer.pw_2");
    req.occurAmt = 1234500;
    req.userInfo = 0xABCDEF;
    const PevFundTrsfReq before = req;
    ASSERT_EQ(PevApi_SendFundTransferReq(&ord_, &req), 0);
    EXPECT_EQ(memcmp(&req, &before, sizeof(req)), 0);

    alignas(8) char body[1024];
    SMsgHead head;
    do {
        ASSERT_GT(PevApi_RecvReportMsg(&rpt_, &head, body, sizeof(body), 2000), 0);
    } while (head.msgId == PEV_MSGTYPE_RPT_SYNCHRONIZATION);
    ASSERT_EQ(head.msgId, PEV_MSGTYPE_RPT_FUND_TRSF_REPORT);
    ASSERT_EQ(head.msgSize, static_cast<int32_t>(sizeof(PevRptHead) + 208));
    const char *pRpt = body + sizeof(PevRptHead);
    int32_t clSeqNo;
    int64_t occurAmt;
    uint64_t userInfo;
    memcpy(&clSeqNo, pRpt, sizeof(clSeqNo));
    memcpy(&occurAmt, pRpt + 24, sizeof(occurAmt));
    memcpy(&userInfo, pRpt + 32, sizeof(userInfo));
    EXPECT_EQ(clSeqNo, 41);
    EXPECT_EQ(std::string(pRpt + 8), "0123456789");
    EXPECT_EQ(occurAmt, 1234500);
    EXPECT_EQ(userInfo, 0xABCDEFu);

    // The wire carried neither password in clear; the server's key opens both.
    const std::vector<pev_test::SimRequest> requests = sim_.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().msgId, PEV_MSGTYPE_NONTRD_FUND_TRSF);
    EXPECT_EQ(requests.back().body.find("trade-pw"), std::string::npos);
    EXPECT_EQ(requests.back().body.find("transfer.pw_2"), std::string::npos);
    const std::vector<SimDecipheredPasswords> seen = sim_.decipheredPasswords();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].msgId, PEV_MSGTYPE_NONTRD_FUND_TRSF);
    EXPECT_EQ(seen[0].first, "trade-pw");
    EXPECT_EQ(seen[0].second, "transfer.pw_2");
}

TEST_F(PevOrderNonTrd, PasswordChangeIsAnsweredAndTakesEffect) {
    PevChangePasswordReq req = {};
    strcpy(req.username, kUser);
    req.userInfo = 77;
    strcpy(req.oldPassword, kPassword);
    strcpy(req.newPassword, "n3w.Pass");
    PevChangePasswordRsp rsp;
    ASSERT_EQ(PevApi_SendChangePasswordReq(&ord_, &req, &rsp), 0);
    EXPECT_EQ(std::string(rsp.username), kUser);
    EXPECT_EQ(rsp.userInfo, 77u);
    EXPECT_EQ(rsp.encryptMethod, 17);
    EXPECT_EQ(rsp.rejReason, 0);
    EXPECT_STREQ(req.oldPassword, kPassword);

    char oldMd5[SMD5_TEXT_SIZE];
    SMd5_MdString(oldMd5, kPassword, static_cast<int32_t>(strlen(kPassword)));
    const std::vector<SimDecipheredPasswords> seen = sim_.decipheredPasswords();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].msgId, PEV_MSGTYPE_NONTRD_CHANGE_PASSWORD);
    EXPECT_EQ(seen[0].first, oldMd5);
    EXPECT_EQ(seen[0].second, "n3w.Pass");

    // The old password no longer matches: the second change is refused with the server's code.
    strcpy(req.newPassword, "other1");
    EXPECT_EQ(PevApi_SendChangePasswordReq(&ord_, &req, &rsp), 1014);
    EXPECT_EQ(PevApi_GetLastError(), 1014);
    ASSERT_EQ(PevApi_Logon(&rpt_, PEV_CHANNEL_TYPE_REPORT, sim_.uri().c_str(), kUser, "n3w.Pass", 2, 30, nullptr), 1);
}

// A waiting password change or test request takes the next message on the channel as its answer:
// the server's answer to a heartbeat just before fails the call with 74, although the server has
// applied the change all the same.
TEST_F(PevOrderNonTrd, WaitingRequestsTakeTheNextMessageAsTheirAnswer) {
    const auto heartbeatAnswered = [this] {
        ASSERT_EQ(PevApi_SendHeartbeat(&ord_), 1);
        struct pollfd pfd = {ord_.socketFd, POLLIN, 0};
        ASSERT_EQ(poll(&pfd, 1, 2000), 1);      // the server's heartbeat waits in the socket
    };
    heartbeatAnswered();
    PevChangePasswordReq req = {};
    strcpy(req.username, kUser);
    strcpy(req.oldPassword, kPassword);
    strcpy(req.newPassword, "n3w.Pass");
    EXPECT_EQ(PevApi_SendChangePasswordReq(&ord_, &req, nullptr), -EBADMSG);
    EXPECT_EQ(PevApi_GetLastError(), EBADMSG);
    struct pollfd pfd = {ord_.socketFd, POLLIN, 0};
    ASSERT_EQ(poll(&pfd, 1, 2000), 1);          // the real answer, behind the heartbeat's head
    const std::vector<SimDecipheredPasswords> seen = sim_.decipheredPasswords();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].second, "n3w.Pass");
    ASSERT_EQ(PevApi_Logon(&rpt_, PEV_CHANNEL_TYPE_REPORT, sim_.uri().c_str(), kUser, "n3w.Pass", 2, 30, nullptr), 1);

    SGeneralClient_Destory(&ord_);
    ASSERT_EQ(PevApi_Logon(&ord_, PEV_CHANNEL_TYPE_ORDER, sim_.uri().c_str(), kUser, "n3w.Pass", 2, 30, nullptr), 1);
    reinterpret_cast<PevApiSessionData *>(ord_.apiData)->lastCtrlReqTime = 0;
    heartbeatAnswered();
    EXPECT_EQ(PevApi_TestOrdChannel(&ord_, "echo", 4), 0);
    EXPECT_EQ(PevApi_GetLastError(), EBADMSG);
}

}  // namespace
