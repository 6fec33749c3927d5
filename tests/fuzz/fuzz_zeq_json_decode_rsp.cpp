// The market-data JSON response decoder on any text: the first byte picks the message, the rest
// is the text of msgSize + 1 bytes; the record buffer is one snapshot record, the largest reply.
#include "codec/zeq_json_parser.h"
#include "json_decoder_fuzz.hpp"

namespace {

constexpr uint8_t kIds[] = {2, 5, 10, 11, 12, 13, 14, 20, 22, 23, 28, 60, 80, 81, 82, 201, 202, 0x77};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t size) {
    pev_fuzz::runJsonDecoder(pData, size, kIds, sizeof(ZeqMktDataSnapshot), ZeqJsonParser_DecodeRsp);
    return 0;
}
