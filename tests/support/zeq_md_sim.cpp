/*
 * Plays a market-data server for tests: it takes each client through pre-logon and logon, then
 * answers its requests and publishes data to it. The server thread passes whole messages to
 * onMessage(), which picks a handler by message id and connection state; both handshake answers go
 * through answer(), where a fault set by the test applies. What clients did is kept by order of
 * acceptance, and tests fetch copies of it under mutex_. Publishing runs as a command on the
 * server thread and writes through publishTo(), except for raw bytes.
 */
#include "support/zeq_md_sim.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "net/nuv_net_addr.h"
#include "support/framed_peer.hpp"
#include "util/md5.h"
#include "zeq_api/zeq_api_handshake.hpp"
#include "zeq_api/zeq_api_md_records.h"
#include "zeq_api/zeq_api_msg_types.h"

namespace pev_test {
namespace {

// Server errors of the handshake (status 10, detail as named).
constexpr uint8_t kStatusSession = 10;
// Detail values must stay nonzero: the handshake handlers start from detail 0, and a detail still
// 0 at the end means success and gives status 0 as well.
constexpr uint8_t kDetailBadMessage = 1;
constexpr uint8_t kDetailNotLeader = 2;
constexpr uint8_t kDetailVersion = 5;
constexpr uint8_t kDetailBadUser = 9;
constexpr uint8_t kDetailBadClientType = 12;
constexpr uint8_t kDetailBadPassword = 14;
constexpr uint8_t kDetailTooManyConnections = 16;
constexpr uint8_t kDetailBadIpMac = 21;

// States of a connection.
constexpr int kAwaitPreLogon = 0;
static_assert(kAwaitPreLogon == 0, "a new connection starts awaiting its pre-logon");
constexpr int kAwaitLogon = 1;
constexpr int kLoggedOn = 2;

bool isLogonChannelType(uint8_t channelType) {
    return channelType == ZEQ_CHANNEL_TYPE_TCP || channelType == ZEQ_CHANNEL_TYPE_QUERY;
}

}  // namespace

// One row of the dispatch table: a message id, the single connection state in which it is allowed,
// and the method that handles it. A handler returning false closes the connection.
struct ZeqMdSim::Handler {
    uint8_t msgId;
    int state;
    bool (ZeqMdSim::*fn)(Connection &, const std::string &);
};

// onMessage() stops at the first row with a matching id, so an id needs exactly one row; a second
// row for another state would not be reached. An id without a row closes the connection.
const ZeqMdSim::Handler ZeqMdSim::kHandlers[] = {
    {ZEQ_MSGTYPE_PRE_LOGON, kAwaitPreLogon, &ZeqMdSim::onPreLogon},
    {ZEQ_MSGTYPE_LOGON, kAwaitLogon, &ZeqMdSim::onLogon},
    {ZEQ_MSGTYPE_HEARTBEAT, kLoggedOn, &ZeqMdSim::onHeartbeat},
    {ZEQ_MSGTYPE_TEST_REQUEST, kLoggedOn, &ZeqMdSim::onTestRequest},
    {ZEQ_MSGTYPE_LOGOUT, kLoggedOn, &ZeqMdSim::onLogout},
    {ZEQ_MSGTYPE_MARKET_DATA_REQUEST, kLoggedOn, &ZeqMdSim::onSubscribe},
    {ZEQ_MSGTYPE_QRY_MARKET_DATA_SNAPSHOT, kLoggedOn, &ZeqMdSim::onQrySnapshot},
    {ZEQ_MSGTYPE_QRY_SECURITY_STATUS, kLoggedOn, &ZeqMdSim::onQrySecurityStatus},
    {ZEQ_MSGTYPE_QRY_TRD_SESSION_STATUS, kLoggedOn, &ZeqMdSim::onQryTrdSessionStatus},
    {ZEQ_MSGTYPE_QRY_SNAPSHOT_LIST, kLoggedOn, &ZeqMdSim::onQrySnapshotList},
    {ZEQ_MSGTYPE_QRY_APPL_UPGRADE_INFO, kLoggedOn, &ZeqMdSim::onQryApplUpgradeInfo},
    {ZEQ_MSGTYPE_QRY_STOCK_STATIC_INFO, kLoggedOn, &ZeqMdSim::onQryStockStaticInfo},
    {ZEQ_MSGTYPE_QRY_STOCK_STATIC_INFO_LIST, kLoggedOn, &ZeqMdSim::onQryStockStaticInfoList},
    {ZEQ_MSGTYPE_CMD_CHANGE_PASSWORD, kLoggedOn, &ZeqMdSim::onChangePassword},
};

// The base class is built before config_, so config.host is read before the move empties the
// parameter. The thread starts last because it calls this class's virtual methods and uses its
// members.
ZeqMdSim::ZeqMdSim(MdSimConfig config) : SimServer(0, config.host), config_(std::move(config)) {
    start();
}

// The server thread must end while the members and overrides of this class still exist; by the
// time the base destructor runs, they are gone.
ZeqMdSim::~ZeqMdSim() {
    stop();
}

void ZeqMdSim::setFault(SimStep step, SimFault fault) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_[static_cast<size_t>(step)] = fault;
}

