// The market-data CSV and acceptance-test encoders on random heads and bodies: the body buffer is
// exactly msgSize bytes and the text buffer exactly its size, so any read or write past either
// is caught; a written text is always terminated inside the buffer, and one that fits holds no NUL
// before its length (a data file's reader would take the line to end there).
#include <cstring>
#include <string>
#include <vector>

#include "codec/zeq_csv_parser.h"
#include "codec/zeq_poc_encoder.h"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t size) {
    pev_fuzz::ByteReader in(pData, size);
    const uint8_t mode = in.byte() % 3;     // 0 CSV response, 1 CSV request, 2 acceptance-test line
    SMsgHead head{0, in.byte(), in.byte(), in.byte(), 0};
    const int32_t bufSize = in.byte() % 2 ? 8192 : 1 + in.byte();
    const std::string rest = in.rest();
    std::vector<char> body(rest.begin(), rest.end());
    head.msgSize = static_cast<int32_t>(body.size());
    std::vector<char> buf(static_cast<size_t>(bufSize), '\x5a');
    const ZeqTimespec32 recv{1765935000, 123};
    const char *p;
    if (mode == 0) {
        p = ZeqCsvParser_EncodeRsp(&head, body.data(), buf.data(), bufSize, nullptr);
    } else if (mode == 1) {
        p = ZeqCsvParser_EncodeReq(&head, body.data(), buf.data(), bufSize, nullptr);
    } else {
        p = ZeqPocEncoder_EncodeRsp(&head, body.data(), buf.data(), bufSize, 1, &recv);
    }
    if (p != nullptr && head.msgSize > 0 && memchr(buf.data(), '\0', static_cast<size_t>(bufSize)) == nullptr) {
        abort();
    }
    const size_t len = static_cast<size_t>(head.msgSize);
    if (p != nullptr && head.msgSize > 0 && head.msgSize < bufSize
            && (memchr(buf.data(), '\0', len) != nullptr || buf[len] != '\0')) {
        abort();
    }
    char fields[64];
    ZeqCsvParser_GetRspFields(head.msgId, fields, sizeof(fields));
    ZeqPocEncoder_GetRspFields(head.msgId, fields, sizeof(fields));
    return 0;
}
