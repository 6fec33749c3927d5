/*
 * Plays a trading server for tests: it takes clients through pre-logon and logon, records what
 * they send and answers with reports. Messages enter at onMessage, which checks the connection's
 * state and calls a handler from the table or the query answerer. Handlers that make reports
 * append them, framed, to the user's log and then publish them to that user's subscribed report
 * channels. Test calls that walk the connections go through runOnServer; configuration, logon
 * records, requests and order books are shared under mutex_. logReport takes that mutex itself, so
 * its callers must not hold it.
 */
#include "support/pev_order_sim.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <optional>

#include "codec/pev_json_parser.h"
#include "net/nuv_net_addr.h"
#include "pev_api/pev_api_handshake.hpp"
#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_api_order_keys.hpp"
#include "pev_api/pev_api_qry_items.h"
#include "pev_api/pev_api_rpt_records.h"
#include "pev_api/pev_api_session_records.h"
#include "support/framed_peer.hpp"
#include "util/des.h"
#include "util/md5.h"

namespace pev_test {
namespace {

// Length of the framing head, which pushReports strips from a logged report before it compresses
// the body.
constexpr size_t kHeadSize = 8;
// A threshold, not a cap: pushReports writes once the gathered bytes reach 262144, so a write can
// exceed it by part of the last message.
constexpr size_t kWritePieceSize = 256 * 1024;

// Server errors of the handshake (status 10, detail as named).
constexpr uint8_t kStatusSession = 10;
constexpr uint8_t kDetailBadMessage = 1;
constexpr uint8_t kDetailVersion = 5;
constexpr uint8_t kDetailBadUser = 9;
constexpr uint8_t kDetailBadPassword = 14;
constexpr uint8_t kDetailBadIpMac = 21;

// Execution types in the report head, numbered as a server numbers them: the latency statistics
// take the stamps of the order reports of type 2, the exchange's confirmation of an order or of a
// cancel request (and of type 4, an exchange's own cancel, which this server never makes).
constexpr uint8_t kExecInsert = 1;
constexpr uint8_t kExecConfirm = 2;
constexpr uint8_t kExecReject = 5;
constexpr uint8_t kExecTrade = 6;
// When the stages of a request's path through the server leave their stamps, in microseconds after
// the server took it: distinct and in order, as on a server, so that every latency a client
// derives from them is a real interval.
constexpr int32_t kUsCollected = 2;
constexpr int32_t kUsProcessStart = 3;
constexpr int32_t kUsProcessed = 5;
constexpr int32_t kUsInsertPushed = 8;
constexpr int32_t kUsDeclared = 10;
constexpr int32_t kUsDeclareDone = 14;
constexpr int32_t kUsCnfmReceived = 40;
constexpr int32_t kUsCnfmCollected = 42;
constexpr int32_t kUsCnfmProcessStart = 43;
constexpr int32_t kUsCnfmProcessed = 46;
constexpr int32_t kUsCnfmPushed = 50;
constexpr int32_t kUsTrdReceived = 60;
constexpr int32_t kUsTrdCollected = 62;
constexpr int32_t kUsTrdProcessStart = 63;
constexpr int32_t kUsTrdProcessed = 66;
constexpr int32_t kUsTrdPushed = 70;
// Why a cancel is refused (status 12 of the order side's errors).
constexpr int32_t kRejectOrderNotFound = 1210;
constexpr int32_t kRejectOrderStatus = 1225;    // the order is filled: nothing is left to cancel
constexpr int32_t kRejectRepeatedCancel = 1227;
constexpr uint8_t kTrsfStatusDone = 4;          // the transfer went through at the counter
// The one method onChangePassword accepts; a request with another value is refused with the
// bad-user detail.
constexpr int32_t kEncryptMethodMd5ThenDes = 17;


// The record of a synthetic report of the msgId, its internal stamps in steps of some
// microseconds after now, as a server's stages would leave them; reports the kit does not read
// get a patterned record of a plausible size.
std::string simTimedReportRecord(uint8_t msgId, int index) {
    // One clock reading serves the whole record, so the differences between stamps are exact: sent
    // at -100 and received at -90 is a leg of 10 microseconds. The offsets are negative, which
    // puts the whole path before the moment the record is made.
    const SimClock now;
    PevTimespec32 sent = now.after(-100);
    switch (msgId) {
    case PEV_MSGTYPE_RPT_ORDER_INSERT:
    case PEV_MSGTYPE_RPT_ORDER_REPORT: {
        PevOrdCnfm cnfm = {};
        cnfm.clSeqNo = index;
        cnfm.ordDate = now.date;
        cnfm.ordTime = now.time;
        cnfm.__ordReqOrigSendTime = sent;
        cnfm.__ordReqOrigRecvTime = now.after(-90);
        PevTimespec32 collected = now.after(-88);
        PevTimespec32 processStart = now.after(-86);
        // These two stamps travel back to back in __filler3, collected first. stampRequestPath
        // uses the same layout, so the two places must change together.
        memcpy(cnfm.__filler3, &collected, sizeof(collected));
        memcpy(cnfm.__filler3 + sizeof(collected), &processStart, sizeof(processStart));
        cnfm.__ordReqProcessedTime = now.after(-80);
        cnfm.__ordDeclareTime = now.after(-70);
        cnfm.__ordDeclareDoneTime = now.after(-60);
        cnfm.__ordCnfmOrigRecvTime = now.after(-40);
        cnfm.__ordCnfmCollectedTime = now.after(-38);
        PevTimespec32 cnfmProcessStart = now.after(-36);
        memcpy(cnfm.__filler4, &cnfmProcessStart, sizeof(cnfmProcessStart));
        cnfm.__ordCnfmProcessedTime = now.after(-30);
        cnfm.__pushingTime = now.after(-20);
        return std::string(reinterpret_cast<const char *>(&cnfm), sizeof(cnfm));
    }
    case PEV_MSGTYPE_RPT_TRADE_REPORT: {
        PevTrdCnfm trd = {};
        trd.clSeqNo = index;
        trd.trdDate = now.date;
        trd.trdTime = now.time;
        trd.__downstreamStartTime = now.after(-50);
        PevTimespec32 collected = now.after(-48);
        PevTimespec32 processStart = now.after(-46);
        memcpy(trd.__filler2, &collected, sizeof(collected));
        memcpy(trd.__filler2 + sizeof(collected), &processStart, sizeof(processStart));
        trd.__downstreamEndTime = now.after(-40);
        PevTimespec32 pushing = now.after(-30);
        memcpy(trd.__filler3, &pushing, sizeof(pushing));
        return std::string(reinterpret_cast<const char *>(&trd), sizeof(trd));
    }
    case PEV_MSGTYPE_RPT_BUSINESS_REJECT: {
        std::string record(96, '\0');     // the rejected request's 72 bytes and the rejection
        PevOrdReq ord = {};
        ord.clSeqNo = index;
        ord.__ordReqOrigSendTime = sent;
        // Only the leading request is filled in; the bytes behind it stay zero, so this record
        // itself names no reason for the rejection.
        memcpy(record.data(), &ord, sizeof(ord));
        return record;
    }
    case PEV_MSGTYPE_RPT_FUND_TRSF_REPORT: {
        PevFundTrsfReport rpt = {};
        rpt.clSeqNo = index;
        return std::string(reinterpret_cast<const char *>(&rpt), sizeof(rpt));
    }
    // The variation reports and the transfer reject below are all zero and only have a size, so
    // index leaves no trace in them.
    case PEV_MSGTYPE_RPT_CASH_ASSET_VARIATION:
        return std::string(sizeof(PevCashAssetItem), '\0');
    case PEV_MSGTYPE_RPT_STOCK_HOLDING_VARIATION:
        return std::string(sizeof(PevStkHoldingItem), '\0');
    case PEV_MSGTYPE_RPT_FUND_TRSF_REJECT:
        return std::string(200, '\0');
    default:
        return patternBody(120, static_cast<uint32_t>(index));
    }
}

// The request's half of the path, as the order-insert report carries it: taken, collected,
// processing started, processed and answered.
void stampRequestPath(PevOrdCnfm &cnfm, const SimClock &taken) {
    // __ordReqOrigSendTime is left to the callers, which carry the client's own send stamp over
    // from the request.
    cnfm.__ordReqOrigRecvTime = taken.stamp;
    const PevTimespec32 collected = taken.after(kUsCollected);
    const PevTimespec32 processStart = taken.after(kUsProcessStart);
    memcpy(cnfm.__filler3, &collected, sizeof(collected));
    memcpy(cnfm.__filler3 + sizeof(collected), &processStart, sizeof(processStart));
    cnfm.__ordReqProcessedTime = taken.after(kUsProcessed);
    cnfm.__pushingTime = taken.after(kUsInsertPushed);
}

// The whole path, as the exchange's confirmation carries it: the request's half, the declaration
// to the exchange, and the confirmation's way back through the server.
void stampConfirmationPath(PevOrdCnfm &cnfm, const SimClock &taken) {
    // This call has to come first, because it also sets __pushingTime: its offset of 8 is
    // overwritten with 50 at the end. In the other order the confirmation would seem pushed at 8,
    // before it was received at 40.
    stampRequestPath(cnfm, taken);
    cnfm.__ordDeclareTime = taken.after(kUsDeclared);
    cnfm.__ordDeclareDoneTime = taken.after(kUsDeclareDone);
    cnfm.__ordCnfmOrigRecvTime = taken.after(kUsCnfmReceived);
    cnfm.__ordCnfmCollectedTime = taken.after(kUsCnfmCollected);
    const PevTimespec32 processStart = taken.after(kUsCnfmProcessStart);
    memcpy(cnfm.__filler4, &processStart, sizeof(processStart));
    cnfm.__ordCnfmProcessedTime = taken.after(kUsCnfmProcessed);
    cnfm.__pushingTime = taken.after(kUsCnfmPushed);
}

// A trade's way through the server after the exchange reported it: received, collected,
// processing started, processed and pushed.
void stampTradePath(PevTrdCnfm &trd, const SimClock &taken) {
    // The trade's offsets count from the same moment as the order's, so its arrival at 60 follows
    // the push of the confirmation at 50.
    trd.__downstreamStartTime = taken.after(kUsTrdReceived);
    const PevTimespec32 collected = taken.after(kUsTrdCollected);
    const PevTimespec32 processStart = taken.after(kUsTrdProcessStart);
    memcpy(trd.__filler2, &collected, sizeof(collected));
    memcpy(trd.__filler2 + sizeof(collected), &processStart, sizeof(processStart));
    trd.__downstreamEndTime = taken.after(kUsTrdProcessed);
    const PevTimespec32 pushing = taken.after(kUsTrdPushed);
    memcpy(trd.__filler3, &pushing, sizeof(pushing));
}

// The monotonic clock keeps changes of the wall clock from bringing a heartbeat forward or holding
// it back. Only differences between these values mean anything.
int64_t monotonicMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

// A connection moves through these states in order and never back. onPreLogon and onLogon advance
// the state before they answer, even when the answer is a refusal; the refusal then closes the
// connection through the false that answer returns.
enum class ConnState : uint8_t { kAwaitPreLogon, kAwaitLogon, kLoggedOn };

// State of one client on top of the base connection. The channel, environment, username and
// heartbeat interval hold their defaults until onLogon sets them, so code that reads them should
// look at state first.
struct OrderSim::Connection : SimConnection {
    int32_t heartBtInt = 0;         // granted at the logon, seconds
    // Refreshed by sendTo at each write and read by onTick, so other traffic to the client
    // postpones the next heartbeat.
    int64_t lastSentMs = 0;         // monotonic
    ConnState state = ConnState::kAwaitPreLogon;
    // Position of this connection's entry in records_. Each recorded request stores it too, which
    // is how a request is traced back to its logon.
    size_t recordIndex = 0;
    uint8_t channelType = 0;
    int8_t clEnvId = 0;
    std::string username;
    bool isSubscribed = false;      // a report channel after its synchronisation
};

// One row per message type the simulator understands, with the state it is accepted in.
struct OrderSim::Handler {
    uint8_t msgId;
    ConnState state;
    // Returns false to have the connection closed.
    bool (OrderSim::*fn)(Connection &, const std::string &);
};

// onMessage decides on the first row with the message's id, so a second row for the same id would
// never be reached and a type has just one accepting state. Queries need no row, as they are taken
// out before the table is searched.
const OrderSim::Handler OrderSim::kHandlers[] = {
    {PEV_MSGTYPE_SESS_PRE_LOGON, ConnState::kAwaitPreLogon, &OrderSim::onPreLogon},
    {PEV_MSGTYPE_SESS_LOGON, ConnState::kAwaitLogon, &OrderSim::onLogon},
    {PEV_MSGTYPE_ORD_NEW_ORDER, ConnState::kLoggedOn, &OrderSim::onOrder},
    {PEV_MSGTYPE_ORD_CANCEL_REQUEST, ConnState::kLoggedOn, &OrderSim::onCancel},
    {PEV_MSGTYPE_ORD_BATCH_ORDERS, ConnState::kLoggedOn, &OrderSim::onBatch},
    {PEV_MSGTYPE_NONTRD_FUND_TRSF, ConnState::kLoggedOn, &OrderSim::onFundTransfer},
    {PEV_MSGTYPE_NONTRD_CHANGE_PASSWORD, ConnState::kLoggedOn, &OrderSim::onChangePassword},
    {PEV_MSGTYPE_RPT_SYNCHRONIZATION, ConnState::kLoggedOn, &OrderSim::onRptSync},
    {PEV_MSGTYPE_SESS_HEARTBEAT, ConnState::kLoggedOn, &OrderSim::onHeartbeat},
    {PEV_MSGTYPE_SESS_TEST_REQUEST, ConnState::kLoggedOn, &OrderSim::onTestRequest},
    {PEV_MSGTYPE_SESS_LOGOUT, ConnState::kLoggedOn, &OrderSim::onLogout},
};

// The base is initialised before config_, so port and host are read before config is moved from.
// start() waits for the body, when the members that the handlers use exist.
OrderSim::OrderSim(OrderSimConfig config) : SimServer(config.port, config.host), config_(std::move(config)) {
    start();
}

// Stopping only in the base's destructor would be too late: books_, config_ and mutex_ are
// destroyed by then, while handlers could still be using them.
OrderSim::~OrderSim() {
    stop();
}

// Silences output only, in sendTo. Messages are still read, recorded and handled, and reports
// still enter the log, so a client that synchronises after the silence can get them replayed.
void OrderSim::setSilent(bool isSilent) {
    isSilent_ = isSilent;
}

void OrderSim::publishReports(const std::string &username, int n) {
    // username is captured by reference here and in the calls like this one, which requires
    // runOnServer to have finished the work before it returns.
    runOnServer([this, &username, n] {
        std::vector<std::string> reports;
        for (int i = 1; i <= n; ++i) {
            PevOrdCnfm cnfm = {};
            cnfm.clSeqNo = i;
            reports.push_back(logReport(username, PEV_MSGTYPE_RPT_ORDER_REPORT, kExecConfirm, &cnfm, sizeof(cnfm)));
        }
        // All n reports are logged first and go out as one run, so the packing can batch them.
        // With n of 0 or less the list is empty and nothing is written.
        publish(username, reports);
    });
}

// An empty username matches every user. Connections still in the handshake are left alone, as they
// have no channel yet.
void OrderSim::dropConnections(uint8_t channelType, const std::string &username) {
    runOnServer([this, channelType, &username] {
        for (auto &base : connections()) {
            auto &conn = static_cast<Connection &>(*base);
            if (conn.fd >= 0 && conn.state == ConnState::kLoggedOn && conn.channelType == channelType
                    && (username.empty() || conn.username == username)) {
                // The loop goes on after this call, so closing must not take the element out of
                // the list that is being walked.
                closeConnection(conn);
            }
        }
    });
}

void OrderSim::publishTypedReports(const std::string &username, uint8_t msgId, int n, uint8_t execType) {
    runOnServer([this, &username, msgId, n, execType] {
        std::vector<std::string> reports;
        for (int i = 1; i <= n; ++i) {
            const std::string record = simTimedReportRecord(msgId, i);
            reports.push_back(logReport(username, msgId, execType, record.data(), record.size()));
        }
        publish(username, reports);
    });
}

// The record is framed and logged as given, with no check of its length against msgId, so a test
// can publish one that does not fit its type.
void OrderSim::publishReport(const std::string &username, uint8_t msgId, uint8_t execType,
        const std::string &record) {
    runOnServer([this, &username, msgId, execType, &record] {
        publish(username, {logReport(username, msgId, execType, record.data(), record.size())});
    });
}

std::vector<SimConnectionView> OrderSim::connectionViews() const {
    // requestFields locks mutex_ itself, so its results are gathered before the lock below is
    // taken; calling it under that lock would deadlock. As they are gathered type by type,
    // clSeqNos lists a connection's new orders first, then cancels, batch orders and transfers,
    // and not the order of arrival.
    std::vector<SimRequestFields> fields;
    for (uint8_t msgId : {PEV_MSGTYPE_ORD_NEW_ORDER, PEV_MSGTYPE_ORD_CANCEL_REQUEST, PEV_MSGTYPE_ORD_BATCH_ORDERS,
            PEV_MSGTYPE_NONTRD_FUND_TRSF}) {
        const auto some = requestFields(msgId);
        fields.insert(fields.end(), some.begin(), some.end());
    }
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<SimConnectionView> views;
    // Maps a position in records_ to one in views, with SIZE_MAX for a logon that was not
    // accepted. For records that are accepted, refused, accepted it ends as 0, SIZE_MAX, 1, and
    // the requests of the second are skipped below.
    std::vector<size_t> viewOf(records_.size(), SIZE_MAX);
    for (size_t i = 0; i < records_.size(); ++i) {
        const SimLogonRecord &record = records_[i];
        if (!record.isAccepted) {
            continue;
        }
        SimConnectionView view;
        view.channelType = record.logon.channelType;
        view.clEnvId = record.logon.clEnvId;
        view.clientIp = fieldText(record.logon.clientIp);
        view.clientMac = fieldText(record.logon.clientMac);
        viewOf[i] = views.size();
        views.push_back(view);
    }
    for (const SimRequest &req : requests_) {
        if (req.connection >= viewOf.size() || viewOf[req.connection] == SIZE_MAX) {
            continue;
        }
        SimConnectionView &view = views[viewOf[req.connection]];
        PevRptSyncReq sync = {};
        PevTestRequestReq test = {};
        if (req.msgId == PEV_MSGTYPE_RPT_SYNCHRONIZATION && bodyAs(req.body, sync)) {
            // A later synchronisation overwrites this value, whereas the ids of test requests pile
            // up.
            view.subscribeEnvId = sync.subscribeEnvId;
        } else if (req.msgId == PEV_MSGTYPE_SESS_TEST_REQUEST && bodyAs(req.body, test)) {
            // Takes the whole fixed-size field, including whatever follows a terminator, so that a
            // test can compare each byte.
            view.testReqIds.emplace_back(test.testReqId, sizeof(test.testReqId));
        }
    }
    for (const SimRequestFields &f : fields) {
        if (f.connection < viewOf.size() && viewOf[f.connection] != SIZE_MAX) {
            views[viewOf[f.connection]].clSeqNos.push_back(f.clSeqNo);
        }
    }
    return views;
}

// Gives one entry per recorded request of the type, except that a batch gives one per order in it.
// A body that cannot be decoded still gives an entry, with its sequence numbers left at their
// defaults.
std::vector<SimRequestFields> OrderSim::requestFields(uint8_t msgId) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<SimRequestFields> fields;
    for (const SimRequest &req : requests_) {
        if (req.msgId != msgId) {
            continue;
        }
        SimRequestFields base;
        base.connection = req.connection;
        if (req.connection < records_.size()) {
            const PevLogonReq &logon = records_[req.connection].logon;
            base.businessType = logon.businessType;
            base.sourceType = logon.sourceType;
            base.driverId = fieldText(logon.clientDriverId);
        }
        if (msgId == PEV_MSGTYPE_ORD_NEW_ORDER) {
            PevOrdReq ord = {};
            if (bodyAs(req.body, ord)) {
                base.clSeqNo = ord.clSeqNo;
                base.origClOrdId = ord.origClOrdId;
            }
            fields.push_back(base);
        } else if (msgId == PEV_MSGTYPE_ORD_CANCEL_REQUEST) {
            PevOrdCancelReq cancel = {};
            if (bodyAs(req.body, cancel)) {
                base.clSeqNo = cancel.clSeqNo;
                base.origClSeqNo = cancel.origClSeqNo;
                base.origClOrdId = cancel.origClOrdId;
            }
            fields.push_back(base);
        } else if (msgId == PEV_MSGTYPE_ORD_BATCH_ORDERS) {
            // Walks the bytes that are there and does not look at the head's itemCount, so a batch
            // that onBatch refused is still listed with as many whole orders as it holds. A
            // partial order at the end is ignored.
            for (size_t at = sizeof(PevBatchOrdersHead); at + sizeof(PevOrdReq) <= req.body.size();
                    at += sizeof(PevOrdReq)) {
                PevOrdReq ord = {};
                memcpy(&ord, req.body.data() + at, sizeof(ord));
                SimRequestFields one = base;
                one.clSeqNo = ord.clSeqNo;
                one.origClOrdId = ord.origClOrdId;
                fields.push_back(one);
            }
        } else if (msgId == PEV_MSGTYPE_NONTRD_FUND_TRSF) {
            PevFundTrsfReq trsf = {};
            if (bodyAs(req.body, trsf)) {
                base.clSeqNo = trsf.clSeqNo;
            }
            fields.push_back(base);
        } else {
            fields.push_back(base);
        }
    }
    return fields;
}

// The bytes go out as given, neither framed nor logged, to every logged-on connection of the user
// whatever its channel. They take no sequence number and are not replayed.
void OrderSim::pushRaw(const std::string &username, const std::string &bytes) {
    runOnServer([this, &username, &bytes] {
        for (auto &base : connections()) {
            auto &conn = static_cast<Connection &>(*base);
            if (conn.fd >= 0 && conn.state == ConnState::kLoggedOn && conn.username == username
                    && !sendTo(conn, bytes)) {
                closeConnection(conn);
            }
        }
    });
}

bool OrderSim::sendTo(Connection &conn, const std::string &bytes) {
    // Success is reported so that no caller closes the connection. lastSentMs stays as it was, so
    // a heartbeat that fell due during the silence goes out at the first tick after it ends.
    if (isSilent_) {
        return true;
    }
    conn.lastSentMs = monotonicMs();
    return writeTo(conn, bytes);
}

void OrderSim::onTick() {
    const int64_t now = monotonicMs();
    for (auto &base : connections()) {
        auto &conn = static_cast<Connection &>(*base);
        // An interval of 0 turns heartbeats off. With 10 seconds granted and the last write at
        // 5000, the first tick at or after 15000 sends one. The send stands last in the condition,
        // so it runs only when a heartbeat is due, and the connection closes only when that send
        // fails.
        if (conn.fd >= 0 && conn.state == ConnState::kLoggedOn && conn.heartBtInt > 0
                && now - conn.lastSentMs >= conn.heartBtInt * 1000LL
                && !sendTo(conn, wireMessage(PEV_MSGTYPE_SESS_HEARTBEAT, ""))) {
            closeConnection(conn);
        }
    }
}

// The fault holds for this step on every connection until another one replaces it; using it does
// not clear it.
void OrderSim::setFault(SimStep step, SimFault fault) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_[static_cast<size_t>(step)] = fault;
}