// Handlers read config_ afresh for each message, so a change also reaches connections already
// open. The password key is made from sessionId and clientId at the logon, so keep both steady
// between a client's pre-logon and its logon.
void ZeqMdSim::updateConfig(const MdSimConfig &config) {
    std::lock_guard<std::mutex> lock(mutex_);
    config_ = config;
}

std::vector<MdSimRecord> ZeqMdSim::records() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
}

size_t ZeqMdSim::connectionCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counts the connections accepted so far, closed ones included, because a record outlives its
    // connection.
    return records_.size();
}

std::vector<MdSimArrival> ZeqMdSim::arrivals() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return arrivals_;
}

std::vector<MdSimArrival> ZeqMdSim::arrivals(uint8_t msgId) const {
    std::vector<MdSimArrival> wanted;
    // The other overload locks mutex_ and returns a copy, which is filtered here without the lock.
    // Taking the lock in this method too would deadlock, since std::mutex is not recursive.
    for (const MdSimArrival &arrival : arrivals()) {
        if (arrival.msgId == msgId) {
            wanted.push_back(arrival);
        }
    }
    return wanted;
}

MdSimSubscription ZeqMdSim::subscription(size_t connection) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = subscriptions_.find(connection);
    // A connection that has not subscribed gives an empty subscription rather than an error.
    return it == subscriptions_.end() ? MdSimSubscription{} : it->second;
}

std::vector<std::string> ZeqMdSim::testRequestIds(size_t connection) const {
    std::vector<std::string> ids;
    for (const MdSimArrival &arrival : arrivals(ZEQ_MSGTYPE_TEST_REQUEST)) {
        // The id is a fixed-width field at the start of the body. Shorter bodies are skipped, and
        // the returned strings keep any padding bytes, so a comparison must allow for the full
        // width.
        if (arrival.connection == connection && arrival.body.size() >= ZEQ_TEST_REQ_ID_SIZE) {
            ids.push_back(arrival.body.substr(0, ZEQ_TEST_REQ_ID_SIZE));
        }
    }
    return ids;
}

ZeqApiHandshakeValues ZeqMdSim::handshakeValues() const {
    // Reads config_ without locking, so the caller must hold mutex_, as both handshake handlers
    // do. Locking here would deadlock them.
    return config_.handshakeValues ? *config_.handshakeValues : pev::zeqHandshakeValues();
}

std::unique_ptr<SimConnection> ZeqMdSim::newConnection() {
    return std::make_unique<Connection>();
}

void ZeqMdSim::onAccept(SimConnection &conn) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Keeps records_ indexed by order of acceptance: connection 0 makes the size 1, connection 1
    // makes it 2. The handlers index records_ without a check and rely on this having run first.
    records_.resize(conn.index + 1);
}

