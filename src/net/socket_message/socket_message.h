#ifndef PEV_NET_SOCKET_MESSAGE_SOCKET_MESSAGE_H
#define PEV_NET_SOCKET_MESSAGE_SOCKET_MESSAGE_H

#include <stddef.h>
#include <stdint.h>
#include "util/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The head in front of every message body on every channel, in both directions. Integers are in
 * host order (the wire is little-endian). Heads sit at any byte offset of a receive buffer or a
 * decompressed batch, so the record is byte-aligned: a pointer to it may be read anywhere.
 */
typedef struct __attribute__((packed)) SMsgHead {
    uint8_t     msgFlag;        /* SMSG_FLAG_ bits; the others belong to the message layers above */
    uint8_t     msgId;          /* message type code of the API */
    uint8_t     status;         /* 0 success; a rejection is reported as status * 100 + detailStatus */
    uint8_t     detailStatus;
    int32_t     msgSize;        /* body bytes behind the head; after decompression the decompressed size */
} SMsgHead;
PEV_STATIC_ASSERT(sizeof(SMsgHead) == 8, "SMsgHead wire layout");
PEV_STATIC_ASSERT(offsetof(SMsgHead, msgSize) == 4, "SMsgHead wire layout");

#define SMSG_HEAD_SIZE              ((int32_t) sizeof(SMsgHead))

/* The body is one LZ4 block (no frame) that decompresses to the real body. */
#define SMSG_FLAG_COMPRESSED        0x80
/* With SMSG_FLAG_COMPRESSED: the decompressed body is headed messages packed back to back. */
#define SMSG_FLAG_BATCH             0x20

#ifdef __cplusplus
}
#endif
#endif /* PEV_NET_SOCKET_MESSAGE_SOCKET_MESSAGE_H */
