// The market-data CSV decoders on random lines: DecodeRsp (msgSize from the input, the text in a
// buffer of exactly its length and a NUL), DecodeCsvRecord and DecodeReq (its text with the one
// readable byte behind msgSize the contract asks for). The record buffer is exactly the size the
// header names, so a write past any decoded record is caught.
#include <cstring>
#include <string>
#include <vector>

#include "codec/zeq_csv_parser.h"
#include "fuzz_support.hpp"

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
        if (ZeqCsvParser_DecodeRsp(&head, owned.data(), record.data()) != nullptr && head.msgSize > 0
                && head.msgSize > ZEQ_CSV_DECODED_RECORD_MAX_SIZE) {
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
