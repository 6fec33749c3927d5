// A loopback order server for the tests: it listens on 127.0.0.1 and answers the order side's
// handshake (pre-logon, logon) on order, report and query channels as a real server would,
// checking the check sum and deciphering the password with the kit's handshake values. Tests set
// what it answers, make it refuse, break off or keep silent, and read back what clients sent.
// Several instances form a replica set (followers name their leader) or a group of peer nodes.
//
// Each message type is handled in one place (see the handler table in the source); later message
// types join that table.
#ifndef PEV_TESTS_SUPPORT_PEV_ORDER_SIM_HPP
#define PEV_TESTS_SUPPORT_PEV_ORDER_SIM_HPP

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pev_api/pev_api_handshake.h"
#include "pev_api/pev_api_logon_records.h"

namespace pev_test {

// The handshake steps a fault can be set on.
enum class SimStep : uint8_t { kPreLogon = 0, kLogon = 1 };

// What the simulator does with a request of one step instead of its normal answer.
struct SimFault {
    enum class Kind : uint8_t {
        kNone,
        kReject,            // answers with the status and detail status below
        kCloseMidMessage,   // writes half of its answer, then closes the connection
        kSilent,            // never answers; the connection stays open
    };
    Kind kind = Kind::kNone;
    uint8_t status = 0;
    uint8_t detailStatus = 0;
};

struct OrderSimConfig {
    uint64_t sessionId = 0x00A1B2C3D4E5F601ull;
    int16_t clientId = 1001;
    uint8_t setNum = 1;
    uint8_t hostNum = 1;
    bool isLeader = true;
    uint8_t leaderHostNum = 1;          // named in every logon answer
    int64_t lastInMsgSeq = 0;           // what the server says it received last
    int64_t lastOutMsgSeq = 0;          // what the server says it sent last
    uint32_t queryServerPort = 0;
    int32_t heartBtInt = 0;             // 0: grants the interval asked for
    uint32_t businessScope = 1;         // bit set of supported business types
    int32_t grantedBusinessType = -1;   // -1: the one asked for
    int8_t grantedClEnvId = -1;         // -1: the one asked for
    uint8_t clientType = 1;
    uint8_t clientStatus = 0;
    uint32_t protocolHints = 0;
    std::string applVerId = "0.15.12";
    std::string minVerId = "0.15.11";
    int32_t minApplVerValue = PEV_API_MIN_APPL_VER_VALUE;  // a client sending less is refused (1005)
    // Accounts: user name -> plain password. An unknown user is refused (1009), a wrong password
    // too (1014).
    std::map<std::string, std::string> users = {{"customer1", "pass123"}};
    // The handshake values this server verifies with; unset: the kit's values in effect.
    std::optional<PevApiHandshakeValues> handshakeValues;
};

// What one connection sent and how the simulator judged it.
struct SimLogonRecord {
    bool hasPreLogon = false;
    PevPreLogonReq preLogon = {};
    bool isCheckSumOk = false;
    bool hasLogon = false;
    PevLogonReq logon = {};
    std::string decipheredPassword;     // the password field after DES, up to its NUL
    bool isPasswordOk = false;
    bool isAccepted = false;            // the logon was answered with status 0
};

class OrderSim {
public:
    explicit OrderSim(OrderSimConfig config = {});
    ~OrderSim();
    OrderSim(const OrderSim &) = delete;
    OrderSim &operator=(const OrderSim &) = delete;

    // "tcp://127.0.0.1:<port>"
    const std::string &uri() const { return uri_; }
    int port() const { return port_; }

    // Applies to every following request of the step until set back to SimFault{}.
    void setFault(SimStep step, SimFault fault);
    // Changes the answers of later requests.
    void updateConfig(const OrderSimConfig &config);

    // One record per connection that sent anything, in order of connection.
    std::vector<SimLogonRecord> records() const;
    size_t connectionCount() const;

    // Stops serving and closes every connection; the destructor calls it.
    void stop();

private:
    struct Connection;
    struct Handler;
    static const Handler kHandlers[];

    void serve();
    void acceptClients();
    bool readFrom(Connection &conn);
    bool dispatch(Connection &conn, uint8_t msgId, const std::string &body);
    bool answer(Connection &conn, SimStep step, uint8_t msgId, uint8_t status, uint8_t detail,
            const void *pBody, size_t bodySize);
    bool onPreLogon(Connection &conn, const std::string &body);
    bool onLogon(Connection &conn, const std::string &body);
    PevApiHandshakeValues handshakeValues() const;

    OrderSimConfig config_;
    SimFault faults_[2];
    std::vector<std::unique_ptr<Connection>> connections_;
    std::vector<SimLogonRecord> records_;
    mutable std::mutex mutex_;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    int port_ = 0;
    std::string uri_;
    std::atomic<bool> isStopping_{false};
    std::thread server_;
};

// Simulators on loopback that form one cluster: node i (0-based) has host number i + 1, all
// share the set number; in a replica set every node names `leaderHostNum` as its leader and only
// that node leads, among peer nodes every node leads.
class OrderSimCluster {
public:
    OrderSimCluster(int nodeCount, uint8_t leaderHostNum, OrderSimConfig base = {});
    OrderSim &node(int index) { return *nodes_.at(static_cast<size_t>(index)); }
    // The nodes' URIs joined by ", " in host-number order.
    std::string uriList() const;

private:
    std::vector<std::unique_ptr<OrderSim>> nodes_;
};

}  // namespace pev_test

#endif  // PEV_TESTS_SUPPORT_PEV_ORDER_SIM_HPP