void ZeqMdSim::onClose(SimConnection &base) {
    auto &conn = static_cast<Connection &>(base);
    std::lock_guard<std::mutex> lock(mutex_);
    // A refused logon also leaves the state at kLoggedOn, so isAccepted decides whether this
    // connection was ever counted in loggedOn_. Without that test, each refused client would lower
    // the count.
    if (conn.state == kLoggedOn && records_[conn.index].isAccepted) {
        --loggedOn_;
    }
    // No handler row has state -1, so nothing more is handled for this connection, the publish
    // methods skip it, and a second call would not lower loggedOn_ again.
    conn.state = -1;
}

// A message the state does not allow closes the connection, as a server drops a client that
// breaks the protocol.
bool ZeqMdSim::onMessage(SimConnection &base, uint8_t msgId, const std::string &body) {
    auto &conn = static_cast<Connection &>(base);
    // Recorded before the handler runs, so a message that gets the connection closed is still seen
    // by tests. The logon itself is not recorded, because the state is still kAwaitLogon when it
    // arrives.
    if (conn.state == kLoggedOn) {
        std::lock_guard<std::mutex> lock(mutex_);
        arrivals_.push_back({conn.index, msgId, simNowMs(), body});
    }
    for (const Handler &handler : kHandlers) {
        if (handler.msgId == msgId) {
            return handler.state == conn.state && (this->*handler.fn)(conn, body);
        }
    }
    return false;
}

// Sends an answer of answerSize body bytes (the record, zero-padded or cut) unless the step's
// fault says otherwise; false when the connection is to close.
bool ZeqMdSim::answer(Connection &conn, SimStep step, uint8_t msgId, uint8_t status, uint8_t detail,
        const void *pBody, size_t bodySize, int32_t answerSize) {
    // The fault is copied so that mutex_ is not held while the answer is written, and so that one
    // answer sees one consistent fault even if a test changes it meanwhile.
    SimFault fault;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        fault = faults_[static_cast<size_t>(step)];
    }
    std::string body(static_cast<const char *>(pBody), bodySize);
    // A configured size below the record's cuts its tail, a larger one adds zero bytes, and zero
    // or less gives an empty body. Tests can thus imitate servers with shorter or longer records.
    body.resize(static_cast<size_t>(answerSize > 0 ? answerSize : 0), '\0');
    const SimAnswered answered = answerWith(conn, fault, msgId, status, detail, std::move(body),
            step == SimStep::kPreLogon ? ZEQ_PRE_LOGON_RSP_MAX_SIZE : ZEQ_LOGON_RSP_MAX_SIZE);
    // Counted only once a normal acceptance went out, so a logon spoiled by a fault takes no place
    // under maxConnections. onClose() undoes this count.
    if (answered.isAccepted && step == SimStep::kLogon) {
        std::lock_guard<std::mutex> lock(mutex_);
        records_[conn.index].isAccepted = true;
        ++loggedOn_;
    }
    return answered.isOpen;
}

bool ZeqMdSim::onPreLogon(Connection &conn, const std::string &body) {
    ZeqPreLogonReq req = {};
    if (!bodyAs(body, req)) {
        return false;
    }
    ZeqPreLogonRsp rsp = {};
    uint8_t detail = 0;
    int32_t answerSize = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        MdSimRecord &record = records_[conn.index];
        record.hasPreLogon = true;
        record.preLogon = req;
        const std::string username = fieldText(req.username);
        // Valid only if the first word matches the sum over token and user name, the other three
        // words are zero and the token's top bit is clear. The result is kept in the record
        // whether or not the client is refused.
        record.isCheckSumOk = req.checkSum[0] == pev::zeqHandshakeCheckSum(req.tokenId, username.c_str(),
                                                        handshakeValues())
                && req.checkSum[1] == 0 && req.checkSum[2] == 0 && req.checkSum[3] == 0
                && (req.tokenId & 0x80000000u) == 0;
        // The first failing check names the reason: a client with both an old version and a wrong
        // checksum is told detail 5, not 1.
        if (req.minApplVerValue < config_.minApplVerValue) {
            detail = kDetailVersion;
        } else if (!record.isCheckSumOk) {
            detail = kDetailBadMessage;
        } else if (!isLogonChannelType(req.channelType)) {
            detail = kDetailBadClientType;
        } else if (config_.users.count(username) == 0) {
            detail = kDetailBadUser;
        }
        memcpy(rsp.username, req.username, sizeof(rsp.username));
        setField(rsp.applVerId, config_.applVerId);
        setField(rsp.minVerId, config_.minVerId);
        rsp.clientId = config_.clientId;
        rsp.sessionId = config_.sessionId;
        answerSize = config_.preLogonRspSize;
    }
    // The state moves on even when the pre-logon is refused, so if the connection stays open, a
    // logon is the next message it may send.
    conn.state = kAwaitLogon;
    return answer(conn, SimStep::kPreLogon, ZEQ_MSGTYPE_PRE_LOGON, detail ? kStatusSession : 0, detail, &rsp,
            sizeof(rsp), answerSize);
}

