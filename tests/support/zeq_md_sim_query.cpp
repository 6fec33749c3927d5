// The query channel of the market-data simulator: answers from the configured security table.
#include <cstdio>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/framed_peer.hpp"
#include "support/zeq_md_sim.hpp"
#include "pev_api/pev_api_query.hpp"
#include "util/des.h"
#include "util/md5.h"
#include "zeq_api/zeq_api_msg_types.h"
#include "zeq_api/zeq_api_query_keys.h"
#include "zeq_api/zeq_api_query_records.h"

namespace pev_test {
namespace {

// Sent with an empty body when a single-security query finds no match. The paged queries instead
// answer such a case with a head that counts zero items.
constexpr uint8_t kNoDataStatus = 10;
constexpr uint8_t kNoDataDetail = 6;
// The status equals the no-data one, so only the detail tells the two answers apart.
constexpr uint8_t kTrafficStatus = 10;
constexpr uint8_t kTrafficDetail = 26;

template <typename T>
std::string recordBody(const T &record) {
    // The length is given explicitly because records contain zero bytes, at which a string built
    // from the pointer alone would end.
    return std::string(reinterpret_cast<const char *>(&record), sizeof(record));
}

}  // namespace

// Takes the first match in table order, so with exchange 0 a code listed on both markets yields
// the earlier entry. The result points into config_.securities and is null when nothing matches.
const MdSimSecurity *ZeqMdSim::findSecurity(uint8_t exchId, int32_t instrId) const {
    for (const MdSimSecurity &security : config_.securities) {
        if (security.instrId == instrId && (exchId == 0 || security.exchId == exchId)) {
            return &security;
        }
    }
    return nullptr;
}

// The last step of each query handler except the password change: silence, drop and traffic
// control, in that order, override the answer the caller prepared. The choice is made under
// mutex_, the write after its release. False means that nothing was answered, as when a handler
// refuses a malformed body.
bool ZeqMdSim::answerQuery(Connection &conn, uint8_t msgId, const std::string &body, uint8_t status,
        uint8_t detail) {
    bool isTrafficControlled = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Reports success without writing anything, and leaves the query uncounted.
        if (config_.isQrySilent) {
            return true;
        }
        // Counted before the comparison, so a setting of 3 drops the third query. Queries that end
        // up traffic-controlled count too.
        if (++singleQueries_ == config_.qryDropAtQuery) {
            return false;
        }
        // With a setting of 2, two queries are refused, the third is answered and resets the
        // counter, and the next two are refused again. The counter belongs to the simulator, so
        // all connections share it.
        if (trafficControlSent_ < config_.qryTrafficControlTimes) {
            ++trafficControlSent_;
            isTrafficControlled = true;
        } else {
            trafficControlSent_ = 0;
        }
    }
    if (isTrafficControlled) {
        // A client that took its position from this refusal would go on from 9999 instead of
        // repeating its request.
        ZeqQryRspHead bogus = {};
        bogus.lastPosition = 9999;
        return writeTo(conn, wireMessage(HeadFields{0, msgId, kTrafficStatus, kTrafficDetail},
                config_.qryTrafficControlWithBody ? recordBody(bogus) : std::string()));
    }
    return writeTo(conn, wireMessage(HeadFields{0, msgId, status, detail}, body));
}

bool ZeqMdSim::onQrySnapshot(Connection &conn, const std::string &body) {
    ZeqQryMktDataSnapshotReq req = {};
    if (!bodyAs(body, req)) {
        return false;
    }
    // Tested ahead of the lookup, so the rejected code need not be in the table; 0 turns the
    // rejection off.
    if (config_.qryRejectInstrId != 0 && req.instrId == config_.qryRejectInstrId) {
        return answerQuery(conn, ZEQ_MSGTYPE_QRY_MARKET_DATA_SNAPSHOT, config_.qryRejectWithBody ? kQryRejectText : "",
                config_.qryRejectStatus, config_.qryRejectDetail);
    }
    const MdSimSecurity *pSecurity = findSecurity(req.exchId, req.instrId);
    if (!pSecurity) {
        return answerQuery(conn, ZEQ_MSGTYPE_QRY_MARKET_DATA_SNAPSHOT, std::string(), kNoDataStatus, kNoDataDetail);
    }
    const ZeqL1Snapshot l1 = mdSimSnapshot(pSecurity->exchId, pSecurity->mdProductType, pSecurity->instrId, 0);
    ZeqMktDataSnapshot snap = {};
    // Relies on ZeqMktDataSnapshot starting with the layout of ZeqL1Snapshot and being no smaller.
    // Bytes past the copied part stay zero.
    memcpy(&snap, &l1, sizeof(l1));
    return answerQuery(conn, ZEQ_MSGTYPE_QRY_MARKET_DATA_SNAPSHOT, recordBody(snap), 0, 0);
}

