// The nine protocol dispatchers with a random flag byte: binary pass-through, copies (which must
// stay inside the buffer), JSON to the codecs, and the refusal of other format nibbles. Bodies and
// texts are exactly their bytes; records and buffers exactly the rooms the codecs document.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec/pev_json_parser.h"
#include "codec/pev_protocol_parser.h"
#include "codec/pev_query_json_parser.h"
#include "codec/zeq_json_parser.h"
#include "codec/zeq_protocol_parser.h"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t size) {
    pev_fuzz::ByteReader in(pData, size);
    SMsgHead head{};
    head.msgFlag = in.byte();
    head.msgId = in.byte();
    const uint8_t which = in.byte() % 9;
    const bool isCopy = in.byte() % 2 != 0;
    const int32_t bufSize = in.byte() % 2 ? 4096 : in.byte();
    const std::string rest = in.rest();
    // Texts carry one byte behind msgSize (the decoders' end-of-text rule reads it).
    std::vector<char> bytes(rest.begin(), rest.end());
    bytes.push_back('\0');
    head.msgSize = static_cast<int32_t>(bytes.size()) - 1;
    std::vector<char> buf(static_cast<size_t>(bufSize > 0 ? bufSize : 1), '\x5a');
    std::vector<char> record(ZEQ_JSON_REQ_BODY_MAX_SIZE);
    // Request records are the caller's whole record.
    std::vector<char> request(bytes);
    request.resize(request.size() < 1024 ? 1024 : request.size());
    switch (which) {
    case 0:
        ZeqParser_EncodeReq(&head, request.data(), buf.data(), bufSize, nullptr);
        break;
    case 1:
        ZeqParser_DecodeReq(&head, bytes.data(), record.data(), "peer");
        break;
    case 2:
        ZeqParser_EncodeRsp(&head, bytes.data(), buf.data(), bufSize, nullptr, isCopy);
        break;
    case 3:
        ZeqParser_DecodeRsp(&head, bytes.data(), record.data(), nullptr);
        break;
    case 4:
        PevParser_DecodeReq(&head, bytes.data(), record.data(), nullptr);
        break;
    case 5:
        PevParser_EncodeRsp(&head, bytes.data(), buf.data(), bufSize, nullptr, isCopy);
        break;
    case 6: {
        PevRptHead rptHead{};
        PevParser_EncodeRptSpecial(&head, &rptHead, bytes.data(), buf.data(), bufSize, nullptr, isCopy);
        break;
    }
    case 7:
        PevParser_DecodeQueryReq(&head, bytes.data(), record.data(), nullptr);
        break;
    default:
        PevParser_EncodeQueryRsp(&head, bytes.data(), buf.data(), bufSize, nullptr);
        break;
    }
    return 0;
}
