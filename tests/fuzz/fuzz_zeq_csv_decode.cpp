// The market-data CSV decoders on random lines: DecodeRsp (msgSize from the input, the text in a
// buffer of exactly its length and a NUL), DecodeCsvRecord and DecodeReq (its text with the one
// readable byte behind msgSize the contract asks for). DecodeRsp gets a record buffer of exactly
// its message's record length, the others the size the header names, so a write past any decoded
// record is caught.
#include <cstring>
#include <string>
#include <vector>

#include "codec/zeq_csv_parser.h"
#include "fuzz_support.hpp"

namespace {

// The record length of each decodable message; the largest for the ids decoded by none.
int32_t recordSizeOf(uint8_t msgId) {
    switch (msgId) {
    case 10: case 12: return 320;
    case 11: return 176;
    case 13: case 26: return 88;
    case 14: return 184;
    case 20: return 512;
    case 21: return 504;
    case 22: return 120;
    case 23: case 28: return 96;
    default: return ZEQ_CSV_DECODED_RECORD_MAX_SIZE;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t size) {
    pev_fuzz::ByteReader in(pData, size);
    const uint8_t mode = in.byte() % 3;
    const uint8_t msgId = in.byte();
    const int32_t sizeHint = static_cast<int32_t>(in.value<int16_t>());
    const std::string text = in.rest();
    std::vector<char> record(ZEQ_CSV_DECODED_RECORD_MAX_SIZE);
    std::vector<char> owned(text.begin(), text.end());
    owned.push_back('\0');
    SMsgHead head{0, msgId, 0, 0, 0};
    if (mode == 0) {
        // msgSize within the text, or negative (to its NUL)
        head.msgSize = sizeHint < 0 ? -1 : (text.empty() ? 0 : sizeHint % static_cast<int32_t>(text.size() + 1));
        const bool isEmpty = head.msgSize == 0;
        std::vector<char> exact(static_cast<size_t>(recordSizeOf(msgId)));
        if (ZeqCsvParser_DecodeRsp(&head, owned.data(), exact.data()) != nullptr && !isEmpty
                && head.msgSize > static_cast<int32_t>(exact.size())) {
            abort();
        }
    } else if (mode == 1) {
        if (ZeqCsvParser_DecodeCsvRecord(owned.data(), &head, record.data()) != nullptr
                && head.msgSize > ZEQ_CSV_DECODED_RECORD_MAX_SIZE) {
            abort();
        }
    } else {
        head.msgSize = static_cast<int32_t>(text.size());
        ZeqCsvParser_DecodeReq(&head, owned.data(), record.data());
    }
    return 0;
}