// Replaces the whole configuration, including users, so an entry that onChangePassword altered is
// overwritten. Port and host have no effect here, as the base took them at construction.
void OrderSim::updateConfig(const OrderSimConfig &config) {
    std::lock_guard<std::mutex> lock(mutex_);
    config_ = config;
}

std::vector<SimLogonRecord> OrderSim::records() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
}

// Counts the records made in onAccept, so it includes connections that have closed since and those
// that never logged on.
size_t OrderSim::connectionCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_.size();
}

// Takes no lock: the handshake handlers call it while they hold mutex_, and locking it again would
// deadlock.
PevApiHandshakeValues OrderSim::handshakeValues() const {
    return config_.handshakeValues ? *config_.handshakeValues : pev::handshakeValues();
}

std::unique_ptr<SimConnection> OrderSim::newConnection() {
    // The casts from SimConnection to Connection throughout this class rely on every connection
    // being made here.
    return std::make_unique<Connection>();
}

void OrderSim::onAccept(SimConnection &base) {
    auto &conn = static_cast<Connection &>(base);
    conn.lastSentMs = monotonicMs();
    std::lock_guard<std::mutex> lock(mutex_);
    // An index is kept and not a pointer, because records_ moves its elements when it grows. The
    // entry exists from here on, even if the client never sends a byte.
    conn.recordIndex = records_.size();
    records_.emplace_back();
}

