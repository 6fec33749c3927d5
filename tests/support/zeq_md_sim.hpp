// A loopback market-data server for the tests: it answers the market-data handshake (pre-logon,
// logon) on TCP market-data (11) and query (13) channels as a real server would, verifying the
// check sum and deciphering the password with the kit's market-data handshake values; a
// multicast channel type (12) is refused. Tests set what it answers, make it refuse, break off,
// keep silent, answer with another message id or a body one byte too long, and read back what each
// connection sent. Several instances form a replica set or a group of peer nodes.
//
// After the logon heartbeats are echoed, test requests answered with a ZeqTestRequestRsp carrying
// the 32 id bytes as sent, and a logout closes the connection; the arrival time of every message is
// kept. Each message type is handled in one place (see the handler table in the source).
#ifndef PEV_TESTS_SUPPORT_ZEQ_MD_SIM_HPP
#define PEV_TESTS_SUPPORT_ZEQ_MD_SIM_HPP

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "support/sim_server.hpp"
#include "zeq_api/zeq_api_handshake.h"
#include "zeq_api/zeq_api_md_records.h"
#include "zeq_api/zeq_api_session_records.h"
#include "zeq_api/zeq_api_subscribe_records.h"

namespace pev_test {

// One security of the query channel's table.
struct MdSimSecurity {
    uint8_t exchId = 1;
    uint8_t mdProductType = 1;
    int32_t instrId = 0;
    std::string name;
};

// The body of a rejected single-record query, when it carries one.
inline constexpr char kQryRejectText[] = "rejected by the server";

struct MdSimConfig {
    std::string host = "127.0.0.1";    // the address it listens on
    uint64_t sessionId = 0x0000C0FFEE123457ull;
    int16_t clientId = 2001;
    uint8_t setNum = 1;
    uint8_t hostNum = 1;
    bool isLeader = true;
    uint8_t leaderHostNum = 1;          // named in every logon answer
    bool isFollowerRejecting = false;   // a follower refuses the logon (10/02) instead of answering
    int32_t heartBtInt = 0;             // 0: grants the interval asked for, 30 when it asks for 0 or less
    int8_t clEnvId = 0;
    uint8_t clientType = 1;
    uint8_t clientStatus = 0;
    uint32_t protocolHints = 0;
    std::string applVerId = "0.15.12";
    std::string minVerId = "0.15.12";
    int32_t minApplVerValue = ZEQ_API_MIN_APPL_VER_VALUE;   // a client sending less is refused (1005)
    // Accounts: user name -> plain password. An unknown user is refused (1009), a wrong password
    // too (1014).
    std::map<std::string, std::string> users = {{"mdUser1", "mdPass123"}};
    int maxConnections = 0;             // logged-on connections at a time; more are refused (1016); 0 no limit
    int32_t preLogonRspSize = 120;      // body sizes of the answers (a newer server sends more)
    int32_t logonRspSize = 216;
    // A subscription (message 5) is answered with this status / detail; 0 accepts it.
    uint8_t subscribeRejectStatus = 0;
    uint8_t subscribeRejectDetail = 0;
    // The handshake values this server verifies with; unset: the kit's values in effect.
    std::optional<ZeqApiHandshakeValues> handshakeValues;
    // A connection is closed once this many published messages reached it (0: never).
    int dropAfterMessages = 0;
    // The query channel's table: queries 80 and 81 answer from it (1006 for a code not in it);
    // 82 answers for any market.
    std::vector<MdSimSecurity> securities;
    // Each query is answered with the traffic-control rejection (1026) this many times first;
    // with a body, the rejection carries a reply head whose lastPosition is bogus.
    int qryTrafficControlTimes = 0;
    // Single-record queries (80, 81, 82) are never answered; the connection stays open.
    bool isQrySilent = false;
    // The Nth single-record query of the server's life (from 1) closes its connection unanswered.
    int qryDropAtQuery = 0;
    bool qryTrafficControlWithBody = false;
    // The paged queries (86, 88, 89): items per page (at most 101), and faults of page K (from 1
    // within one request): rejected with the status / detail (with or without a body), or an
    // itemCount one above the items the body holds.
    int32_t qryPageSize = 101;
    int qryRejectPage = 0;
    uint8_t qryRejectStatus = 10;
    uint8_t qryRejectDetail = 1;
    bool qryRejectWithBody = false;
    int qryLyingPage = 0;
    // The single-record queries 80 and 81 of this code are rejected with qryRejectStatus /
    // qryRejectDetail (0: none), their body kQryRejectText when qryRejectWithBody is set.
    int32_t qryRejectInstrId = 0;
    // The upgrade information (115): the first application's primary source carries this password
    // enciphered under the upgrade key, its secondary source the second one in plain text. A
    // qryRejectPage of 1 rejects it too.
    std::string upgradePrimaryPassword = "dlPrimary1";
    std::string upgradeSecondaryPassword = "dlSecond2";
};

// How published messages are written: each plain, each as an LZ4 body (flag 0x80), or all of a
// round as one LZ4 batch (flags 0x80 | 0x20).
enum class MdSimPacking : uint8_t { kPlain, kLz4, kBatch };

// One published message: its id and body.
struct MdSimMessage {
    uint8_t msgId = 0;
    std::string body;
};

// What a subscription publishes, in order: per entry a level-1 snapshot (message 10, 11 with the
// index body for an index, 12 for an option) when the data types ask for it, a security status
// (14), then one message of every level-2 kind asked for (20, 21, 22, 23, 28: the ten-level book
// around the level-1 snapshot's last price, the orders queued at its best prices, a trade and an
// order at them); one trading-session status (13) per market at the end. dataTypes 0 or less: all
// kinds.
std::vector<MdSimMessage> mdSimPublication(const std::set<std::tuple<uint8_t, uint8_t, int32_t>> &entries,
        int32_t dataTypes);

// A market-data body of `size` bytes (at least 24) carrying what a multicast filter reads: the
// exchange, product and repeat marker in bytes 0 to 2 and the security number at byte 12 (20 in
// a security status, message 14); the rest filled with a pattern of seq.
std::string mdSimBody(uint8_t msgId, uint8_t exchId, uint8_t mdProductType, int32_t instrId, bool isRepeated = false,
        size_t size = 72, int32_t seq = 0);

// A level-1 snapshot of one security as the simulator sends it; seq varies the figures.
ZeqL1Snapshot mdSimSnapshot(uint8_t exchId, uint8_t mdProductType, int32_t instrId, int32_t seq);

// What one connection sent and how the simulator judged it.
struct MdSimRecord {
    bool hasPreLogon = false;
    ZeqPreLogonReq preLogon = {};
    bool isCheckSumOk = false;
    bool hasLogon = false;
    ZeqLogonReq logon = {};
    std::string decipheredPassword;     // the password field after DES, up to its NUL
    bool isPasswordOk = false;
    bool isAccepted = false;            // the logon was answered with status 0
    bool isLoggedOut = false;
    // The last password change (60) on this connection, deciphered: the old password's digest text
    // and the new password.
    int passwordChanges = 0;
    std::string changeOldDigest;
    std::string changeNewPassword;
};

// What a subscription left subscribed on one connection: (exchange, product, code) triples, and
// the whole-kind flags of its last request.
struct MdSimSubscription {
    std::set<std::tuple<uint8_t, uint8_t, int32_t>> entries;
    ZeqMktDataRequestReq lastHead = {};
    int requests = 0;
};

// A message a logged-on client sent, with its arrival time.
struct MdSimArrival {
    size_t connection = 0;
    uint8_t msgId = 0;
    int64_t timeMs = 0;                 // real-time clock
    std::string body;
};

class ZeqMdSim : public SimServer {
public:
    explicit ZeqMdSim(MdSimConfig config = {});
    ~ZeqMdSim() override;

