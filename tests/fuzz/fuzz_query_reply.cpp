// The receipt and checks of query replies (the page of a paged or single-item query, a whole
// record) over a socketpair: every reply either fails cleanly or leaves a body no larger than the
// page, with zeros behind it, and an item count the body really holds.
//
// Input: a byte that picks the page (item size and page size of one of the queries), then
// replies, each a flag byte (bit 0 LZ4-compress the body, bit 1 lie about the msgId, bit 2
// plain bytes instead of a framed reply), a status byte, a length byte pair and the body.
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "fuzz_support.hpp"
#include "net/general_client_env/general_client_env.h"
#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_api_query.hpp"

namespace {

struct PageKind {
    uint8_t msgId;
    int32_t itemSize;
    int32_t pageSize;
    bool isCompressible;
};

// The page buffers of the queries: paged ones, whole records, and the counter cash received as is.
constexpr PageKind kKinds[] = {
    {PEV_MSGTYPE_QRY_ORD, 296, 8904, true},
    {PEV_MSGTYPE_QRY_COMMISSION_RATE, 56, 2824, true},
    {PEV_MSGTYPE_QRY_STOCK, 384, 11544, true},
    {PEV_MSGTYPE_QRY_MARKET_STATE, 8, 264, true},
    {PEV_MSGTYPE_QRY_TRADING_DAY, 0, 8, true},
    {PEV_MSGTYPE_QRY_APPL_UPGRADE_INFO, 0, 4824, true},
    {PEV_MSGTYPE_QRY_COUNTER_CASH, 0, 168, false},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t size) {
    pev_fuzz::ByteReader in(pData, size);
    const PageKind &kind = kKinds[in.byte() % (sizeof(kKinds) / sizeof(kKinds[0]))];
    std::string stream;
    while (!in.empty() && stream.size() < 200000) {
        const uint8_t flag = in.byte();
        const uint8_t status = in.byte();
        const std::string body = in.bytes(in.value<uint16_t>());
        if (flag & 4) {
            stream += body;
            continue;
        }
        const auto msgId = static_cast<uint8_t>(kind.msgId + ((flag & 2) ? 1 : 0));
        stream += pev_fuzz::frameReply((flag & 1) ? 0x80 : 0, msgId, status, static_cast<uint8_t>(flag >> 3), body);
    }

    int fds[2];
    SSessionInfo session = {};
    if (!pev_fuzz::replySession(stream, fds, session)) {
        return 0;
    }
    alignas(8) char page[11544];
    for (int replies = 0; replies < 64; ++replies) {
        SMsgHead head;
        if (pev::qryRecvReply(&session, kind.msgId, page, kind.pageSize, kind.isCompressible, head) != 0) {
            break;
        }
        if (head.msgSize < 0 || head.msgSize > kind.pageSize) {
            abort();
        }
        for (int32_t i = head.msgSize; i < kind.pageSize; ++i) {
            if (page[i] != 0) {
                abort();
            }
        }
        if (kind.itemSize > 0 && head.status == 0) {
            PevQryRspHead rspHead;
            const int32_t count = pev::qryPageItemCount(page, head.msgSize, kind.itemSize, rspHead);
            if (count > 0 && pev::kQryRspHeadSize + count * kind.itemSize > head.msgSize) {
                abort();
            }
        }
    }
    SGeneralClient_Destory(&session);
    close(fds[0]);
    return 0;
}
