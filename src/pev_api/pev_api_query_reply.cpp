#define SLOG_THIS_MASK 0
#define SLOG_SOURCE_NAME "pev_api"
#include <cstring>

#include "log/nuv_log.h"
#include "net/general_client_env/general_client_reply.h"
#include "net/socket_message/socket_message_helper.h"
#include "pev_api/pev_api_handshake.hpp"
#include "pev_api/pev_api_query.hpp"
#include "util/result.hpp"

namespace pev {
namespace {

// The servers' constant is theirs to configure; this one only has to agree with the simulator.
constexpr uint64_t kDefaultApplUpgradeKeyConstant = 58273916;

uint64_t _applUpgradeKeyConstant = kDefaultApplUpgradeKeyConstant;

}  // namespace

int32_t qryRecvReply(SSessionInfo *pChannel, uint8_t msgId, void *pPage, int32_t pageSize, bool isCompressible,
        SMsgHead &outHead, bool clearsTail) noexcept {
    const int32_t rc = isCompressible
            ? __SGeneralClient_WaitRecvAllMessageCompressible(pChannel, kQryWaitMs, &outHead, pPage, pageSize, msgId)
            : SMsg_WaitRecvAllMessage(pChannel, kQryWaitMs, &outHead, pPage, pageSize, msgId);
    if (unlikely(rc != 0)) {
        return rc;
    }
    // A retried request may have left a longer body of its rejection in the page.
    const int32_t bodySize = outHead.msgSize;
    if (clearsTail && bodySize < pageSize) {
        memset(static_cast<char *>(pPage) + bodySize, 0, static_cast<size_t>(pageSize - bodySize));
    }
    return 0;
}

int32_t qryPageItemCount(const void *pPage, int32_t bodySize, int32_t itemSize, PevQryRspHead &outHead) noexcept {
    memcpy(&outHead, pPage, sizeof(outHead));
    if (outHead.itemCount <= 0) {
        return 0;
    }
    // Items beyond the body would be those of an earlier page, or no items at all.
    const int32_t heldCount = bodySize > kQryRspHeadSize ? (bodySize - kQryRspHeadSize) / itemSize : 0;
    if (unlikely(outHead.itemCount > heldCount)) {
        SLOG_ERROR("Incorrect query item count! itemCount[%d], itemSize[%d], msgSize[%d], heldCount[%d]",
                outHead.itemCount, itemSize, bodySize, heldCount);
        errno = EBADMSG;
        return -EBADMSG;
    }
    return outHead.itemCount;
}

uint64_t applUpgradeKeyConstant() noexcept {
    return _applUpgradeKeyConstant;
}

void applUpgradeKeyText(char (&outKey)[kApplUpgradeKeyTextSize], uint64_t sessionId, int16_t clientId,
        uint64_t keyConstant) noexcept {
    memset(outKey, 0, sizeof(outKey));
    sessionKeyText(outKey, sizeof(outKey), sessionId, clientId, keyConstant);
}

}  // namespace pev

extern "C" {

void PevApi_SetApplUpgradeKeyConstant(uint64_t keyConstant) {
    pev::_applUpgradeKeyConstant = keyConstant;
}

uint64_t PevApi_GetApplUpgradeKeyConstant(void) {
    return pev::_applUpgradeKeyConstant;
}

}  // extern "C"
