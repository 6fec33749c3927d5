#ifndef PEV_CODEC_ZEQ_POC_ENCODER_H
#define PEV_CODEC_ZEQ_POC_ENCODER_H

/*
 * The acceptance-test form of market data: one short comma-separated line per message with the
 * fields an acceptance test compares between feeds (record number, security, exchange time,
 * volume, receive time, best and fifth or tenth levels, open/high/low/last; for ticks their
 * channel, sequence, time, price and quantity).
 */

#include <stdint.h>
#include "util/export.h"
#include "net/socket_message/socket_message.h"
#include "zeq_api/zeq_api_session_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * One line for the messages 10, 11, 12, 20, 22, 23, 24 and 28 (no trailing blank, no line
 * feed); msgSize on entry is the body length (a shorter body than its record reads as zeros),
 * on return the line's length (a level-1 line cut by the buffer gives bufSize). recordNum and
 * pRecvTime (the client's receive time; NULL prints 0.000000000) are printed in the line. The
 * other market-data ids up to 202 without a line (1, 2, 4, 5, 13, 14, 21, 25, 26, 80 to 82, 86,
 * 88, 89, 202) set msgSize 0; any other id is logged and gives NULL.
 */
PEV_API char *ZeqPocEncoder_EncodeRsp(SMsgHead *pRspHead, const void *pRspBody, char *pBuf, int32_t bufSize,
        int32_t recordNum, const ZeqTimespec32 *pRecvTime);

/* The column header line of a msgId (snprintf's result), or 0 and an empty text. */
PEV_API int32_t ZeqPocEncoder_GetRspFields(uint8_t msgId, char *pBuf, int32_t bufSize);

#ifdef __cplusplus
}
#endif
#endif /* PEV_CODEC_ZEQ_POC_ENCODER_H */