bool ZeqMdSim::onQrySecurityStatus(Connection &conn, const std::string &body) {
    // The request record is the snapshot query's, so here too exchange 0 matches either market.
    ZeqQryMktDataSnapshotReq req = {};
    if (!bodyAs(body, req)) {
        return false;
    }
    if (config_.qryRejectInstrId != 0 && req.instrId == config_.qryRejectInstrId) {
        return answerQuery(conn, ZEQ_MSGTYPE_QRY_SECURITY_STATUS, config_.qryRejectWithBody ? kQryRejectText : "",
                config_.qryRejectStatus, config_.qryRejectDetail);
    }
    const MdSimSecurity *pSecurity = findSecurity(req.exchId, req.instrId);
    if (!pSecurity) {
        return answerQuery(conn, ZEQ_MSGTYPE_QRY_SECURITY_STATUS, std::string(), kNoDataStatus, kNoDataDetail);
    }
    ZeqSecurityStatus status = {};
    status.exchId = pSecurity->exchId;
    status.mdProductType = pSecurity->mdProductType;
    status.instrId = pSecurity->instrId;
    status.tradeDate = simTradingDay();
    // Pads with zeros to six digits: instrId 1 becomes "000001".
    snprintf(status.SecurityID, sizeof(status.SecurityID), "%06d", pSecurity->instrId);
    return answerQuery(conn, ZEQ_MSGTYPE_QRY_SECURITY_STATUS, recordBody(status), 0, 0);
}

// Has no no-data answer: a pair of exchange and product type without securities gets a normal
// record with a count of 0.
bool ZeqMdSim::onQryTrdSessionStatus(Connection &conn, const std::string &body) {
    ZeqQryTrdSessionStatusReq req = {};
    if (!bodyAs(body, req)) {
        return false;
    }
    ZeqTrdSessionStatus status = {};
    status.exchId = req.exchId;
    status.mdProductType = req.mdProductType;
    status.tradeDate = simTradingDay();
    int32_t count = 0;
    for (const MdSimSecurity &security : config_.securities) {
        // Each comparison adds 0 or 1. Both fields must match exactly; 0 is no wildcard here,
        // unlike in the list filters.
        count += security.exchId == req.exchId && security.mdProductType == req.mdProductType;
    }
    status.TotNoRelatedSym = count;
    snprintf(status.TradingSessionID, sizeof(status.TradingSessionID), "%s", "T111");
    return answerQuery(conn, ZEQ_MSGTYPE_QRY_TRD_SESSION_STATUS, recordBody(status), 0, 0);
}

namespace {

// List items are bare ZeqL1Snapshot records, not the ZeqMktDataSnapshot that answers the single
// query.
std::string snapshotItem(const MdSimSecurity &security) {
    return recordBody(mdSimSnapshot(security.exchId, security.mdProductType, security.instrId, 0));
}

std::string staticInfoItem(const MdSimSecurity &security) {
    ZeqStockStaticInfo info = {};
    snprintf(info.securityId, sizeof(info.securityId), "%06d", security.instrId);
    info.exchId = security.exchId;
    info.mdProductType = security.mdProductType;
    info.instrId = security.instrId;
    // A name longer than the field is cut to leave room for its NUL.
    snprintf(info.securityName, sizeof(info.securityName), "%s", security.name.c_str());
    return recordBody(info);
}

// Whether a security is one of the listed codes (an entry of exchange 0 matches either market).
bool isListed(const MdSimSecurity &security, const ZeqQrySecurityCodeEntry *pEntries, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        if (pEntries[i].instrId == security.instrId && (pEntries[i].exchId == 0 || pEntries[i].exchId == security.exchId)) {
            return true;
        }
    }
    // An empty list selects every security; after a non-empty one, getting here means no entry
    // matched.
    return count == 0;
}

