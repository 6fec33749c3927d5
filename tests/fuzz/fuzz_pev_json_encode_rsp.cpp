// The order side's response, report and query result encoders on random heads and bodies: the body buffer is
// exactly msgSize bytes and the text buffer exactly its size, so any read or write past either is
// caught; a written text is always terminated inside the buffer.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "codec/pev_json_parser.h"
#include "codec/pev_query_json_parser.h"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t size) {
    pev_fuzz::ByteReader in(pData, size);
    SMsgHead head{};
    head.msgFlag = 1;
    head.msgId = in.byte();
    head.status = in.byte();
    head.detailStatus = in.byte();
    const int32_t bufSize = in.byte() % 2 ? 8192 : in.byte();
    const uint8_t mode = in.byte() % 4;     // 0 response, 1 split report, 2 query page, 3 query item
    const bool isSplit = mode == 1;
    const std::string rest = in.rest();
    std::vector<char> body(rest.begin(), rest.end());
    head.msgSize = static_cast<int32_t>(body.size());
    std::vector<char> buf(static_cast<size_t>(bufSize > 0 ? bufSize : 1), '\x5a');
    const char *p;
    if (mode >= 2) {
        // An item is read at its record's full size: give it a buffer at least that large.
        body.resize(std::max<size_t>(body.size(), mode == 3 ? 16384 : 0));
        p = mode == 2 ? PevJsonParser_EncodeQueryRsp(&head, body.data(), buf.data(), bufSize)
                      : PevJsonParser_EncodeQueryRspItem(&head, body.data(), buf.data(), bufSize);
    } else if (isSplit && body.size() >= sizeof(PevRptHead)) {
        PevRptHead rptHead;
        memcpy(&rptHead, body.data(), sizeof(rptHead));
        std::vector<char> record(body.begin() + sizeof(PevRptHead), body.end());
        p = PevJsonParser_EncodeRptSpecial(&head, &rptHead, record.data(), buf.data(), bufSize);
    } else {
        p = PevJsonParser_EncodeRsp(&head, body.data(), buf.data(), bufSize, nullptr);
    }
    if (p != nullptr && head.msgSize > 0 && bufSize > 0 && memchr(buf.data(), '\0', static_cast<size_t>(bufSize)) == nullptr) {
        abort();
    }
    return 0;
}
