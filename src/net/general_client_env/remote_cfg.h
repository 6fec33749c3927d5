#ifndef PEV_NET_GENERAL_CLIENT_ENV_REMOTE_CFG_H
#define PEV_NET_GENERAL_CLIENT_ENV_REMOTE_CFG_H

#include <stddef.h>
#include <stdint.h>
#include "util/export.h"
#include "config/nuv_configurator.h"
#include "net/nuv_socket_types.h"
#include "net/nuv_socket_connect.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SGENERAL_CLIENT_URI_SIZE            128
#define SGENERAL_CLIENT_COMP_ID_SIZE        32
#define SGENERAL_CLIENT_USERNAME_SIZE       32
#define SGENERAL_CLIENT_PASSWORD_SIZE       40

/* Addresses of one channel, and the host numbers a valid list gives them. */
#define SGENERAL_CLIENT_MAX_ADDR_COUNT      8
#define SGENERAL_CLIENT_MAX_HOST_NUM        9
/* Longest address-list text accepted (blanks around it not counted); longer text is refused. */
#define SGENERAL_CLIENT_MAX_ADDR_LIST_LEN   1023

/*
 * One server address of a channel's list. The texts are NUL-terminated; an empty identity field
 * means the channel-wide value of the remote configuration applies to this address.
 */
typedef struct SAddrInfo {
    char        uri[SGENERAL_CLIENT_URI_SIZE];                  /* socket URI, at most 127 characters */
    char        targetCompId[SGENERAL_CLIENT_COMP_ID_SIZE];
    char        username[SGENERAL_CLIENT_USERNAME_SIZE];
    char        password[SGENERAL_CLIENT_PASSWORD_SIZE];        /* with its optional scheme prefix */
    uint8_t     hostNum;        /* 1..9 in a valid configuration; 0 = not numbered */
} SAddrInfo;
PEV_STATIC_ASSERT(sizeof(SAddrInfo) == 233, "SAddrInfo layout");
PEV_STATIC_ASSERT(offsetof(SAddrInfo, targetCompId) == 128, "SAddrInfo layout");
PEV_STATIC_ASSERT(offsetof(SAddrInfo, username) == 160, "SAddrInfo layout");
PEV_STATIC_ASSERT(offsetof(SAddrInfo, password) == 192, "SAddrInfo layout");
PEV_STATIC_ASSERT(offsetof(SAddrInfo, hostNum) == 232, "SAddrInfo layout");

/* Codes of SRemoteCfg.clusterType: the APIs log on to peer nodes for 2, to a replica set otherwise. */
typedef enum SClusterType {
    SCLUSTER_TYPE_UNDEFINED     = 0,    /* not configured: logged on to as a replica set */
    SCLUSTER_TYPE_REPLICA_SET   = 1,    /* only the leader serves */
    SCLUSTER_TYPE_PEER_NODES    = 2     /* any node serves */
} SClusterType;

/* Codes of the scheme a configured password is given in, named by its "scheme:" prefix. */
typedef enum SPasswordEncryptType {
    SPASSWORD_ENCRYPT_PLAIN     = 0,    /* "txt:", "plain:" */
    SPASSWORD_ENCRYPT_MD5       = 1,    /* "md5:" */
    SPASSWORD_ENCRYPT_SHA       = 2,    /* "sha:" */
    SPASSWORD_ENCRYPT_DES       = 16,   /* "des:" */
    SPASSWORD_ENCRYPT_AES       = 32,   /* "aes:" */
    SPASSWORD_ENCRYPT_RSA       = 64    /* "rsa:" */
} SPasswordEncryptType;

/*
 * The remote configuration of one channel: its servers, the identity it logs on with, and its
 * socket options. SGeneralClient_ParseRemoteCfg2 zeroes it first; after a failed parse it is
 * partly filled and must not be used.
 */
typedef struct SRemoteCfg {
    int32_t     addrCnt;            /* entries of addrList in use, 0..8 */
    int32_t     heartBtInt;         /* seconds; 0 not configured (the session then picks its default) */
    uint8_t     clusterType;        /* SClusterType */
    int8_t      clEnvId;            /* 0..127 */
    uint8_t     targetSetNum;       /* server set the client asks for, 0..255 */
    uint8_t     businessType;       /* 0..127 */
    char        senderCompId[SGENERAL_CLIENT_COMP_ID_SIZE];
    char        targetCompId[SGENERAL_CLIENT_COMP_ID_SIZE];    /* for every address without its own */
    char        username[SGENERAL_CLIENT_USERNAME_SIZE];
    char        password[SGENERAL_CLIENT_PASSWORD_SIZE];       /* with its optional scheme prefix */
    SAddrInfo   addrList[SGENERAL_CLIENT_MAX_ADDR_COUNT];       /* in configured order */
    SSocketOptionCfg socketOptions;
} SRemoteCfg;
PEV_STATIC_ASSERT(offsetof(SRemoteCfg, clusterType) == 8, "SRemoteCfg layout");
PEV_STATIC_ASSERT(offsetof(SRemoteCfg, businessType) == 11, "SRemoteCfg layout");
PEV_STATIC_ASSERT(offsetof(SRemoteCfg, senderCompId) == 12, "SRemoteCfg layout");
PEV_STATIC_ASSERT(offsetof(SRemoteCfg, password) == 108, "SRemoteCfg layout");
PEV_STATIC_ASSERT(offsetof(SRemoteCfg, addrList) == 148, "SRemoteCfg layout");
PEV_STATIC_ASSERT(offsetof(SRemoteCfg, socketOptions) == 2012, "SRemoteCfg layout");
PEV_STATIC_ASSERT(sizeof(SRemoteCfg) == 2080, "SRemoteCfg layout");

