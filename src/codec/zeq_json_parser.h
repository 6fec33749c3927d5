#ifndef PEV_CODEC_ZEQ_JSON_PARSER_H
#define PEV_CODEC_ZEQ_JSON_PARSER_H

#include <stdint.h>
#include "util/export.h"
#include "net/socket_message/socket_message.h"
#include "zeq_api/zeq_api_md_records.h"
#include "zeq_api/zeq_api_query_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The market-data side's JSON codec. The encoders write one JSON object per message: keys in a
 * fixed order, no blanks inside, texts unescaped and bounded by their field, followed by one blank
 * (counted) and a NUL (not counted). They keep no state and may run on any number of threads.
 */

/*
 * Writes one market-data message or market-data reply (10 to 14, 20 to 26, 28, 80 to 82; 1, 2, 4,
 * 5, 60, 86, 88, 89, 115, 201, 202) as JSON. On entry pRspHead->msgSize is the body's length; a
 * body shorter than its record reads as zeros behind its end, and a list reply prints only the
 * items the body holds. On return msgSize is the text's length (0 for heartbeat and logout, and
 * for a msgSize below 1 on entry, when nothing is written). A text that did not fit is cut and
 * NUL-terminated at the buffer's last byte; msgSize then follows the message's rule: bufSize for a
 * level-1 snapshot, the would-be length for most others, the length reached for the security
 * status and the pieced arrays, and the entry value for the list replies (which log the overflow).
 * NULL for a msgId without a template (logged). pUnused is not read.
 */
PEV_API char *ZeqJsonParser_EncodeRsp(SMsgHead *pRspHead, const void *pRspBody, char *pBuf, int32_t bufSize,
        const char *pUnused);

/* The same without the servers' internal keys (those beginning with two underscores); message 60
 * has no simplified form. */
PEV_API char *ZeqJsonParser_EncodeRspSimplify(SMsgHead *pRspHead, const void *pRspBody, char *pBuf,
        int32_t bufSize, const char *pUnused);

/* One snapshot-list item in the simplified snapshot form with its trailing blank: the text's
 * length, or bufSize when the text was cut (its last byte then NUL). */
PEV_API int32_t ZeqJsonParser_EncodeSnapshotListItem(const ZeqL1Snapshot *pItem, char *pBuf, int32_t bufSize);

/* One static-information item as an object without trailing blank: the would-be length (a result
 * of bufSize or more means the text was cut). The list form is the same text. */
PEV_API int32_t ZeqJsonParser_EncodeStockStaticItem(const ZeqStockStaticInfo *pItem, char *pBuf, int32_t bufSize);
PEV_API int32_t ZeqJsonParser_EncodeStockStaticInfoListItem(const ZeqStockStaticInfo *pItem, char *pBuf,
        int32_t bufSize);

/* The upgrade information as {"applUpgradeItems":[...]} without trailing blank: the text's length,
 * or 0 when it did not fit (logged; the buffer holds a cut prefix). Passwords are never written. */
PEV_API int32_t ZeqJsonParser_EncodeApplUpgradeInfo(const ZeqApplUpgradeInfo *pItem, char *pBuf, int32_t bufSize);

/*
 * Writes one market-data request (1, 2, 4, 5, 60, 80, 81, 82, 86, 88, 89, 201, 202) as JSON; msgSize
 * becomes the text's length. pReqBody is the caller's whole request record; for the list requests
 * (5, 86, 89) msgSize on entry must cover the head and its entries (the wire length), else the call
 * is refused (NULL, logged) rather than read past the body. The texts of 60 and 202 carry their
 * password fields as the record holds them: they are meant for a peer, never for a log. NULL for a
 * msgId without a template (logged).
 */
PEV_API char *ZeqJsonParser_EncodeReq(SMsgHead *pReqHead, const void *pReqBody, char *pBuf, int32_t bufSize);

/* Room the request decoder assumes behind pReqBody: the market-data tester's request record. */
#define ZEQ_JSON_REQ_BODY_MAX_SIZE      163096

/*
 * Turns the JSON text of one market-data request into its record. pReqHead->msgSize is the text's
 * length on entry and the record's on success. The text ends in ';' or a blank (replaced by NUL),
 * or its byte at index msgSize is a NUL, so it needs one readable byte behind it. pReqBody has room
 * for ZEQ_JSON_REQ_BODY_MAX_SIZE bytes; a list (5, 86, 89) that would not fit is refused before an
 * entry is written. Heartbeat and upgrade query (1, 115) give msgSize 0 and an untouched body; a
 * msgSize below 1 returns pReqBody untouched. NULL on any failure (logged; the texts of password
 * bearing requests never are).
 */
PEV_API void *ZeqJsonParser_DecodeReq(SMsgHead *pReqHead, char *pMsgText, void *pReqBody);

/* The same with the room of the caller's record, in bytes (e.g. sizeof(ZeqApiSubscribeInfo)). */
PEV_API void *ZeqJsonParser_DecodeReq2(SMsgHead *pReqHead, char *pMsgText, void *pReqBody, int32_t bodySize);

/*
 * Turns the JSON text of one market-data message or reply (2, 5, 10 to 14, 22, 23, 28, 60, 80 to 82,
 * 201, 202) into its record, read as the full form prints it (the simplified keys are a subset).
 * The snapshot messages fill a whole ZeqMktDataSnapshot; the others their record. Text and msgSize
 * rules as ZeqJsonParser_DecodeReq. NULL on any failure (logged).
 */
PEV_API void *ZeqJsonParser_DecodeRsp(SMsgHead *pRspHead, char *pMsgText, void *pRspBody);

#ifdef __cplusplus
}
#endif
#endif /* PEV_CODEC_ZEQ_JSON_PARSER_H */
