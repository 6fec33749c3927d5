// The order side's query decoder on any text: the first byte picks the query, the rest is the
// text of msgSize + 1 bytes in a buffer of exactly that size; the body buffer is exactly the
// documented room, so a write past it is caught.
#include "codec/pev_query_json_parser.h"
#include "json_decoder_fuzz.hpp"

namespace {

constexpr uint8_t kIds[] = {0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x38, 0x39, 0x3B, 0x3F, 0x40, 0x41, 0x42,
        0x48, 0x51, 0x57, 0x58, 0x59, 0x73};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t size) {
    pev_fuzz::runJsonDecoder(pData, size, kIds, PEV_JSON_QRY_REQ_BODY_MAX_SIZE, PevJsonParser_DecodeQueryReq);
    return 0;
}
