// The red-black-tree map attached over corrupted segment bytes (see ordered_segment_fuzz.hpp).
#include "collection/nuv_rbtree_map.h"
#include "ordered_segment_fuzz.hpp"

namespace {

// Adapts the SRbtree map to the shared ordered-segment harness, which takes this struct as its
// template argument. It supplies the handle, info, node and iterator types, the sizes of the node
// and record areas, and the calls to run. It holds no state of its own, since every method is
// static.
struct RbtreeMap {
    using Handle = SRbtree;
    using Info = SRbtreeInfo;
    using Node = SRbtreeNode;
    using Iter = SRbtreeIterator;
    static constexpr uint32_t kMaxCapacity = 300;

    static size_t nodeCount(uint32_t capacity) { return capacity + 1; }
    static int64_t recordBytes(uint32_t capacity, int32_t dataSize) {
        // Widening before the product keeps it in 64 bits. A capacity of 10 gives 11 slots, each
        // holding a key and its data.
        return (static_cast<int64_t>(capacity) + 1) * (pev_fuzz::kOrderedKeySize + dataSize);
    }
    static bool sameGeometry(const Info &a, const Info &b) {
        return a.isDynamic == b.isDynamic && a.keySize == b.keySize && a.dataSize == b.dataSize
                && a.recordSize == b.recordSize && a.tableSize == b.tableSize && a.maxNodeNumber == b.maxNodeNumber
                && a.nodeAreaSize == b.nodeAreaSize && a.keyAreaSize == b.keyAreaSize;
    }

    static int32_t init(Handle *h, Info *pInfo, uint32_t capacity, int32_t keySize, int32_t dataSize, void *pNodes,
            int64_t nodeBytes, void *pRecords, int64_t recordBytes) {
        return SRbtree_InitAndAttach(h, pInfo, capacity, keySize, dataSize, pNodes, nodeBytes, pRecords, recordBytes);
    }
    PEV_FUZZ_ORDERED_CALLS(SRbtree)
    // The length is read from the segment itself, so a careful caller bounds it.
    static int32_t entryLen(const Iter &it, int32_t dataSize) {
        const int32_t len = it.pNode ? it.pNode->dataLen : 0;
        // An out-of-range length becomes 0 instead of being clamped: with dataSize 24, a stored 30
        // yields 0.
        return len >= 0 && len <= dataSize ? len : 0;
    }
    static int32_t oddMatcher(void *, const SRbtreeNode *pNode) { return pNode->index & 1; }
    static int32_t removeMatched(Handle *h, const void *pKey, int32_t) {
        // The key doubles as the data pointer, with a length of 0. This result is dropped; only
        // the removal's is returned.
        SRbtree_Update(h, pKey, pKey, 0, oddMatcher, nullptr);
        return SRbtree_Remove(h, pKey, oddMatcher, nullptr);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t size) {
    return pev_fuzz::runOrderedSegment<RbtreeMap>(pData, size);
}
