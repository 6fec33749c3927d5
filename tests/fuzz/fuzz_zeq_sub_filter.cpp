// The local subscription list and the multicast filter: requests of any bytes applied in turn,
// then messages of any id, length and body judged against the list. The body is a buffer of its
// exact length, so the filter reading past it is caught; the list's counts never go negative and
// a message passes only when its type is a market-data type and its body holds what was read.
//
// Input: a request count byte (0 to 3); each request a count byte of entries, the 24-byte head
// (its subSecurityCnt replaced by that count) and the entries of 8 bytes; an mdLevel byte; then
// messages of an id byte, a length byte and that many body bytes.
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "zeq_api/zeq_api_session_records.h"
#include "zeq_api/zeq_async_api.h"
#include "zeq_api/zeq_async_api_internal.hpp"

namespace {

ZeqSubscribeList *sharedList() {
    static std::unique_ptr<ZeqSubscribeList> list(new ZeqSubscribeList);
    return list.get();
}

const std::set<uint8_t> kMarketDataTypes = {10, 11, 12, 13, 14, 20, 21, 22, 23, 24, 25, 26, 28};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t size) {
    (void) pev_fuzz::kLogSilenced;
    pev_fuzz::ByteReader in(pData, size);
    ZeqSubscribeList *pList = sharedList();
    if (!ZeqSubscribeList_ResetSubscribeInfo(pList)) {
        abort();
    }
    pList->versionNumber = ZEQ_API_APPL_VER_VALUE;
    const int requests = in.byte() % 4;
    std::vector<uint8_t> levels;
    for (int r = 0; r < requests; ++r) {
        const size_t count = in.byte();
        ZeqMktDataRequestReq req = in.value<ZeqMktDataRequestReq>();
        std::vector<ZeqMktDataRequestEntry> entries(count);
        for (ZeqMktDataRequestEntry &entry : entries) {
            entry = in.value<ZeqMktDataRequestEntry>();
        }
        req.subSecurityCnt = static_cast<int32_t>(count);
        const int32_t mdLevel = in.byte() % 3;
        const SSocketChannelInfo channel = {};
        ZeqMktDataRequestRsp rsp;
        ZeqSubscribeResult result;
        const int32_t ret = ZeqSubscribeHelper_DealSubscribeRequest(&channel, "fuzz", &req, entries.data(), mdLevel,
                pList, &rsp, &result);
        if (ret != 0 && ret != 28 && ret != -22) {
            abort();
        }
    }
    for (const auto &row : pList->counts) {
        for (int32_t count : row) {
            if (count < 0) {
                abort();
            }
        }
    }
    while (!in.empty()) {
        SMsgHead head = {};
        head.msgId = in.byte();
        const std::string body = in.bytes(in.byte());
        head.msgSize = static_cast<int32_t>(body.size());
        std::unique_ptr<char[]> exact(new char[body.size() + 1]);
        memcpy(exact.get(), body.data(), body.size());
        if (pev::zeq::async::isSubscribed(*pList, head, exact.get())
                && (!kMarketDataTypes.count(head.msgId) || head.msgSize < 16)) {
            abort();
        }
    }
    return 0;
}
