#include "support/pev_order_sim.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "net/nuv_net_addr.h"
#include "pev_api/pev_api_handshake.hpp"
#include "pev_api/pev_api_msg_types.h"
#include "support/framed_peer.hpp"
#include "util/des.h"
#include "util/md5.h"

namespace pev_test {
namespace {

constexpr size_t kHeadSize = 8;
// Larger bodies than any request of the handshake are a client fault: the server drops it.
constexpr int32_t kMaxBodySize = 64 * 1024;

// Server errors of the handshake (status 10, detail as named).
constexpr uint8_t kStatusSession = 10;
constexpr uint8_t kDetailBadMessage = 1;
constexpr uint8_t kDetailVersion = 5;
constexpr uint8_t kDetailBadUser = 9;
constexpr uint8_t kDetailBadPassword = 14;
constexpr uint8_t kDetailBadIpMac = 21;

template <size_t N>
std::string fieldText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

template <size_t N>
void setField(char (&field)[N], const std::string &text) {
    memset(field, 0, N);
    memcpy(field, text.data(), std::min(text.size(), N - 1));
}

bool sendAll(int fd, const std::string &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

template <typename T>
bool bodyAs(const std::string &body, T &out) {
    if (body.size() != sizeof(T)) {
        return false;
    }
    memcpy(&out, body.data(), sizeof(T));
    return true;
}

}  // namespace

enum class ConnState : uint8_t { kAwaitPreLogon, kAwaitLogon, kLoggedOn };

struct OrderSim::Connection {
    int fd = -1;
    ConnState state = ConnState::kAwaitPreLogon;
    size_t recordIndex = 0;
    std::string inBuf;
};

// One row per message type the simulator understands, with the state it is accepted in.
struct OrderSim::Handler {
    uint8_t msgId;
    ConnState state;
    bool (OrderSim::*fn)(Connection &, const std::string &);
};

const OrderSim::Handler OrderSim::kHandlers[] = {
    {PEV_MSGTYPE_SESS_PRE_LOGON, ConnState::kAwaitPreLogon, &OrderSim::onPreLogon},
    {PEV_MSGTYPE_SESS_LOGON, ConnState::kAwaitLogon, &OrderSim::onLogon},
};

OrderSim::OrderSim(OrderSimConfig config) : config_(std::move(config)) {
    listenFd_ = bindLoopback(SOCK_STREAM, &port_);
    if (listenFd_ < 0 || listen(listenFd_, 16) != 0) {
        throw std::runtime_error("order simulator cannot listen on loopback");
    }
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    uri_ = "tcp://127.0.0.1:" + std::to_string(port_);
    server_ = std::thread([this] { serve(); });
}

OrderSim::~OrderSim() {
    stop();
}

void OrderSim::stop() {
    if (isStopping_.exchange(true)) {
        return;
    }
    const uint64_t one = 1;
    if (write(wakeFd_, &one, sizeof(one)) < 0) {
        // The server thread also polls with a time-out, so a lost wake-up only delays the stop.
    }
    if (server_.joinable()) {
        server_.join();
    }
    for (auto &conn : connections_) {
        if (conn->fd >= 0) {
            ::close(conn->fd);
        }
    }
    connections_.clear();
    ::close(listenFd_);
    ::close(wakeFd_);
}

void OrderSim::setFault(SimStep step, SimFault fault) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_[static_cast<size_t>(step)] = fault;
}

void OrderSim::updateConfig(const OrderSimConfig &config) {
    std::lock_guard<std::mutex> lock(mutex_);
    config_ = config;
}

std::vector<SimLogonRecord> OrderSim::records() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
}

size_t OrderSim::connectionCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_.size();
}

PevApiHandshakeValues OrderSim::handshakeValues() const {
    return config_.handshakeValues ? *config_.handshakeValues : pev::handshakeValues();
}

void OrderSim::serve() {
    while (!isStopping_) {
        std::vector<struct pollfd> fds;
        fds.push_back({wakeFd_, POLLIN, 0});
        fds.push_back({listenFd_, POLLIN, 0});
        for (auto &conn : connections_) {
            fds.push_back({conn->fd, static_cast<short>(conn->fd >= 0 ? POLLIN : 0), 0});
        }
        if (poll(fds.data(), fds.size(), 100) <= 0) {
            continue;
        }
        if (fds[1].revents & POLLIN) {
            acceptClients();
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            Connection &conn = *connections_[i - 2];
            if (conn.fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) && !readFrom(conn)) {
                ::close(conn.fd);
                conn.fd = -1;
            }
        }
    }
}

