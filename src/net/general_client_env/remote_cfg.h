#ifndef PEV_NET_GENERAL_CLIENT_ENV_REMOTE_CFG_H
#define PEV_NET_GENERAL_CLIENT_ENV_REMOTE_CFG_H

#include <stddef.h>
#include <stdint.h>
#include "util/export.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SGENERAL_CLIENT_URI_SIZE            128
#define SGENERAL_CLIENT_COMP_ID_SIZE        32
#define SGENERAL_CLIENT_USERNAME_SIZE       32
#define SGENERAL_CLIENT_PASSWORD_SIZE       40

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

#ifdef __cplusplus
}
#endif
#endif /* PEV_NET_GENERAL_CLIENT_ENV_REMOTE_CFG_H */