// While reading is off, logged-on clients' bytes stay in their sockets.
bool OrderSim::isReadable(const SimConnection &base) const {
    // Handshakes go on while reading is off, so a client can still log on and then find its
    // requests left unread.
    return isReading_ || static_cast<const Connection &>(base).state != ConnState::kLoggedOn;
}

// A message the state does not allow closes the connection, as a server drops a client that
// breaks the protocol.
bool OrderSim::onMessage(SimConnection &base, uint8_t msgId, const std::string &body) {
    auto &conn = static_cast<Connection &>(base);
    if (conn.state == ConnState::kLoggedOn) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Recorded before the message is judged, so requests() also shows those that are refused
        // or end the connection. Handshake messages do not come here; onPreLogon and onLogon keep
        // them in records_.
        requests_.push_back({conn.channelType, msgId, body, conn.recordIndex});
        // Counts over all connections together. Set to 3, the third message is still recorded but
        // not handled, and its connection closes; the counter then rests at 0, which means off, so
        // this happens once.
        if (dropAfterReceived_ > 0 && --dropAfterReceived_ == 0) {
            return false;
        }
    }
    if (conn.state == ConnState::kLoggedOn && OrderSimQuery::isQuery(msgId)) {
        // A query on another channel closes the connection without being answered, as the channel
        // test comes first.
        return conn.channelType == PEV_CHANNEL_TYPE_QUERY && onQuery(conn, msgId, body);
    }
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
        // The fault is copied so that the lock is free again during the write and can be taken
        // once more below.
        std::lock_guard<std::mutex> lock(mutex_);
        fault = faults_[static_cast<size_t>(step)];
    }
    if (fault.kind == SimFault::Kind::kSilent) {
        return true;
    }
    // Only status and detail change: the body goes out as built, and the non-zero status makes the
    // last line close the connection.
    if (fault.kind == SimFault::Kind::kReject) {
        status = fault.status;
        detail = fault.detailStatus;
    }
    std::string bytes = wireMessage(HeadFields{0, msgId, status, detail},
            std::string_view(static_cast<const char *>(pBody), bodySize));
    if (fault.kind == SimFault::Kind::kCloseMidMessage) {
        // The head keeps the full size while half of the bytes are missing: a body of 24 makes 32
        // bytes in all, of which 16 are sent, so the client waits for the rest until the close.
        bytes.resize(bytes.size() / 2);
    }
    const bool isSent = sendTo(conn, bytes);
    // A logon counts as accepted only when a zero status goes out undistorted; connectionViews
    // leaves out the others. kResetAfterAnswer qualifies because its answer is sent unchanged and
    // the reset comes after it.
    if (status == 0 && (fault.kind == SimFault::Kind::kNone || fault.kind == SimFault::Kind::kResetAfterAnswer)) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (step == SimStep::kLogon) {
            records_[conn.recordIndex].isAccepted = true;
        }
    }
    if (fault.kind == SimFault::Kind::kResetAfterAnswer) {
        // Lingering with a timeout of zero makes the close that follows the false below reset the
        // connection instead of ending it in the normal way.
        const struct linger reset = {1, 0};
        setsockopt(conn.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
        return false;
    }
    // A refusal returns false even when it was sent, so the client gets the reason and then the
    // close.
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
        // The first element must match the value computed from the token and username, the other
        // three must be zero and the token's top bit must be clear. A token of 0x80000001
        // therefore fails whatever its checksum.
        record.isCheckSumOk = req.checkSum[0] == pev::handshakeCheckSum(req.tokenId, req.username, handshakeValues())
                && req.checkSum[1] == 0 && req.checkSum[2] == 0 && req.checkSum[3] == 0
                && (req.tokenId & 0x80000000u) == 0;
        // The first check that fails names the detail, so a client that is too old and also
        // unknown is told 5 for its version and not 9 for its user.
        if (req.minApplVerValue < config_.minApplVerValue) {
            detail = kDetailVersion;
        } else if (!record.isCheckSumOk) {
            detail = kDetailBadMessage;
        } else if (config_.users.count(fieldText(req.username)) == 0) {
            detail = kDetailBadUser;
        }
        setField(rsp.applVerId, config_.applVerId);
        setField(rsp.minVerId, config_.minVerId);
        // onLogon derives the password key from these two settings as they stand then. Changing
        // them with updateConfig between the two messages makes the password check fail.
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
        // Deciphered in a copy because the call works in place; the record keeps the field as it
        // was received.
        char field[PEV_PASSWORD_SIZE];
        memcpy(field, req.password, sizeof(field));
        SDes_DecryptBytes(field, sizeof(field), key);
        record.decipheredPassword = fieldText(field);

        const std::string username = fieldText(req.username);
        const auto user = config_.users.find(username);
        // The client sends the MD5 text of its password enciphered, so the configured password is
        // hashed here and the two texts are compared.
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

        // The reply and the connection's fields are filled in whatever the checks said. On a
        // refusal the non-zero status passed to answer tells the client and ends the connection.
        rsp.encryptMethod = req.encryptMethod;
        rsp.heartBtInt = simGrantedHeartBtInt(config_.heartBtInt, req.heartBtInt);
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
        // A negative setting means that the client's own value is granted, while 0 is a value to
        // grant like others. The business type below follows the same rule.
        rsp.clEnvId = config_.grantedClEnvId >= 0 ? config_.grantedClEnvId : req.clEnvId;
        rsp.clientType = config_.clientType;
        rsp.clientStatus = config_.clientStatus;
        rsp.protocolHints = config_.protocolHints;
        rsp.lastInMsgSeq = config_.lastInMsgSeq;
        rsp.lastOutMsgSeq = config_.lastOutMsgSeq;
        rsp.businessType = static_cast<uint32_t>(
                config_.grantedBusinessType >= 0 ? config_.grantedBusinessType : req.businessType);
        rsp.queryServerPort = config_.queryServerPort;
        // The client chooses its channel here, and the handlers for orders, queries and
        // synchronisation later close a connection that uses the wrong one.
        conn.channelType = req.channelType;
        conn.heartBtInt = rsp.heartBtInt;
        conn.clEnvId = rsp.clEnvId;
        conn.username = username;
    }
    conn.state = ConnState::kLoggedOn;
    return answer(conn, SimStep::kLogon, PEV_MSGTYPE_SESS_LOGON, detail ? kStatusSession : 0, detail, &rsp,
            sizeof(rsp));
}

