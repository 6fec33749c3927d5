/*
 * A short order-side client: logs on to an order server (the loopback simulator in the demo),
 * prints what the server granted and closes the channel.
 *
 *   order_demo tcp://127.0.0.1:PORT USER PASSWORD
 */
#include <stdio.h>
#include <string.h>

#include "net/general_client_env/general_client_env.h"
#include "pev_api/pev_api_channel.h"
#include "pev_api/pev_api_logon.h"
#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_api_settings.h"

int main(int argc, char *argv[]) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s URI USER PASSWORD\n", argv[0]);
        return 1;
    }
    /* A loopback address identifies no client machine: the logon reports a customised one. */
    PevApi_SetCustomizedIpAndMac("10.0.0.8", "02:00:00:00:00:08");

    static SSessionInfo ordChannel;
    memset(&ordChannel, 0, sizeof(ordChannel));
    if (PevApi_Logon(&ordChannel, PEV_CHANNEL_TYPE_ORDER, argv[1], argv[2], argv[3], 0, 30, NULL) != 1) {
        int32_t err = PevApi_GetLastError();
        fprintf(stderr, "logon failed: %d %s\n", err, PevApi_GetErrorMsg(err));
        return 1;
    }
    printf("logged on: clientId[%d], clEnvId[%d], businessType[%u], valid[%d]\n",
            PevApi_GetClientId(&ordChannel), PevApi_GetClEnvId(&ordChannel),
            (unsigned) PevApi_GetBusinessType(&ordChannel), PevApi_IsValidOrdChannel(&ordChannel));
    SGeneralClient_Destory(&ordChannel);
    printf("channel closed\n");
    return 0;
}
