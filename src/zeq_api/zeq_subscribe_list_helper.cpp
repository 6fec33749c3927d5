// The local subscription list of a market-data channel: a subscription request applied to it as
// a server would apply it, and the filter that lets through only the multicast messages the list
// holds.
#define SLOG_THIS_MASK 0
#define SLOG_SOURCE_NAME "zeq_async_api"

#include "zeq_api/zeq_async_api.h"

#include <sched.h>

#include <cerrno>
#include <cstring>

#include "collection/comparators.hpp"
#include "collection/hash_functions.h"
#include "collection/ring_buf/ring_buf.h"
#include "log/nuv_log.h"
#include "zeq_api/zeq_api_msg_types.h"
#include "zeq_api/zeq_api_session_records.h"
#include "zeq_api/zeq_api_settings.hpp"
#include "zeq_api/zeq_async_api_internal.hpp"

namespace {

// The largest subSecurityCnt a request may carry: 100000 is accepted, 100001 is refused as a
// whole.
constexpr int32_t kMaxEntryCount = 100000;
// Lists stamped with an older version know neither tick type 2 nor the second order form.
constexpr int32_t kVersionOfNewTypes = 1001512000;
// Size of a security number, both as a key of the option tables and as the field read from a
// message body.
constexpr int32_t kKeySize = static_cast<int32_t>(sizeof(int32_t));
constexpr int32_t kLockSpinsBeforeYield = 1000;

// These values are also the second index of modes and counts. They start at 1, which leaves 0 free
// to mean "take it from the message" in a FilterRule.
enum Product : uint8_t { kStock = 1, kIndex = 2, kOption = 3 };

// The data-type bits each flag stands for, in flag order; the first flag has none.
constexpr int32_t kFlagBits[ZEQ_SUB_LIST_DATA_TYPE_FLAG_COUNT] = {
    0, ZEQ_SUB_DATA_TYPE_L1_SNAPSHOT, ZEQ_SUB_DATA_TYPE_L2_SNAPSHOT, ZEQ_SUB_DATA_TYPE_L2_BEST_ORDERS,
    ZEQ_SUB_DATA_TYPE_L2_TRADE, ZEQ_SUB_DATA_TYPE_L2_ORDER, ZEQ_SUB_DATA_TYPE_L2_SSE_ORDER,
    ZEQ_SUB_DATA_TYPE_INDEX_SNAPSHOT, ZEQ_SUB_DATA_TYPE_OPTION_SNAPSHOT, ZEQ_SUB_DATA_TYPE_L2_MARKET_OVERVIEW,
    ZEQ_SUB_DATA_TYPE_TRADING_SESSION_STATUS, ZEQ_SUB_DATA_TYPE_SECURITY_STATUS,
};
// The flags a level-1 list never takes.
constexpr int32_t kLevel2Flags[] = {ZEQ_SUB_LIST_FLAG_L2_SNAPSHOT, ZEQ_SUB_LIST_FLAG_L2_BEST_ORDERS,
        ZEQ_SUB_LIST_FLAG_L2_TRADE, ZEQ_SUB_LIST_FLAG_L2_ORDER, ZEQ_SUB_LIST_FLAG_L2_SSE_ORDER,
        ZEQ_SUB_LIST_FLAG_MARKET_OVERVIEW};

// The six exchange-and-product flags of a request and the cell each one sets.
struct FlagCell {
    // A pointer to member, so that one loop over kFlagCells can serve all the flags of a request.
    int8_t ZeqMktDataRequestReq::*pFlag;
    uint8_t exchId;
    uint8_t product;
};
constexpr FlagCell kFlagCells[] = {
    {&ZeqMktDataRequestReq::sseStockFlag, ZEQ_EXCH_SSE, kStock},
    {&ZeqMktDataRequestReq::sseIndexFlag, ZEQ_EXCH_SSE, kIndex},
    {&ZeqMktDataRequestReq::sseOptionFlag, ZEQ_EXCH_SSE, kOption},
    {&ZeqMktDataRequestReq::szseStockFlag, ZEQ_EXCH_SZSE, kStock},
    {&ZeqMktDataRequestReq::szseIndexFlag, ZEQ_EXCH_SZSE, kIndex},
    {&ZeqMktDataRequestReq::szseOptionFlag, ZEQ_EXCH_SZSE, kOption},
};

// Has to hold before an exchange number is used to choose a bitmap or an option table.
bool isListedExch(int32_t exchId) {
    return exchId == ZEQ_EXCH_SSE || exchId == ZEQ_EXCH_SZSE;
}

// Stocks and indexes of one exchange share a bitmap, so a number has a single bit whichever of the
// two products it was listed under. Options are kept in a hash table instead.
bool isStockLike(int32_t product) {
    return product == kStock || product == kIndex;
}

bool isStockNumber(int32_t instrId) {
    return instrId >= 1 && instrId <= ZEQ_SUB_LIST_MAX_STOCK_INSTR_ID;
}

bool isOptionNumber(int32_t instrId) {
    return instrId >= 1 && instrId <= ZEQ_SUB_LIST_MAX_OPTION_INSTR_ID;
}

// Number 13 is byte 1 (13 >> 3), bit 5 (13 & 7). No range is checked here, so callers test
// isStockNumber first.
bool testBit(const uint8_t *pBitmap, int32_t n) {
    return (pBitmap[n >> 3] >> (n & 7)) & 1;
}

SHashTable *optionTableOf(const ZeqSubscribeList &list, int32_t exchId) {
    return &list.pOptionTables[exchId]->table;
}

// The number itself is passed as the hash. Insertion and removal do the same, and all three must
// agree or a listed option would not be found.
bool hasOption(const ZeqSubscribeList &list, int32_t exchId, int32_t instrId) {
    return isOptionNumber(instrId)
            && SHash_IsContainsHash(optionTableOf(list, exchId), &instrId, kKeySize, static_cast<uint32_t>(instrId));
}

// The pointers aim into the list object itself. A bytewise copy of a list would still point at the
// bitmaps and tables of its source until this is run on the copy.
void fillPointerTables(ZeqSubscribeList &list) {
    for (int32_t i = 0; i < ZEQ_SUB_LIST_EXCH_COUNT; ++i) {
        const bool isSzse = i == ZEQ_EXCH_SZSE;
        list.pBitmaps[i] = isSzse ? list.szseBitmap : list.sseBitmap;
        list.pOptionTables[i] = isSzse ? &list.szseOptionTable : &list.sseOptionTable;
    }
}

bool initOptionTable(ZeqSubListOptionTable &table, const char *pFailure) {
    // The nodes and keys lie inside the list, so the table works in the list's own memory. The
    // data size is 0 because the table is a plain set of numbers.
    if (SHash_Initialize(&table.table, ZEQ_SUB_LIST_OPTION_CAPACITY, ZEQ_SUB_LIST_OPTION_TABLE_SIZE, kKeySize, 0,
            table.nodes, sizeof(table.nodes), table.keys, sizeof(table.keys), nullptr, 0) != 0) {
        // The logger is called directly so that the line carries the name of the public reset
        // function instead of this helper's.
        _SLog_LogImpl(SLOG_SOURCE_NAME, (int32_t) sizeof(SLOG_SOURCE_NAME), __LINE__, "ZeqSubscribeList_ResetSubscribeInfo",
                SLOG_THIS_MASK, &__NUV_slogLevels[SLOG_LEVEL_ERROR], "%s", pFailure);
        return false;
    }
    SHash_SetHashFunction(&table.table, SHashFunc_Int32, SComparator_Int32, SCopier_Int32, SPrinter_Int32);
    return true;
}

// A request's tick field: taken when within its range, else 0.
uint8_t tickValue(uint8_t value, uint8_t maxValue) {
    return value <= maxValue ? value : 0;
}

// Types 0 and 1 pass for any version. Type 2 needs a list stamped 1001512000 or later; on an older
// list, or for a larger value, the result is 0.
uint8_t tickTypeOf(const ZeqSubscribeList &list, uint8_t tickType) {
    if (tickType <= 1) {
        return tickType;
    }
    return tickType == 2 && list.versionNumber >= kVersionOfNewTypes ? 2 : 0;
}

// The four byte fields of a request; an append keeps a field whose value is 127 or more.
void takeTickFields(ZeqSubscribeList &list, const ZeqMktDataRequestReq &req, bool isAppend) {
    // The test looks at the raw value, while the stored one has been through its range check.
    // Appending a tickExpireType of 5 therefore stores 0, whereas 200 leaves the old setting
    // alone. A replacing request stores 0 in both cases.
    auto take = [isAppend](uint8_t &field, uint8_t value, uint8_t taken) {
        if (!isAppend || value < 127) {
            field = taken;
        }
    };
    take(list.channelNos, req.__channelNos, req.__channelNos);
    take(list.tickExpireType, req.tickExpireType, tickValue(req.tickExpireType, 3));
    take(list.tickRebuildFlag, req.tickRebuildFlag, tickValue(req.tickRebuildFlag, 2));
    take(list.tickType, req.tickType, tickTypeOf(list, req.tickType));
}

// Zero or a negative dataTypes turns on all flags; a positive value turns on just the flags whose
// bits it names. The version and level limits come last so that they also cut down the "all types"
// case.
void takeDataTypes(ZeqSubscribeList &list, int32_t dataTypes, int32_t mdLevel) {
    for (int32_t i = 0; i < ZEQ_SUB_LIST_DATA_TYPE_FLAG_COUNT; ++i) {
        list.dataTypeFlags[i] = dataTypes <= 0 ? 1 : 0;
    }
    if (dataTypes > 0) {
        // Flag 0 has no bit of its own, so a request that names its types leaves it off.
        for (int32_t i = 1; i < ZEQ_SUB_LIST_DATA_TYPE_FLAG_COUNT; ++i) {
            list.dataTypeFlags[i] = (dataTypes & kFlagBits[i]) ? 1 : 0;
        }
        // Level-1 stocks bring level-1 indexes and options with them.
        if (dataTypes & ZEQ_SUB_DATA_TYPE_L1_SNAPSHOT) {
            list.dataTypeFlags[ZEQ_SUB_LIST_FLAG_L1_INDEX] = 1;
            list.dataTypeFlags[ZEQ_SUB_LIST_FLAG_L1_OPTION] = 1;
        }
    }
    if (list.versionNumber < kVersionOfNewTypes) {
        list.dataTypeFlags[ZEQ_SUB_LIST_FLAG_L2_SSE_ORDER] = 0;
    }
    // Only level 1 is restricted. The local subscription passes 0 and so keeps the level-2 flags.
    if (mdLevel == 1) {
        for (int32_t flag : kLevel2Flags) {
            list.dataTypeFlags[flag] = 0;
        }
    }
}

// Clears every listing, mode and count; the tables stay initialised.
void clearListings(ZeqSubscribeList &list) {
    memset(list.modes, 0, sizeof(list.modes));
    memset(list.counts, 0, sizeof(list.counts));
    memset(list.sseBitmap, 0, sizeof(list.sseBitmap));
    memset(list.szseBitmap, 0, sizeof(list.szseBitmap));
    SHash_Clear(&list.sseOptionTable.table);
    SHash_Clear(&list.szseOptionTable.table);
    // Resetting a list gets its pointers here too, since the memset before it has wiped them.
    fillPointerTables(list);
}

// Turns a request flag into a cell's mode: -1 lets everything through, 0 nothing, and 1 leaves the
// decision to the listed numbers. Flag 0 gives 1, flag 1 or a negative flag gives -1, and flag 2
// gives 0.
int8_t modeOfFlag(int8_t flag) {
    if (flag < 0 || flag == 1) {
        return -1;
    }
    return flag == 0 ? 1 : 0;
}

// Bundles what the entry functions share. It holds references, so it must not outlive the request
// being applied.
struct RequestCtx {
    const SSocketChannelInfo &channel;
    const char *pChannelTag;
    ZeqSubscribeList &list;
    ZeqSubscribeResult &result;
};

void warnEntry(const RequestCtx &ctx, const char *pWhat, const ZeqMktDataRequestEntry &entry) {
    SLOG_WARN("%s remoteAddr[%s:%d], channelTag[%s], exchId[%hhu], mdProductType[%hhu], instrId[%d]", pWhat,
            ctx.channel.remoteAddr, ctx.channel.remotePort, ctx.pChannelTag, entry.exchId, entry.mdProductType,
            entry.instrId);
}

// Takes one number off the list. The cell's mode stays as it is, so in a cell with mode -1
// messages of the deleted number still pass. Removing a number that is not listed changes nothing
// and logs nothing.
void deleteEntry(const RequestCtx &ctx, const ZeqMktDataRequestEntry &entry) {
    const int32_t e = entry.exchId;
    const int32_t p = entry.mdProductType;
    // The cell is addressed before the tests below, which relies on checkRequest having confirmed
    // the exchange and product of each entry.
    int32_t &count = ctx.list.counts[e][p];
    if (isListedExch(e) && isStockLike(p) && isStockNumber(entry.instrId)) {
        uint8_t *pBitmap = ctx.list.pBitmaps[e];
        if (testBit(pBitmap, entry.instrId)) {
            pBitmap[entry.instrId >> 3] = static_cast<uint8_t>(pBitmap[entry.instrId >> 3] & ~(1u << (entry.instrId & 7)));
            // The shared bitmap may hold a number that was counted under the other product, so the
            // count is kept from falling below 0.
            if (count > 0) {
                --count;
            }
        }
        return;
    }
    if (isListedExch(e) && p == kOption && isOptionNumber(entry.instrId)) {
        const int32_t ret = SHash_RemoveByHash(optionTableOf(ctx.list, e), &entry.instrId, kKeySize,
                static_cast<uint32_t>(entry.instrId));
        if (ret == 0) {
            if (count > 0) {
                --count;
            }
            return;
        }
        // Any other failure falls through to the warning, as does a number above the limit for its
        // product.
        if (ret == -ENOENT) {
            return;
        }
    }
    warnEntry(ctx, "Invalid unsubscribe entry, ignored!", entry);
}

// An entry already in the list counts for this request; it raises the cell's count only where
// the list's own figure for the cell (its mode, or its count when the mode lists) is still 0.
void countPresent(const RequestCtx &ctx, int32_t e, int32_t p) {
    const int8_t mode = ctx.list.modes[e][p];
    const int32_t value = mode <= 0 ? mode : ctx.list.counts[e][p];
    if (value == 0) {
        ++ctx.list.counts[e][p];
    }
    // The result counts entries named by this request, new or not. An append uses it to decide
    // whether a cell becomes a listed one, so a code that was already present must count too.
    ++ctx.result.counts[e][p];
}

// false when the option table is full: the request stops there.
bool addEntry(const RequestCtx &ctx, const ZeqMktDataRequestEntry &entry) {
    // A new number raises both the list's count and the request's. A number above its product's
    // limit passes checkRequest, which asks only for a positive one; it ends in the warning below
    // and the request goes on.
    const int32_t e = entry.exchId;
    const int32_t p = entry.mdProductType;
    if (isListedExch(e) && isStockLike(p) && isStockNumber(entry.instrId)) {
        uint8_t *pBitmap = ctx.list.pBitmaps[e];
        if (testBit(pBitmap, entry.instrId)) {
            countPresent(ctx, e, p);
        } else {
            pBitmap[entry.instrId >> 3] = static_cast<uint8_t>(pBitmap[entry.instrId >> 3] | (1u << (entry.instrId & 7)));
            ++ctx.list.counts[e][p];
            ++ctx.result.counts[e][p];
        }
        return true;
    }
    if (isListedExch(e) && p == kOption && isOptionNumber(entry.instrId)) {
        const int32_t ret = SHash_InsertWithHash(optionTableOf(ctx.list, e), &entry.instrId, kKeySize,
                static_cast<uint32_t>(entry.instrId), nullptr, 0);
        if (ret == 0) {
            ++ctx.list.counts[e][p];
            ++ctx.result.counts[e][p];
            return true;
        }
        if (ret == -EEXIST) {
            countPresent(ctx, e, p);
            return true;
        }
        // Entries added before the full table was met stay in the list; nothing is rolled back.
        if (ret == -ENOSPC) {
            SLOG_ERROR("Too many subscribed option count, ignored! remoteAddr[%s:%d], channelTag[%s], exchId[%hhu], "
                    "mdProductType[%hhu], instrId[%d], sseOptionCnt[%u], szseOptionCnt[%u]", ctx.channel.remoteAddr,
                    ctx.channel.remotePort, ctx.pChannelTag, entry.exchId, entry.mdProductType, entry.instrId,
                    SHash_GetLength(&ctx.list.sseOptionTable.table), SHash_GetLength(&ctx.list.szseOptionTable.table));
            return false;
        }
    }
    warnEntry(ctx, "Invalid subscribe entry, ignored!", entry);
    return true;
}

// Sets errno along with the return value, because the local subscription reports errno to its
// caller.
int32_t refuse() {
    errno = EINVAL;
    return -EINVAL;
}

// Two separate ranges are valid: the plain modes up to ZEQ_SUB_MODE_DELETE and the batch modes.
// Values between them are refused.
bool isValidMode(uint8_t subMode) {
    return subMode <= ZEQ_SUB_MODE_DELETE || (subMode >= ZEQ_SUB_MODE_BATCH_BEGIN && subMode <= ZEQ_SUB_MODE_BATCH_END);
}

// Runs in full before anything is changed, so a refused request leaves the list, the response and
// the result as they were. The request pointer is tested before its fields are read, and a null
// entry array is accepted when the count is 0.
int32_t checkRequest(const SSocketChannelInfo *pChannelInfo, const char *pChannelTag,
        const ZeqMktDataRequestReq *pReq, const ZeqMktDataRequestEntry *pEntries, const ZeqSubscribeList *pSubList,
        const ZeqMktDataRequestRsp *pRsp, const ZeqSubscribeResult *pResult) {
    constexpr char kFunction[] = "ZeqSubscribeHelper_DealSubscribeRequest";
    // Logs under the public function's name and yields the -EINVAL that the caller returns, so
    // each check is a single statement.
    auto fail = [&](auto... args) {
        _SLog_LogImpl(SLOG_SOURCE_NAME, (int32_t) sizeof(SLOG_SOURCE_NAME), __LINE__, kFunction, SLOG_THIS_MASK,
                &__NUV_slogLevels[SLOG_LEVEL_ERROR], args...);
        return refuse();
    };
    if (!pChannelInfo || !pChannelTag) {
        return fail("Invalid params! pChannelInfo[%p], pChannelTag[%s]", static_cast<const void *>(pChannelInfo),
                pChannelTag ? pChannelTag : "NULL");
    }
    if (!pSubList || !pRsp || !pResult) {
        return fail("Invalid params! pSubList[%p], pOutDataRequestRsp[%p], pOutSubscribeResult[%p]",
                static_cast<const void *>(pSubList), static_cast<const void *>(pRsp),
                static_cast<const void *>(pResult));
    }
    if (!pReq || pReq->subSecurityCnt < 0) {
        return fail("Invalid params! pDataRequestReq[%p], subSecurityCnt[%d]", static_cast<const void *>(pReq),
                pReq ? pReq->subSecurityCnt : 0);
    }
    if (pReq->subSecurityCnt > 0 && !pEntries) {
        return fail("Invalid params, entries pointer is null! subSecurityCnt[%d], pEntries[%p]", pReq->subSecurityCnt,
                static_cast<const void *>(pEntries));
    }
    if (pReq->subSecurityCnt > kMaxEntryCount) {
        return fail("Invalid params, too many securities! subSecurityCnt[%d]", pReq->subSecurityCnt);
    }
    if (!isValidMode(pReq->subMode)) {
        return fail("Invalid sub-mode! subMode[%hhu]", pReq->subMode);
    }
    // One bad entry refuses the whole request, even if it is the last. The entry functions depend
    // on this when they use the exchange and product as indexes.
    for (int32_t i = 0; i < pReq->subSecurityCnt; ++i) {
        const ZeqMktDataRequestEntry &entry = pEntries[i];
        if (!isListedExch(entry.exchId) || entry.mdProductType < kStock || entry.mdProductType > kOption
                || entry.instrId <= 0) {
            return fail("Invalid security info! index[%d], exchId[%hhu], mdProductType[%hhu], instrId[%d]", i,
                    entry.exchId, entry.mdProductType, entry.instrId);
        }
    }
    return 0;
}

// Answers from the list's state after the request, not from the request itself, so replaced or
// restricted values show up.
void fillResponse(const ZeqSubscribeList &list, const ZeqMktDataRequestReq &req, ZeqMktDataRequestRsp &rsp) {
    rsp.subMode = req.subMode;
    rsp.tickType = list.tickType;
    rsp.tickRebuildFlag = list.tickRebuildFlag;
    rsp.tickExpireType = list.tickExpireType;
    rsp.__channelNos = list.channelNos;
    rsp.isRequireInitialMktData = 0;
    rsp.beginTime = 0;
    int32_t dataTypes = 0;
    // Rebuilt from the flags: a request for the level-1 snapshot bit alone comes back with the
    // index and option snapshot bits as well, because takeDataTypes turned those on.
    for (int32_t i = 1; i < ZEQ_SUB_LIST_DATA_TYPE_FLAG_COUNT; ++i) {
        if (list.dataTypeFlags[i]) {
            dataTypes |= kFlagBits[i];
        }
    }
    rsp.dataTypes = dataTypes;
    // -1 reports a cell that lets everything through, 0 one that lets nothing through; a cell in
    // mode 1 reports its count, for example 3.
    auto subscribed = [&list](int32_t e, int32_t p) {
        return list.modes[e][p] <= 0 ? static_cast<int32_t>(list.modes[e][p]) : list.counts[e][p];
    };
    rsp.sseStockSubscribed = subscribed(ZEQ_EXCH_SSE, kStock);
    rsp.sseIndexSubscribed = subscribed(ZEQ_EXCH_SSE, kIndex);
    rsp.sseOptionSubscribed = subscribed(ZEQ_EXCH_SSE, kOption);
    rsp.szseStockSubscribed = subscribed(ZEQ_EXCH_SZSE, kStock);
    rsp.szseIndexSubscribed = subscribed(ZEQ_EXCH_SZSE, kIndex);
    rsp.szseOptionSubscribed = subscribed(ZEQ_EXCH_SZSE, kOption);
}

// How the filter judges one message type.
enum class Test : uint8_t { kBit, kOption, kCount, kStatus };
struct FilterRule {
    int8_t flag;                // the data-type flag; -1: the type is never delivered
    bool isTick;                // a repeated message needs tickRebuildFlag (else tickType)
    uint8_t exchId;             // 0: the message's exchange
    uint8_t product;            // 0: the message's product
    Test test;
};

// Message types that exist on one exchange carry that exchange in their rule, so the byte in the
// message is not consulted for them. An unlisted type gets flag -1 and is dropped.
constexpr FilterRule ruleOf(uint8_t msgId) {
    switch (msgId) {
    case ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT:
        return {ZEQ_SUB_LIST_FLAG_L1_STOCK, false, 0, kStock, Test::kBit};
    case ZEQ_MSGTYPE_L1_INDEX_SNAPSHOT:
        return {ZEQ_SUB_LIST_FLAG_L1_INDEX, false, 0, kIndex, Test::kBit};
    case ZEQ_MSGTYPE_L1_OPTION_SNAPSHOT:
        return {ZEQ_SUB_LIST_FLAG_L1_OPTION, false, 0, kOption, Test::kOption};
    case ZEQ_MSGTYPE_TRADING_SESSION_STATUS:
        // A session status is not tested by security number: in a listed cell it passes as soon as
        // the cell holds at least one entry.
        return {ZEQ_SUB_LIST_FLAG_TRADING_SESSION_STATUS, false, ZEQ_EXCH_SSE, 0, Test::kCount};
    case ZEQ_MSGTYPE_SECURITY_STATUS:
        return {ZEQ_SUB_LIST_FLAG_SECURITY_STATUS, false, ZEQ_EXCH_SZSE, 0, Test::kStatus};
    case ZEQ_MSGTYPE_L2_MARKET_DATA_SNAPSHOT:
    case ZEQ_MSGTYPE_L2_MARKET_DATA_INCREMENTAL:
        return {ZEQ_SUB_LIST_FLAG_L2_SNAPSHOT, false, 0, kStock, Test::kBit};
    case ZEQ_MSGTYPE_L2_BEST_ORDERS_SNAPSHOT:
    case ZEQ_MSGTYPE_L2_BEST_ORDERS_INCREMENTAL:
        return {ZEQ_SUB_LIST_FLAG_L2_BEST_ORDERS, false, 0, kStock, Test::kBit};
    case ZEQ_MSGTYPE_L2_TRADE:
        return {ZEQ_SUB_LIST_FLAG_L2_TRADE, true, 0, kStock, Test::kBit};
    case ZEQ_MSGTYPE_L2_ORDER:
        return {ZEQ_SUB_LIST_FLAG_L2_ORDER, true, ZEQ_EXCH_SZSE, kStock, Test::kBit};
    case ZEQ_MSGTYPE_L2_MARKET_OVERVIEW:
        return {ZEQ_SUB_LIST_FLAG_MARKET_OVERVIEW, false, ZEQ_EXCH_SSE, kStock, Test::kCount};
    case ZEQ_MSGTYPE_L2_SSE_ORDER:
        return {ZEQ_SUB_LIST_FLAG_L2_SSE_ORDER, true, ZEQ_EXCH_SSE, kStock, Test::kBit};
    default:
        return {-1, false, 0, 0, Test::kBit};
    }
}

// The body bytes the filter reads: exchange, product and repeat marker at 0 to 2, the security
// number at 12 (20 in a security status).
constexpr int32_t kInstrIdOffset = 12;
constexpr int32_t kStatusInstrIdOffset = 20;

}  // namespace