// The first reason a server refuses the logon, or 0. Called with the lock held.
uint8_t ZeqMdSim::logonRejection(const MdSimRecord &record, const ZeqLogonReq &req) const {
    const std::string username = fieldText(req.username);
    if (req.minApplVerValue < config_.minApplVerValue) {
        return kDetailVersion;
    }
    if (!isLogonChannelType(req.channelType)) {
        return kDetailBadClientType;
    }
    // The user must exist and also be the one named in this connection's pre-logon; a switch of
    // user between the two steps gets the same detail as an unknown one.
    if (config_.users.count(username) == 0 || username != fieldText(record.preLogon.username)) {
        return kDetailBadUser;
    }
    // Relies on onLogon() having filled isPasswordOk in this record first; called earlier, it
    // would refuse good passwords.
    if (!record.isPasswordOk) {
        return kDetailBadPassword;
    }
    if (!SNet_IsValidIdentifiedIp(fieldText(req.clientIp).c_str())
            || !SNet_IsValidIdentifiedMac(fieldText(req.clientMac).c_str())) {
        return kDetailBadIpMac;
    }
    if (!config_.isLeader && config_.isFollowerRejecting) {
        return kDetailNotLeader;
    }
    // loggedOn_ does not yet include this client. With maxConnections 2, the clients that find 0
    // or 1 logged on pass and one that finds 2 is refused; 0 or less means no limit.
    if (config_.maxConnections > 0 && loggedOn_ >= config_.maxConnections) {
        return kDetailTooManyConnections;
    }
    return 0;
}

bool ZeqMdSim::onLogon(Connection &conn, const std::string &body) {
    ZeqLogonReq req = {};
    if (!bodyAs(body, req)) {
        return false;
    }
    ZeqLogonRsp rsp = {};
    uint8_t detail = 0;
    int32_t answerSize = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        MdSimRecord &record = records_[conn.index];
        record.hasLogon = true;
        record.logon = req;

        // The server deciphers with the values it handed out in the pre-logon.
        char key[pev::kHandshakeKeyTextSize];
        pev::zeqHandshakePasswordKey(key, config_.sessionId, config_.clientId, handshakeValues());
        record.decipheredPassword = decipherField(req.password, key);

        const auto user = config_.users.find(fieldText(req.username));
        char expected[SMD5_TEXT_SIZE] = "";
        if (user != config_.users.end()) {
            // The client enciphers the MD5 text of its password, not the password itself, so the
            // stored password is hashed before the comparison. decipheredPassword in the record
            // therefore holds a digest text when the client follows the scheme.
            SMd5_MdString(expected, user->second.data(), static_cast<int32_t>(user->second.size()));
        }
        record.isPasswordOk = user != config_.users.end() && record.decipheredPassword == expected
                && req.encryptMethod == ZEQ_LOGON_ENCRYPT_METHOD;
        detail = logonRejection(record, req);

        rsp.encryptMethod = req.encryptMethod;
        rsp.heartBtInt = simGrantedHeartBtInt(config_.heartBtInt, req.heartBtInt);
        memcpy(rsp.username, req.username, sizeof(rsp.username));
        setField(rsp.applVerId, config_.applVerId);
        setField(rsp.minVerId, config_.minVerId);
        setField(rsp.senderCompId, ZEQ_API_TARGET_COMP_ID);
        memcpy(rsp.targetCompId, req.username, sizeof(rsp.targetCompId));
        rsp.setNum = config_.setNum;
        rsp.hostNum = config_.hostNum;
        rsp.isLeader = config_.isLeader ? 1 : 0;
        rsp.leaderHostNum = config_.leaderHostNum;
        rsp.clEnvId = config_.clEnvId;
        rsp.clientType = config_.clientType;
        rsp.clientStatus = config_.clientStatus;
        rsp.protocolHints = config_.protocolHints;
        // The totals include the client being answered, which answer() adds to loggedOn_ only
        // afterwards: the first client finds 0 and is told 1.
        rsp.clEnvConnected = loggedOn_ + 1;
        rsp.totalConnected = loggedOn_ + 1;
        answerSize = config_.logonRspSize;
    }
    // Set for a refused logon as well; isAccepted in the record, not this state, tells whether the
    // client got in.
    conn.state = kLoggedOn;
    return answer(conn, SimStep::kLogon, ZEQ_MSGTYPE_LOGON, detail ? kStatusSession : 0, detail, &rsp, sizeof(rsp),
            answerSize);
}

