// The machinery every loopback server simulator of the tests shares: a listener on 127.0.0.1, one
// thread that accepts and reads framed messages (8-byte head, body) from every connection and
// writes each connection's output as its socket takes it, commands that tests run on that thread,
// a restart, and a stop that closes everything. A simulator derives from it and handles each whole
// message.
#ifndef PEV_TESTS_SUPPORT_SIM_SERVER_HPP
#define PEV_TESTS_SUPPORT_SIM_SERVER_HPP

#include <poll.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "pev_api/pev_api_base_records.h"
#include "support/sim_output.hpp"

namespace pev_test {

// One accepted client; a simulator derives its own record of a connection from it.
struct SimConnection {
    virtual ~SimConnection() = default;
    int fd = -1;
    size_t index = 0;           // order of acceptance, from 0
    std::string inBuf;
    SimOutput output;           // written as the socket takes it
};

// The handshake steps a fault can be set on.
enum class SimStep : uint8_t { kPreLogon = 0, kLogon = 1 };

// What a simulator does with a request of one step instead of its normal answer.
struct SimFault {
    enum class Kind : uint8_t {
        kNone,
        kReject,            // answers with the status and detail status below
        kCloseMidMessage,   // writes half of its answer, then closes the connection
        kSilent,            // never answers; the connection stays open
        kResetAfterAnswer,  // answers, then resets the connection (the client's next write fails)
        kOtherMsgId,        // answers under another message id (a heartbeat's)
        kOversized,         // answers with a body one byte longer than a client takes
    };
    Kind kind = Kind::kNone;
    uint8_t status = 0;
    uint8_t detailStatus = 0;
};

// How an answer under a fault went: whether the client got a normal acceptance, and whether the
// connection stays open.
struct SimAnswered {
    bool isAccepted;
    bool isOpen;
};

class SimServer {
public:
    SimServer(const SimServer &) = delete;
    SimServer &operator=(const SimServer &) = delete;
    virtual ~SimServer();

    // "tcp://127.0.0.1:<port>"
    const std::string &uri() const { return uri_; }
    int port() const { return port_; }

    // A server killed and restarted: closes every connection and the listener, stays away for
    // pauseMs, then listens again on the same port. What the simulator keeps (users, logs) stays.
    // Returns once it listens again.
    void restart(int pauseMs);
    // Closes every connection; the listener stays.
    void dropConnections();

    // Stops serving and closes every connection; a derived destructor must call it.
    void stop();

protected:
    // Listens on the port, or on an ephemeral one for 0.
    explicit SimServer(int port = 0);
    // Listens on the given IPv4 address instead of 127.0.0.1 (an address of a private network
    // namespace the test made, for clients that need a local address other than loopback).
    SimServer(int port, const std::string &host);
    // Starts the server thread; the derived constructor calls it last.
    void start();
    // Runs the command on the server thread and waits for it (at once after the stop).
    void runOnServer(const std::function<void()> &command);

    // The record of a new connection (a derived type when the simulator keeps more per client).
    virtual std::unique_ptr<SimConnection> newConnection() { return std::make_unique<SimConnection>(); }
    // A new client; before its first message.
    virtual void onAccept(SimConnection &conn) = 0;
    // One whole message; false closes the connection.
    virtual bool onMessage(SimConnection &conn, uint8_t msgId, const std::string &body) = 0;
    // The connection is about to be closed (by the client, a handler or the stop).
    virtual void onClose(SimConnection &conn) { (void) conn; }
    // Whether the connection is read now; one that is not keeps its bytes in the socket.
    virtual bool isReadable(const SimConnection &conn) const { (void) conn; return true; }
    // Runs on the server thread before every poll (at least every 100 ms).
    virtual void onTick() {}

    // Makes the server thread poll again at once (after a change of what is readable).
    void wake();
    // The connections so far, for the server thread only (handlers reaching other clients).
    std::vector<std::unique_ptr<SimConnection>> &connections() { return connections_; }
    // Writes to a client without waiting for it: what its socket does not take now follows as it
    // takes more, while the other clients are served; false when the client is gone.
    bool writeTo(SimConnection &conn, std::string_view bytes);
    // Writes an answer (head and body) as the fault says; maxBodySize is the longest body a client
    // takes, which the oversized fault exceeds by one byte.
    SimAnswered answerWith(SimConnection &conn, const SimFault &fault, uint8_t msgId, uint8_t status,
            uint8_t detailStatus, std::string body, size_t maxBodySize);
    // Closes a connection from the server thread. What was written to it still reaches the client,
    // as from a socket closed with data in its buffer.
    void closeConnection(SimConnection &conn);

private:
    void serve();
    void listenOnPort();
    void runCommands();
    void closeConnections();
    void acceptClient();
    bool readFrom(SimConnection &conn);
    void serveClosing(const std::vector<pollfd> &fds, size_t first);