namespace pev::zeq::async {

// A null extension makes a lock that does nothing. The lock is not recursive: a thread that takes
// it again while holding it would spin forever.
ListLock::ListLock(ZeqAsyncApiChannelExt *pExt) noexcept : pLock_(pExt ? &pExt->__listLock : nullptr) {
    if (!pLock_) {
        return;
    }
    int32_t spins = 0;
    // The exchange takes the lock and, by its acquire order, sees what the previous holder wrote.
    // The inner loop only reads, so waiting threads do not keep writing to the shared cache line.
    while (__atomic_exchange_n(pLock_, 1, __ATOMIC_ACQUIRE) != 0) {
        while (__atomic_load_n(pLock_, __ATOMIC_RELAXED) != 0) {
            // The first 999 rounds pause the processor, later ones give up the time slice. The
            // count is not reset when another thread wins the exchange.
            if (++spins < kLockSpinsBeforeYield) {
                SRINGBUF_CPU_PAUSE();
            } else {
                sched_yield();
            }
        }
    }
}

ListLock::~ListLock() {
    if (pLock_) {
        // The release order makes this holder's changes to the list visible to the next one that
        // takes the lock.
        __atomic_store_n(pLock_, 0, __ATOMIC_RELEASE);
    }
}

// Decides whether one message is delivered. The tests go from the message type to repeat marker,
// data type, cell mode and finally the security number. It takes no lock, so the caller has to
// hold the list's, and pBody must have head.msgSize readable bytes.
bool isSubscribed(const ZeqSubscribeList &list, const SMsgHead &head, const void *pBody) {
    const FilterRule rule = ruleOf(head.msgId);
    if (rule.flag < 0) {
        return false;
    }
    // The fields are read by position: a body too short to hold them is never delivered.
    const int32_t instrOffset = head.msgId == ZEQ_MSGTYPE_SECURITY_STATUS ? kStatusInstrIdOffset : kInstrIdOffset;
    // A security status needs at least 24 body bytes (20 + 4), the other types 16 (12 + 4). This
    // also covers the three single bytes read next.
    if (head.msgSize < instrOffset + kKeySize) {
        return false;
    }
    const auto *pBytes = static_cast<const uint8_t *>(pBody);
    const uint8_t msgExchId = pBytes[0];
    const uint8_t msgProduct = pBytes[1];
    const uint8_t isRepeated = pBytes[2];
    // A repeated tick message passes only with tickRebuildFlag set, a repeated message of another
    // kind only with tickType non-zero. First-time messages skip this test.
    if (isRepeated && !(rule.isTick ? list.tickRebuildFlag : list.tickType)) {
        return false;
    }
    if (!list.dataTypeFlags[rule.flag]) {
        return false;
    }
    const int32_t e = rule.exchId ? rule.exchId : msgExchId;
    const int32_t p = rule.product ? rule.product : msgProduct;
    // The exchange and product may come straight from the message, so they are checked before they
    // index the modes.
    if (!isListedExch(e) || p < kStock || p > kOption) {
        return false;
    }
    const int8_t mode = list.modes[e][p];
    // Modes -1 and 0 settle the matter without the security number; past this point the mode is 1
    // and the listing decides.
    if (mode <= 0) {
        return mode < 0;
    }
    int32_t instrId;
    // Copied because the field may not be aligned for an int32_t in the received bytes.
    memcpy(&instrId, pBytes + instrOffset, sizeof(instrId));
    switch (rule.test) {
    case Test::kCount:
        return list.counts[e][p] > 0;
    case Test::kOption:
        return hasOption(list, e, instrId);
    case Test::kStatus:
        // A security status can concern any product: options are looked up in the hash table,
        // stocks and indexes continue to the bitmap.
        if (!isStockLike(p)) {
            return hasOption(list, e, instrId);
        }
        [[fallthrough]];
    case Test::kBit:
    default:
        return isStockNumber(instrId) && testBit(list.pBitmaps[e], instrId);
    }
}

// Records one verdict per message of a datagram, in message order. Without an extension the
// verdicts stay empty.
void judgeDatagram(DatagramVerdicts &verdicts, ZeqAsyncApiChannelExt *pExt, const SSessionInfo *pSessionInfo) {
    verdicts.clear();
    if (!pExt) {
        return;
    }
    // Held across the whole datagram, so all its messages are judged against one state of the list
    // and a subscription from another thread takes effect between datagrams.
    const ListLock lock(pExt);
    const char *p = pSessionInfo->dataStartPoint;
    int32_t unread = pSessionInfo->unreadDataSize;
    while (unread >= static_cast<int32_t>(sizeof(SMsgHead))) {
        SMsgHead head;
        memcpy(&head, p, sizeof(head));
        // The loop condition guarantees that the subtraction is not negative, and nothing is added
        // to msgSize before it is checked, so a huge value cannot overflow. A message that does
        // not fit ends the walk, and it and the rest get no verdict.
        if (head.msgSize < 0 || head.msgSize > unread - static_cast<int32_t>(sizeof(SMsgHead))) {
            break;
        }
        verdicts.add(isSubscribed(pExt->subscribeList, head, p + sizeof(SMsgHead)));
        const int32_t len = static_cast<int32_t>(sizeof(SMsgHead)) + head.msgSize;
        p += len;
        unread -= len;
    }
}

}  // namespace pev::zeq::async

