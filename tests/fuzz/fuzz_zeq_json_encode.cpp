// The three market-data JSON encoders on random heads and bodies. A response body is exactly
// msgSize bytes, so a read past it is caught; a request body is the caller's whole record (padded
// to the largest), its lists bounded by msgSize. A written text always ends inside the buffer.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec/zeq_json_parser.h"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t size) {
    pev_fuzz::ByteReader in(pData, size);
    SMsgHead head{};
    head.msgFlag = 1;
    head.msgId = in.byte();
    head.status = in.byte();
    head.detailStatus = in.byte();
    const int32_t bufSize = in.byte() % 2 ? 8192 : in.byte();
    const uint8_t encoder = in.byte() % 3;  // full, simplified, request
    const std::string rest = in.rest();
    std::vector<char> body(rest.begin(), rest.end());
    head.msgSize = static_cast<int32_t>(body.size());
    if (encoder == 2) {
        body.resize(std::max<size_t>(body.size(), 1024));
    }
    std::vector<char> buf(static_cast<size_t>(bufSize > 0 ? bufSize : 1), '\x5a');
    const char *p = encoder == 0 ? ZeqJsonParser_EncodeRsp(&head, body.data(), buf.data(), bufSize, nullptr)
            : encoder == 1       ? ZeqJsonParser_EncodeRspSimplify(&head, body.data(), buf.data(), bufSize, nullptr)
                                 : ZeqJsonParser_EncodeReq(&head, body.data(), buf.data(), bufSize);
    if (p != nullptr && head.msgSize > 0 && bufSize > 0
            && memchr(buf.data(), '\0', static_cast<size_t>(bufSize)) == nullptr) {
        abort();
    }
    return 0;
}