    // Applies to every following request of the step until set back to SimFault{}.
    void setFault(SimStep step, SimFault fault);
    void updateConfig(const MdSimConfig &config);

    // One record per accepted connection, in order of acceptance.
    std::vector<MdSimRecord> records() const;
    size_t connectionCount() const;
    // Every message logged-on clients sent, in order of arrival.
    std::vector<MdSimArrival> arrivals() const;
    std::vector<MdSimArrival> arrivals(uint8_t msgId) const;
    // The subscription of a connection (by acceptance order) after the requests it sent.
    MdSimSubscription subscription(size_t connection) const;
    // The ids of the test requests a connection sent (the 32 id bytes each), in order.
    std::vector<std::string> testRequestIds(size_t connection) const;

    // Publishes one round to every logged-on connection: what its subscription publishes (see
    // mdSimPublication), packed as asked; a connection reaching dropAfterMessages is closed after
    // that message. Returns the messages written to all connections.
    size_t publish(MdSimPacking packing = MdSimPacking::kPlain);
    // Writes these messages, packed as asked, to every logged-on connection whatever it
    // subscribed (the drop limit applies). Returns the messages written to all connections.
    size_t publishScript(const std::vector<MdSimMessage> &messages, MdSimPacking packing = MdSimPacking::kPlain);
    // Writes raw bytes to every logged-on connection: a message cut short, a lying head.
    void publishRaw(const std::string &bytes);

protected:
    std::unique_ptr<SimConnection> newConnection() override;
    void onAccept(SimConnection &conn) override;
    bool onMessage(SimConnection &conn, uint8_t msgId, const std::string &body) override;
    void onClose(SimConnection &conn) override;

private:
    struct Connection : SimConnection {
        int state = 0;              // awaiting the pre-logon
        int published = 0;          // published messages written so far
    };
    struct Handler;
    static const Handler kHandlers[];