// A list request: its fixed head, then exactly the entries it counts.
template <typename Req>
bool listRequest(const std::string &body, Req &req) {
    // The entries start where the fixed head ends, so a request counting 2 entries must be exactly
    // this size plus two entries long.
    constexpr size_t kHeadSize = offsetof(Req, securityCodeList);
    if (body.size() < kHeadSize) {
        return false;
    }
    // Callers pass an uninitialised request; clearing it makes the entries that were not sent read
    // as zero.
    req = {};
    memcpy(&req, body.data(), kHeadSize);
    // The range is tested before the size: a negative count would turn into a huge size_t, and the
    // upper bound limits what the second memcpy writes into req.
    if (req.securityCodeCnt < 0 || req.securityCodeCnt > ZEQ_QRY_MAX_PAGE_ITEMS
            || body.size() != kHeadSize + static_cast<size_t>(req.securityCodeCnt) * sizeof(ZeqQrySecurityCodeEntry)) {
        return false;
    }
    memcpy(&req, body.data(), body.size());
    return true;
}

}  // namespace

// Sends the page starting at index lastPosition of selected. With 5 securities and a page size of
// 2, requests at 0, 2 and 4 return lastPosition 2, 4 and 5, the third with isEnd set. Pages leave
// through answerQuery, so its silence, drop and traffic control apply to each of them.
bool ZeqMdSim::answerPage(Connection &conn, uint8_t msgId, const std::vector<const MdSimSecurity *> &selected,
        int32_t lastPosition, int64_t userInfo, std::string (*fnItem)(const MdSimSecurity &)) {
    // The page's settings alone: copying the whole table for every page would make a query of
    // 100,000 securities quadratic.
    struct {
        int32_t qryPageSize;
        int qryRejectPage;
        bool qryRejectWithBody;
        uint8_t qryRejectStatus;
        uint8_t qryRejectDetail;
        int qryLyingPage;
    } config;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        config = {config_.qryPageSize, config_.qryRejectPage, config_.qryRejectWithBody, config_.qryRejectStatus,
                config_.qryRejectDetail, config_.qryLyingPage};
    }
    // At least 1, which also keeps the division below from dividing by zero.
    const int32_t pageSize = config.qryPageSize > 0 ? config.qryPageSize : 1;
    const int32_t begin = lastPosition < 0 ? 0 : lastPosition;
    // Derived from the position, not counted, so asking for a page again hits the same page
    // setting. Numbers start at 1, hence a setting of 0 matches no page.
    const int pageNo = begin / pageSize + 1;
    ZeqQryRspHead head = {};
    head.userInfo = userInfo;
    std::string items;
    const auto total = static_cast<int32_t>(selected.size());
    for (int32_t i = begin; i < total && head.itemCount < pageSize; ++i) {
        items += fnItem(*selected[static_cast<size_t>(i)]);
        ++head.itemCount;
    }
    head.lastPosition = begin + head.itemCount;
    // A start at or past the end gives zero items, keeps the position and ends the query.
    head.isEnd = head.lastPosition >= total;
    // With a body, the rejection carries the complete page, and only status and detail mark it as
    // refused.
    if (pageNo == config.qryRejectPage) {
        return answerQuery(conn, msgId, config.qryRejectWithBody ? recordBody(head) + items : std::string(),
                config.qryRejectStatus, config.qryRejectDetail);
    }
    // Claims one item more than the body holds; lastPosition and isEnd keep their true values.
    if (pageNo == config.qryLyingPage) {
        ++head.itemCount;
    }
    return answerQuery(conn, msgId, recordBody(head) + items, 0, 0);
}

