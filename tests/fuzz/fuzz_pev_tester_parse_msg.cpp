// The order tester's input-line parser on any text: the first byte says whether the line comes
// from a file, the rest is the line, NUL-terminated in a buffer of exactly its size. The parser
// works in place, so a write past the line is caught too.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "pev_tester/pev_tester.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t size) {
    pev_fuzz::ByteReader in(pData, size);
    const int32_t isFromFile = in.byte() & 1;
    const std::string rest = in.rest();
    std::vector<char> line(rest.begin(), rest.end());
    line.push_back('\0');
    static auto *pItem = new PevTesterMsgItem;
    char *pCursor = nullptr;
    const int32_t ret = _PevOrdTester_ParseMsgData(line.data(), &pCursor, pItem, isFromFile);
    if (ret != -22 && (ret <= 0 || pItem->msgType != ret || pCursor < line.data()
            || pCursor > line.data() + line.size())) {
        abort();
    }
    if (ret == PEV_TESTER_MSGTYPE_PRINT && strnlen(pItem->body, sizeof(pItem->body)) >= sizeof(pItem->body)) {
        abort();
    }
    return 0;
}