std::vector<SimRequest> OrderSim::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::vector<SimRequest>(requests_.begin(), requests_.end());
}

std::vector<SimDecipheredPasswords> OrderSim::decipheredPasswords() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return deciphered_;
}

int64_t OrderSim::reportCount(const std::string &username) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // A user without a book yet has a count of 0, and asking does not create one.
    const auto book = books_.find(username);
    return book == books_.end() ? 0 : static_cast<int64_t>(book->second.log().size());
}

std::vector<std::string> OrderSim::reportLog(const std::string &username) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto book = books_.find(username);
    return book == books_.end() ? std::vector<std::string>{}
                                : std::vector<std::string>(book->second.log().begin(), book->second.log().end());
}

void OrderSim::setReportPacking(SimReportPacking packing) {
    std::lock_guard<std::mutex> lock(mutex_);
    packing_ = packing;
}

// Counts the messages written by pushReports over all report connections, and a batch is one
// message: with a count of 2 and batches of 10, up to 20 reports get out before the close. 0 turns
// it off.
void OrderSim::dropReportChannelAfterSent(int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    dropAfterSent_ = count;
}

void OrderSim::dropAfterReceived(int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    dropAfterReceived_ = count;
}

void OrderSim::setReading(bool isReading) {
    // The flag is set before the wake-up; the other way round, the server could ask isReadable
    // while it still gave the old answer.
    isReading_ = isReading;
    wake();
}

