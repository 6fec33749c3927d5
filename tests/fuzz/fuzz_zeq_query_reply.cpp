// The market-data paged queries over a socketpair whose peer sends the input as reply pages: a
// query ends cleanly whatever the pages claim, and every item it hands to the callback lies within
// a page body that really holds it (the sanitizers see any read beyond).
//
// Input: a byte that picks the query (snapshot list or static information), then pages, each a
// flag byte (bit 0 LZ4-compress the body, bit 1 lie about the msgId), a status byte, a length
// byte pair and the body.
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "fuzz_support.hpp"
#include "net/general_client_env/general_client_env.h"
#include "zeq_api/zeq_api_msg_types.h"
#include "zeq_api/zeq_api_query.h"

namespace {

const bool kSilenced = pev_fuzz::silenceLog();

struct Seen {
    int32_t itemSize;
    int32_t items;
};

int32_t onItem(SSessionInfo *, SMsgHead *pHead, void *pItem, ZeqQryCursor *pCursor, void *pParams) {
    auto *pSeen = static_cast<Seen *>(pParams);
    // Touch every byte of the item: a stale or out-of-page item is caught by the sanitizers.
    volatile uint8_t sum = 0;
    for (int32_t i = 0; i < pSeen->itemSize; ++i) {
        sum = static_cast<uint8_t>(sum + static_cast<const uint8_t *>(pItem)[i]);
    }
    if (pHead->msgSize < static_cast<int32_t>(sizeof(ZeqQryRspHead)) + pSeen->itemSize || pCursor->seqNo != ++pSeen->items) {
        abort();
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t size) {
    (void)kSilenced;
    pev_fuzz::ByteReader in(pData, size);
    const bool isSnapshotList = in.byte() & 1;
    const uint8_t msgId = isSnapshotList ? ZEQ_MSGTYPE_QRY_SNAPSHOT_LIST : ZEQ_MSGTYPE_QRY_STOCK_STATIC_INFO;
    std::string stream;
    while (!in.empty() && stream.size() < 200000) {
        const uint8_t flag = in.byte();
        uint8_t status = in.byte();
        auto detail = static_cast<uint8_t>(flag >> 3);
        if (status == 10 && detail == 26) {
            detail = 25;    // traffic control would only make the run sleep
        }
        const std::string body = in.bytes(in.value<uint16_t>());
        stream += pev_fuzz::frameReply((flag & 1) ? 0x80 : 0, static_cast<uint8_t>(msgId + ((flag & 2) ? 1 : 0)),
                status, detail, body);
    }

    int fds[2];
    SSessionInfo session = {};
    if (!pev_fuzz::replySession(stream, fds, session)) {
        return 0;
    }
    session.channelType = ZEQ_CHANNEL_TYPE_QUERY;
    if (isSnapshotList) {
        Seen seen = {static_cast<int32_t>(sizeof(ZeqL1Snapshot)), 0};
        ZeqApi_QuerySnapshotList(&session, nullptr, nullptr, nullptr, onItem, &seen);
    } else {
        Seen seen = {static_cast<int32_t>(sizeof(ZeqStockStaticInfo)), 0};
        ZeqApi_QueryStockStaticInfo(&session, nullptr, onItem, &seen);
    }
    SGeneralClient_Destory(&session);
    close(fds[0]);
    return 0;
}
