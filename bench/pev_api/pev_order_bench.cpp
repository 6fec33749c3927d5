// Order round trip on loopback: the kit sends an order on a logged-on order channel and waits
// until the simulator's last report for it arrives on the report channel; the peer is a raw
// writev/recv ping-pong of the order message's size against an echo thread, the physical limit
// of the loopback socket.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "pev_api/pev_api_order.h"
#include "pev_api/pev_api_report.h"
#include "pev_api/pev_api_logon.h"
#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_api_session_ctrl.h"
#include "pev_api/pev_api_settings.h"
#include "support/pev_order_sim.hpp"

namespace {

constexpr const char *kUser = "customer1";
constexpr const char *kPassword = "pass123";
constexpr size_t kOrderMsgSize = sizeof(SMsgHead) + sizeof(PevOrdReq);

// Receives until a report of this type arrives; false on any failure.
bool awaitReport(SSessionInfo &rpt, uint8_t msgId) {
    alignas(8) char body[4096];
    SMsgHead head;
    for (;;) {
        if (PevApi_RecvReportMsg(&rpt, &head, body, sizeof(body), 2000) < 0) {
            return false;
        }
        if (head.msgId == msgId) {
            return true;
        }
    }
}

void BM_OrderRoundtripKit(benchmark::State &state) {
    PevApi_SetCustomizedIpAndMac("10.20.30.40", "02:11:22:33:44:55");
    pev_test::OrderSimConfig config;
    config.isFillingOrders = false;     // two reports per order: insert, then exchange confirmation
    pev_test::OrderSim sim(config);
    SSessionInfo ord = {};
    SSessionInfo rpt = {};
    if (PevApi_Logon(&ord, PEV_CHANNEL_TYPE_ORDER, sim.uri().c_str(), kUser, kPassword, 2, 30, nullptr) != 1
            || PevApi_Logon(&rpt, PEV_CHANNEL_TYPE_REPORT, sim.uri().c_str(), kUser, kPassword, 2, 30, nullptr) != 1
            || PevApi_SendReportSynchronization(&rpt, 0, 0, 0) != 1
            || !awaitReport(rpt, PEV_MSGTYPE_RPT_SYNCHRONIZATION)) {
        state.SkipWithError("logon to the simulator failed");
        return;
    }
    PevOrdReq req = {};
    req.mktId = 1;
    req.bsType = 1;
    strcpy(req.securityId, "600000");
    req.ordQty = 100;
    req.ordPrice = 10000;
    int32_t clSeqNo = 0;
    for (auto _ : state) {
        req.clSeqNo = ++clSeqNo;
        if (PevApi_SendOrderReq(&ord, &req) != 0 || !awaitReport(rpt, PEV_MSGTYPE_RPT_ORDER_REPORT)) {
            state.SkipWithError("round trip failed");
            break;
        }
    }
    PevApi_Logout(&rpt, 1);
    PevApi_Logout(&ord, 1);
}
BENCHMARK(BM_OrderRoundtripKit)->Name("pev_order_roundtrip/kit")->UseRealTime();

bool recvAll(int fd, char *p, size_t n) {
    while (n > 0) {
        const ssize_t got = recv(fd, p, n, 0);
        if (got <= 0) {
            return false;
        }
        p += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

void BM_OrderRoundtripPeer(benchmark::State &state) {
    const int listenFd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (bind(listenFd, reinterpret_cast<sockaddr *>(&addr), len) != 0 || listen(listenFd, 1) != 0
            || getsockname(listenFd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        close(listenFd);
        state.SkipWithError("loopback listen failed");
        return;
    }
    const int clientFd = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(clientFd, reinterpret_cast<sockaddr *>(&addr), len) != 0) {
        close(clientFd);
        close(listenFd);
        state.SkipWithError("loopback connect failed");
        return;
    }
    const int serverFd = accept(listenFd, nullptr, nullptr);
    close(listenFd);
    const int one = 1;
    setsockopt(clientFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    setsockopt(serverFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    std::thread echo([serverFd] {
        char buf[kOrderMsgSize];
        while (recvAll(serverFd, buf, sizeof(buf))
                && send(serverFd, buf, sizeof(buf), MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof(buf))) {
        }
    });
    // Head and body as two pieces, as the kit gathers them.
    char head[sizeof(SMsgHead)] = {};
    char body[sizeof(PevOrdReq)] = {};
    char back[kOrderMsgSize];
    iovec iov[2] = {{head, sizeof(head)}, {body, sizeof(body)}};
    for (auto _ : state) {
        if (writev(clientFd, iov, 2) != static_cast<ssize_t>(kOrderMsgSize) || !recvAll(clientFd, back, sizeof(back))) {
            state.SkipWithError("ping-pong failed");
            break;
        }
        benchmark::DoNotOptimize(back);
    }
    shutdown(clientFd, SHUT_RDWR);
    echo.join();
    close(clientFd);
    close(serverFd);
}
BENCHMARK(BM_OrderRoundtripPeer)->Name("pev_order_roundtrip/peer")->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
