/* The order-side record headers compiled as C: the C++ test compares these layouts with its own. */
#include <stddef.h>
#include <stdint.h>

#include "pev_api/pev_api_fund_records.h"
#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_api_ord_records.h"
#include "pev_api/pev_api_session_data.h"
#include "pev_api/pev_api_session_records.h"
#include "pev_api/pev_errors.h"

/* Each entry is matched by position with the C++ test's own list, so an entry added, dropped or
   moved here needs the same change there. Passing the per-item macro in as X keeps the list free
   of any output format. */
#define PEV_C_LAYOUT_LIST(X) \
    X(sizeof(PevOrdReq)) X(sizeof(PevOrdCancelReq)) X(sizeof(PevBatchOrdersHead)) \
    X(sizeof(PevOrdCnfm)) X(sizeof(PevTrdCnfm)) X(sizeof(PevFundTrsfReq)) \
    X(sizeof(PevChangePasswordReq)) X(sizeof(PevChangePasswordRsp)) \
    X(sizeof(PevTestRequestReq)) X(sizeof(PevTestRequestRsp)) X(sizeof(PevRptSyncReq)) \
    X(sizeof(PevApiAssignedClient)) X(sizeof(PevApiSessionData)) X(sizeof(SErrMsg)) \
    X(offsetof(PevOrdCnfm, exchOrdId)) X(offsetof(PevTrdCnfm, __downstreamEndTime)) \
    X(offsetof(PevApiSessionData, assignedClient)) X(sizeof(PevMsgType)) \
    X(PEV_ERROR_NUMBER(10, 14)) X(PEV_ERROR_NUMBER(255, 255))

/* The cast brings size_t and int entries to one element type, and the trailing comma lets the
   expansions stand side by side as an initializer. */
#define PEV_C_LAYOUT_ITEM(expr) (int64_t) (expr),
/* In C a const object at file scope keeps external linkage, which is what lets the C++ test link
   to it. */
const int64_t pevRecordsCLayout[] = { PEV_C_LAYOUT_LIST(PEV_C_LAYOUT_ITEM) };
/* Exported because the C++ side declares the array without a bound and cannot take its size. */
const int32_t pevRecordsCLayoutCount = (int32_t) (sizeof(pevRecordsCLayout) / sizeof(pevRecordsCLayout[0]));

/* The order-side error table seen from C. */
const char *pevRecordsCErrorText(int32_t index) {
    /* The index goes into the table unchecked, so the caller must stay within it. */
    return __ERRS_pevApiErrors[index].msg;
}