// Appends one report to the user's log and returns it framed.
std::string OrderSim::logReport(const std::string &username, uint8_t msgId, uint8_t execType, const void *pRecord,
        size_t recordSize, int32_t ordRejReason) {
    std::lock_guard<std::mutex> lock(mutex_);
    SimOrderBook &book = books_[username];
    PevRptHead head = {};
    // A report's number is its place in the log counted from 1, so after four reports the next
    // gets 5. onRptSync depends on this to turn a number into an index. Numbering and adding
    // happen under one lock, so two reports cannot share a number.
    head.rptSeqNum = static_cast<int64_t>(book.log().size()) + 1;
    head.execType = execType;
    head.ordRejReason = ordRejReason;
    std::string body(reinterpret_cast<const char *>(&head), sizeof(head));
    body.append(static_cast<const char *>(pRecord), recordSize);
    book.add(wireMessage(msgId, body));
    // The returned copy is made before the lock is released, so later growth of the log cannot
    // disturb it.
    return book.log().back();
}

// Sends new reports to every subscribed report channel of the user.
void OrderSim::publish(const std::string &username, const std::vector<std::string> &reports) {
    // Only sends: the reports must be in the log already. A connection that has not synchronised
    // is passed over and can get them later from the replay.
    for (auto &base : connections()) {
        auto &conn = static_cast<Connection &>(*base);
        if (conn.fd >= 0 && conn.isSubscribed && conn.username == username && !pushReports(conn, reports)) {
            closeConnection(conn);
        }
    }
}

