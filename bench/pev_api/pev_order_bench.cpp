// Order round trip on loopback: the kit sends an order on a logged-on order channel and waits
// until the simulator's last report for it arrives on the report channel. Its peer is a raw
// client sending the same bytes to the same simulator (writev, blocking recv); beside them, a
// bare ping-pong of the order message's size against an echo thread is the loopback socket's
// physical floor.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <thread>

#include "pev_api/pev_api_ord_records.h"
#include "pev_api/pev_api_order.h"
#include "pev_api/pev_api_report.h"
#include "pev_api/pev_api_rpt_records.h"
#include "pev_api/pev_api_logon.h"
#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_api_session_ctrl.h"
#include "pev_api/pev_api_settings.h"
#include "support/pev_order_sim.hpp"

namespace {

constexpr const char *kUser = "customer1";
constexpr const char *kPassword = "pass123";
constexpr size_t kOrderMsgSize = sizeof(SMsgHead) + sizeof(PevOrdReq);

// The clSeqNo of an order report's confirmation (a report head, then the PevOrdCnfm).
int32_t reportClSeqNo(const char *pBody) {
    PevOrdCnfm cnfm;
    memcpy(&cnfm, pBody + sizeof(PevRptHead), sizeof(cnfm));
    return cnfm.clSeqNo;
}

// Receives until a report of this type arrives; false on any failure. pClSeqNo, when given,
// receives the clSeqNo of the order the report confirms.
bool awaitReport(SSessionInfo &rpt, uint8_t msgId, int32_t *pClSeqNo = nullptr) {
    alignas(8) char body[4096];
    SMsgHead head;
    for (;;) {
        if (PevApi_RecvReportMsg(&rpt, &head, body, sizeof(body), 2000) < 0) {
            return false;
        }
        if (head.msgId == msgId) {
            if (pClSeqNo != nullptr) {
                *pClSeqNo = head.msgSize >= static_cast<int32_t>(sizeof(PevRptHead) + sizeof(PevOrdCnfm))
                        ? reportClSeqNo(body) : -1;
            }
            return true;
        }
    }
}

// A simulator with an order and a report channel logged on and synchronised, as both the kit's
// row and the raw client's row start from.
class SimSessions {
public:
    SimSessions() : sim_(makeConfig()) {
        PevApi_SetCustomizedIpAndMac("10.20.30.40", "02:11:22:33:44:55");
        const char *pUri = sim_.uri().c_str();
        isReady_ = PevApi_Logon(&ord, PEV_CHANNEL_TYPE_ORDER, pUri, kUser, kPassword, 2, 30, nullptr) == 1
                && PevApi_Logon(&rpt, PEV_CHANNEL_TYPE_REPORT, pUri, kUser, kPassword, 2, 30, nullptr) == 1
                && PevApi_SendReportSynchronization(&rpt, 0, 0, 0) == 1
                && awaitReport(rpt, PEV_MSGTYPE_RPT_SYNCHRONIZATION);
        req.mktId = 1;
        req.bsType = 1;
        strcpy(req.securityId, "600000");
        req.ordQty = 100;
        req.ordPrice = 10000;
    }
    ~SimSessions() {
        PevApi_Logout(&rpt, 1);
        PevApi_Logout(&ord, 1);
    }
    SimSessions(const SimSessions &) = delete;
    SimSessions &operator=(const SimSessions &) = delete;

    bool isReady() const { return isReady_; }

    SSessionInfo ord = {};
    SSessionInfo rpt = {};
    PevOrdReq req = {};

private:
    static pev_test::OrderSimConfig makeConfig() {
        pev_test::OrderSimConfig config;
        config.isFillingOrders = false;     // two reports per order: insert, then exchange confirmation
        return config;
    }

    pev_test::OrderSim sim_;
    bool isReady_ = false;
};

void BM_OrderRoundtripKit(benchmark::State &state) {
    SimSessions s;
    if (!s.isReady()) {
        state.SkipWithError("logon to the simulator failed");
        return;
    }
    // One round trip before timing: the last report must confirm the order just sent.
    int32_t clSeqNo = 1;
    int32_t confirmed = 0;
    s.req.clSeqNo = clSeqNo;
    if (PevApi_SendOrderReq(&s.ord, &s.req) != 0 || !awaitReport(s.rpt, PEV_MSGTYPE_RPT_ORDER_REPORT, &confirmed)
            || confirmed != clSeqNo) {
        state.SkipWithError("the report does not confirm the order sent");
        return;
    }
    for (auto _ : state) {
        s.req.clSeqNo = ++clSeqNo;
        if (PevApi_SendOrderReq(&s.ord, &s.req) != 0 || !awaitReport(s.rpt, PEV_MSGTYPE_RPT_ORDER_REPORT)) {
            state.SkipWithError("round trip failed");
            break;
        }
    }
}
BENCHMARK(BM_OrderRoundtripKit)->Name("pev_order_roundtrip/kit")->UseRealTime();

// Reads whole messages off a report socket with blocking recv, as a hand-written client would.
class RawReportReader {
public:
    explicit RawReportReader(int fd) : fd_(fd) {}

