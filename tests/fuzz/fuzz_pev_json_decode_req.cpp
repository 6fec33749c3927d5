// The order side's JSON request decoder on any text: the first byte picks the request, the rest
// is the text of msgSize + 1 bytes (the end-of-text rule reads the byte at msgSize), held in a
// buffer of exactly that size so a read past it is caught.
#include <cstring>
#include <string>
#include <vector>

#include "codec/pev_json_parser.h"
#include "fuzz_support.hpp"

namespace {

constexpr uint8_t kIds[] = {0x01, 0x02, 0x03, 0x11, 0x21, 0x22, 0xCA, 0xFA, 0xFB, 0x77};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t size) {
    pev_fuzz::ByteReader in(pData, size);
    const uint8_t msgId = kIds[in.byte() % sizeof(kIds)];
    const std::string rest = in.rest();
    if (rest.empty()) {
        return 0;
    }
    std::vector<char> text(rest.begin(), rest.end());
    std::vector<char> body(PEV_JSON_REQ_BODY_MAX_SIZE);
    SMsgHead head{};
    head.msgFlag = 1;
    head.msgId = msgId;
    head.msgSize = static_cast<int32_t>(text.size()) - 1;
    void *p = PevJsonParser_DecodeReq(&head, text.data(), body.data());
    if (p != nullptr && p != body.data()) {
        abort();
    }
    if (p != nullptr && (head.msgSize < 0 || head.msgSize > PEV_JSON_REQ_BODY_MAX_SIZE)) {
        abort();
    }
    return 0;
}
