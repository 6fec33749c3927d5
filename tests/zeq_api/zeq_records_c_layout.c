/* The market-data record headers compiled as C: the C++ test compares these layouts with its own. */
#include <stddef.h>
#include <stdint.h>

#include "zeq_api/zeq_api_md_records.h"
#include "zeq_api/zeq_api_msg_types.h"
#include "zeq_api/zeq_api_session_data.h"
#include "zeq_api/zeq_api_session_records.h"
#include "zeq_api/zeq_errors.h"

/* Turns a list of sizes, offsets and one error number into an array of integers, and gives access
   to the error texts as C sees them. The list is written once and expanded through a macro passed
   in as X. The values carry no names, so whoever compares them must use the same expressions in
   the same order. */
#define ZEQ_C_LAYOUT_LIST(X) \
    X(sizeof(ZeqPreLogonReq)) X(sizeof(ZeqPreLogonRsp)) X(sizeof(ZeqLogonReq)) X(sizeof(ZeqLogonRsp)) \
    X(sizeof(ZeqTestRequestReq)) X(sizeof(ZeqTestRequestRsp)) X(sizeof(ZeqUdpPktHead)) \
    X(sizeof(ZeqMktDataSnapshotHead)) X(sizeof(ZeqMktDataSnapshot)) X(sizeof(ZeqL1Snapshot)) \
    X(sizeof(ZeqStockSnapshotBody)) X(sizeof(ZeqIndexSnapshotBody)) X(sizeof(ZeqTrdSessionStatus)) \
    X(sizeof(ZeqSecurityStatus)) X(sizeof(ZeqStockStaticInfo)) X(sizeof(ZeqPriceLevelEntry)) \
    X(sizeof(ZeqApiAssignedClient)) X(sizeof(ZeqApiSessionData)) X(sizeof(ZeqMsgType)) \
    X(offsetof(ZeqLogonReq, minApplVerValue)) X(offsetof(ZeqLogonRsp, lastOutMsgSeq)) \
    X(offsetof(ZeqPreLogonRsp, sessionId)) X(offsetof(ZeqMktDataSnapshot, body)) \
    X(offsetof(ZeqSecurityStatus, switches)) X(offsetof(ZeqStockStaticInfo, securityIsinCode)) \
    X(offsetof(ZeqApiSessionData, assignedClient)) X(ZEQ_ERROR_NUMBER(13, 1)) \
    X(sizeof(ZeqL2StockSnapshotBody)) X(sizeof(ZeqL2BestOrdersSnapshotBody)) \
    X(sizeof(ZeqL2StockSnapshotIncremental)) X(sizeof(ZeqL2BestOrdersSnapshotIncremental)) \
    X(sizeof(ZeqL2MarketOverview)) X(sizeof(ZeqL2Trade)) X(sizeof(ZeqL2Order)) \
    X(offsetof(ZeqL2StockSnapshotIncremental, PriceLevels)) X(offsetof(ZeqL2Order, SseOrderNo))

/* The cast brings size_t values and the error number to one type, and the trailing comma separates
   the array's initializers. */
#define ZEQ_C_LAYOUT_ITEM(expr) (int64_t) (expr),
const int64_t zeqRecordsCLayout[] = { ZEQ_C_LAYOUT_LIST(ZEQ_C_LAYOUT_ITEM) };
/* The count is derived from the array, so it follows when the list grows. */
const int32_t zeqRecordsCLayoutCount = (int32_t) (sizeof(zeqRecordsCLayout) / sizeof(zeqRecordsCLayout[0]));

/* The market-data error table seen from C. */
const char *zeqRecordsCErrorText(int32_t index) {
    /* The index is used unchecked and must lie within the table. */
    return __ERRS_zeqApiErrors[index].msg;
}