    // Until a message of this type has been read; false when the socket fails or a head lies.
    // pClSeqNo, when given, receives the clSeqNo of the order the report confirms.
    bool awaitMessage(uint8_t msgId, int32_t *pClSeqNo = nullptr) {
        for (;;) {
            while (end_ - start_ >= sizeof(SMsgHead)) {
                SMsgHead head;
                memcpy(&head, buf_ + start_, sizeof(head));
                if (head.msgSize < 0 || static_cast<size_t>(head.msgSize) > sizeof(buf_) - sizeof(head)) {
                    return false;
                }
                const size_t whole = sizeof(head) + static_cast<size_t>(head.msgSize);
                if (end_ - start_ < whole) {
                    break;
                }
                start_ += whole;
                if (head.msgId == msgId) {
                    if (pClSeqNo != nullptr) {
                        *pClSeqNo = head.msgSize >= static_cast<int32_t>(sizeof(PevRptHead) + sizeof(PevOrdCnfm))
                                ? reportClSeqNo(buf_ + start_ - static_cast<size_t>(head.msgSize)) : -1;
                    }
                    return true;
                }
            }
            if (start_ > 0) {
                memmove(buf_, buf_ + start_, end_ - start_);
                end_ -= start_;
                start_ = 0;
            }
            const ssize_t got = recv(fd_, buf_ + end_, sizeof(buf_) - end_, 0);
            if (got <= 0) {
                return false;
            }
            end_ += static_cast<size_t>(got);
        }
    }

private:
    int fd_;
    size_t start_ = 0;
    size_t end_ = 0;
    char buf_[65536];
};

// The same order bytes to the same simulator over the sockets the kit logged on, stamped with
// the send time as the kit stamps it, written with writev and read back with blocking recv: what
// the round trip costs without the kit's code.
void BM_OrderRoundtripRawClient(benchmark::State &state) {
    SimSessions s;
    if (!s.isReady()) {
        state.SkipWithError("logon to the simulator failed");
        return;
    }
    // The kit's sockets are non-blocking; a hand-written client blocks in its calls.
    for (int fd : {s.ord.socketFd, s.rpt.socketFd}) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    RawReportReader reader(s.rpt.socketFd);
    SMsgHead head = {0, PEV_MSGTYPE_ORD_NEW_ORDER, 0, 0, static_cast<int32_t>(sizeof(PevOrdReq))};
    iovec iov[2] = {{&head, sizeof(head)}, {&s.req, sizeof(s.req)}};
    const auto send = [&s, &iov](int32_t clSeqNo) {
        s.req.clSeqNo = clSeqNo;
        timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        s.req.__ordReqOrigSendTime = {static_cast<int32_t>(now.tv_sec), static_cast<int32_t>(now.tv_nsec)};
        return writev(s.ord.socketFd, iov, 2) == static_cast<ssize_t>(kOrderMsgSize);
    };
    int32_t clSeqNo = 1;
    int32_t confirmed = 0;
    if (!send(clSeqNo) || !reader.awaitMessage(PEV_MSGTYPE_RPT_ORDER_REPORT, &confirmed) || confirmed != clSeqNo) {
        state.SkipWithError("the report does not confirm the order sent");
        return;
    }
    for (auto _ : state) {
        if (!send(++clSeqNo) || !reader.awaitMessage(PEV_MSGTYPE_RPT_ORDER_REPORT)) {
            state.SkipWithError("round trip failed");
            break;
        }
    }
}
BENCHMARK(BM_OrderRoundtripRawClient)->Name("pev_order_roundtrip/peer")->UseRealTime();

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

// The physical floor: a bare ping-pong of the order message's size against an echo thread.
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
BENCHMARK(BM_OrderRoundtripPeer)->Name("pev_order_roundtrip_echo_floor/peer")->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
