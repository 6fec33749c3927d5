#ifndef PEV_ZEQ_API_ZEQ_API_MSG_TYPES_H
#define PEV_ZEQ_API_ZEQ_API_MSG_TYPES_H

#include <stdint.h>
#include "util/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The msgId values of the market-data side. Every body is the native-order byte image of the
 * record named beside the code. Market data (0x0A to 0x1C) arrives on TCP market-data channels
 * and inside multicast datagrams; queries and the password change run on query channels.
 */
typedef enum ZeqMsgType {
    /* Session messages (TCP market-data and query channels) */
    ZEQ_MSGTYPE_HEARTBEAT                   = 0x01,     /* no body, both directions */
    ZEQ_MSGTYPE_TEST_REQUEST                = 0x02,     /* ZeqTestRequestReq / ZeqTestRequestRsp */
    ZEQ_MSGTYPE_LOGOUT                      = 0x04,     /* no body */
    ZEQ_MSGTYPE_MARKET_DATA_REQUEST         = 0x05,     /* subscription request and its answer */

    /* Level-1 market data */
    ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT     = 0x0A,     /* ZeqMktDataSnapshot, stock body */
    ZEQ_MSGTYPE_L1_INDEX_SNAPSHOT           = 0x0B,     /* ZeqMktDataSnapshot, index body */
    ZEQ_MSGTYPE_L1_OPTION_SNAPSHOT          = 0x0C,     /* ZeqMktDataSnapshot, stock body */
    ZEQ_MSGTYPE_TRADING_SESSION_STATUS      = 0x0D,     /* ZeqTrdSessionStatus */
    ZEQ_MSGTYPE_SECURITY_STATUS             = 0x0E,     /* ZeqSecurityStatus */

    /* Level-2 market data */
    ZEQ_MSGTYPE_L2_MARKET_DATA_SNAPSHOT     = 0x14,
    ZEQ_MSGTYPE_L2_BEST_ORDERS_SNAPSHOT     = 0x15,
    ZEQ_MSGTYPE_L2_TRADE                    = 0x16,
    ZEQ_MSGTYPE_L2_ORDER                    = 0x17,
    ZEQ_MSGTYPE_L2_MARKET_DATA_INCREMENTAL  = 0x18,
    ZEQ_MSGTYPE_L2_BEST_ORDERS_INCREMENTAL  = 0x19,
    ZEQ_MSGTYPE_L2_MARKET_OVERVIEW          = 0x1A,
    ZEQ_MSGTYPE_L2_SSE_ORDER                = 0x1C,     /* tick order carrying the Shanghai order number */

    /* Query channel */
    ZEQ_MSGTYPE_CMD_CHANGE_PASSWORD         = 0x3C,
    ZEQ_MSGTYPE_QRY_MARKET_DATA_SNAPSHOT    = 0x50,
    ZEQ_MSGTYPE_QRY_SECURITY_STATUS         = 0x51,
    ZEQ_MSGTYPE_QRY_TRD_SESSION_STATUS      = 0x52,
    ZEQ_MSGTYPE_QRY_STOCK_STATIC_INFO_ALIAS = 0x55,     /* accepted by the JSON decoder for 0x58 */
    ZEQ_MSGTYPE_QRY_SNAPSHOT_LIST           = 0x56,
    ZEQ_MSGTYPE_QRY_STOCK_STATIC_INFO       = 0x58,
    ZEQ_MSGTYPE_QRY_STOCK_STATIC_INFO_LIST  = 0x59,
    ZEQ_MSGTYPE_QRY_APPL_UPGRADE_INFO       = 0x73,

    /* Handshake */
    ZEQ_MSGTYPE_PRE_LOGON                   = 0xC9,     /* ZeqPreLogonReq / ZeqPreLogonRsp */
    ZEQ_MSGTYPE_LOGON                       = 0xCA      /* ZeqLogonReq / ZeqLogonRsp */
} ZeqMsgType;

/* The channel-type byte of a market-data session and of the handshake requests. */
typedef enum ZeqChannelType {
    ZEQ_CHANNEL_TYPE_TCP                    = 11,       /* subscribed market data over TCP */
    ZEQ_CHANNEL_TYPE_UDP                    = 12,       /* multicast market data; never logs on */
    ZEQ_CHANNEL_TYPE_QUERY                  = 13
} ZeqChannelType;

/* Exchanges of the records; 0 stands for none. */
typedef enum ZeqExchId {
    ZEQ_EXCH_UNDEFINE                       = 0,
    ZEQ_EXCH_SSE                            = 1,        /* Shanghai */
    ZEQ_EXCH_SZSE                           = 2         /* Shenzhen */
} ZeqExchId;

typedef enum ZeqMdProductType {
    ZEQ_MD_PRODUCT_TYPE_UNDEFINE            = 0,
    ZEQ_MD_PRODUCT_TYPE_STOCK               = 1,
    ZEQ_MD_PRODUCT_TYPE_INDEX               = 2,
    ZEQ_MD_PRODUCT_TYPE_OPTION              = 3
} ZeqMdProductType;

/* The error number of a rejected answer: status x 100 + detail status (10/09 gives 1009). */
#define ZEQ_ERROR_NUMBER(status, detailStatus) \
    ((int32_t) (uint8_t) (status) * 100 + (int32_t) (uint8_t) (detailStatus))

#ifdef __cplusplus
}
#endif
#endif /* PEV_ZEQ_API_ZEQ_API_MSG_TYPES_H */
