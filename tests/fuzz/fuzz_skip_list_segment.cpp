// The skip list attached over corrupted segment bytes (see ordered_segment_fuzz.hpp).
#include "collection/nuv_skip_list.h"
#include "ordered_segment_fuzz.hpp"

namespace {

struct SkipListMap {
    using Handle = SSkipList;
    using Info = SSkipListInfo;
    using Node = SSkipListNode;
    using Iter = SSkipListIterator;
    static constexpr uint32_t kMaxCapacity = 300;
    static constexpr int32_t kMaxLevel = 6;

    // Towers take more than one node per entry; a map out of nodes refuses the insert.
    static size_t nodeCount(uint32_t capacity) { return 2 * (static_cast<size_t>(capacity) + 1); }
    static int64_t recordBytes(uint32_t capacity, int32_t dataSize) {
        return (static_cast<int64_t>(capacity) + 1) * (pev_fuzz::kOrderedKeySize + dataSize);
    }
    static bool sameGeometry(const Info &a, const Info &b) {
        return a.isDynamic == b.isDynamic && a.keySize == b.keySize && a.dataSize == b.dataSize
                && a.recordSize == b.recordSize && a.initSize == b.initSize && a.maxLevel == b.maxLevel
                && a.maxNodeNumber == b.maxNodeNumber && a.maxKeyNumber == b.maxKeyNumber
                && a.nodeAreaSize == b.nodeAreaSize && a.keyAreaSize == b.keyAreaSize;
    }

    static int32_t init(Handle *h, Info *pInfo, uint32_t capacity, int32_t keySize, int32_t dataSize, void *pNodes,
            int64_t nodeBytes, void *pRecords, int64_t recordBytes) {
        return SSkipList_InitAndAttach(h, pInfo, capacity, kMaxLevel, keySize, dataSize, pNodes, nodeBytes, pRecords,
                recordBytes);
    }
    PEV_FUZZ_ORDERED_CALLS(SSkipList)
    // The map bounds the length it hands back.
    static int32_t entryLen(const Iter &it, int32_t) { return it.dataLen; }
    // The matcher is shown an entry's data and length and reads them as the map gives them.
    static int32_t readingMatcher(void *pParam, const void *pData, uint32_t dataLen) {
        pev_fuzz::checkEntry(pData, static_cast<int32_t>(dataLen), *static_cast<int32_t *>(pParam));
        return dataLen > 0 ? static_cast<const char *>(pData)[0] & 1 : 1;
    }
    static int32_t removeMatched(Handle *h, const void *pKey, int32_t dataSize) {
        SSkipList_Update(h, pKey, pKey, 0, readingMatcher, &dataSize);
        return SSkipList_Remove(h, pKey, readingMatcher, &dataSize);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t size) {
    return pev_fuzz::runOrderedSegment<SkipListMap>(pData, size);
}