/* A caller's reader of further keys of the same channel, run on the loaded configuration after
 * the remote configuration was read; nonzero for success. */
typedef int32_t (*SParseExtCfgCallback)(SCfgInfo *pCfgInfo, const char *pSection, const char *pAddrKey,
        void *pExtCfgParams);

/*
 * Splits an address list ("u1, u2", "3 u1 u2 1 u3": a number of 1..9 before an address is its
 * host number, unnumbered addresses go on from the last number) into at most addrListLength
 * zeroed entries. The number of addresses, or -22 for bad arguments, a text or URI too long to
 * keep whole, a bad or repeated host number, or too many addresses.
 */
PEV_API int32_t SGeneralClient_ParseAddrListString(const char *pUriList, SAddrInfo *pOutAddrList,
        int32_t addrListLength);

/*
 * Reads the channel pAddrKey of the client section pSection from a loaded configuration: the
 * address list under [pSection] pAddrKey, every other key first in the sub-section
 * "pSection.pAddrKey", then in pSection. TRUE, or FALSE with errno and the last error set (one
 * ERROR line; password values are never written into it).
 */
PEV_API int32_t SGeneralClient_ParseRemoteCfg2(SCfgInfo *pCfgInfo, const char *pSection, const char *pAddrKey,
        SRemoteCfg *pOutRemoteCfg, int32_t isRequireAddr);
PEV_API int32_t SGeneralClient_ParseRemoteCfg(SCfgInfo *pCfgInfo, const char *pSection, const char *pAddrKey,
        SRemoteCfg *pOutRemoteCfg);

/* Finds and loads the INI file (home, home/conf, the name itself), reads the channel and runs
 * fnParseExtCfg when given; the file is released whatever the outcome. TRUE / FALSE. */
PEV_API int32_t SGeneralClient_ParseCfgFile2(const char *pCfgFile, const char *pSection, const char *pAddrKey,
        SRemoteCfg *pOutRemoteCfg, int32_t isRequireAddr, SParseExtCfgCallback fnParseExtCfg, void *pExtCfgParams);
PEV_API int32_t SGeneralClient_ParseCfgFile(const char *pCfgFile, const char *pSection, const char *pAddrKey,
        SRemoteCfg *pOutRemoteCfg, SParseExtCfgCallback fnParseExtCfg, void *pExtCfgParams);

/*
 * The password proper: after leading blanks and an optional case-insensitive "scheme:" prefix
 * (txt, plain, md5, sha, des, aes, rsa) and the blanks behind it. The prefix's SPasswordEncryptType
 * goes to *pOutEncryptType; without a prefix it is left as the caller set it, and it becomes 0
 * for a NULL or blank text. NULL for NULL.
 */
PEV_API const char *SGeneralClient_GetPrefixedPassword(const char *pPassword, uint8_t *pOutEncryptType);

/* TRUE when every address has a URI, a host number 1..9, parses and resolves, and all use one
 * protocol, whose row then goes to *ppOutProtocol when given; FALSE after a DEBUG line. */
PEV_API int32_t SGeneralClient_IsValidRemoteCfg2(const SRemoteCfg *pRemoteCfg,
        const SSocketProtocolInfo **ppOutProtocol);
PEV_API int32_t SGeneralClient_IsValidRemoteCfg(const SRemoteCfg *pRemoteCfg);

/*
 * Reads the socket-option keys of a section over the record (a missing key keeps its field) in
 * order, stopping at the first that does not read or is out of range. soRcvbuf and soSndbuf are
 * KiB and must fit SO_RCVBUF / SO_SNDBUF in bytes (at most 2097151). TRUE, or FALSE with errno
 * EINVAL; the session layer's last error is left alone.
 */
PEV_API int32_t SNet_ParseSocketOptionConfig(SSocketOptionCfg *pOutSocketOpts, SCfgInfo *pCfgInfo,
        const char *pSection);

#ifdef __cplusplus
}
#endif
#endif /* PEV_NET_GENERAL_CLIENT_ENV_REMOTE_CFG_H */