// Sends framed reports as the packing says, many in each write as a server sends what it has
// ready (a write per report would make the simulator fall behind a client at full speed), and a
// long replay in pieces, so that it is not held twice while the client takes it; false when the
// connection is to close. A connection to be dropped after a count of messages gets exactly that
// many first.
bool OrderSim::pushReports(Connection &conn, const std::vector<std::string> &reports) {
    SimReportPacking packing;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        packing = packing_;
    }
    // A batch size below 1 counts as 1, which also keeps the loop from stepping by zero.
    const size_t batchSize = static_cast<size_t>(std::max(packing.batchSize, 1));
    std::string bytes;
    bool isDropping = false;
    for (size_t i = 0; i < reports.size() && !isDropping; i += batchSize) {
        const size_t end = std::min(reports.size(), i + batchSize);
        // Each pass makes one message. Seven reports in batches of 3 become messages of 3, 3 and
        // 1. Batching takes precedence over isCompressed, since a batch is compressed anyway.
        if (batchSize > 1) {
            bytes += wireBatch(HeadFields{}, std::vector<std::string>(reports.begin() + static_cast<long>(i),
                    reports.begin() + static_cast<long>(end)));
        } else if (packing.isCompressed) {
            const std::string &report = reports[i];
            // Byte 1 of a framed report is its message id. The old head is cut off and a new one
            // built, because the size changes with compression and the flag has to say so.
            bytes += wireCompressed(HeadFields{0, static_cast<uint8_t>(report[1]), 0, 0},
                    std::string_view(report).substr(kHeadSize));
        } else {
            bytes += reports[i];
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The decrement runs only while the counter is positive, so 0 stays 0. When it reaches
            // 0 the loop ends after the message just gathered.
            isDropping = dropAfterSent_ > 0 && --dropAfterSent_ == 0;
        }
        if (bytes.size() >= kWritePieceSize) {
            if (!sendTo(conn, bytes)) {
                return false;
            }
            bytes.clear();
        }
    }
    // What is still gathered goes out before the false for a drop, so the client gets the exact
    // count of messages first.
    return (bytes.empty() || sendTo(conn, bytes)) && !isDropping;
}

// Confirms the order as inserted and as declared to the exchange, then trades the configured share
// of it when the server is set to fill.
void OrderSim::fillOrder(const Connection &conn, const PevOrdReq &ord) {
    // One clock reading serves all reports of the order, which keeps the request, confirmation and
    // trade stamps on one time line.
    const SimClock now;
    PevOrdCnfm cnfm = {};
    // Relies on PevOrdCnfm beginning with the same layout as PevOrdReq; the request's fields, its
    // send stamp included, carry over this way.
    memcpy(&cnfm, &ord, sizeof(ord));
    int32_t trdQty = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cnfm.clOrdId = nextClOrdId_++;
        cnfm.clientId = config_.clientId;
        // Computed in 64 bits and rounded down: 250 at 33 percent gives 8250 / 100 = 82. A
        // quantity of 1 at 50 percent gives 0, and then no trade is reported. Percentages outside
        // 0 to 100 are clamped.
        trdQty = config_.isFillingOrders
                ? static_cast<int32_t>(static_cast<int64_t>(ord.ordQty) * std::clamp(config_.fillPercent, 0, 100) / 100)
                : 0;
        // The order id is taken by now, so unanswered orders use up ids too, but they leave
        // nothing in the log.
        if (!config_.isAnsweringOrders) {
            return;
        }
    }
    cnfm.clEnvId = conn.clEnvId;
    cnfm.ordDate = now.date;
    cnfm.ordTime = now.time;
    cnfm.ordCnfmTime = now.time;
    cnfm.ordStatus = kSimOrdStatusPending;
    cnfm.frzAmt = static_cast<int64_t>(ord.ordQty) * ord.ordPrice;
    stampRequestPath(cnfm, now);
    std::vector<std::string> reports;
    // logReport copies the record, so cnfm can be changed below into the next report without
    // touching this one.
    reports.push_back(logReport(conn.username, PEV_MSGTYPE_RPT_ORDER_INSERT, kExecInsert, &cnfm, sizeof(cnfm)));

    cnfm.ordStatus = kSimOrdStatusDeclared;
    cnfm.ordCnfmSts = kSimOrdStatusDeclared;
    cnfm.__declareFlag = 1;
    // An id of 42 gives X, 13 zeros and 42: 16 characters and the terminator. snprintf cuts the
    // text if the field is smaller.
    snprintf(cnfm.exchOrdId, sizeof(cnfm.exchOrdId), "X%015lld", static_cast<long long>(cnfm.clOrdId));
    stampConfirmationPath(cnfm, now);
    reports.push_back(logReport(conn.username, PEV_MSGTYPE_RPT_ORDER_REPORT, kExecConfirm, &cnfm, sizeof(cnfm)));

    if (trdQty > 0) {
        PevTrdCnfm trd = {};
        {
            // The lock is taken in short pieces because the logReport calls in between take it
            // themselves.
            std::lock_guard<std::mutex> lock(mutex_);
            trd.exchTrdNum = nextTrdNum_++;
        }
        trd.mktId = ord.mktId;
        trd.trdSide = ord.bsType;
        memcpy(trd.invAcctId, ord.invAcctId, sizeof(trd.invAcctId));
        memcpy(trd.securityId, ord.securityId, sizeof(trd.securityId));
        trd.trdDate = now.date;
        trd.trdTime = now.time;
        trd.trdQty = trdQty;
        trd.trdPrice = ord.ordPrice;
        trd.trdAmt = static_cast<int64_t>(trdQty) * ord.ordPrice;
        trd.clOrdId = cnfm.clOrdId;
        // The order trades at most once, so the cumulative quantity and amount equal those of this
        // trade.
        trd.cumQty = trdQty;
        trd.origOrdQty = ord.ordQty;
        trd.clSeqNo = ord.clSeqNo;
        trd.clientId = cnfm.clientId;
        trd.clEnvId = conn.clEnvId;
        // With 82 of 250 traded the order is partially filled; with 250 of 250 it is filled.
        trd.ordStatus = trdQty < ord.ordQty ? kSimOrdStatusPartiallyFilled : kSimOrdStatusFilled;
        trd.ordType = ord.ordType;
        trd.ordBuySellType = ord.bsType;
        trd.origOrdPrice = ord.ordPrice;
        trd.cumAmt = trd.trdAmt;
        trd.userInfo = ord.userInfo;
        stampTradePath(trd, now);
        reports.push_back(logReport(conn.username, PEV_MSGTYPE_RPT_TRADE_REPORT, kExecTrade, &trd, sizeof(trd)));
    }
    // Insert, confirmation and trade go out in one run, in the order of their sequence numbers.
    publish(conn.username, reports);
}

bool OrderSim::onOrder(Connection &conn, const std::string &body) {
    PevOrdReq ord = {};
    // A wrong channel or a body that does not decode closes the connection; no rejection is
    // reported for it.
    if (conn.channelType != PEV_CHANNEL_TYPE_ORDER || !bodyAs(body, ord)) {
        return false;
    }
    fillOrder(conn, ord);
    return true;
}