bool ZeqMdSim::onQrySnapshotList(Connection &conn, const std::string &body) {
    ZeqQrySnapshotListReq req;
    if (!listRequest(body, req)) {
        return false;
    }
    // Rebuilt for each page in table order; positions carry over between requests only while the
    // filter and the code list stay the same.
    std::vector<const MdSimSecurity *> selected;
    for (const MdSimSecurity &security : config_.securities) {
        const ZeqQrySnapshotListFilter &f = req.qryFilter;
        if ((f.exchId == 0 || f.exchId == security.exchId) && (f.mdProductType == 0 || f.mdProductType == security.mdProductType)
                && isListed(security, req.securityCodeList, req.securityCodeCnt)) {
            selected.push_back(&security);
        }
    }
    return answerPage(conn, ZEQ_MSGTYPE_QRY_SNAPSHOT_LIST, selected, req.lastPosition, req.qryFilter.userInfo,
            snapshotItem);
}

bool ZeqMdSim::onQryStockStaticInfoList(Connection &conn, const std::string &body) {
    ZeqQryStockStaticInfoListReq req;
    if (!listRequest(body, req)) {
        return false;
    }
    std::vector<const MdSimSecurity *> selected;
    for (const MdSimSecurity &security : config_.securities) {
        // Only the exchange and the code list select here; there is no product type filter as in
        // the snapshot list.
        if ((req.qryFilter.exchId == 0 || req.qryFilter.exchId == security.exchId)
                && isListed(security, req.securityCodeList, req.securityCodeCnt)) {
            selected.push_back(&security);
        }
    }
    return answerPage(conn, ZEQ_MSGTYPE_QRY_STOCK_STATIC_INFO_LIST, selected, req.lastPosition,
            req.qryFilter.userInfo, staticInfoItem);
}

bool ZeqMdSim::onQryStockStaticInfo(Connection &conn, const std::string &body) {
    ZeqQryStockStaticInfoReq req = {};
    if (!bodyAs(body, req)) {
        return false;
    }
    const ZeqQryStockStaticInfoFilter &f = req.qryFilter;
    // The text may fill its field without a NUL, hence the bounded copy. "000001" becomes 1; an
    // empty or non-numeric text becomes 0, which filters nothing.
    const int32_t codeOfText = f.securityId[0] ? atoi(std::string(f.securityId, strnlen(f.securityId, sizeof(f.securityId))).c_str()) : 0;
    std::vector<const MdSimSecurity *> selected;
    for (const MdSimSecurity &security : config_.securities) {
        if ((f.exchId == 0 || f.exchId == security.exchId) && (f.instrId == 0 || f.instrId == security.instrId)
                && (codeOfText == 0 || codeOfText == security.instrId)) {
            selected.push_back(&security);
        }
    }
    return answerPage(conn, ZEQ_MSGTYPE_QRY_STOCK_STATIC_INFO, selected, req.lastPosition, f.userInfo,
            staticInfoItem);
}

bool ZeqMdSim::onQryApplUpgradeInfo(Connection &conn, const std::string &body) {
    if (!body.empty()) {
        return false;
    }
    // A single copy under the lock keeps the reject settings, passwords and ids below consistent
    // with each other.
    MdSimConfig config;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        config = config_;
    }
    // This answer counts as page 1 of the paged queries' reject setting, but its rejection never
    // has a body.
    if (config.qryRejectPage == 1) {
        return answerQuery(conn, ZEQ_MSGTYPE_QRY_APPL_UPGRADE_INFO, std::string(), config.qryRejectStatus,
                config.qryRejectDetail);
    }
    ZeqApplUpgradeInfo info = {};
    ZeqApplUpgradeItem &item = info.applUpgradeItems[0];
    snprintf(item.applName, sizeof(item.applName), "%s", "zeq_api");
    snprintf(item.newApplVerId, sizeof(item.newApplVerId), "%s", "0.15.13");
    snprintf(item.primarySource.ipAddress, sizeof(item.primarySource.ipAddress), "%s", "10.0.0.1");
    snprintf(item.primarySource.password, sizeof(item.primarySource.password), "%s",
            config.upgradePrimaryPassword.c_str());
    ZeqApiQryKeys keys;
    ZeqApi_GetQryKeys(&keys);
    char key[pev::kApplUpgradeKeyTextSize];
    // The key text depends on the session id and client id, so the receiver needs the same two
    // values to decipher the password.
    pev::applUpgradeKeyText(key, config.sessionId, config.clientId, keys.applUpgradeKeyConstant);
    // Ciphers the whole field in place, padding included, so the plain text has to be written
    // first.
    SDes_EncryptBytes(item.primarySource.password, sizeof(item.primarySource.password), key);
    item.primarySource.encryptMethod = 16;
    // This source keeps encryptMethod 0 and a plain password, so one answer shows a client both
    // forms.
    snprintf(item.secondarySource.password, sizeof(item.secondarySource.password), "%s",
            config.upgradeSecondaryPassword.c_str());
    return answerQuery(conn, ZEQ_MSGTYPE_QRY_APPL_UPGRADE_INFO, recordBody(info), 0, 0);
}