void OrderSim::acceptClients() {
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        return;
    }
    auto conn = std::make_unique<Connection>();
    conn->fd = fd;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        conn->recordIndex = records_.size();
        records_.emplace_back();
    }
    connections_.push_back(std::move(conn));
}

// Reads what arrived and handles every whole message; false when the connection is to close.
bool OrderSim::readFrom(Connection &conn) {
    char buf[4096];
    const ssize_t n = recv(conn.fd, buf, sizeof(buf), MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        return false;
    }
    if (n > 0) {
        conn.inBuf.append(buf, static_cast<size_t>(n));
    }
    while (conn.inBuf.size() >= kHeadSize) {
        int32_t msgSize = 0;
        memcpy(&msgSize, conn.inBuf.data() + 4, sizeof(msgSize));
        if (msgSize < 0 || msgSize > kMaxBodySize) {
            return false;
        }
        if (conn.inBuf.size() < kHeadSize + static_cast<size_t>(msgSize)) {
            break;
        }
        const auto msgId = static_cast<uint8_t>(conn.inBuf[1]);
        const std::string body = conn.inBuf.substr(kHeadSize, static_cast<size_t>(msgSize));
        conn.inBuf.erase(0, kHeadSize + static_cast<size_t>(msgSize));
        if (!dispatch(conn, msgId, body)) {
            return false;
        }
    }
    return true;
}

// A message the state does not allow closes the connection, as a server drops a client that
// breaks the protocol.
bool OrderSim::dispatch(Connection &conn, uint8_t msgId, const std::string &body) {
    for (const Handler &handler : kHandlers) {
        if (handler.msgId == msgId) {
            return handler.state == conn.state && (this->*handler.fn)(conn, body);
        }
    }
    return false;
}

// Sends an answer unless the step's fault says otherwise; false when the connection is to close.
bool OrderSim::answer(Connection &conn, SimStep step, uint8_t msgId, uint8_t status, uint8_t detail,
        const void *pBody, size_t bodySize) {
    SimFault fault;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        fault = faults_[static_cast<size_t>(step)];
    }
    if (fault.kind == SimFault::Kind::kSilent) {
        return true;
    }
    if (fault.kind == SimFault::Kind::kReject) {
        status = fault.status;
        detail = fault.detailStatus;
    }
    std::string bytes = wireMessage(HeadFields{0, msgId, status, detail},
            std::string_view(static_cast<const char *>(pBody), bodySize));
    if (fault.kind == SimFault::Kind::kCloseMidMessage) {
        bytes.resize(bytes.size() / 2);
    }
    const bool isSent = sendAll(conn.fd, bytes);
    if (status == 0 && fault.kind == SimFault::Kind::kNone) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (step == SimStep::kLogon) {
            records_[conn.recordIndex].isAccepted = true;
        }
    }
    return isSent && fault.kind != SimFault::Kind::kCloseMidMessage && status == 0;
}

bool OrderSim::onPreLogon(Connection &conn, const std::string &body) {
    PevPreLogonReq req = {};
    if (!bodyAs(body, req)) {
        return false;
    }
    PevPreLogonRsp rsp = {};
    uint8_t detail = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        SimLogonRecord &record = records_[conn.recordIndex];
        record.hasPreLogon = true;
        record.preLogon = req;
        record.isCheckSumOk = req.checkSum[0] == pev::handshakeCheckSum(req.tokenId, req.username, handshakeValues())
                && req.checkSum[1] == 0 && req.checkSum[2] == 0 && req.checkSum[3] == 0
                && (req.tokenId & 0x80000000u) == 0;
        if (req.minApplVerValue < config_.minApplVerValue) {
            detail = kDetailVersion;
        } else if (!record.isCheckSumOk) {
            detail = kDetailBadMessage;
        } else if (config_.users.count(fieldText(req.username)) == 0) {
            detail = kDetailBadUser;
        }
        setField(rsp.applVerId, config_.applVerId);
        setField(rsp.minVerId, config_.minVerId);
        rsp.clientId = config_.clientId;
        rsp.sessionId = config_.sessionId;
    }
    conn.state = ConnState::kAwaitLogon;
    return answer(conn, SimStep::kPreLogon, PEV_MSGTYPE_SESS_PRE_LOGON, detail ? kStatusSession : 0, detail, &rsp,
            sizeof(rsp));
}

