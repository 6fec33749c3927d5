// Shared driver of the JSON decoder targets: the first byte picks the message id from a table,
// the rest is the text of msgSize + 1 bytes in a buffer of exactly that size (the end-of-text
// rule reads the byte at msgSize), and the body buffer is exactly the decoder's documented room.
#ifndef PEV_TESTS_FUZZ_JSON_DECODER_FUZZ_HPP
#define PEV_TESTS_FUZZ_JSON_DECODER_FUZZ_HPP

#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "net/socket_message/socket_message.h"

namespace pev_fuzz {

template <size_t N>
void runJsonDecoder(const uint8_t *pData, size_t size, const uint8_t (&ids)[N], int32_t bodyRoom,
        void *(*pDecode)(SMsgHead *, char *, void *)) {
    ByteReader in(pData, size);
    const uint8_t msgId = ids[in.byte() % N];
    const std::string rest = in.rest();
    if (rest.empty()) {
        return;
    }
    std::vector<char> text(rest.begin(), rest.end());
    std::vector<char> body(static_cast<size_t>(bodyRoom));
    SMsgHead head{};
    head.msgFlag = 1;
    head.msgId = msgId;
    head.msgSize = static_cast<int32_t>(text.size()) - 1;
    void *p = pDecode(&head, text.data(), body.data());
    if (p != nullptr && (p != body.data() || head.msgSize < 0 || head.msgSize > bodyRoom)) {
        abort();
    }
}

}  // namespace pev_fuzz

#endif  // PEV_TESTS_FUZZ_JSON_DECODER_FUZZ_HPP
