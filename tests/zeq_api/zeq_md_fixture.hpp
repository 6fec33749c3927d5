// What the market-data logon and session tests share: a session record destroyed after each test
// and the customised client address that loopback needs (127.0.0.1 names no client).
#ifndef PEV_TESTS_ZEQ_API_ZEQ_MD_FIXTURE_HPP
#define PEV_TESTS_ZEQ_API_ZEQ_MD_FIXTURE_HPP

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "net/general_client_env/general_client_env.h"
#include "support/zeq_md_sim.hpp"
#include "util/md5.h"
#include "zeq_api/zeq_api_logon.h"
#include "zeq_api/zeq_api_msg_types.h"
#include "zeq_api/zeq_api_session_ctrl.h"
#include "zeq_api/zeq_api_settings.h"

namespace zeq_test {

// The simulator's default account. A test that configures other users must pass matching
// credentials to logon().
inline constexpr char kUser[] = "mdUser1";
inline constexpr char kPassword[] = "mdPass123";
inline constexpr char kClientIp[] = "10.20.30.41";
inline constexpr char kClientMac[] = "02:11:22:33:44:56";

// The digest text is turned into a std::string before the local buffer goes out of scope, so the
// result owns its characters.
inline std::string md5Text(const std::string &text) {
    char buf[SMD5_TEXT_SIZE];
    return SMd5_MdString(buf, text.data(), static_cast<int32_t>(text.size()));
}

// Uses the steady clock, which adjustments of the system time do not move, and drops fractions:
// 1.9 ms gives 1.
inline int64_t elapsedMs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

class ZeqSessionTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(ZeqApi_SetCustomizedIp(kClientIp), 1);
        ASSERT_EQ(ZeqApi_SetCustomizedMac(kClientMac), 1);
    }
    void TearDown() override {
        // Runs after a failed logon too. The thread's user name and password are then put back to
        // null, so that credentials set by one test do not carry over to the next.
        ZeqApi_Destory(&session_);
        ZeqApi_SetThreadUsername(nullptr);
        ZeqApi_SetThreadPassword(nullptr);
    }

    int32_t logon(const pev_test::ZeqMdSim &sim, int32_t channelType = ZEQ_CHANNEL_TYPE_TCP,
            const char *pUser = kUser, const char *pPassword = kPassword, int32_t heartBtInt = 30) {
        return ZeqApi_Logon(&session_, channelType, sim.uri().c_str(), pUser, pPassword, heartBtInt, nullptr);
    }

    // Zeroed at the start, so a test that never logs on hands TearDown an empty record.
    SSessionInfo session_ = {};
};

}  // namespace zeq_test

#endif  // PEV_TESTS_ZEQ_API_ZEQ_MD_FIXTURE_HPP