bool OrderSim::onBatch(Connection &conn, const std::string &body) {
    PevBatchOrdersHead head = {};
    if (conn.channelType != PEV_CHANNEL_TYPE_ORDER || body.size() < sizeof(head)) {
        return false;
    }
    memcpy(&head, body.data(), sizeof(head));
    // The count is checked before it is multiplied, and the body must then have exactly the size
    // it implies, so the loop below cannot read past the end. One order too many or too few
    // refuses the whole batch before any order is filled.
    if (head.itemCount < PEV_BATCH_ORDERS_MIN_COUNT || head.itemCount > PEV_BATCH_ORDERS_MAX_COUNT
            || body.size() != sizeof(head) + static_cast<size_t>(head.itemCount) * sizeof(PevOrdReq)) {
        return false;
    }
    for (int32_t i = 0; i < head.itemCount; ++i) {
        PevOrdReq ord;
        memcpy(&ord, body.data() + sizeof(head) + static_cast<size_t>(i) * sizeof(ord), sizeof(ord));
        // Each order is published by itself, so a report batch never mixes orders from one
        // request.
        fillOrder(conn, ord);
    }
    return true;
}

// A cancel names its order by clOrdId, or by clSeqNo within a client environment (0: the cancel's
// own). A live order is cancelled: the confirmation is the cancel request as the order system
// keeps it (bsType 30), naming the order, with its new status and the quantity withdrawn. A
// filled, already cancelled or unknown order refuses the cancel with a business rejection.
bool OrderSim::onCancel(Connection &conn, const std::string &body) {
    PevOrdCancelReq req = {};
    if (conn.channelType != PEV_CHANNEL_TYPE_ORDER || !bodyAs(body, req)) {
        return false;
    }
    const int8_t origClEnvId = req.origClEnvId != 0 ? req.origClEnvId : conn.clEnvId;
    std::optional<PevOrdCnfm> orig;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The cancel stays without an answer and the connection stays open, as with orders.
        if (!config_.isAnsweringOrders) {
            return true;
        }
        if (const PevOrdCnfm *pOrd = books_[conn.username].findOrder(req.origClOrdId, req.origClSeqNo, origClEnvId)) {
            // Copied under the lock because the pointer leads into the book, which may change once
            // the lock is released.
            orig = *pOrd;
        }
    }
    const SimClock now;
    int32_t rejReason = 0;
    if (!orig) {
        rejReason = kRejectOrderNotFound;
    } else if (orig->ordStatus == kSimOrdStatusFilled) {
        rejReason = kRejectOrderStatus;
    } else if (orig->ordStatus == kSimOrdStatusCanceled || orig->ordStatus == kSimOrdStatusPartiallyCanceled) {
        rejReason = kRejectRepeatedCancel;
    }
    if (rejReason != 0) {
        PevOrdReject rej = {};
        rej.clSeqNo = req.clSeqNo;
        rej.mktId = req.mktId;
        rej.bsType = kSimBsTypeCancel;
        memcpy(rej.invAcctId, req.invAcctId, sizeof(rej.invAcctId));
        memcpy(rej.securityId, req.securityId, sizeof(rej.securityId));
        rej.origClOrdId = req.origClOrdId;
        rej.userInfo = req.userInfo;
        rej.__ordReqOrigSendTime = req.__ordReqOrigSendTime;
        rej.origClSeqNo = req.origClSeqNo;
        // Echoed as the client sent it, so a 0 stays 0 here although the search used the
        // connection's own environment.
        rej.origClEnvId = req.origClEnvId;
        rej.clEnvId = conn.clEnvId;
        rej.ordDate = now.date;
        rej.ordTime = now.time;
        rej.ordRejReason = rejReason;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            rej.clientId = config_.clientId;
        }
        // The reason goes out twice, in the record and in the report's head, and both must agree.
        publish(conn.username, {logReport(conn.username, PEV_MSGTYPE_RPT_BUSINESS_REJECT, kExecReject, &rej,
                sizeof(rej), rejReason)});
        return true;
    }

    // The confirmation starts as a copy of the order and is turned into the cancel request: it
    // gets the request's clSeqNo and a new clOrdId, while the orig fields take the order's
    // identity from orig and not from the request, which may have named only one of them.
    PevOrdCnfm cnfm = *orig;
    cnfm.clSeqNo = req.clSeqNo;
    cnfm.bsType = kSimBsTypeCancel;
    cnfm.origClOrdId = orig->clOrdId;
    cnfm.origClEnvId = orig->clEnvId;
    cnfm.origClSeqNo = orig->clSeqNo;
    cnfm.userInfo = req.userInfo;
    cnfm.__ordReqOrigSendTime = req.__ordReqOrigSendTime;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cnfm.clOrdId = nextClOrdId_++;
    }
    cnfm.clEnvId = conn.clEnvId;
    cnfm.exchOrdId[0] = '\0';
    cnfm.ordDate = now.date;
    cnfm.ordTime = now.time;
    cnfm.ordCnfmTime = now.time;
    // For an order of 250 with 82 filled this withdraws 168 and the status is partially cancelled;
    // with nothing filled it withdraws 250 and the status is cancelled.
    cnfm.canceledQty = orig->ordQty - orig->cumQty;
    cnfm.ordStatus = orig->cumQty > 0 ? kSimOrdStatusPartiallyCanceled : kSimOrdStatusCanceled;
    cnfm.ordCnfmSts = cnfm.ordStatus;
    cnfm.frzAmt = 0;
    cnfm.__declareFlag = 1;
    // Replaces the stamps copied from the order with those of the cancel's own path; the client's
    // send stamp was set above.
    stampConfirmationPath(cnfm, now);
    publish(conn.username, {logReport(conn.username, PEV_MSGTYPE_RPT_ORDER_REPORT, kExecConfirm, &cnfm, sizeof(cnfm))});
    return true;
}