bool ZeqMdSim::onHeartbeat(Connection &conn, const std::string &body) {
    // A heartbeat is answered with a heartbeat; one that carries a body closes the connection.
    return body.empty() && writeTo(conn, wireMessage(ZEQ_MSGTYPE_HEARTBEAT, ""));
}

bool ZeqMdSim::onTestRequest(Connection &conn, const std::string &body) {
    // Left unset because testRequestAnswer() fills it before it is written; for a body of the
    // wrong size the write is skipped and the connection closes.
    ZeqTestRequestRsp rsp;
    return testRequestAnswer<ZeqTestRequestReq>(body, rsp)
            && writeTo(conn, framedRecord(ZEQ_MSGTYPE_TEST_REQUEST, rsp));
}

// A request must be byte-exact: its head, then exactly the entries it counts. Modes 0 and 10
// replace, 2 and 12 remove, the others add; the answer counts what is subscribed per kind.
bool ZeqMdSim::onSubscribe(Connection &conn, const std::string &body) {
    ZeqMktDataRequestReq head = {};
    if (body.size() < sizeof(head)) {
        return false;
    }
    memcpy(&head, body.data(), sizeof(head));
    // The sign is tested first, since a negative count cast to size_t would become a huge number
    // and make the size sum wrap.
    if (head.subSecurityCnt < 0
            || body.size() != sizeof(head) + static_cast<size_t>(head.subSecurityCnt) * sizeof(ZeqMktDataRequestEntry)) {
        return false;
    }
    ZeqMktDataRequestRsp rsp = {};
    uint8_t status = 0;
    uint8_t detail = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        status = config_.subscribeRejectStatus;
        detail = config_.subscribeRejectDetail;
        MdSimSubscription &sub = subscriptions_[conn.index];
        // The request is applied and counted even when the configured status refuses it, so tests
        // can see what a refused client asked for.
        sub.lastHead = head;
        ++sub.requests;
        // Cleared before the entries are read, so a replacing request with a count of 0 leaves
        // nothing subscribed.
        if (head.subMode == ZEQ_SUB_MODE_SET || head.subMode == ZEQ_SUB_MODE_BATCH_BEGIN) {
            sub.entries.clear();
        }
        for (int32_t i = 0; i < head.subSecurityCnt; ++i) {
            ZeqMktDataRequestEntry e = {};
            // Copied out rather than read through a cast pointer, because an entry inside the
            // string may not be aligned for its type.
            memcpy(&e, body.data() + sizeof(head) + static_cast<size_t>(i) * sizeof(e), sizeof(e));
            const auto key = std::make_tuple(e.exchId, e.mdProductType, e.instrId);
            if (head.subMode == ZEQ_SUB_MODE_DELETE || head.subMode == ZEQ_SUB_MODE_BATCH_DELETE) {
                sub.entries.erase(key);
            } else {
                sub.entries.insert(key);
            }
        }
        // Rows stand for exchId 1 and 2, columns for product types 1 to 3: an entry with exchId 2
        // and product 1 raises counts[1][0], szseStockSubscribed. Entries outside these ranges
        // stay subscribed but are not counted.
        int32_t *counts[2][3] = {{&rsp.sseStockSubscribed, &rsp.sseIndexSubscribed, &rsp.sseOptionSubscribed},
                {&rsp.szseStockSubscribed, &rsp.szseIndexSubscribed, &rsp.szseOptionSubscribed}};
        for (const auto &[exchId, product, instrId] : sub.entries) {
            if (exchId >= 1 && exchId <= 2 && product >= 1 && product <= 3) {
                ++*counts[exchId - 1][product - 1];
            }
        }
    }
    rsp.subMode = head.subMode;
    rsp.tickType = head.tickType;
    rsp.isRequireInitialMktData = head.isRequireInitialMktData;
    rsp.__channelNos = head.__channelNos;
    rsp.tickExpireType = head.tickExpireType;
    rsp.tickRebuildFlag = head.tickRebuildFlag;
    rsp.dataTypes = head.dataTypes;
    rsp.beginTime = head.beginTime;
    // A refusal carries its status and detail in the head and has no body.
    if (!writeTo(conn, wireMessage(HeadFields{0, ZEQ_MSGTYPE_MARKET_DATA_REQUEST, status, detail},
                status ? std::string() : std::string(reinterpret_cast<const char *>(&rsp), sizeof(rsp))))) {
        return false;
    }
    // Initial data when asked: one level-1 snapshot of each stock this request listed.
    if (status != 0 || !head.isRequireInitialMktData) {
        return true;
    }
    // Walks the request, not the whole subscription, so stocks subscribed earlier are not sent
    // again. The entry's position goes into the snapshot: for stock, index, stock, the two
    // snapshots get 0 and 2.
    for (int32_t i = 0; i < head.subSecurityCnt; ++i) {
        ZeqMktDataRequestEntry e = {};
        memcpy(&e, body.data() + sizeof(head) + static_cast<size_t>(i) * sizeof(e), sizeof(e));
        if (e.mdProductType != ZEQ_MD_PRODUCT_TYPE_STOCK || head.subMode == ZEQ_SUB_MODE_DELETE
                || head.subMode == ZEQ_SUB_MODE_BATCH_DELETE) {
            continue;
        }
        const ZeqL1Snapshot snap = mdSimSnapshot(e.exchId, e.mdProductType, e.instrId, i);
        if (!writeTo(conn, wireMessage(ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT,
                    std::string_view(reinterpret_cast<const char *>(&snap), sizeof(snap))))) {
            return false;
        }
    }
    return true;
}

