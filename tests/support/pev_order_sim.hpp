// A loopback order server for the tests: it listens on 127.0.0.1 and answers the order side's
// handshake (pre-logon, logon) on order, report and query channels as a real server would,
// checking the check sum and deciphering the password with the kit's handshake values. Tests set
// what it answers, make it refuse, break off or keep silent, and read back what clients sent.
// Several instances form a replica set (followers name their leader) or a group of peer nodes.
//
// After the logon it takes orders, cancels and batches on order channels and answers them with
// execution reports (order insert, exchange confirmation and, when it fills, a trade of the
// configured share) that it numbers per user and logs, with the execution types and the ordered
// stamps of a server's stages; a cancel cancels what is left of a live order and is refused for a
// filled, cancelled or unknown one. Orders are looked up by their keys, so a long run stays as fast
// as a short one. A report channel receives the log from the sequence number its report
// synchronisation names (a negative one: none of it), then every new report. Heartbeats and test
// requests are echoed, a logout closes the connection; a logon asking for no heartbeat interval is
// granted 30 s.
//
// Fund transfers and password changes are deciphered with the kit's order keys and answered: a
// fund-transfer report on the report channel, a password-change answer on the order channel (a
// wrong old password is refused, a right one replaces the account's password).
//
// Queries on query channels are answered by the query side (pev_order_sim_query.hpp).
//
// Several instances serve the numbered keys of one client (ordServer.1, ...) side by side; each
// tells per connection what the client announced and sent (connectionViews()). A server refuses
// sends for a while with restart(pauseMs), and for good with stop().
//
// Each message type is handled in one place (see the handler table in the source).
#ifndef PEV_TESTS_SUPPORT_PEV_ORDER_SIM_HPP
#define PEV_TESTS_SUPPORT_PEV_ORDER_SIM_HPP

#include <atomic>
#include <deque>
#include <functional>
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
#include "pev_api/pev_api_fund_records.h"
#include "pev_api/pev_api_ord_records.h"
#include "support/sim_server.hpp"
#include "support/pev_order_sim_book.hpp"
#include "support/pev_order_sim_query.hpp"

namespace pev_test {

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
    int32_t heartBtInt = 0;             // 0: grants the interval asked for, 30 when it asks for 0 or less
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
    bool isFillingOrders = true;        // every order trades right after its confirmations
    int fillPercent = 100;              // the share of an order's quantity that trades (0 to 100)
    bool isAnsweringOrders = true;      // false: orders, cancels and batches are only recorded
    int port = 0;                       // the loopback port to listen on; 0: an ephemeral one
    std::string host = "127.0.0.1";     // the IPv4 address to listen on
};

// How reports leave the simulator: as they are, LZ4-compressed one by one, or compressed in
// batches of up to batchSize reports (batchSize > 1 implies compression).
struct SimReportPacking {
    bool isCompressed = false;
    int batchSize = 1;
};

// A message a logged-on client sent, as it came.
struct SimRequest {
    uint8_t channelType = 0;
    uint8_t msgId = 0;
    std::string body;
    size_t connection = 0;              // index of the connection's record in records()
};

// The sequence fields of an order, cancel, batch order or fund transfer as it came (-1 where the
// request has no such field), with what its connection's logon said.
struct SimRequestFields {
    int32_t clSeqNo = -1;
    int32_t origClSeqNo = -1;
    int64_t origClOrdId = -1;
    uint8_t businessType = 0;
    uint8_t sourceType = 0;
    std::string driverId;
    size_t connection = 0;              // index of the connection's record in records()
};

// The two passwords of a fund transfer (trading, transfer) or a password change (old as its MD5
// text, new) as the simulator deciphered them, each up to its NUL.
struct SimDecipheredPasswords {
    uint8_t msgId = 0;
    std::string first;
    std::string second;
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

// One logged-on connection as the client presented itself, and what it sent.
struct SimConnectionView {
    uint8_t channelType = 0;
    int8_t clEnvId = 0;                 // of the logon
    int8_t subscribeEnvId = -1;         // of the last report synchronisation; -1 without one
    std::string clientIp;               // the logon's client IP and MAC (assigned ones when set)
    std::string clientMac;
    std::vector<int32_t> clSeqNos;      // of its orders, cancels, batch orders and fund transfers
    std::vector<std::string> testReqIds;    // the test requests' id fields, all their bytes
};

class OrderSim : public SimServer {
public:
    explicit OrderSim(OrderSimConfig config = {});
    ~OrderSim() override;

    // Applies to every following request of the step until set back to SimFault{}.
    void setFault(SimStep step, SimFault fault);
    // Changes the answers of later requests.
    void updateConfig(const OrderSimConfig &config);