    bool answer(Connection &conn, SimStep step, uint8_t msgId, uint8_t status, uint8_t detail, const void *pBody,
            size_t bodySize, int32_t answerSize);
    bool onPreLogon(Connection &conn, const std::string &body);
    bool onLogon(Connection &conn, const std::string &body);
    bool onHeartbeat(Connection &conn, const std::string &body);
    bool onTestRequest(Connection &conn, const std::string &body);
    bool onLogout(Connection &conn, const std::string &body);
    bool onSubscribe(Connection &conn, const std::string &body);
    bool onQrySnapshot(Connection &conn, const std::string &body);
    bool onQrySecurityStatus(Connection &conn, const std::string &body);
    bool onQryTrdSessionStatus(Connection &conn, const std::string &body);
    bool onQrySnapshotList(Connection &conn, const std::string &body);
    bool onQryApplUpgradeInfo(Connection &conn, const std::string &body);
    bool onQryStockStaticInfo(Connection &conn, const std::string &body);
    bool onQryStockStaticInfoList(Connection &conn, const std::string &body);
    bool onChangePassword(Connection &conn, const std::string &body);
    // One page of the securities selected, from lastPosition, each item made by fnItem.
    bool answerPage(Connection &conn, uint8_t msgId, const std::vector<const MdSimSecurity *> &selected,
            int32_t lastPosition, int64_t userInfo, std::string (*fnItem)(const MdSimSecurity &));
    // Sends a query's answer, or first the traffic-control rejections it is due; false when the
    // connection is gone.
    bool answerQuery(Connection &conn, uint8_t msgId, const std::string &body, uint8_t status, uint8_t detail);
    const MdSimSecurity *findSecurity(uint8_t exchId, int32_t instrId) const;
    bool publishTo(Connection &conn, std::vector<MdSimMessage> messages, MdSimPacking packing, size_t &written);
    uint8_t logonRejection(const MdSimRecord &record, const ZeqLogonReq &req) const;
    ZeqApiHandshakeValues handshakeValues() const;

    MdSimConfig config_;
    SimFault faults_[2];
    std::vector<MdSimRecord> records_;
    std::vector<MdSimArrival> arrivals_;
    std::map<size_t, MdSimSubscription> subscriptions_;
    int loggedOn_ = 0;
    int trafficControlSent_ = 0;       // 1026 answers of the query under way
    int singleQueries_ = 0;            // single-record queries received
    mutable std::mutex mutex_;
};

using ZeqMdSimCluster = SimCluster<ZeqMdSim, MdSimConfig>;

}  // namespace pev_test

#endif  // PEV_TESTS_SUPPORT_ZEQ_MD_SIM_HPP
