// The query channel of the market-data simulator: answers from the configured security table.
#include <cstdio>
#include <cstring>

#include "support/framed_peer.hpp"
#include "support/zeq_md_sim.hpp"
#include "zeq_api/zeq_api_msg_types.h"
#include "zeq_api/zeq_api_query_records.h"

namespace pev_test {
namespace {

constexpr uint8_t kNoDataStatus = 10;
constexpr uint8_t kNoDataDetail = 6;
constexpr uint8_t kTrafficStatus = 10;
constexpr uint8_t kTrafficDetail = 26;

template <typename T>
std::string recordBody(const T &record) {
    return std::string(reinterpret_cast<const char *>(&record), sizeof(record));
}

}  // namespace

const MdSimSecurity *ZeqMdSim::findSecurity(uint8_t exchId, int32_t instrId) const {
    for (const MdSimSecurity &security : config_.securities) {
        if (security.instrId == instrId && (exchId == 0 || security.exchId == exchId)) {
            return &security;
        }
    }
    return nullptr;
}

bool ZeqMdSim::answerQuery(Connection &conn, uint8_t msgId, const std::string &body, uint8_t status,
        uint8_t detail) {
    bool isTrafficControlled = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (trafficControlSent_ < config_.qryTrafficControlTimes) {
            ++trafficControlSent_;
            isTrafficControlled = true;
        } else {
            trafficControlSent_ = 0;
        }
    }
    if (isTrafficControlled) {
        return sendAll(conn.fd, wireMessage(HeadFields{0, msgId, kTrafficStatus, kTrafficDetail}, std::string()));
    }
    return sendAll(conn.fd, wireMessage(HeadFields{0, msgId, status, detail}, body));
}

bool ZeqMdSim::onQrySnapshot(Connection &conn, const std::string &body) {
    ZeqQryMktDataSnapshotReq req = {};
    if (!bodyAs(body, req)) {
        return false;
    }
    const MdSimSecurity *pSecurity = findSecurity(req.exchId, req.instrId);
    if (!pSecurity) {
        return answerQuery(conn, ZEQ_MSGTYPE_QRY_MARKET_DATA_SNAPSHOT, std::string(), kNoDataStatus, kNoDataDetail);
    }
    const ZeqL1Snapshot l1 = mdSimSnapshot(pSecurity->exchId, pSecurity->mdProductType, pSecurity->instrId, 0);
    ZeqMktDataSnapshot snap = {};
    memcpy(&snap, &l1, sizeof(l1));
    return answerQuery(conn, ZEQ_MSGTYPE_QRY_MARKET_DATA_SNAPSHOT, recordBody(snap), 0, 0);
}

bool ZeqMdSim::onQrySecurityStatus(Connection &conn, const std::string &body) {
    ZeqQryMktDataSnapshotReq req = {};
    if (!bodyAs(body, req)) {
        return false;
    }
    const MdSimSecurity *pSecurity = findSecurity(req.exchId, req.instrId);
    if (!pSecurity) {
        return answerQuery(conn, ZEQ_MSGTYPE_QRY_SECURITY_STATUS, std::string(), kNoDataStatus, kNoDataDetail);
    }
    ZeqSecurityStatus status = {};
    status.exchId = pSecurity->exchId;
    status.mdProductType = pSecurity->mdProductType;
    status.instrId = pSecurity->instrId;
    status.tradeDate = 20261217;
    snprintf(status.SecurityID, sizeof(status.SecurityID), "%06d", pSecurity->instrId);
    return answerQuery(conn, ZEQ_MSGTYPE_QRY_SECURITY_STATUS, recordBody(status), 0, 0);
}

bool ZeqMdSim::onQryTrdSessionStatus(Connection &conn, const std::string &body) {
    ZeqQryTrdSessionStatusReq req = {};
    if (!bodyAs(body, req)) {
        return false;
    }
    ZeqTrdSessionStatus status = {};
    status.exchId = req.exchId;
    status.mdProductType = req.mdProductType;
    status.tradeDate = 20261217;
    int32_t count = 0;
    for (const MdSimSecurity &security : config_.securities) {
        count += security.exchId == req.exchId && security.mdProductType == req.mdProductType;
    }
    status.TotNoRelatedSym = count;
    snprintf(status.TradingSessionID, sizeof(status.TradingSessionID), "%s", "T111");
    return answerQuery(conn, ZEQ_MSGTYPE_QRY_TRD_SESSION_STATUS, recordBody(status), 0, 0);
}

}  // namespace pev_test