    // A closed connection whose output the client has not taken yet.
    struct Closing {
        int fd;
        SimOutput output;
        bool isInputEnded;      // the client sent its last byte
    };

    std::vector<std::unique_ptr<SimConnection>> connections_;
    std::vector<Closing> closing_;
    std::mutex commandsMutex_;
    std::vector<std::function<void()>> commands_;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    int port_ = 0;
    std::string host_ = "127.0.0.1";
    std::string uri_;
    std::atomic<bool> isStopping_{false};
    std::thread server_;
};

// Simulators on loopback that form one cluster: node i (0-based) has host number i + 1, all
// share the set number; in a replica set every node names `leaderHostNum` as its leader and only
// that node leads (leaderHostNum 0: peer nodes, every node leads). Config has the fields hostNum,
// leaderHostNum and isLeader.
template <typename Sim, typename Config>
class SimCluster {
public:
    SimCluster(int nodeCount, uint8_t leaderHostNum, Config base = {}) {
        for (int i = 0; i < nodeCount; ++i) {
            Config config = base;
            config.hostNum = static_cast<uint8_t>(i + 1);
            config.leaderHostNum = leaderHostNum;
            config.isLeader = leaderHostNum == 0 || config.hostNum == leaderHostNum;
            nodes_.push_back(std::make_unique<Sim>(config));
        }
    }
    Sim &node(int index) { return *nodes_.at(static_cast<size_t>(index)); }
    // The nodes' URIs joined by ", " in host-number order.
    std::string uriList() const {
        std::string list;
        for (const auto &node : nodes_) {
            list += (list.empty() ? "" : ", ") + node->uri();
        }
        return list;
    }

private:
    std::vector<std::unique_ptr<Sim>> nodes_;
};

template <size_t N>
std::string fieldText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

template <size_t N>
void setField(char (&field)[N], const std::string &text) {
    memset(field, 0, N);
    memcpy(field, text.data(), text.size() < N - 1 ? text.size() : N - 1);
}

template <typename T>
bool bodyAs(const std::string &body, T &out) {
    if (body.size() != sizeof(T)) {
        return false;
    }
    memcpy(&out, body.data(), sizeof(T));
    return true;
}

// A DES-enciphered password field as text, as a server deciphers it with the session's key.
std::string decipherText(const char *pField, size_t size, const char *pKey);
template <size_t N>
std::string decipherField(const char (&wire)[N], const char *pKey) {
    return decipherText(wire, N, pKey);
}

// The real-time clock as a wire stamp, and as the date, time of day and text a server prints
// (UTC+8, the exchanges' time).
struct SimClock {
    PevTimespec32 stamp;
    int32_t date;           // YYYYMMDD
    int32_t time;           // HHMMSSsss
    char text[PEV_TEST_REQ_TIME_SIZE];

    SimClock();
    // The stamp moved on by some microseconds: the later steps of the server's processing.
    PevTimespec32 after(int32_t us) const;
};

// Milliseconds of the real-time clock.
int64_t simNowMs();

// The heartbeat interval (seconds) a logon is granted: the configured one, else the one asked
// for; a logon asking for 0 or less gets 30, as a server grants its own interval.
int32_t simGrantedHeartBtInt(int32_t configured, int32_t asked);

// The trading day (YYYYMMDD) every simulator tells: today at UTC+8, of the clock that dates their
// records.
int32_t simTradingDay();

// A server's answer to a test request of either side: the id and the send time echoed, its own
// time and stamps; false for a body of another size.
template <typename Req, typename Rsp>
bool testRequestAnswer(const std::string &body, Rsp &outRsp) {
    Req req = {};
    if (!bodyAs(body, req)) {
        return false;
    }
    const SimClock now;
    outRsp = Rsp{};
    memcpy(outRsp.testReqId, req.testReqId, sizeof(outRsp.testReqId));
    memcpy(outRsp.origSendTime, req.sendTime, sizeof(outRsp.origSendTime));
    memcpy(outRsp.respTime, now.text, sizeof(outRsp.respTime));
    // Distinct steps, so that a client's latency figures have something to measure.
    outRsp.__recvTime = now.stamp;
    outRsp.__collectedTime = now.after(2);
    outRsp.__pushingTime = now.after(5);
    return true;
}

std::string framedRecord(uint8_t msgId, const void *pRecord, size_t size);

template <typename T>
std::string framedRecord(uint8_t msgId, const T &record) {
    return framedRecord(msgId, &record, sizeof(record));
}

}  // namespace pev_test

#endif  // PEV_TESTS_SUPPORT_SIM_SERVER_HPP