    // One record per connection that sent anything, in order of connection.
    std::vector<SimLogonRecord> records() const;
    size_t connectionCount() const;
    // Every message logged-on clients sent, in order of arrival.
    std::vector<SimRequest> requests() const;
    // The requests of one msgId with their sequence fields (a batch gives one entry per order).
    std::vector<SimRequestFields> requestFields(uint8_t msgId) const;
    // The connections that logged on, in order of connection.
    std::vector<SimConnectionView> connectionViews() const;
    // Fund transfers and password changes in order of arrival, their passwords deciphered.
    std::vector<SimDecipheredPasswords> decipheredPasswords() const;
    // Reports logged for the user so far; the last one carries this sequence number.
    int64_t reportCount(const std::string &username) const;
    // The user's reports as framed messages (head and plain body), in sequence.
    std::vector<std::string> reportLog(const std::string &username) const;

    void setReportPacking(SimReportPacking packing);
    // A report connection is closed once it has sent this many more messages (0: never).
    void dropReportChannelAfterSent(int count);
    // A logged-on connection is closed once it has received this many more messages (0: never).
    void dropAfterReceived(int count);
    // While false the logged-on connections are not read, so the clients' sends back up.
    void setReading(bool isReading);

    // restart() keeps the users and report logs; dropConnections() closes the connections only.
    using SimServer::dropConnections;
    // Closes the logged-on connections of one channel type (of one user, unless empty).
    void dropConnections(uint8_t channelType, const std::string &username = "");
    // While true nothing is sent (no answers, reports or heartbeats); the connections stay open.
    void setSilent(bool isSilent);
    // Logs n numbered reports for the user (order reports whose clSeqNo counts 1.. per call) and
    // sends them to the user's synchronised report channels.
    void publishReports(const std::string &username, int n);
    // Logs n reports of any report msgId (0x12 to 0x1E) with the execution type and the server's
    // internal stamps set in steps, and sends them to the user's synchronised report channels.
    void publishTypedReports(const std::string &username, uint8_t msgId, int n, uint8_t execType);
    // Logs one report whose record (behind the report head) is given as it is, of any size.
    void publishReport(const std::string &username, uint8_t msgId, uint8_t execType, const std::string &record);
    // Sends the bytes as they are to every logged-on connection of the user.
    void pushRaw(const std::string &username, const std::string &bytes);
    // The query side: data sets, page sizes, faults and the queries received.
    OrderSimQuery &query() { return query_; }

protected:
    std::unique_ptr<SimConnection> newConnection() override;
    void onAccept(SimConnection &conn) override;
    bool onMessage(SimConnection &conn, uint8_t msgId, const std::string &body) override;
    bool isReadable(const SimConnection &conn) const override;
    // A heartbeat on every logged-on connection that sent nothing for its granted interval.
    void onTick() override;

private:
    struct Connection;
    struct Handler;
    static const Handler kHandlers[];

    bool sendTo(Connection &conn, const std::string &bytes);
    bool answer(Connection &conn, SimStep step, uint8_t msgId, uint8_t status, uint8_t detail,
            const void *pBody, size_t bodySize);
    bool onPreLogon(Connection &conn, const std::string &body);
    bool onLogon(Connection &conn, const std::string &body);
    bool onOrder(Connection &conn, const std::string &body);
    bool onCancel(Connection &conn, const std::string &body);
    bool onBatch(Connection &conn, const std::string &body);
    bool onFundTransfer(Connection &conn, const std::string &body);
    bool onChangePassword(Connection &conn, const std::string &body);
    bool onRptSync(Connection &conn, const std::string &body);
    bool onHeartbeat(Connection &conn, const std::string &body);
    bool onTestRequest(Connection &conn, const std::string &body);
    bool onLogout(Connection &conn, const std::string &body);
    bool onQuery(Connection &conn, uint8_t msgId, const std::string &body);
    void fillOrder(const Connection &conn, const PevOrdReq &ord);
    std::string logReport(const std::string &username, uint8_t msgId, uint8_t execType, const void *pRecord,
            size_t recordSize, int32_t ordRejReason = 0);
    void publish(const std::string &username, const std::vector<std::string> &reports);
    bool pushReports(Connection &conn, const std::vector<std::string> &reports);
    PevApiHandshakeValues handshakeValues() const;

    OrderSimConfig config_;
    SimFault faults_[2];
    std::vector<SimLogonRecord> records_;
    std::deque<SimRequest> requests_;       // a deque: a long run grows it without copying it
    std::vector<SimDecipheredPasswords> deciphered_;
    std::map<std::string, SimOrderBook> books_;     // each user's reports and what they tell of
    OrderSimQuery query_;
    SimReportPacking packing_;
    int dropAfterSent_ = 0;
    int dropAfterReceived_ = 0;
    std::atomic<bool> isReading_{true};
    std::atomic<bool> isSilent_{false};
    int64_t nextClOrdId_ = 100001;
    int64_t nextTrdNum_ = 900001;
    mutable std::mutex mutex_;
};

using OrderSimCluster = SimCluster<OrderSim, OrderSimConfig>;

}  // namespace pev_test

#endif  // PEV_TESTS_SUPPORT_PEV_ORDER_SIM_HPP
