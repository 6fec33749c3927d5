/* The query records compiled as C: the C++ test compares these layouts with its own. */
#include <stddef.h>
#include <stdint.h>

#include "pev_api/pev_api_query.h"

/* Turns the sizes of the query records and a few field offsets into a flat array of numbers as the
   C compiler works them out, with the array's length beside it. Readers match entries by position
   alone, so an entry added, dropped or moved in this list needs the same change in the list it is
   compared with. */
#define PEV_QRY_C_LAYOUT_LIST(X) \
    X(sizeof(PevQryReqHead)) X(sizeof(PevQryRspHead)) X(sizeof(PevQryCursor)) X(sizeof(PevQryOrdFilter)) \
    X(sizeof(PevQryTrdFilter)) X(sizeof(PevQryCashAssetFilter)) X(sizeof(PevQryStkHoldingFilter)) \
    X(sizeof(PevQryLotWinningFilter)) X(sizeof(PevQryCustFilter)) X(sizeof(PevQryInvAcctFilter)) \
    X(sizeof(PevQryCommissionRateFilter)) X(sizeof(PevQryFundTransferSerialFilter)) X(sizeof(PevQryIssueFilter)) \
    X(sizeof(PevQryStockFilter)) X(sizeof(PevQryEtfFilter)) X(sizeof(PevQryEtfComponentFilter)) \
    X(sizeof(PevQryMktStateFilter)) X(sizeof(PevCashAssetItem)) X(sizeof(PevStkHoldingItem)) \
    X(sizeof(PevFundTrsfReport)) X(sizeof(PevLotWinningItem)) X(sizeof(PevCustItem)) X(sizeof(PevInvAcctItem)) \
    X(sizeof(PevCommissionRateItem)) X(sizeof(PevMktStateItem)) X(sizeof(PevCounterCashItem)) \
    X(sizeof(PevIssueItem)) X(sizeof(PevStockItem)) X(sizeof(PevEtfItem)) X(sizeof(PevEtfComponentItem)) \
    X(sizeof(PevClientOverview)) X(sizeof(PevCustOverview)) X(sizeof(PevCashAcctOverview)) \
    X(sizeof(PevInvAcctOverview)) X(sizeof(PevBrokerParams)) X(sizeof(PevApplUpgradeInfo)) \
    X(sizeof(PevApplUpgradeItem)) X(sizeof(PevApplUpgradeSource)) X(offsetof(PevIssueItem, ceilPrice)) \
    X(offsetof(PevStockItem, parPrice)) X(offsetof(PevStkHoldingItem, sumHld)) \
    X(offsetof(PevClientOverview, custItems))

/* The cast gives each entry one signed 64-bit type, and the trailing comma lets the list expand
   straight into an initializer. */
#define PEV_QRY_C_LAYOUT_ITEM(expr) (int64_t) (expr),
const int64_t pevQueryRecordsCLayout[] = { PEV_QRY_C_LAYOUT_LIST(PEV_QRY_C_LAYOUT_ITEM) };
/* Taken from the array itself, so it follows the list. */
const int32_t pevQueryRecordsCLayoutCount =
        (int32_t) (sizeof(pevQueryRecordsCLayout) / sizeof(pevQueryRecordsCLayout[0]));
