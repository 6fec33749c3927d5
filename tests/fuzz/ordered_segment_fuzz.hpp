// An ordered map attached over segment bytes another process may have corrupted: a sound map is
// built and filled, bytes of its header, nodes and records are overwritten from the input, and a
// second handle attaches and finds, inserts, updates, removes and walks both ways. Every call
// must return (the per-input time limit catches a cycle the walks follow forever) and every
// entry handed back must lie inside the areas, which are exactly as large as the header says, so
// a read or write past them is a sanitizer finding. One driver serves the three maps through a
// small face per map (see the fuzz_*_segment targets).
#ifndef PEV_TESTS_FUZZ_ORDERED_SEGMENT_FUZZ_HPP
#define PEV_TESTS_FUZZ_ORDERED_SEGMENT_FUZZ_HPP

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.hpp"

namespace pev_fuzz {

constexpr int32_t kOrderedKeySize = 8;

// Two input bytes name the key: a small key space, so that equal keys and duplicates are common.
inline std::string orderedKey(uint16_t value) {
    std::string key(kOrderedKeySize, '\0');
    key[kOrderedKeySize - 2] = static_cast<char>(value >> 8);
    key[kOrderedKeySize - 1] = static_cast<char>(value & 0xff);
    return key;
}

// An entry handed back must lie inside the record area with a length its data field holds.
inline void checkEntry(const void *pData, int32_t dataLen, int32_t dataSize) {
    if (dataLen < 0 || dataLen > dataSize) {
        abort();
    }
    if (pData && dataLen > 0) {
        volatile char last = static_cast<const char *>(pData)[dataLen - 1];
        (void) last;
    }
}

// The calls every map names alike but for its prefix P (SRbtree, SSkipList, STtree).
#define PEV_FUZZ_ORDERED_CALLS(P)                                                                               \
    static int32_t attach(Handle *h, Info *pInfo, void *pNodes, void *pRecords) {                               \
        return P##_Attach(h, pInfo, pNodes, pRecords);                                                          \
    }                                                                                                           \
    static void setUnique(Handle *h, int32_t isUnique) { P##_SetUnique(h, isUnique); }                         \
    static int32_t insert(Handle *h, const void *pKey, const void *pData, int32_t len) {                        \
        return P##_Insert(h, pKey, pData, len);                                                                 \
    }                                                                                                           \
    static int32_t update(Handle *h, const void *pKey, const void *pData, int32_t len) {                        \
        return P##_UpdateLastMatched(h, pKey, pData, len);                                                      \
    }                                                                                                           \
    static int32_t find(Handle *h, const void *pKey, Iter *pIter) { return P##_Find(h, pKey, pIter); }          \
    static int32_t removeFirst(Handle *h, const void *pKey) { return P##_RemoveFirstMatched(h, pKey); }         \
    static int32_t removeLast(Handle *h, const void *pKey) { return P##_RemoveLastMatched(h, pKey); }           \
    static int32_t removeWhole(Handle *h, const void *pKey) { return P##_RemoveWholeKey(h, pKey); }             \
    static int32_t head(Handle *h, Iter *pIter) { return P##_GetHead(h, pIter); }                               \
    static int32_t last(Handle *h, Iter *pIter) { return P##_GetLast(h, pIter); }                               \
    static int32_t next(Handle *h, Iter *pIter) { return P##_Iterate(h, pIter); }                               \
    static int32_t prev(Handle *h, Iter *pIter) { return P##_IterateReverse(h, pIter); }                        \
    static const void *entryData(const Iter &it) { return it.pData; }

// Map supplies: Handle, Info, Node, Iter; kMaxCapacity; nodeCount(capacity), recordBytes(capacity,
// dataSize); init; the calls of PEV_FUZZ_ORDERED_CALLS; removeMatched (through a matcher that reads
// what it is shown); entryLen(iter, dataSize); and sameGeometry(info, info) over every field an
// access is computed from.
template <typename Map>
int runOrderedSegment(const uint8_t *pData, size_t size) {
    ByteReader in(pData, size);
    const uint32_t capacity = in.value<uint16_t>() % (Map::kMaxCapacity + 1);
    const int32_t dataSize = in.byte() % 24;
    const uint8_t flags = in.byte();

    typename Map::Info header{};
    std::vector<typename Map::Node> nodes(Map::nodeCount(capacity));
    std::vector<char> records(static_cast<size_t>(Map::recordBytes(capacity, dataSize)));
    const auto nodeBytes = static_cast<int64_t>(nodes.size() * sizeof(typename Map::Node));
    const auto recordBytes = static_cast<int64_t>(records.size());
    typename Map::Handle builder{};
    if (Map::init(&builder, &header, capacity, kOrderedKeySize, dataSize, nodes.data(), nodeBytes, records.data(),
                recordBytes) != 0) {
        return 0;
    }
    Map::setUnique(&builder, flags & 1);
    // The fill walks the key space with a stride from the input, so a few bytes fill a large map.
    const uint32_t fills = in.value<uint16_t>() % (capacity + 2);
    const uint16_t stride = static_cast<uint16_t>(in.value<uint16_t>() | 1);
    uint16_t next = in.value<uint16_t>();
    const std::string filler(static_cast<size_t>(dataSize), 'f');
    for (uint32_t i = 0; i < fills; ++i) {
        const std::string key = orderedKey(next % (flags & 2 ? 64 : 4096));
        const auto len = static_cast<int32_t>(i % (static_cast<uint32_t>(dataSize) + 1));
        Map::insert(&builder, key.data(), filler.data(), len);
        next = static_cast<uint16_t>(next + stride);
    }

    // Corruption: (region, offset, value) triples over the header, the nodes and the records,
    // before the second handle attaches and, as op 12, while it works.
    auto corrupt = [&] {
        const uint8_t region = in.byte() % 3;
        const uint32_t offset = in.value<uint32_t>();
        const uint8_t value = in.byte();
        char *pBase = region == 0 ? reinterpret_cast<char *>(&header)
                : region == 1 ? reinterpret_cast<char *>(nodes.data()) : records.data();
        const size_t span = region == 0 ? sizeof(header)
                : region == 1 ? static_cast<size_t>(nodeBytes) : records.size();
        if (span > 0) {
            pBase[offset % span] = static_cast<char>(value);
        }
    };
    const uint8_t writes = in.byte() % 32;
    for (uint8_t i = 0; i < writes; ++i) {
        corrupt();
    }
    // A process maps what the header says; the harness has only what it built.
    if (header.nodeAreaSize > nodeBytes || header.keyAreaSize > recordBytes) {
        return 0;
    }
    typename Map::Handle reader{};
    if (Map::attach(&reader, &header, nodes.data(), records.data()) != 0) {
        return 0;
    }
    // The sizes were checked once at attach; a later change of them is another segment.
    const typename Map::Info attached = header;

    while (!in.empty()) {
        const uint8_t op = in.byte() % 13;
        if (op == 12) {
            corrupt();
            if (!Map::sameGeometry(header, attached)) {
                return 0;
            }
            continue;
        }
        const std::string key = orderedKey(in.value<uint16_t>() % 4096);
        const std::string record = in.text(static_cast<size_t>(dataSize) + 2);
        const auto recordLen = static_cast<int32_t>(record.size());
        typename Map::Iter it{};
        switch (op) {
            case 0:
                Map::insert(&reader, key.data(), record.data(), recordLen);
                break;
            case 1:
                if (Map::find(&reader, key.data(), &it) == 0) {
                    checkEntry(Map::entryData(it), Map::entryLen(it, attached.dataSize), attached.dataSize);
                }
                break;
            case 2:
                Map::update(&reader, key.data(), record.data(), recordLen);
                break;
            case 3:
                Map::removeFirst(&reader, key.data());
                break;
            case 4:
                Map::removeLast(&reader, key.data());
                break;
            case 5:
                Map::removeWhole(&reader, key.data());
                break;
            case 6:
            case 7: {
                // A walk of a sound map ends within its entries; the bound keeps a corrupt one finite.
                const bool forward = op == 6;
                if ((forward ? Map::head(&reader, &it) : Map::last(&reader, &it)) != 0) {
                    break;
                }
                for (uint32_t steps = 0; steps <= capacity + 1; ++steps) {
                    checkEntry(Map::entryData(it), Map::entryLen(it, attached.dataSize), attached.dataSize);
                    if ((forward ? Map::next(&reader, &it) : Map::prev(&reader, &it)) != 0) {
                        break;
                    }
                }
                break;
            }
            case 8:
            case 9: {
                // A walk started from a zero cursor, as the maps' users write it.
                for (uint32_t steps = 0; steps <= capacity + 1; ++steps) {
                    if ((op == 8 ? Map::next(&reader, &it) : Map::prev(&reader, &it)) != 0) {
                        break;
                    }
                    checkEntry(Map::entryData(it), Map::entryLen(it, attached.dataSize), attached.dataSize);
                }
                break;
            }
            case 11:
                Map::removeMatched(&reader, key.data(), attached.dataSize);
                break;
            default:
                // Find then step on from the entry found.
                if (Map::find(&reader, key.data(), &it) == 0) {
                    for (int steps = 0; steps < 4 && Map::next(&reader, &it) == 0; ++steps) {
                        checkEntry(Map::entryData(it), Map::entryLen(it, attached.dataSize), attached.dataSize);
                    }
                }
                break;
        }
    }
    return 0;
}

}  // namespace pev_fuzz

#endif  // PEV_TESTS_FUZZ_ORDERED_SEGMENT_FUZZ_HPP
