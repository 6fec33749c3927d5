#ifndef PEV_ZEQ_API_ZEQ_API_SUBSCRIBE_H
#define PEV_ZEQ_API_ZEQ_API_SUBSCRIBE_H

#include <stdint.h>
#include "util/export.h"
#include "net/general_client_env/general_client_env.h"
#include "zeq_api/zeq_api_msg_types.h"
#include "zeq_api/zeq_api_subscribe_by.h"
#include "zeq_api/zeq_api_subscribe_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Sends a subscription on a logged-on TCP market-data channel in writes of at most 1000 entries
 * (a head with a count of 0 is one bare head; a replacing mode 0 / 10 becomes 1 / 11 after the
 * first write). At most 100,000 entries; pEntries may be NULL for a count of 0. Everything is
 * checked before the first write. The answers arrive in the receive loop as message 5.
 * 1, or 0 with the last error (22 for refused arguments; a failed write leaves the earlier ones made).
 */
PEV_API int32_t ZeqApi_SubscribeMarketData(SSessionInfo *pTcpChannel, const ZeqMktDataRequestReq *pMktDataRequestReq,
        const ZeqMktDataRequestEntry *pEntries);
/*
 * ZeqApi_SubscribeMarketData, then waits for the server's answer to the first write on the same
 * socket (run it before any receive loop). 0 for a rejection, the last error status x 100 + detail.
 */
PEV_API int32_t ZeqApi_SyncSubscribeOnLogon(SSessionInfo *pTcpChannel, const ZeqMktDataRequestReq *pMktDataRequestReq,
        const ZeqMktDataRequestEntry *pEntries);

/* Builders of a subscription buffer (a ZeqApiSubscribeInfo, or any buffer starting with a head). */
PEV_API void ZeqHelper_ClearSubscribeRequestEntries(ZeqMktDataRequestReq *pSubscribeInfo);
/* Stores the mode; one the servers do not know is stored after a warning. */
PEV_API void ZeqHelper_SetSubscribeRequestMode(ZeqMktDataRequestReq *pSubscribeInfo, int32_t subMode);
/* Store the value, 127 for a value of 128 or more or a negative one. */
PEV_API void ZeqHelper_SetSubscribeRequestTickType(ZeqMktDataRequestReq *pSubscribeInfo, int32_t tickType);
PEV_API void ZeqHelper_SetSubscribeRequestTickRebuildFlag(ZeqMktDataRequestReq *pSubscribeInfo,
        int32_t tickRebuildFlag);
PEV_API void ZeqHelper_SetSubscribeRequestTickExpireType(ZeqMktDataRequestReq *pSubscribeInfo,
        int32_t tickExpireType);
PEV_API void ZeqHelper_SetSubscribeRequestRequireInitMd(ZeqMktDataRequestReq *pSubscribeInfo,
        int32_t isRequireInitialMktData);
/* HHMMSS (1 to 999,999) is stored as HHMMSSsss; a seven-digit value is stored after a warning. */
PEV_API void ZeqHelper_SetSubscribeRequestBeginTime(ZeqMktDataRequestReq *pSubscribeInfo, int32_t beginTime);
PEV_API void ZeqHelper_SetSubscribeRequestDataTypes(ZeqMktDataRequestReq *pSubscribeInfo, int32_t dataTypes);
/* The "all / listed / none" flag of one exchange's product type. */
PEV_API void ZeqHelper_SetSubscribeRequestSubFlag(ZeqMktDataRequestReq *pSubscribeInfo, int32_t exchangeId,
        int32_t mdProductType, int32_t subFlag);
/*
 * Appends an entry behind the head when it is valid (exchange 1 or 2, product 1 to 3, code above
 * 0) and the count is from 0 to below capacity: the new count. Otherwise nothing is written:
 * -11 with last error 11 (also for a count out of range, which a full buffer and a negative count are).
 */
PEV_API int32_t ZeqHelper_AddSubscribeRequestEntry2(ZeqMktDataRequestReq *pSubscribeInfo, int32_t capacity,
        int32_t exchangeId, int32_t mdProductType, int32_t securityId);
/* ZeqHelper_AddSubscribeRequestEntry2 with the capacity of a ZeqApiSubscribeInfo (4000). */
PEV_API int32_t ZeqHelper_AddSubscribeRequestEntry(ZeqMktDataRequestReq *pSubscribeInfo, int32_t exchangeId,
        int32_t mdProductType, int32_t securityId);
/*
 * Reads one security code: a decimal number of 1 or more, optionally followed by ".SH" / ".SS"
 * (exchange 1) or ".SZ" (exchange 2) in any case; without a point the code belongs to
 * defaultExchId, and characters after the digits are ignored. 1 with the code and exchange, or
 * 0 with last error 22 (a DEBUG line tells why); the outputs are then untouched.
 */
PEV_API int32_t __ZeqApi_ParsePostfixedSecurityId(const char *pSecurityId, uint8_t defaultExchId,
        uint8_t *pOutExchId, int32_t *pOutInstrId);

/* The thread's default tick type for the subscriptions by code text. */
PEV_API void ZeqHelper_SetTickTypeOnSubscribeByString(int32_t tickType);

#ifdef __cplusplus
}
#endif
#endif /* PEV_ZEQ_API_ZEQ_API_SUBSCRIBE_H */
