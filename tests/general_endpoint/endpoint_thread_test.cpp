// Start and stop of a context on the order simulator: its refusals, pre-connection, take-over,
// start hooks, a start beside a thread that outlived its stop, and start-stop cycles that leave
// no thread or descriptor behind; a burst through the callback thread.
#include "endpoint_loop_fixture.hpp"

#include <dirent.h>
#include <pthread.h>

#include "net/net_test_util.hpp"

namespace endpoint_test {
namespace {

using pev::endpoint::loadAcquire;

// Entries of a /proc/self directory: the process's tasks or descriptors.
int countEntries(const char *pDir) {
    // A directory that cannot be opened counts as 0. For /proc/self/fd the descriptor opendir
    // holds is listed too, so a count is one too high, but equally so before and after, and
    // comparisons still hold.
    int n = 0;
    if (DIR *d = opendir(pDir)) {
        while (const dirent *e = readdir(d)) {
            n += e->d_name[0] != '.';
        }
        closedir(d);
    }
    return n;
}

// Waits until the predicate holds, at most the time-out.
bool eventually(const std::function<bool()> &pred, std::chrono::milliseconds timeout = 10s) {
    // The predicate is tried before the clock is looked at, so it runs at least once even with a
    // zero time-out. It runs in the calling thread, about every 5 ms.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Compared with a channel's whole event list, so a second connect or a disconnect also fails the
// check.
const std::vector<std::string> kConnectedOnce = {"connect"};

std::string threadName() {
    // Linux thread names have at most 15 characters and a terminator, so the buffer suffices; it
    // starts zeroed, so a failed call gives an empty name.
    char name[32] = "";
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return name;
}

class EndpointThreadTest : public EndpointLoopTest {
protected:
    void TearDown() override {
        // Runs after tests that have already stopped the context as well, so a repeated stop must
        // do no harm. The wait then keeps the fixture from being taken down while an endpoint
        // thread may still use it; on a time-out the assertion returns before the base clean-up.
        SEndpoint_Stop(ctx);
        ASSERT_TRUE(eventually([this] { return SEndpoint_IsAllTerminated(ctx) != 0; }));
        EndpointLoopTest::TearDown();
    }

    // A server that listened once and is gone: its address refuses every connect.
    std::string deadServerUri() {
        // Starting a real server first yields an address that was just free to listen on; the URI
        // is copied before the stop so that it outlives the server.
        pev_test::OrderSim gone;
        const std::string uri = gone.uri();
        gone.stop();
        return uri;
    }
};

TEST_F(EndpointThreadTest, StartRefusals) {
    // Cleared so that the EINVAL below can only have been set after this point, not left over from
    // set-up.
    errno = 0;
    EXPECT_EQ(SEndpoint_Start(ctx), 0) << "no channel";
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(SEndpoint_Start(nullptr), 0);

    // The second channel asks for multicast while the first keeps the fixture's default address.
    // The log must name index 1, the later channel, and the refusal must come before any
    // connection, which the simulator's count of 0 confirms.
    ASSERT_TRUE(addChannel(PEV_CHANNEL_TYPE_ORDER, "customer1"));
    ASSERT_TRUE(addChannel(PEV_CHANNEL_TYPE_REPORT, "customer1", 30, false, "udp-mcast://239.1.1.1:5000"));
    net_test::LogCapture log;
    errno = 0;
    EXPECT_EQ(SEndpoint_Start(ctx), 0);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_NE(log.text().find("Conflict remote address protocol! channelIndex[1]"), std::string::npos);
    EXPECT_EQ(loadAcquire(ctx->magicNumber), 0u);
    EXPECT_EQ(sim->connectionCount(), 0u) << "nothing logged on";
}

// The refused second start must leave the running context alone: the event list at the end holds
// one connect and one disconnect. The checks after the stop do not poll, so the stop itself has to
// wait for the thread in this case.
TEST_F(EndpointThreadTest, ASecondStartIsRefused) {
    ASSERT_TRUE(addChannel(PEV_CHANNEL_TYPE_REPORT, "customer1"));
    ASSERT_EQ(SEndpoint_Start(ctx), 1);
    ASSERT_TRUE(waitConnected(0));
    EXPECT_EQ(SEndpoint_IsRunning(ctx), 1);
    errno = 0;
    EXPECT_EQ(SEndpoint_Start(ctx), 0);
    EXPECT_EQ(errno, EINVAL);
    SEndpoint_Stop(ctx);
    EXPECT_EQ(SEndpoint_IsRunning(ctx), 0);
    EXPECT_EQ(SEndpoint_IsAllTerminated(ctx), 1);
    EXPECT_EQ(recorder.record(0).events, (std::vector<std::string>{"connect", "disconnect"}));
}

// The unreachable channel sits between two reachable ones, so the test shows that a failure in the
// middle neither skips the channel after it nor leaves the one before it open.
TEST_F(EndpointThreadTest, PreconnectFailsWhenOneServerIsDown) {
    pev_test::OrderSimConfig config;
    config.users = {{"customer1", "pass123"}, {"customer2", "pass123"}};
    pev_test::OrderSim second(config);
    ASSERT_TRUE(addChannel(PEV_CHANNEL_TYPE_ORDER, "customer1"));
    ASSERT_TRUE(addChannel(PEV_CHANNEL_TYPE_ORDER, "customer2", 30, false, deadServerUri()));
    ASSERT_TRUE(addChannel(PEV_CHANNEL_TYPE_ORDER, "customer2", 30, false, second.uri()));
    ASSERT_EQ(SEndpoint_SetPreconnectAble(ctx, 1), 1);

    EXPECT_EQ(SEndpoint_Start(ctx), 0);
    EXPECT_EQ(loadAcquire(ctx->magicNumber), 0u);
    // Both servers saw the log-on, and both sessions were closed again.
    EXPECT_EQ(sim->records().size(), 1u);
    EXPECT_EQ(second.records().size(), 1u);
    for (int i = 0; i < 3; ++i) {
        // A negative descriptor marks a closed session; all three are checked, including the one
        // that never connected.
        EXPECT_LT(SEndpoint_GetChannel(ctx, 0, i)->pSessionInfo->socketFd, 0) << i;
    }
    EXPECT_EQ(loadAcquire(ctx->channelGroup.channelCount), 0);
}

// A failed start tells why: the clean-up after it leaves the failure's error in place.
TEST_F(EndpointThreadTest, APreconnectWithNoServerNamesTheRefusal) {
    // With no server at all the only cause is the refused connect, so both the client's
    // thread-local error and errno must still hold ECONNREFUSED when the start returns. The 111 in
    // the expected log text is that error's number on Linux.
    ASSERT_TRUE(addChannel(PEV_CHANNEL_TYPE_ORDER, "customer1", 30, false, deadServerUri()));
    ASSERT_EQ(SEndpoint_SetPreconnectAble(ctx, 1), 1);
    net_test::LogCapture log;
    errno = 0;
    EXPECT_EQ(SEndpoint_Start(ctx), 0);
    EXPECT_EQ(__SGeneralClient_threadLastError, ECONNREFUSED);
    EXPECT_EQ(errno, ECONNREFUSED);
    const std::string text = log.text();
    EXPECT_NE(text.find(" cluster failure!"), std::string::npos) << text;
    EXPECT_NE(text.find("error[111 (111)]"), std::string::npos) << text;
}

// Sets an errno unlike the EINVAL and ECONNREFUSED seen in the other refusals, so the test can
// tell that the hook's own error came through.
int32_t failPreconnectedHook(SAsyncContext *, void *) {
    errno = EPROTO;
    return -1;
}

TEST_F(EndpointThreadTest, AFailingPreconnectedHookGivesItsError) {
    // The simulator is up for this channel, so the pre-connection can succeed and the hook is left
    // as the cause of the failed start.
    ASSERT_TRUE(addChannel(PEV_CHANNEL_TYPE_ORDER, "customer1"));
    ASSERT_EQ(SEndpoint_SetPreconnectAble(ctx, 1), 1);
    EXPECT_EQ(SEndpoint_Start2(ctx, failPreconnectedHook, nullptr), 0);
    EXPECT_EQ(__SGeneralClient_threadLastError, EPROTO);
    EXPECT_EQ(errno, EPROTO);
    EXPECT_EQ(loadAcquire(ctx->magicNumber), 0u);
}

TEST_F(EndpointThreadTest, WithoutPreconnectTheStartWaitsForTheServer) {
    const std::string uri = deadServerUri();
    // Pre-connection is not switched on here, so the start succeeds although nothing listens yet.
    ASSERT_TRUE(addChannel(PEV_CHANNEL_TYPE_REPORT, "customer1", 30, false, uri));
    ASSERT_EQ(SEndpoint_Start(ctx), 1);
    EXPECT_EQ(SEndpoint_IsRunning(ctx), 1);

    pev_test::OrderSimConfig config;
    config.port = std::stoi(uri.substr(uri.rfind(':') + 1));
    pev_test::OrderSim revived(config);
    EXPECT_TRUE(waitConnected(0));
}

TEST_F(EndpointThreadTest, TakeoverPreconnectOnly) {
    ASSERT_TRUE(addChannel(PEV_CHANNEL_TYPE_ORDER, "customer1"));
    ASSERT_TRUE(addChannel(PEV_CHANNEL_TYPE_REPORT, "customer1"));
    // With this flag the start returns 1 with the channels connected but nothing running, unlike
    // flag 1 in the next test, where the call does not return until the stop. The context is still
    // marked valid, and its group keeps both channels.
    ASSERT_EQ(SEndpoint_SetTakeoverStartThreadFlag(ctx, 127), 1);
    ASSERT_EQ(SEndpoint_Start(ctx), 1);
    EXPECT_EQ(SEndpoint_IsPreconnectAble(ctx), 1) << "switched on by the take-over";
    EXPECT_EQ(SEndpoint_IsRunning(ctx), 0);
    EXPECT_EQ(loadAcquire(ctx->magicNumber), static_cast<uint32_t>(PEV_VALIDITY_MARK));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(SEndpoint_IsChannelConnected(SEndpoint_GetChannel(ctx, 0, i)), 1) << i;
        EXPECT_EQ(recorder.record(i).events, kConnectedOnce) << i;
    }
    EXPECT_EQ(loadAcquire(ctx->channelGroup.channelCount), 2);
}

TEST_F(EndpointThreadTest, TakeoverRunsInTheCallersThreadUntilStopped) {
    ASSERT_TRUE(addChannel(PEV_CHANNEL_TYPE_REPORT, "customer1"));
    ASSERT_EQ(SEndpoint_SetTakeoverStartThreadFlag(ctx, 1), 1);
    // Both are written by the caller thread and read here, hence atomic; the result is stored
    // before the flag, so a set flag implies a stored result.
    std::atomic<int> result{-1};
    std::atomic<bool> isReturned{false};
    std::thread caller([&] {
        result = SEndpoint_Start(ctx);
        isReturned = true;
    });
    ASSERT_TRUE(waitConnected(0));
    EXPECT_EQ(SEndpoint_IsRunning(ctx), 1);
    // Gives a start that wrongly returns after connecting time to show itself before the flag is
    // checked.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(isReturned);
    SEndpoint_Stop(ctx);
    caller.join();
    // An ordinary stop counts as success for the start that was blocked.
    EXPECT_EQ(result, 1);
    EXPECT_EQ(SEndpoint_IsAllTerminated(ctx), 1);
}

// Start hooks: a failing one ends only its own thread, unless it is the communication thread's.
struct HookCalls {
    // The counters are atomic because the hooks raise them in endpoint threads while the test
    // reads them. The answers are plain integers, so set them before the start whose hooks will
    // read them.
    std::atomic<int> comm{0};
    std::atomic<int> callback{0};
    int commAnswer = 0;
    int callbackAnswer = 0;
};

int32_t onCommStart(SAsyncContext *, void *p) {
    auto *h = static_cast<HookCalls *>(p);
    ++h->comm;
    return h->commAnswer;
}

int32_t onCallbackStart(SAsyncContext *, void *p) {
    auto *h = static_cast<HookCalls *>(p);
    ++h->callback;
    return h->callbackAnswer;
}

// Stays alive until termination is asked for, checking every 5 ms, so the callback thread ends
// only through a failed hook or a stop.
int32_t idleCallbackBody(SAsyncContext *pAsyncContext) {
    while (!pev::endpoint::isTerminating(pAsyncContext)) {
        std::this_thread::sleep_for(5ms);
    }
    return 0;
}

TEST_F(EndpointThreadTest, AFailingStartHookEndsItsThread) {
    ASSERT_TRUE(addChannel(PEV_CHANNEL_TYPE_REPORT, "customer1"));
    HookCalls hooks;
    ASSERT_EQ(SEndpoint_SetCallbackThreadImplement(ctx, idleCallbackBody), 1);
    ASSERT_EQ(SEndpoint_SetAsyncCallbackAble(ctx, 1), 1);
    ASSERT_EQ(SEndpoint_SetOnCommunicationThreadStart(ctx, onCommStart, &hooks), 1);
    ASSERT_EQ(SEndpoint_SetOnCallbackThreadStart(ctx, onCallbackStart, &hooks), 1);

    // First round: only the callback thread's hook fails. That thread ends while the channel still
    // connects and the context keeps running.
    hooks.callbackAnswer = -1;
    ASSERT_EQ(SEndpoint_Start(ctx), 1);
    ASSERT_TRUE(eventually([&] { return loadAcquire(ctx->isCallbackThreadTerminated) != 0; }));
    EXPECT_EQ(hooks.callback, 1);
    ASSERT_TRUE(waitConnected(0));
    EXPECT_EQ(SEndpoint_IsRunning(ctx), 1) << "the context goes on";
    SEndpoint_Stop(ctx);

    hooks.callbackAnswer = 0;
    // Second round: the communication thread's hook fails instead, and the whole context must come
    // down without a call to stop.
    hooks.commAnswer = -1;
    ASSERT_EQ(SEndpoint_Start(ctx), 1);
    ASSERT_TRUE(eventually([&] {
        return SEndpoint_IsAllTerminated(ctx) && loadAcquire(ctx->isCommThreadTerminated);
    }));
    EXPECT_EQ(loadAcquire(ctx->terminateFlag), 1);
    // The counts span both starts: the communication hook ran once in each, making 2, while the
    // callback hook ran in the first only and stays at 1.
    EXPECT_EQ(hooks.comm, 2);
    EXPECT_EQ(hooks.callback, 1) << "the callback body never ran without the communication loop";
    EXPECT_EQ(SEndpoint_IsRunning(ctx), 0);
}

// Read in the output thread and changed between starts. The body returns at once, so this value
// alone decides how that thread ends: -1 as a failure, 0 as a normal end.
std::atomic<int32_t> gIoAnswer{0};

int32_t ioBody(SAsyncContext *) {
    return gIoAnswer;
}

// An output thread that cannot write ends alone; one whose body ended normally stops the context.
TEST_F(EndpointThreadTest, AnOutputThreadFailureEndsOnlyThatThread) {
    ASSERT_TRUE(addChannel(PEV_CHANNEL_TYPE_REPORT, "customer1"));
    ASSERT_EQ(SEndpoint_SetIoThreadImplement(ctx, ioBody), 1);
    ASSERT_EQ(SEndpoint_SetIoThreadCfg(ctx, 1, 0, 0, 0, SDATA_FORMAT_JSON, "stdout", nullptr), 1);

    gIoAnswer = -1;
    ASSERT_EQ(SEndpoint_Start(ctx), 1);
    ASSERT_TRUE(eventually([&] { return loadAcquire(ctx->isIoThreadTerminated) != 0; }));
    ASSERT_TRUE(waitConnected(0));
    // Leaves time for the thread's end to spread to the context, if it wrongly did, before the
    // running state is checked.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(SEndpoint_IsRunning(ctx), 1);
    SEndpoint_Stop(ctx);

    gIoAnswer = 0;
    ASSERT_EQ(SEndpoint_Start(ctx), 1);
    EXPECT_TRUE(eventually([&] {
        return SEndpoint_IsAllTerminated(ctx) && loadAcquire(ctx->isCommThreadTerminated);
    }));
    EXPECT_EQ(loadAcquire(ctx->terminateFlag), 1);
}

TEST_F(EndpointThreadTest, NoStartBesideAThreadThatOutlivedItsStop) {
    ASSERT_TRUE(addChannel(PEV_CHANNEL_TYPE_REPORT, "customer1"));
    ASSERT_EQ(SEndpoint_Start(ctx), 1);
    ASSERT_TRUE(waitConnected(0));
    // A callback that takes longer than the stop waits (about 5 s).
    recOf(0).isHeld = true;
    // The hold is set before publishing, so the first report already blocks. Waiting for
    // isInCallback makes sure the stop meets a thread that is really inside the callback.
    sim->publishReports("customer1", 1);
    ASSERT_TRUE(eventually([&] { return recOf(0).isInCallback.load(); }));
    SEndpoint_Stop(ctx);
    // The stop gives up waiting and returns with the context marked invalid, yet the old thread
    // still counts as alive, and that must be enough to refuse a new start.
    EXPECT_EQ(loadAcquire(ctx->magicNumber), 0u);
    EXPECT_EQ(SEndpoint_IsAllTerminated(ctx), 0);
    errno = 0;
    EXPECT_EQ(SEndpoint_Start(ctx), 0);
    EXPECT_EQ(errno, EINVAL);

    recOf(0).isHeld = false;
    ASSERT_TRUE(eventually([&] { return SEndpoint_IsAllTerminated(ctx) != 0; }));
    ASSERT_EQ(SEndpoint_Start(ctx), 1);
    // Connects add up over both starts, so the new thread's connect is the second.
    EXPECT_TRUE(waitConnected(0, 2));
}

// What the callback thread received: the report sequence numbers per channel, and the thread.
struct QueuedReport {
    int32_t channelIndex;
    int32_t msgId;
    int64_t rptSeqNum;
};

// The mutex guards seqs, which the callback thread fills while the test polls the sizes.
// wrongThread also counts records of the wrong length.
struct CallbackSink {
    std::mutex mutex;
    std::vector<int64_t> seqs[2];
    std::atomic<int> wrongThread{0};
};
// handleReport has no parameter for user data, so it finds the sink here. The pointer must be set
// before the first start and stay valid until the callback thread has ended.
CallbackSink *gSink = nullptr;

int32_t stopPut(SRingBuf *, const void *) {
    return 0;
}

// The communication thread's side: every report into the queue, waiting for a handled slot.
int32_t queueReport(SSessionInfo *pSession, SMsgHead *pHead, void *pBody, void *) {
    // Other messages are accepted but not queued, so the queue totals count order reports alone.
    if (pHead->msgId != PEV_MSGTYPE_RPT_ORDER_REPORT) {
        return 0;
    }
    auto *pChannel = static_cast<SAsyncChannel *>(pSession->pAsyncChannel);
    QueuedReport rec = {pChannel->channelIndex, pHead->msgId, 0};
    PevRptHead head;
    memcpy(&head, pBody, sizeof(head));
    rec.rptSeqNum = head.rptSeqNum;
    // Remembered on the channel, which outlives a stop, so syncReports can resume there: after
    // report 700 the next connect asks from 700 and the burst is not delivered again.
    pChannel->lastInMsgSeq = head.rptSeqNum;
    const int64_t ret = SRingBufWrapper_PutOverwrite(pChannel->pQueue, nullptr, &rec, sizeof(rec), nullptr,
            SRingBufWrapper_DeletableOverwriteChecker, stopPut);
    return ret > 0 ? 0 : -1;
}

// Asks for the reports after the last one queued, then records the connect.
int32_t syncReports(SAsyncChannel *pAsyncChannel, void *pParams) {
    // A request that cannot be sent fails the connect before it is recorded, so waitConnected only
    // sees channels that have asked for their reports.
    if (!PevApi_SendReportSynchronization(pAsyncChannel->pSessionInfo, 0, 0, pAsyncChannel->lastInMsgSeq)) {
        return -1;
    }
    return Recorder::onConnect(pAsyncChannel, pParams);
}

int32_t handleReport(SAsyncContext *, void *pData, int32_t len) {
    // A misplaced or misshapen record is counted and dropped rather than failing the thread; the
    // test then sees a nonzero counter.
    if (threadName() != "CbThread" || len != static_cast<int32_t>(sizeof(QueuedReport))) {
        ++gSink->wrongThread;
        return 0;
    }
    QueuedReport rec;
    memcpy(&rec, pData, sizeof(rec));
    std::lock_guard<std::mutex> lock(gSink->mutex);
    // The mask keeps the index inside the two lists: channel 0 goes to the first, channel 1 to the
    // second.
    gSink->seqs[rec.channelIndex & 1].push_back(rec.rptSeqNum);
    return 0;
}

int32_t reportCallbackBody(SAsyncContext *pAsyncContext) {
    return static_cast<int32_t>(__SEndpoint_AbstractCallbackThreadMain(pAsyncContext, handleReport));
}

TEST_F(EndpointThreadTest, TwentyCyclesWithABurstThroughTheCallbackThread) {
    SEndpoint_ReleaseContext(ctx);
    // Replaces the fixture's context through the same pointer, so TearDown stops the new one.
    // Nothing set on the old context carries over, so the wait functions and channels are set
    // again below.
    ctx = SEndpoint_CreateContext(0, 0, 256, 64, 0);
    ASSERT_NE(ctx, nullptr);
    ctx->fnWaitOnMsg = SGeneralClient_WaitOnTcpMsg;
    ctx->fnWaitOnGroupMsg = SGeneralClient_WaitOnTcpChannelGroup;
    CallbackSink sink;
    gSink = &sink;
    for (int i = 0; i < 2; ++i) {
        const std::string user = i == 0 ? "customer1" : "customer2";
        Recorder::Channel &rec = recorder.add(i, false);
        const SRemoteCfg cfg = simRemoteCfg(*sim, user, 30);
        ASSERT_TRUE(SEndpoint_AddChannel(ctx, PEV_CHANNEL_TYPE_REPORT, user.c_str(), &cfg, SCLUSTER_TYPE_REPLICA_SET,
                queueReport, nullptr, syncReports, &rec, Recorder::onDisconnect, &rec, nullptr, nullptr,
                nullptr, nullptr, nullptr, nullptr, logonStep, nullptr, 0));
    }
    ASSERT_EQ(SEndpoint_SetCallbackThreadImplement(ctx, reportCallbackBody), 1);
    ASSERT_EQ(SEndpoint_SetAsyncCallbackAble(ctx, 1), 1);
    ASSERT_EQ(SEndpoint_SetAsyncCallbackBusyPollLevel(ctx, 50), 1);

    // Baselines are taken after the set-up and before the first start, so what the simulator and
    // the context already hold is not mistaken for a leak.
    const int tasks = countEntries("/proc/self/task");
    const int fds = countEntries("/proc/self/fd");
    for (int cycle = 1; cycle <= 20; ++cycle) {
        ASSERT_EQ(SEndpoint_Start(ctx), 1) << cycle;
        // The recorder keeps counting over the cycles: cycle 3 needs a third connect on both
        // channels.
        ASSERT_TRUE(waitConnected(0, cycle) && waitConnected(1, cycle)) << cycle;
        // Reports are published in the first cycle only; the other 19 reconnect and must add
        // nothing to the lists.
        if (cycle == 1) {
            sim->publishReports("customer1", 700);
            sim->publishReports("customer2", 700);
            ASSERT_TRUE(eventually([&] {
                std::lock_guard<std::mutex> lock(sink.mutex);
                return sink.seqs[0].size() >= 700 && sink.seqs[1].size() >= 700;
            }));
        }
        SEndpoint_Stop(ctx);
        ASSERT_TRUE(eventually([&] { return SEndpoint_IsAllTerminated(ctx) != 0; })) << cycle;
    }
    // Polled, since an ended thread or closed descriptor may vanish a little after the stop; fewer
    // than the baseline is fine.
    EXPECT_TRUE(eventually([&] {
        return countEntries("/proc/self/task") <= tasks && countEntries("/proc/self/fd") <= fds;
    })) << "tasks " << countEntries("/proc/self/task") << " / " << tasks << ", fds "
        << countEntries("/proc/self/fd") << " / " << fds;

    EXPECT_EQ(sink.wrongThread, 0);
    for (const auto &seqs : sink.seqs) {
        // Index 0 must hold 1 and index 699 must hold 700, so a lost, repeated or reordered report
        // fails.
        ASSERT_EQ(seqs.size(), 700u);
        for (size_t i = 0; i < seqs.size(); ++i) {
            ASSERT_EQ(seqs[i], static_cast<int64_t>(i + 1));
        }
    }
    // Two channels with 700 reports each make 1400, a total that runs on across the restarts.
    EXPECT_EQ(SEndpoint_GetAsyncQueueTotalPicked(ctx), 1400);
    EXPECT_EQ(SEndpoint_GetAsyncQueueRemainingCount(ctx), 0);
    gSink = nullptr;
}

}  // namespace
}  // namespace endpoint_test