extern "C" {

// Must succeed before the first request, as it sets up the option tables. It returns 1 for success
// and 0 for failure, the reverse of the request function's convention, and it clears versionNumber
// too, so a version has to be stamped after the reset.
int32_t ZeqSubscribeList_ResetSubscribeInfo(ZeqSubscribeList *pSubList) {
    if (!pSubList) {
        SLOG_ERROR("Invalid params! pSubList[%p]", static_cast<void *>(pSubList));
        errno = EINVAL;
        return 0;
    }
    memset(pSubList, 0, sizeof(*pSubList));
    if (!initOptionTable(pSubList->sseOptionTable, "初始化上证期权的订阅列表哈希表失败!")
            || !initOptionTable(pSubList->szseOptionTable, "初始化深圳期权的订阅列表哈希表失败!")) {
        return 0;
    }
    clearListings(*pSubList);
    return 1;
}

// Applies one request to the list. It returns 0 when done, -EINVAL when refused before any change,
// and the positive ENOSPC when an option table filled up partway. It takes no lock itself; a list
// shared with the filter needs the caller to hold one.
int32_t ZeqSubscribeHelper_DealSubscribeRequest(const SSocketChannelInfo *pChannelInfo, const char *pChannelTag,
        const ZeqMktDataRequestReq *pDataRequestReq, const ZeqMktDataRequestEntry *pEntries, int32_t mdLevel,
        ZeqSubscribeList *pSubList, ZeqMktDataRequestRsp *pOutDataRequestRsp,
        ZeqSubscribeResult *pOutSubscribeResult) {
    const int32_t checked = checkRequest(pChannelInfo, pChannelTag, pDataRequestReq, pEntries, pSubList,
            pOutDataRequestRsp, pOutSubscribeResult);
    if (checked != 0) {
        return checked;
    }
    const ZeqMktDataRequestReq &req = *pDataRequestReq;
    ZeqSubscribeList &list = *pSubList;
    memset(pOutDataRequestRsp, 0, sizeof(*pOutDataRequestRsp));
    memset(pOutSubscribeResult, 0, sizeof(*pOutSubscribeResult));
    // SET and BATCH_BEGIN start a new list and the two delete modes remove entries. Every other
    // valid mode appends, which is how the later parts of a batch add to what its first part
    // began.
    const bool isReplace = req.subMode == ZEQ_SUB_MODE_SET || req.subMode == ZEQ_SUB_MODE_BATCH_BEGIN;
    const bool isDelete = req.subMode == ZEQ_SUB_MODE_DELETE || req.subMode == ZEQ_SUB_MODE_BATCH_DELETE;

    // Replacing sets the modes before the entries, because countPresent reads them when the same
    // number occurs twice in the request.
    if (isReplace) {
        takeTickFields(list, req, false);
        takeDataTypes(list, req.dataTypes, mdLevel);
        clearListings(list);
        for (const FlagCell &cell : kFlagCells) {
            list.modes[cell.exchId][cell.product] = modeOfFlag(req.*cell.pFlag);
        }
    }
    const RequestCtx ctx = {*pChannelInfo, pChannelTag, list, *pOutSubscribeResult};
    for (int32_t i = 0; i < req.subSecurityCnt; ++i) {
        if (isDelete) {
            deleteEntry(ctx, pEntries[i]);
        } else if (!addEntry(ctx, pEntries[i])) {
            // Stops with the response still all zero and errno untouched. In an append the tick
            // fields, data types and modes below are not taken over either.
            return ENOSPC;
        }
    }
    // An append changes the settings after the entries, since the modes depend on what was counted
    // for this request. A negative dataTypes keeps the present types, while 0 selects all of them.
    if (!isReplace && !isDelete) {
        takeTickFields(list, req, true);
        if (req.dataTypes >= 0) {
            takeDataTypes(list, req.dataTypes, mdLevel);
        }
        for (const FlagCell &cell : kFlagCells) {
            const int8_t flag = req.*cell.pFlag;
            // Flag 0 with no entries for a cell leaves its mode alone. With two entries for it the
            // mode becomes 1, even if it was -1 before, so the cell narrows from everything to its
            // listed numbers.
            if (flag != 0 || pOutSubscribeResult->counts[cell.exchId][cell.product] > 0) {
                list.modes[cell.exchId][cell.product] = modeOfFlag(flag);
            }
        }
    }
    fillResponse(list, req, *pOutDataRequestRsp);
    errno = 0;
    return 0;
}

// Applies a request to the channel's own list and has the signature of a batch callback, so the
// code-list functions can use it in place of the TCP one. It returns 1 for success and 0 with the
// last error set.
int32_t _ZeqAsyncApi_LocalSubscribeMarketDataImpl(SSessionInfo *pSessionInfo,
        const ZeqMktDataRequestReq *pMktDataRequestReq, const ZeqMktDataRequestEntry *pEntries) {
    auto *pAsyncChannel = pSessionInfo ? static_cast<SAsyncChannel *>(pSessionInfo->pAsyncChannel) : nullptr;
    ZeqAsyncApiChannelExt *pExt = pev::zeq::async::channelExtOf(pAsyncChannel);
    // The session and channel must point at each other; a session whose channel has moved on to
    // another session is refused.
    if (!pAsyncChannel || pAsyncChannel->pSessionInfo != pSessionInfo || !pAsyncChannel->pChannelCfg || !pExt) {
        SLOG_ERROR("Illegal session data! pAsyncChannel[%p], pSessionInfo[%p], pChannelCfg[%p]",
                static_cast<void *>(pAsyncChannel), static_cast<void *>(pSessionInfo),
                pAsyncChannel ? static_cast<void *>(pAsyncChannel->pChannelCfg) : nullptr);
        pev::zeqSetLastError(EINVAL);
        return 0;
    }
    ZeqMktDataRequestRsp rsp;
    ZeqSubscribeResult result;
    int32_t ret;
    {
        // Covers the change of the list and the two resets after it, so the filter does not see
        // the list half changed. The summary line is logged after the lock is released.
        const pev::zeq::async::ListLock lock(pExt);
        ret = ZeqSubscribeHelper_DealSubscribeRequest(&pSessionInfo->channelInfo,
                pAsyncChannel->pChannelCfg->channelTag, pMktDataRequestReq, pEntries, 0, &pExt->subscribeList, &rsp,
                &result);
        // Also runs for ENOSPC, which is positive. The filter does not read these two fields; they
        // are cleared so that a local list does not keep the requested values.
        if (ret >= 0) {
            pExt->subscribeList.channelNos = 0;
            pExt->subscribeList.tickExpireType = 0;
        }
    }
    if (ret < 0) {
        // Saved first, because logging may itself change errno.
        const int32_t err = errno;
        SLOG_ERROR("Local market data subscribe failure! ret[%d], errno[%d]", ret, err);
        pev::zeqSetLastError(err);
        return 0;
    }
    rsp.isRequireInitialMktData = 0;
    rsp.__channelNos = 0;
    rsp.tickExpireType = 0;
    const ZeqMktDataRequestReq &req = *pMktDataRequestReq;
    const SSocketChannelInfo &ch = pSessionInfo->channelInfo;
    // In each "a / b" pair of the line, a is the number of entries this request named for the cell
    // and b is the cell's state afterwards. The first index is the exchange, the second the
    // product, so "2 / -1" means two entries named in a cell that lets everything through.
    const auto &n = result.counts;
    SLOG_INFO("Local market data subscribe %s result[%d], server[%s:%d], socketFd[%lld], channelTag[%s], "
            "subMode[%hhu], tickType[%hhu (REQ: %hhu)], isRequireInitialMktData[%hhu (%hhu)], "
            "tickExpireType[%hhu (%hhu)], tickRebuildFlag[%hhu (%hhu)], dataTypes[0x%X (REQ: 0x%X)], "
            "beginTime[%d (%d)], sseStockSubscribed[%d / %d], sseIndexSubscribed[%d / %d], "
            "sseOptionSubscribed[%d / %d], szseStockSubscribed[%d / %d], szseIndexSubscribed[%d / %d], "
            "szseOptionSubscribed[%d / %d], REQ.subSecurityCnt[%d]", ret == 0 ? "success." : "complete (WARNING)!",
            ret, ch.remoteAddr, ch.remotePort, static_cast<long long>(pSessionInfo->socketFd),
            pAsyncChannel->pChannelCfg->channelTag, rsp.subMode, rsp.tickType, req.tickType,
            rsp.isRequireInitialMktData, req.isRequireInitialMktData, rsp.tickExpireType, req.tickExpireType,
            rsp.tickRebuildFlag, req.tickRebuildFlag, static_cast<unsigned>(rsp.dataTypes),
            static_cast<unsigned>(req.dataTypes), rsp.beginTime, req.beginTime, n[1][1], rsp.sseStockSubscribed,
            n[1][2], rsp.sseIndexSubscribed, n[1][3], rsp.sseOptionSubscribed, n[2][1], rsp.szseStockSubscribed,
            n[2][2], rsp.szseIndexSubscribed, n[2][3], rsp.szseOptionSubscribed, req.subSecurityCnt);
    // A full option table ends here as well: it is logged as a warning result, but the caller gets
    // 1 and no error.
    pev::zeqSetLastError(0);
    return 1;
}

}  // extern "C"