namespace {

constexpr uint8_t kRejectStatus = 10;
constexpr uint8_t kWrongPasswordDetail = 14;
constexpr uint8_t kUnchangedPasswordDetail = 29;

// A deciphered password field up to its NUL, never past the field.
std::string changeFieldText(char (&field)[40], const char *pKey) {
    // Deciphers inside the caller's request, so each field may go through here only once.
    SDes_DecryptBytes(field, sizeof(field), pKey);
    return std::string(field, strnlen(field, sizeof(field)));
}

}  // namespace

// Writes its answer directly, bypassing answerQuery and its silence, drop and traffic control. A
// successful change is stored in config_.users, so the next request is checked against the new
// password.
bool ZeqMdSim::onChangePassword(Connection &conn, const std::string &body) {
    ZeqChangePasswordReq req = {};
    if (body.size() != sizeof(req)) {
        return false;
    }
    memcpy(&req, body.data(), sizeof(req));
    ZeqApiQryKeys keys;
    ZeqApi_GetQryKeys(&keys);
    char key[pev::kApplUpgradeKeyTextSize];
    uint8_t detail = 0;
    ZeqChangePasswordRsp rsp = {};
    rsp.encryptMethod = req.encryptMethod;
    memcpy(rsp.username, req.username, sizeof(rsp.username));
    rsp.userInfo = req.userInfo;
    rsp.transDate = simTradingDay();
    rsp.transTime = 93000000;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pev::applUpgradeKeyText(key, config_.sessionId, config_.clientId, keys.changePasswordKeyConstant);
        MdSimRecord &record = records_[conn.index];
        ++record.passwordChanges;
        // Recorded before the verdict, so refused attempts can be inspected too.
        record.changeOldDigest = changeFieldText(req.oldPassword, key);
        record.changeNewPassword = changeFieldText(req.newPassword, key);

        // The account is the one that logged on over this connection; the username in the request
        // is merely echoed.
        const std::string username(record.logon.username, strnlen(record.logon.username,
                sizeof(record.logon.username)));
        auto user = config_.users.find(username);
        // The old password arrives as MD5 text and the new one as plain text, so only the old one
        // is compared with a digest.
        char expected[SMD5_TEXT_SIZE] = "";
        if (user != config_.users.end()) {
            SMd5_MdString(expected, user->second.data(), static_cast<int32_t>(user->second.size()));
        }
        // Comes first, so a new password equal to the current one gets detail 29 even when the old
        // digest is wrong or encryptMethod is not 17.
        if (user != config_.users.end() && record.changeNewPassword == user->second) {
            detail = kUnchangedPasswordDetail;
        } else if (user == config_.users.end() || req.encryptMethod != 17 || record.changeOldDigest != expected) {
            detail = kWrongPasswordDetail;
        } else {
            user->second = record.changeNewPassword;
        }
    }
    rsp.rejReason = detail;
    return writeTo(conn, wireMessage(HeadFields{0, ZEQ_MSGTYPE_CMD_CHANGE_PASSWORD,
            detail ? kRejectStatus : uint8_t{0}, detail}, recordBody(rsp)));
}

}  // namespace pev_test
