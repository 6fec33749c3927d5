#ifndef PEV_PEV_API_PEV_API_RPT_RECORDS_H
#define PEV_PEV_API_PEV_API_RPT_RECORDS_H

#include <stdint.h>
#include "util/export.h"
#include "pev_api/pev_api_base_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The 16 bytes at the start of every execution report body (msgId 0x12 to 0x19); the report's
 * record follows at byte 16. A client resumes its report stream from the last rptSeqNum it
 * processed. The pass-through bytes are the server's and reach the caller unchanged.
 */
typedef struct PevRptHead {
    int64_t         rptSeqNum;          /* position in the client's report stream, from 1 */
    uint8_t         __rptPassThrough1;
    uint8_t         execType;           /* execution type, as the server defines it */
    uint8_t         __rptPassThrough2[2];
    int32_t         ordRejReason;       /* meaningful in business rejections (0x12) only */
} PevRptHead;
PEV_STATIC_ASSERT(sizeof(PevRptHead) == 16, "wire layout");
PEV_ASSERT_OFFSET(PevRptHead, rptSeqNum, 0);
PEV_ASSERT_OFFSET(PevRptHead, __rptPassThrough1, 8);
PEV_ASSERT_OFFSET(PevRptHead, execType, 9);
PEV_ASSERT_OFFSET(PevRptHead, __rptPassThrough2, 10);
PEV_ASSERT_OFFSET(PevRptHead, ordRejReason, 12);

#ifdef __cplusplus
}
#endif
#endif /* PEV_PEV_API_PEV_API_RPT_RECORDS_H */
