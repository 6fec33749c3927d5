#ifndef PEV_CODEC_ZEQ_CSV_PARSER_H
#define PEV_CODEC_ZEQ_CSV_PARSER_H

/*
 * The CSV form of market data: one line of comma-separated values per message, without quoting
 * or escaping (a text goes out as it stands, bounded by its field). The encoders follow the
 * codecs' contract: on entry the head's msgSize is the body length (a body shorter than its
 * record reads as zeros behind its end), on return the length of the text, which is bufSize or
 * more when the text was cut. The decoders read such lines back into the records, and the file
 * reader hands every record of a data file written by the output threads to a callback.
 */

#include <stdint.h>
#include "util/export.h"
#include "net/socket_message/socket_message.h"
#include "net/general_client_env/general_client_recv.h"
#include "zeq_api/zeq_api_md_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Room a decoded record needs: the largest is the level-2 snapshot (head and body). */
#define ZEQ_CSV_DECODED_RECORD_MAX_SIZE     512
/* The decoder reads at most this many characters of a line. */
#define ZEQ_CSV_MAX_LINE_LENGTH             1023

/*
 * One market-data message or response (10 to 14, 20 to 26, 28, 80 to 82, 86, 88, 89, 2, 5, 202)
 * as one line ending with a blank; the query replies 86, 88 and 89 as one line per item. A
 * heartbeat or logout writes nothing and sets msgSize 0, as does a msgSize of 0 or less. NULL
 * (logged) for a msgId without a CSV form or invalid arguments. pUnused is not read.
 */
PEV_API char *ZeqCsvParser_EncodeRsp(SMsgHead *pRspHead, const void *pRspBody, char *pBuf, int32_t bufSize,
        const char *pUnused);

/* The column-name line of a message type (snprintf's result), or 0 and nothing written. */
PEV_API int32_t ZeqCsvParser_GetRspFields(uint8_t msgId, char *pBuf, int32_t bufSize);

/* One level-1 snapshot-list item in the stock or index form: its length, or bufSize when cut. */
PEV_API int32_t ZeqCsvParser_EncodeSnapshotListItem(const ZeqL1Snapshot *pItem, char *pBuf, int32_t bufSize);

/* One static-information item (snprintf's result). The second name is the same function. */
PEV_API int32_t ZeqCsvParser_EncodeStockStaticItem(const ZeqStockStaticInfo *pItem, char *pBuf, int32_t bufSize);
PEV_API int32_t ZeqCsvParser_EncodeStockStaticInfoListItem(const ZeqStockStaticInfo *pItem, char *pBuf,
        int32_t bufSize);

/*
 * A request (2, 5, 80, 81, 82, 88, 202) as a CSV line; a logon line carries an empty column in
 * the password's place. 1 and 4 write nothing (msgSize 0); 86 and 89 write nothing and leave
 * msgSize. NULL (logged) for other ids. pUnused is not read.
 */
PEV_API char *ZeqCsvParser_EncodeReq(SMsgHead *pReqHead, const void *pReqBody, char *pBuf, int32_t bufSize,
        const char *pUnused);

/*
 * Decodes a request line: only the heartbeat has one (msgSize 0 on return). The text ends in ';'
 * or a blank (replaced by NUL), or its byte at index msgSize is a NUL. NULL for every other id.
 */
PEV_API void *ZeqCsvParser_DecodeReq(SMsgHead *pReqHead, char *pMsgText, void *pReqBody);

/*
 * Decodes one line (10 to 14, 20 to 23, 26, 28) into its record; msgSize is the text's length
 * on entry (negative: the text runs to its NUL; at most 1,023 characters are read) and the
 * record's on return. An index snapshot (11) is read in the index form, 10 and 12 in the form
 * the line's mdStreamType column names. Only the record's length is written to pRspBody: 320
 * bytes for 10 and 12 (176 in the index form), 176 for 11, 88 for 13 and 26, 184 for 14, 512 for
 * 20, 504 for 21, 120 for 22, 96 for 23 and 28. NULL (logged) for other ids.
 */
PEV_API void *ZeqCsvParser_DecodeRsp(SMsgHead *pRspHead, const char *pMsgText, void *pRspBody);

/*
 * Decodes a data-file line "msgId,<CSV line>" (the id in any C notation, 0x0A for example); a
 * receive-time column of ten or more digits behind the id is skipped. Fills the head and
 * returns pOutMsgBuf (ZEQ_CSV_DECODED_RECORD_MAX_SIZE bytes), or NULL (logged).
 */
PEV_API void *ZeqCsvParser_DecodeCsvRecord(const char *pCsvRecord, SMsgHead *pOutMsgHead, void *pOutMsgBuf);

/*
 * Reads a CSV data file ('#' starts a comment, lines that do not decode are skipped with a WARN,
 * as is what lies beyond the 1,023rd character of a line) and hands each record to the callback
 * (with a session whose sockets are -1). Returns the number of records handed over, the
 * callback's negative result (which stops the reading), -22 for invalid arguments or a missing
 * file, or -1 when the file cannot be opened (it is opened for reading and writing).
 */
PEV_API int32_t ZeqCsvParser_ParseCsvFile(const char *pCsvFile, SOnMsgCallback fnOnMsgCallback,
        void *pCallbackParams);

#ifdef __cplusplus
}
#endif
#endif /* PEV_CODEC_ZEQ_CSV_PARSER_H */
