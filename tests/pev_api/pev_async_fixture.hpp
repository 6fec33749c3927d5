// Order contexts whose channels log on to the order simulator, with a recorder of what reached
// the message callbacks (and on which thread). Channels come from the order API's registration
// with its four steps (addApiChannel), or from the endpoint's bare registration with the log-on
// step alone (addChannel), for the loops' tests that want no connect step of the API's.
#ifndef PEV_TESTS_PEV_API_PEV_ASYNC_FIXTURE_HPP
#define PEV_TESTS_PEV_API_PEV_ASYNC_FIXTURE_HPP

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "general_endpoint/endpoint_loop_fixture.hpp"
#include "pev_api/pev_api_logon.h"
#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_api_report.h"
#include "pev_api/pev_api_rpt_records.h"
#include "pev_api/pev_api_settings.h"
#include "pev_api/pev_async_api.h"
#include "support/pev_order_sim.hpp"

namespace pev_async_test {

using namespace std::chrono_literals;

// One message as a callback saw it.
struct Seen {
    uint8_t msgId = 0;
    int32_t msgSize = 0;
    int64_t rptSeq = 0;     // the report head's sequence number, 0 for other messages
    long long tid = 0;
};

class MsgLog {
public:
    static int32_t onMsg(SSessionInfo *, SMsgHead *pHead, void *pBody, void *pParams) {
        auto *self = static_cast<MsgLog *>(pParams);
        Seen seen;
        seen.msgId = pHead->msgId;
        seen.msgSize = pHead->msgSize;
        seen.tid = static_cast<long long>(syscall(SYS_gettid));
        if (pHead->msgId >= PEV_MSGTYPE_RPT_ORDER_INSERT && pHead->msgId <= PEV_MSGTYPE_RPT_OPTION_UNDERLYING_HOLDING_VARIATION
                && pHead->msgSize >= static_cast<int32_t>(sizeof(PevRptHead))) {
            PevRptHead head;
            memcpy(&head, pBody, sizeof(head));
            seen.rptSeq = head.rptSeqNum;
        }
        const int delay = self->delayMs.load();
        if (delay > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        }
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->seen_.push_back(seen);
        }
        self->changed_.notify_all();
        return 0;
    }

    // Connect step of a report channel: asks for the reports after the last one seen.
    static int32_t onConnect(SAsyncChannel *pAsyncChannel, void *pParams) {
        auto *self = static_cast<MsgLog *>(pParams);
        self->connects.fetch_add(1);
        if (pAsyncChannel->pChannelCfg->channelType != PEV_CHANNEL_TYPE_REPORT) {
            return 0;
        }
        const int64_t last = __atomic_load_n(&pAsyncChannel->lastInMsgSeq, __ATOMIC_RELAXED);
        return PevApi_SendReportSynchronization(pAsyncChannel->pSessionInfo, 0, 0, last) ? 0 : -1;
    }

    void reset() {
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.clear();
        connects = 0;
        delayMs = 0;
    }

