// The parts of a query both ends of a query channel share (the kit, the simulator of the tests and
// the fuzz target): the reply's receipt and checks, the bodies without a record of their own, and
// the key of the upgrade information's passwords.
#ifndef PEV_PEV_API_PEV_API_QUERY_HPP
#define PEV_PEV_API_PEV_API_QUERY_HPP

#include <cstdint>

#include "net/general_client_env/general_client_env.h"
#include "net/socket_message/socket_message.h"
#include "pev_api/pev_api_query.h"

namespace pev {

inline constexpr int32_t kQryRspHeadSize = static_cast<int32_t>(sizeof(PevQryRspHead));
inline constexpr int32_t kQryReqHeadSize = static_cast<int32_t>(sizeof(PevQryReqHead));
// Each wait for a reply.
inline constexpr int32_t kQryWaitMs = 15000;
// The traffic-control rejection, retried without limit.
inline constexpr int32_t kQryTrafficControlCode = 1026;
// What a single-item query reports when the server has no item.
inline constexpr int32_t kQryNoDataCode = 1006;

// The body of the trading-day reply.
struct QryTradingDayRsp {
    int32_t tradingDay;     // YYYYMMDD
    uint8_t __filler[4];
};
static_assert(sizeof(QryTradingDayRsp) == 8, "wire layout");

// The body of the counter-cash request: the cash account alone, no paging head.
struct QryCounterCashReq {
    char cashAcctId[PEV_CASH_ACCT_ID_SIZE];
};
static_assert(sizeof(QryCounterCashReq) == 16, "wire layout");

/*
 * Receives one reply of type msgId into pPage (pageSize bytes): through the session's codec buffer,
 * decompressing an LZ4 body, when isCompressible; straight into pPage otherwise. On success the
 * head's msgSize is the body's size in the page and, with clearsTail, the bytes behind it up to
 * pageSize are zero, so that nothing of an earlier reply can be read as this one's (a caller's own
 * record keeps them). 0; a positive errno of the socket (32 closed, 110 time-out); -74 for another
 * type or a body too large; -8 for a body that does not decompress. The session layer logs the
 * last two.
 */
int32_t qryRecvReply(SSessionInfo *pChannel, uint8_t msgId, void *pPage, int32_t pageSize, bool isCompressible,
        SMsgHead &outHead, bool clearsTail = true) noexcept;

/*
 * The items a paged reply of bodySize bytes holds, with its head in outHead: 0 when its itemCount is
 * 0 or less; -74 when the itemCount claims more items than the body holds (logged).
 */
int32_t qryPageItemCount(const void *pPage, int32_t bodySize, int32_t itemSize, PevQryRspHead &outHead) noexcept;

// The key constant of the upgrade passwords in effect.
uint64_t applUpgradeKeyConstant() noexcept;

// The DES key text of the upgrade passwords (DES uses its first 8 characters).
inline constexpr int32_t kApplUpgradeKeyTextSize = 48;
void applUpgradeKeyText(char (&outKey)[kApplUpgradeKeyTextSize], uint64_t sessionId, int16_t clientId,
        uint64_t keyConstant) noexcept;

}  // namespace pev

#endif  // PEV_PEV_API_PEV_API_QUERY_HPP
