#ifndef PEV_PEV_API_PEV_API_CLIENT_ENV_H
#define PEV_PEV_API_PEV_API_CLIENT_ENV_H

#include "util/export.h"
#include "net/general_client_env/general_client_env.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The channels of one order client. Each is either destroyed (socket -1) or logged on; the caller
 * provides the record zeroed or with every channel destroyed.
 */
typedef struct PevApiClientEnv {
    SSessionInfo    ordChannel;
    SSessionInfo    rptChannel;
    SSessionInfo    qryChannel;
} PevApiClientEnv;

#ifdef __cplusplus
}
#endif
#endif /* PEV_PEV_API_PEV_API_CLIENT_ENV_H */
