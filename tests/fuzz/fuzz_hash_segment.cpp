// A hash table attached over segment bytes another process may have corrupted: a sound table
// is built and filled, bytes of its header and areas are overwritten from the input, and a
// second handle attaches and runs every kind of operation on it. The areas are exactly as large
// as the header says, so a read or write past them is a sanitizer finding.
#include <string>
#include <vector>

#include "collection/hash_table.h"
#include "fuzz_support.hpp"

namespace {

constexpr uint32_t kTableSize = 101;    // every capacity below 25 gives it
constexpr uint32_t kSlots = kTableSize + 1;

int32_t visit(void *, void *, void *pParam) {
    ++*static_cast<int *>(pParam);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t size) {
    pev_fuzz::ByteReader in(pData, size);
    const uint32_t capacity = in.byte() % 25;
    const int32_t maxKey = 1 + in.byte() % 16;
    const int32_t maxData = in.byte() % 32;

    SHashTableInfo header{};
    std::vector<SHashNode> nodes(kSlots);
    std::vector<char> keys(static_cast<size_t>(kSlots) * static_cast<size_t>(maxKey));
    std::vector<char> records(static_cast<size_t>(kSlots) * static_cast<size_t>(maxData));
    char *pRecords = maxData > 0 ? records.data() : nullptr;
    SHashTable builder{};
    if (SHash_InitAndAttach(&builder, &header, capacity, kSlots, maxKey, maxData, nodes.data(),
                static_cast<int64_t>(nodes.size() * sizeof(SHashNode)), keys.data(), static_cast<int64_t>(keys.size()),
                pRecords, static_cast<int64_t>(records.size())) != 0) {
        return 0;
    }
    std::string key(static_cast<size_t>(maxKey), '\0');
    const uint8_t inserts = in.byte() % 40;
    for (uint8_t i = 0; i < inserts; ++i) {
        key.assign(in.bytes(static_cast<size_t>(maxKey)));
        key.resize(static_cast<size_t>(maxKey), '\0');
        const std::string record = in.text(40);
        SHash_Insert(&builder, key.data(), record.data(), static_cast<int32_t>(record.size()));
    }

    // Corruption: (region, offset, value) triples over the header, the nodes and the records,
    // before the second handle attaches and, as op 8, while it works.
    auto corrupt = [&] {
        const uint8_t region = in.byte() % 3;
        const uint16_t offset = in.value<uint16_t>();
        const uint8_t value = in.byte();
        char *pBase = region == 0 ? reinterpret_cast<char *>(&header)
                : region == 1 ? reinterpret_cast<char *>(nodes.data()) : records.data();
        const size_t span = region == 0 ? sizeof(header) : region == 1 ? nodes.size() * sizeof(SHashNode)
                                                                        : records.size();
        if (span > 0) {
            pBase[offset % span] = static_cast<char>(value);
        }
    };
    const uint8_t writes = in.byte() % 32;
    for (uint8_t i = 0; i < writes; ++i) {
        corrupt();
    }
    // A process maps what the header says; the harness has only what it built.
    if (header.tableSize >= kSlots || header.maxKeySize != maxKey || header.maxDataSize != maxData) {
        return 0;
    }

    SHashTable reader{};
    if (SHash_Attach(&reader, &header, nodes.data(), keys.data(), pRecords) != 0) {
        return 0;
    }
    while (!in.empty()) {
        const uint8_t op = in.byte();
        if (op % 9 == 8) {
            corrupt();
            if (header.tableSize >= kSlots || header.maxKeySize != maxKey || header.maxDataSize != maxData) {
                return 0;   // sizes the harness's areas do not have
            }
            continue;
        }
        key.assign(in.bytes(static_cast<size_t>(maxKey)));
        key.resize(static_cast<size_t>(maxKey), '\0');
        const std::string record = in.text(40);
        void *pFound = nullptr;
        int32_t foundLen = 0;
        SHashNode *pNode = nullptr;
        switch (op % 8) {
            case 0:
                SHash_Insert(&reader, key.data(), record.data(), static_cast<int32_t>(record.size()));
                break;
            case 1:
                SHash_Remove(&reader, key.data());
                break;
            case 2:
                if (SHash_Find(&reader, key.data(), &pFound, &foundLen) == 0 && pFound
                        && (foundLen < 0 || foundLen > maxData)) {
                    abort();    // a length that reaches past the record slot
                }
                if (pFound && foundLen > 0) {
                    volatile char last = static_cast<char *>(pFound)[foundLen - 1];
                    (void) last;
                }
                break;
            case 3:
                SHash_Set(&reader, key.data(), record.data(), static_cast<int32_t>(record.size()));
                break;
            case 4:
                SHash_Update(&reader, key.data(), record.data(), static_cast<int32_t>(record.size()));
                break;
            case 5: {
                int steps = 0;
                while (SHash_Iterate(&reader, &pNode, nullptr, nullptr) == 0 && ++steps < 1000) {
                }
                break;
            }
            case 6: {
                int count = 0;
                SHash_Foreach(&reader, visit, &count);
                SHash_GetFirstNode(&reader, &pNode, nullptr, nullptr);
                SHash_GetLastNode(&reader, &pNode, nullptr, nullptr);
                break;
            }
            default:
                if (SHash_GetByIndex(&reader, op % (kSlots + 2), &pNode) == 0) {
                    SHash_GetNodeKey(&reader, pNode);
                    SHash_GetNodeValue(&reader, pNode);
                    SHash_InsertAfter(&reader, pNode, key.data(), record.data(), static_cast<int32_t>(record.size()),
                            nullptr);
                }
                break;
        }
    }
    return 0;
}
