// The order side's JSON request decoder on any text: the first byte picks the request, the rest
// is the text of msgSize + 1 bytes (the end-of-text rule reads the byte at msgSize), held in a
// buffer of exactly that size so a read past it is caught.
#include "codec/pev_json_parser.h"
#include "json_decoder_fuzz.hpp"

namespace {

constexpr uint8_t kIds[] = {0x01, 0x02, 0x03, 0x11, 0x21, 0x22, 0xCA, 0xFA, 0xFB, 0x77};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t size) {
    pev_fuzz::runJsonDecoder(pData, size, kIds, PEV_JSON_REQ_BODY_MAX_SIZE, PevJsonParser_DecodeReq);
    return 0;
}