size_t ZeqMdSim::publish(MdSimPacking packing) {
    size_t written = 0;
    // runOnServer() returns after the command has run, which makes capturing the local count by
    // reference valid. On the server thread, the walk over connections() cannot collide with an
    // accept or a close.
    runOnServer([&] {
        for (auto &base : connections()) {
            auto &conn = static_cast<Connection &>(*base);
            if (conn.fd < 0 || conn.state != kLoggedOn) {
                continue;
            }
            std::vector<MdSimMessage> messages;
            {
                // The messages are built under the lock but written after it is released, because
                // publishTo() takes the same mutex. The data types are those of the client's
                // latest request, even if that one only removed entries.
                std::lock_guard<std::mutex> lock(mutex_);
                const auto it = subscriptions_.find(conn.index);
                if (!records_[conn.index].isAccepted || it == subscriptions_.end()) {
                    continue;
                }
                messages = mdSimPublication(it->second.entries, it->second.lastHead.dataTypes);
            }
            if (!publishTo(conn, std::move(messages), packing, written)) {
                closeConnection(conn);
            }
        }
    });
    return written;
}

size_t ZeqMdSim::publishScript(const std::vector<MdSimMessage> &messages, MdSimPacking packing) {
    size_t written = 0;
    runOnServer([&] {
        for (auto &base : connections()) {
            auto &conn = static_cast<Connection &>(*base);
            // Query channels get answers only: scripted market data would be taken for one.
            if (conn.fd < 0 || conn.state != kLoggedOn
                    || records_[conn.index].logon.channelType == ZEQ_CHANNEL_TYPE_QUERY) {
                continue;
            }
            // Each connection gets its own copy of the script, since publishTo() may shorten the
            // list at that connection's drop limit.
            if (!publishTo(conn, messages, packing, written)) {
                closeConnection(conn);
            }
        }
    });
    return written;
}