// Every transfer goes through; its report reaches the user's report channels.
bool OrderSim::onFundTransfer(Connection &conn, const std::string &body) {
    PevFundTrsfReq req = {};
    if (conn.channelType != PEV_CHANNEL_TYPE_ORDER || !bodyAs(body, req)) {
        return false;
    }
    const char *pKey = pev::orderKeys().fundTrsfPasswordKey;
    // Both transfer passwords use one key taken straight from orderKeys(), unlike a password
    // change, whose key is derived from the session and client ids.
    SimDecipheredPasswords passwords{PEV_MSGTYPE_NONTRD_FUND_TRSF, decipherField(req.trdPasswd, pKey),
            decipherField(req.trsfPasswd, pKey)};
    const SimClock now;
    PevFundTrsfReport rpt = {};
    rpt.clSeqNo = req.clSeqNo;
    rpt.clEnvId = conn.clEnvId;
    rpt.direct = req.direct;
    memcpy(rpt.cashAcctId, req.cashAcctId, sizeof(rpt.cashAcctId));
    rpt.occurAmt = req.occurAmt;
    rpt.userInfo = req.userInfo;
    rpt.operDate = now.date;
    rpt.operTime = now.time;
    rpt.dclrTime = now.time;
    rpt.doneTime = now.time;
    rpt.isAllotOnly = req.isAllotOnly;
    rpt.trsfStatus = kTrsfStatusDone;
    rpt.__hasCounterTransfered = 1;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        deciphered_.push_back(std::move(passwords));
        rpt.clientId = config_.clientId;
        // The id is the length of deciphered_ after the push. Password changes add to that list
        // too, so ids rise but can skip: a transfer, a password change and a transfer give 1 and
        // 3.
        rpt.fundTrsfId = static_cast<int32_t>(deciphered_.size());
        rpt.counterEntrustNo = rpt.fundTrsfId;
    }
    publish(conn.username,
            {logReport(conn.username, PEV_MSGTYPE_RPT_FUND_TRSF_REPORT, kExecConfirm, &rpt, sizeof(rpt))});
    return true;
}

// The old password must match the account's; the new one then replaces it.
bool OrderSim::onChangePassword(Connection &conn, const std::string &body) {
    PevChangePasswordReq req = {};
    if (conn.channelType != PEV_CHANNEL_TYPE_ORDER || !bodyAs(body, req)) {
        return false;
    }
    const SimClock now;
    PevChangePasswordRsp rsp = {};
    rsp.encryptMethod = req.encryptMethod;
    memcpy(rsp.username, req.username, sizeof(rsp.username));
    rsp.userInfo = static_cast<uint64_t>(req.userInfo);
    rsp.clEnvId = conn.clEnvId;
    rsp.transDate = now.date;
    rsp.transTime = now.time;
    uint8_t detail = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        rsp.clientId = config_.clientId;
        char key[pev::kOrderKeyTextSize];
        pev::orderKeysChangePasswordKey(key, config_.sessionId, config_.clientId, pev::orderKeys());
        SimDecipheredPasswords passwords{PEV_MSGTYPE_NONTRD_CHANGE_PASSWORD, decipherField(req.oldPassword, key),
                decipherField(req.newPassword, key)};
        const auto user = config_.users.find(fieldText(req.username));
        char expected[SMD5_TEXT_SIZE] = "";
        if (user != config_.users.end()) {
            SMd5_MdString(expected, user->second.data(), static_cast<int32_t>(user->second.size()));
        }
        // A client can change only the password of the user it logged on as; another name is
        // refused before the old password is looked at.
        if (req.encryptMethod != kEncryptMethodMd5ThenDes || fieldText(req.username) != conn.username) {
            detail = kDetailBadUser;
        } else if (user == config_.users.end() || passwords.first != expected) {
            detail = kDetailBadPassword;
        } else {
            user->second = passwords.second;
        }
        // Requests that were refused are recorded as well. This stays behind the checks because
        // the move empties passwords.
        deciphered_.push_back(std::move(passwords));
    }
    rsp.rejReason = detail;
    // Sent directly and not through answer, so handshake faults do not apply and a refusal leaves
    // the connection open.
    return sendTo(conn, wireMessage(HeadFields{0, PEV_MSGTYPE_NONTRD_CHANGE_PASSWORD,
            detail ? kStatusSession : uint8_t{0}, detail}, std::string_view(reinterpret_cast<const char *>(&rsp),
            sizeof(rsp))));
}

// Echoes the request, then replays the user's log after the named sequence number; new reports
// follow as they are made. A negative number asks for the new reports only.
bool OrderSim::onRptSync(Connection &conn, const std::string &body) {
    PevRptSyncReq req = {};
    if (conn.channelType != PEV_CHANNEL_TYPE_REPORT || !bodyAs(body, req)) {
        return false;
    }
    std::vector<std::string> replay;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::deque<std::string> &log = books_[conn.username].log();
        // Numbers start at 1, so the last number the client has is also the index of the next
        // report: with five logged and 3 named, indices 3 and 4 are replayed, which are reports 4
        // and 5. A number beyond the log is cut to its size and replays nothing.
        const int64_t from = req.lastRptSeqNum < 0 ? static_cast<int64_t>(log.size()) : req.lastRptSeqNum;
        for (size_t i = static_cast<size_t>(std::min<int64_t>(from, static_cast<int64_t>(log.size())));
                i < log.size(); ++i) {
            replay.push_back(log[i]);
        }
    }
    // The echo is sent ahead of the replay, so the client sees its request confirmed before the
    // first report.
    if (!sendTo(conn, wireMessage(PEV_MSGTYPE_RPT_SYNCHRONIZATION, body))) {
        return false;
    }
    // A report logged between the copy above and this line would be neither replayed nor pushed,
    // so nothing in between may make one.
    conn.isSubscribed = true;
    return pushReports(conn, replay);
}

bool OrderSim::onHeartbeat(Connection &conn, const std::string &body) {
    // Each empty heartbeat gets one back; a heartbeat with a body closes the connection.
    return body.empty() && sendTo(conn, wireMessage(PEV_MSGTYPE_SESS_HEARTBEAT, ""));
}

bool OrderSim::onTestRequest(Connection &conn, const std::string &body) {
    PevTestRequestRsp rsp;
    // The reply goes out only if testRequestAnswer took the body; otherwise nothing is sent and
    // the connection closes.
    return testRequestAnswer<PevTestRequestReq>(body, rsp)
            && sendTo(conn, framedRecord(PEV_MSGTYPE_SESS_TEST_REQUEST, &rsp, sizeof(rsp)));
}

bool OrderSim::onLogout(Connection &, const std::string &) {
    // The close itself is the reply to a logout; no message is sent.
    return false;
}

// Answered from the user's data sets and this server's order log; false closes the connection.
bool OrderSim::onQuery(Connection &conn, uint8_t msgId, const std::string &body) {
    SimQueryReply reply;
    {
        // The book is read in place, under the lock that guards its growth.
        std::lock_guard<std::mutex> lock(mutex_);
        SimQueryContext context;
        context.username = conn.username;
        context.sessionId = config_.sessionId;
        context.clientId = config_.clientId;
        context.pBook = &books_[conn.username];
        // The reply is complete when the lock is released, so the write below does not hold up
        // calls that need mutex_.
        reply = query_.answer(context, msgId, body);
    }
    switch (reply.action) {
    case SimQueryReply::Action::kSend:
        return sendTo(conn, reply.bytes);
    case SimQueryReply::Action::kSendHalfAndClose:
        // The result of the send is not needed, since the connection closes either way.
        sendTo(conn, reply.bytes);
        return false;
    case SimQueryReply::Action::kNothing:
        // The connection stays open without an answer, so the client has to run into its own
        // timeout.
        return true;
    case SimQueryReply::Action::kClose:
        break;
    }
    return false;
}

}  // namespace pev_test
