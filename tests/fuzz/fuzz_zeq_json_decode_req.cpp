// The market-data JSON request decoder on any text: the first byte picks the request, the rest is
// the text of msgSize + 1 bytes; the record buffer is exactly the decoder's documented room, so a
// list that would pass it must be refused, not written.
#include "codec/zeq_json_parser.h"
#include "json_decoder_fuzz.hpp"

namespace {

constexpr uint8_t kIds[] = {1, 2, 4, 5, 60, 80, 81, 82, 85, 86, 88, 89, 115, 201, 202, 0x77};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t size) {
    pev_fuzz::runJsonDecoder(pData, size, kIds, ZEQ_JSON_REQ_BODY_MAX_SIZE, ZeqJsonParser_DecodeReq);
    return 0;
}
