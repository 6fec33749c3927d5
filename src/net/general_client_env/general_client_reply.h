#ifndef PEV_NET_GENERAL_CLIENT_ENV_GENERAL_CLIENT_REPLY_H
#define PEV_NET_GENERAL_CLIENT_ENV_GENERAL_CLIENT_REPLY_H

#include <errno.h>
#include <stdint.h>
#include <string.h>
#include "util/export.h"
#include "util/lz4_wrapper.h"
#include "log/nuv_log.h"
#include "net/data_buffer/data_buffer.h"
#include "net/socket_message/socket_message.h"
#include "net/socket_message/socket_message_helper.h"
#include "net/general_client_env/general_client_env.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * SMsg_WaitRecvAllMessage for a reply whose body may be one LZ4 block: the body is read into the
 * session's decompression buffer (allocated on first use) and decompressed, or copied, into
 * pOutMsgBuf of outBufSize bytes; msgSize in the head then gives the length there. Results as
 * SMsg_WaitRecvAllMessage, plus -8 for a body that does not decompress into outBufSize bytes and
 * -74 (EBADMSG) for a plain body longer than outBufSize.
 */
static inline int32_t __SGeneralClient_WaitRecvAllMessageCompressible(SSessionInfo *pSessionInfo, int32_t timeoutMs,
        SMsgHead *pOutMsgHead, void *pOutMsgBuf, int32_t outBufSize, int32_t expectMsgId) {
    SDataBuffer *pCodecBuf = &pSessionInfo->codecBuf;
    if (PEV_UNLIKELY(!pCodecBuf->buffer)) {
        pCodecBuf->dataSize = 0;
        SDataBuf_Realloc(pCodecBuf, SGENERAL_CLIENT_CODEC_BUF_SIZE);
    }

    int32_t rc = __SMsg_RecvReply(__func__, pSessionInfo, timeoutMs, pOutMsgHead, pCodecBuf->buffer,
            pCodecBuf->bufSize, expectMsgId);
    if (PEV_UNLIKELY(rc != 0)) {
        return rc;
    }

    int32_t msgSize = pOutMsgHead->msgSize;
    if (pOutMsgHead->msgFlag & SMSG_FLAG_COMPRESSED) {
        int32_t decompressed = SLz4_Decompress((char *) pOutMsgBuf, outBufSize, pCodecBuf->buffer, msgSize);
        if (PEV_UNLIKELY(decompressed <= 0)) {
            SLOG_LOG_MASKED(SLOG_MASK_CONSOLE, SLOG_LEVEL_ERROR,
                    "Decompress failure! ret[%d], msgSize[%d], msgFlag[0x%X], msgId[0x%X]", decompressed, msgSize,
                    (unsigned) pOutMsgHead->msgFlag, (unsigned) pOutMsgHead->msgId);
            return -8;
        }
        pOutMsgHead->msgSize = decompressed;
    } else {
        if (PEV_UNLIKELY(msgSize > outBufSize)) {
            return __SMsg_RefuseBodySize(__func__, pSessionInfo, pOutMsgHead, outBufSize);
        }
        if (msgSize > 0) {
            memcpy(pOutMsgBuf, pCodecBuf->buffer, (size_t) msgSize);
        }
    }

    __SMsg_CountReply(pSessionInfo);
    return 0;
}

#ifdef __cplusplus
}
#endif
#endif /* PEV_NET_GENERAL_CLIENT_ENV_GENERAL_CLIENT_REPLY_H */