// Sends the bytes exactly as given, without framing, to every open logged-on connection, query
// channels included. They count neither towards the drop limit nor in any total.
void ZeqMdSim::publishRaw(const std::string &bytes) {
    runOnServer([&] {
        for (auto &base : connections()) {
            auto &conn = static_cast<Connection &>(*base);
            if (conn.fd >= 0 && conn.state == kLoggedOn && !writeTo(conn, bytes)) {
                closeConnection(conn);
            }
        }
    });
}

std::string mdSimBody(uint8_t msgId, uint8_t exchId, uint8_t mdProductType, int32_t instrId, bool isRepeated,
        size_t size, int32_t seq) {
    // Built with at least 24 bytes so that the 4-byte instrId fits at offset 20 or 12, then cut to
    // the wanted size. A size of 14 thus keeps only the first two bytes of an instrId at offset
    // 12.
    std::string body(std::max<size_t>(size, 24), '\0');
    for (size_t i = 3; i < body.size(); ++i) {
        // A pattern that follows from seq and position, so bodies with different seq differ and
        // can be recomputed. The mask keeps it within 0 to 127: seq 126 at position 3 gives 129,
        // stored as 1.
        body[i] = static_cast<char>((seq + static_cast<int32_t>(i)) & 0x7F);
    }
    body[0] = static_cast<char>(exchId);
    body[1] = static_cast<char>(mdProductType);
    body[2] = static_cast<char>(isRepeated ? 1 : 0);
    memcpy(&body[msgId == ZEQ_MSGTYPE_SECURITY_STATUS ? 20 : 12], &instrId, sizeof(instrId));
    body.resize(size);
    return body;
}

// Writes the messages up to the connection's drop limit; false when it is to close.
bool ZeqMdSim::publishTo(Connection &conn, std::vector<MdSimMessage> messages, MdSimPacking packing,
        size_t &written) {
    int dropAfter = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        dropAfter = config_.dropAfterMessages;
    }
    // With a limit of 5 and 3 already published, a call with 4 messages sends 2 and returns false,
    // so the caller closes the connection. Reaching the limit exactly closes it too, after the
    // full list.
    const bool isDropping = dropAfter > 0 && conn.published + static_cast<int>(messages.size()) >= dropAfter;
    if (isDropping) {
        // The lower bound of 0 matters when updateConfig() set the limit below what was already
        // published; a negative difference would turn into a huge size.
        messages.resize(static_cast<size_t>(std::max(dropAfter - conn.published, 0)));
    }
    std::string bytes;
    std::vector<std::string> framed;
    for (const MdSimMessage &m : messages) {
        const HeadFields head{0, m.msgId, 0, 0};
        // Compression wraps each message by itself, while a batch collects framed messages and
        // wraps them together below. Whatever the packing, one call makes a single write.
        if (packing == MdSimPacking::kLz4) {
            bytes += wireCompressed(head, m.body);
        } else if (packing == MdSimPacking::kBatch) {
            framed.push_back(wireMessage(head, m.body));
        } else {
            bytes += wireMessage(head, m.body);
        }
    }
    if (!framed.empty()) {
        bytes = wireBatch(HeadFields{0, ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT, 0, 0}, framed);
    }
    if (!bytes.empty() && !writeTo(conn, bytes)) {
        return false;
    }
    // Both counts grow only after writeTo() accepted the bytes, and they count messages, not
    // frames: a batch of 3 adds 3.
    conn.published += static_cast<int>(messages.size());
    written += messages.size();
    return !isDropping;
}

bool ZeqMdSim::onLogout(Connection &conn, const std::string &body) {
    std::lock_guard<std::mutex> lock(mutex_);
    records_[conn.index].isLoggedOut = body.empty();
    // A logout gets no answer, just the close, and only one with an empty body is recorded as
    // proper. The lock ends with this return, before onClose() takes it again.
    return false;
}

}  // namespace pev_test