bool OrderSim::onLogon(Connection &conn, const std::string &body) {
    PevLogonReq req = {};
    if (!bodyAs(body, req)) {
        return false;
    }
    PevLogonRsp rsp = {};
    uint8_t detail = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        SimLogonRecord &record = records_[conn.recordIndex];
        record.hasLogon = true;
        record.logon = req;

        // The server deciphers with the values it handed out in the pre-logon.
        char key[pev::kHandshakeKeyTextSize];
        pev::handshakePasswordKey(key, config_.sessionId, config_.clientId, handshakeValues());
        char field[PEV_PASSWORD_SIZE];
        memcpy(field, req.password, sizeof(field));
        SDes_DecryptBytes(field, sizeof(field), key);
        record.decipheredPassword = fieldText(field);

        const std::string username = fieldText(req.username);
        const auto user = config_.users.find(username);
        char expected[SMD5_TEXT_SIZE] = "";
        if (user != config_.users.end()) {
            SMd5_MdString(expected, user->second.data(), static_cast<int32_t>(user->second.size()));
        }
        record.isPasswordOk = user != config_.users.end() && record.decipheredPassword == expected;

        if (req.minApplVerValue < config_.minApplVerValue) {
            detail = kDetailVersion;
        } else if (user == config_.users.end() || username != fieldText(record.preLogon.username)) {
            detail = kDetailBadUser;
        } else if (!record.isPasswordOk) {
            detail = kDetailBadPassword;
        } else if (!SNet_IsValidIdentifiedIp(fieldText(req.clientIp).c_str())
                || !SNet_IsValidIdentifiedMac(fieldText(req.clientMac).c_str())) {
            detail = kDetailBadIpMac;
        }

        rsp.encryptMethod = req.encryptMethod;
        rsp.heartBtInt = config_.heartBtInt ? config_.heartBtInt : req.heartBtInt;
        memcpy(rsp.username, req.username, sizeof(rsp.username));
        setField(rsp.applVerId, config_.applVerId);
        setField(rsp.minVerId, config_.minVerId);
        setField(rsp.senderCompId, "PEV");
        memcpy(rsp.targetCompId, req.username, sizeof(rsp.targetCompId));
        rsp.setNum = config_.setNum;
        rsp.hostNum = config_.hostNum;
        rsp.isLeader = config_.isLeader ? 1 : 0;
        rsp.leaderHostNum = config_.leaderHostNum;
        rsp.servSupportBusinessScope = config_.businessScope;
        rsp.clEnvId = config_.grantedClEnvId >= 0 ? config_.grantedClEnvId : req.clEnvId;
        rsp.clientType = config_.clientType;
        rsp.clientStatus = config_.clientStatus;
        rsp.protocolHints = config_.protocolHints;
        rsp.lastInMsgSeq = config_.lastInMsgSeq;
        rsp.lastOutMsgSeq = config_.lastOutMsgSeq;
        rsp.businessType = static_cast<uint32_t>(
                config_.grantedBusinessType >= 0 ? config_.grantedBusinessType : req.businessType);
        rsp.queryServerPort = config_.queryServerPort;
    }
    conn.state = ConnState::kLoggedOn;
    return answer(conn, SimStep::kLogon, PEV_MSGTYPE_SESS_LOGON, detail ? kStatusSession : 0, detail, &rsp,
            sizeof(rsp));
}

OrderSimCluster::OrderSimCluster(int nodeCount, uint8_t leaderHostNum, OrderSimConfig base) {
    for (int i = 0; i < nodeCount; ++i) {
        OrderSimConfig config = base;
        config.hostNum = static_cast<uint8_t>(i + 1);
        config.leaderHostNum = leaderHostNum;
        config.isLeader = leaderHostNum == 0 || config.hostNum == leaderHostNum;
        nodes_.push_back(std::make_unique<OrderSim>(config));
    }
}

std::string OrderSimCluster::uriList() const {
    std::string list;
    for (const auto &node : nodes_) {
        list += (list.empty() ? "" : ", ") + node->uri();
    }
    return list;
}

}  // namespace pev_test
