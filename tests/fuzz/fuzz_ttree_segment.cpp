// The T-tree map attached over corrupted segment bytes (see ordered_segment_fuzz.hpp).
#include <cstddef>
#include <cstring>

#include "collection/nuv_ttree_map.h"
#include "ordered_segment_fuzz.hpp"

namespace {

struct TtreeMap {
    using Handle = STtree;
    using Info = STtreeInfo;
    using Node = STtreeNode;
    using Iter = STtreeIterator;
    static constexpr uint32_t kMaxCapacity = 600;

    // A node holds up to 125 keys: capacities past 125 give a tree of several nodes.
    static size_t nodeCount(uint32_t capacity) { return capacity / 123 * 2 + 4; }
    static int64_t recordBytes(uint32_t capacity, int32_t dataSize) {
        const int64_t itemSize = static_cast<int64_t>(sizeof(STtreeItem)) + pev_fuzz::kOrderedKeySize + dataSize;
        return (static_cast<int64_t>(capacity) + 1) * itemSize;
    }
    static bool sameGeometry(const Info &a, const Info &b) {
        return a.isDynamic == b.isDynamic && a.keySize == b.keySize && a.dataSize == b.dataSize
                && a.recordSize == b.recordSize && a.tableSize == b.tableSize && a.maxNodeNumber == b.maxNodeNumber
                && a.nodeAreaSize == b.nodeAreaSize && a.keyAreaSize == b.keyAreaSize;
    }

    static int32_t init(Handle *h, Info *pInfo, uint32_t capacity, int32_t keySize, int32_t dataSize, void *pNodes,
            int64_t nodeBytes, void *pRecords, int64_t recordBytes) {
        return STtree_InitAndAttach(h, pInfo, capacity, keySize, dataSize, pNodes, nodeBytes, pRecords, recordBytes);
    }
    PEV_FUZZ_ORDERED_CALLS(STtree)
    // The length is read from the segment itself, so a careful caller bounds it.
    static int32_t entryLen(const Iter &it, int32_t dataSize) {
        const int32_t len = it.pItem ? field(it.pItem, offsetof(STtreeItem, dataLen)) : 0;
        return len >= 0 && len <= dataSize ? len : 0;
    }
    // An item starts every recordSize bytes, which need not keep it aligned: its fields are copied out.
    static int32_t field(const STtreeItem *pItem, size_t offset) {
        int32_t value = 0;
        memcpy(&value, reinterpret_cast<const char *>(pItem) + offset, sizeof(value));
        return value;
    }
    static int32_t oddMatcher(void *, const STtreeItem *pItem) { return field(pItem, offsetof(STtreeItem, index)) & 1; }
    static int32_t removeMatched(Handle *h, const void *pKey, int32_t) {
        STtree_Update(h, pKey, pKey, 0, oddMatcher, nullptr);
        return STtree_Remove(h, pKey, oddMatcher, nullptr);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t size) {
    return pev_fuzz::runOrderedSegment<TtreeMap>(pData, size);
}