    std::vector<Seen> seen() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }

    std::vector<int64_t> reportSeqs() const {
        std::vector<int64_t> seqs;
        for (const Seen &s : seen()) {
            if (s.rptSeq > 0) {
                seqs.push_back(s.rptSeq);
            }
        }
        return seqs;
    }

    bool waitCount(size_t n, std::chrono::milliseconds timeout = 15s) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return seen_.size() >= n; });
    }

    // Waits for a message of this type and size after the first `from` messages.
    bool waitFor(size_t from, uint8_t msgId, int32_t msgSize, std::chrono::milliseconds timeout = 15s) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] {
            for (size_t i = from; i < seen_.size(); ++i) {
                if (seen_[i].msgId == msgId && seen_[i].msgSize == msgSize) {
                    return true;
                }
            }
            return false;
        });
    }

    bool waitReports(size_t n, std::chrono::milliseconds timeout = 15s) const {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            if (reportSeqs().size() >= n) {
                return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    std::atomic<int> delayMs{0};
    std::atomic<int> connects{0};

private:
    std::vector<Seen> seen_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
};

// A framed message as the simulator pushes it.
inline std::string frame(uint8_t msgId, const std::string &body) {
    SMsgHead head = {};
    head.msgId = msgId;
    head.msgSize = static_cast<int32_t>(body.size());
    return std::string(reinterpret_cast<const char *>(&head), sizeof(head)) + body;
}

// Pushed behind a message: once its callback ran, everything the loop does for the message
// before it (the report sequence) is done. A test response never moves the sequence.
inline std::string probe() {
    return frame(PEV_MSGTYPE_SESS_TEST_REQUEST, std::string(7, 'p'));
}
constexpr int32_t kProbeSize = 7;

inline std::string bodyWithSeq(int64_t seq, size_t size) {
    std::string body(size, '\0');
    memcpy(body.data(), &seq, std::min(size, sizeof(seq)));
    return body;
}

class AsyncApiTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(PevApi_SetCustomizedIpAndMac("10.20.30.40", "02:11:22:33:44:55"), 1);
        pev_test::OrderSimConfig config;
        config.users = {{"customer1", "pass123"}, {"customer2", "pass123"}};
        sim = std::make_unique<pev_test::OrderSim>(config);
    }

    void TearDown() override {
        if (ctx) {
            PevAsyncApi_ReleaseContext(ctx);
            ctx = nullptr;
        }
        sim->stop();
    }

    void create(int32_t queueSize, bool isAsyncCallback, bool isBuiltinQuery = false) {
        PevAsyncApiContextParams params = {};
        params.asyncQueueSize = queueSize;
        params.isAsyncCallbackAble = isAsyncCallback ? 1 : 0;
        params.isBusyPollAble = 0;
        params.isPreconnectAble = 1;
        params.isBuiltinQueryable = isBuiltinQuery ? 1 : 0;
        ctx = PevAsyncApi_CreateContextSimple2(nullptr, nullptr, &params);
        ASSERT_NE(ctx, nullptr);
    }

    SAsyncChannel *addChannel(int32_t channelType, const std::string &user, const pev_test::OrderSim &server,
            const std::string &tag) {
        SRemoteCfg cfg = endpoint_test::simRemoteCfg(server, user, 30);
        return SEndpoint_AddChannel(ctx, channelType, tag.c_str(), &cfg, SCLUSTER_TYPE_REPLICA_SET, MsgLog::onMsg,
                &log, MsgLog::onConnect, &log, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                endpoint_test::logonStep, nullptr, 0);
    }

    // A channel of the order API's own registration, with its four steps.
    SAsyncChannel *addApiChannel(int32_t channelType, const std::string &user, const pev_test::OrderSim &server,
            const std::string &tag, SAsyncOnChannelEventFunc fnOnConnect = nullptr, void *pOnConnectParams = nullptr,
            int32_t heartBtInt = 30, const PevApiSubscribeInfo *pSubscribe = nullptr) {
        SRemoteCfg cfg = endpoint_test::simRemoteCfg(server, user, heartBtInt);
        return PevAsyncApi_AddChannel(ctx, channelType, tag.c_str(), &cfg, pSubscribe, MsgLog::onMsg, &log,
                fnOnConnect, pOnConnectParams, nullptr, nullptr);
    }

    SAsyncChannel *addReportChannel(const std::string &user = "customer1") {
        return addChannel(PEV_CHANNEL_TYPE_REPORT, user, *sim, "rpt-" + user);
    }

    bool waitReady(SAsyncChannel *pChannel) {
        for (int i = 0; i < 500; ++i) {
            if (SEndpoint_IsChannelConnected(pChannel)) {
                return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    static void expectInOrder(const std::vector<int64_t> &seqs, int64_t count) {
        ASSERT_EQ(static_cast<int64_t>(seqs.size()), count);
        for (int64_t i = 0; i < count; ++i) {
            ASSERT_EQ(seqs[static_cast<size_t>(i)], i + 1) << "at " << i;
        }
    }

    std::unique_ptr<pev_test::OrderSim> sim;
    SAsyncContext *ctx = nullptr;
    MsgLog log;
};

}  // namespace pev_async_test

#endif  // PEV_TESTS_PEV_API_PEV_ASYNC_FIXTURE_HPP
