// Skip-list map: lifecycle, search, insertion with its tower draw, removal and updates.
#include "collection/nuv_skip_list.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "collection/comparators.hpp"
#include "collection/nuv_skip_list_internal.hpp"
#include "log/nuv_log.h"
#include "util/result.hpp"

namespace {

using pev::fail;
using pev::skl::View;

// Held in 64 bits so that a slot count near the 32-bit limit times the node size does not
// overflow.
constexpr int64_t kNodeSize = static_cast<int64_t>(sizeof(SSkipListNode));
// A free record holds its own index and the next free record's.
constexpr int32_t kMinRecordSize = 8;
// Logged when the key exists but the matcher accepted none of its entries.
const char *const kNoMatch = "未找到与指定条件匹配的节点!";

// A length of zero or less copies nothing; the destination is returned either way, as memcpy does.
void *copyKeyBytes(void *pDst, const void *pSrc, int32_t len) {
    return len > 0 ? memcpy(pDst, pSrc, static_cast<size_t>(len)) : pDst;
}

// Function addresses are valid in one process only, so they live in the handle and are set on
// building and on attaching alike, not kept in the shared header.
void installDefaults(SSkipList *pList) {
    pList->fnComparator = SComparator_Binary;
    pList->fnCopier = copyKeyBytes;
    pList->fnPrinter = SPrinter_Binary;
}

// Where a search for a new key ended: for every level the nodes the key goes between. A search
// that misses writes every level, so the arrays need no clearing first.
struct Neighbours {
    // 0 on a level means no node to the left, so a new node becomes that level's first. A 0 in
    // succ likewise makes it the last.
    uint32_t pred[SSKIPLIST_MAX_LEVEL];
    uint32_t succ[SSKIPLIST_MAX_LEVEL];
};

// Adds the changing operations to a view made for one call. Records and nodes come from two
// separate pools. A key's tower has one node per level, all naming the same record; its bottom
// node, the head, carries the data length and the chain of duplicates. A duplicate has a record of
// its own and one node, which is linked into that chain and into no level. Allocation comes before
// linking, so a full pool leaves the list as it was.
class Mutator : public View {
public:
    explicit Mutator(SSkipList *p) : View(p) {}

    // The key's node on whatever level it is met, or 0; on a miss *pWhere (when given) receives
    // the key's neighbours on every level.
    uint32_t search(const void *pKey, Neighbours *pWhere) const {
        // The kind of comparison is chosen once per search, so the scan loop does not have to test
        // for it at each node.
        return order.bytes8() ? searchWith(pKey, pWhere, pev::omap::Bytes8Order(pKey)) : searchWith(pKey, pWhere, order);
    }
    template <typename Order>
    uint32_t searchWith(const void *pKey, Neighbours *pWhere, const Order &cmp) const {
        // No level of a sound list is scanned twice, so a search never takes more steps than the
        // list has nodes; a corrupt segment's cycle runs out of them.
        uint32_t stepsLeft = maxNode + 1;
        // The record of the node the last scan stopped at: the key orders before it, so when a
        // lower level reaches the same tower the scan stops there without comparing again. Record
        // 0 is never used: a node naming it belongs to a corrupt segment and stops a scan too.
        uint32_t stoppedAt = 0;
        // 0 stands for the start of a level, before its first node.
        uint32_t pred = 0;
        // The skipping below ends at level 0 at the latest, so an empty list still gets its level
        // 0 neighbours written by the main loop.
        int32_t level = levels() - 1;
        // The levels above the tallest tower are empty: a new key has no neighbours there.
        for (; level > 0 && pList->pLevelHeads[level].first == 0; --level) {
            if (pWhere) {
                pWhere->pred[level] = 0;
                pWhere->succ[level] = 0;
            }
        }
        for (; level >= 0; --level) {
            // The search goes down inside the tower it last passed and continues to the right from
            // there, so keys already known to be smaller are not compared again. Without such a
            // tower it starts at the level's first node.
            pred = pred != 0 ? node(pred).down : 0;
            uint32_t x = pred != 0 ? node(pred).next : pList->pLevelHeads[level].first;
            for (; x != 0 && x <= maxNode && stepsLeft != 0; --stepsLeft) {
                const SSkipListNode &n = pNodes[x];
                const uint32_t rec = n.keyIndex;
                // Take keys 10 and 30 on two levels and 20 on one, and look for 25. Level 1 passes
                // 10 and stops at 30. Level 0 resumes below 10, passes 20 and meets 30's record
                // again, so it stops without a comparison. The neighbours are 10 and 30 on level
                // 1, 20 and 30 on level 0.
                if (rec == stoppedAt) {
                    break;
                }
                // Whichever way the comparison goes, the next node is fetched while the record
                // is: the one to the right, or the one the level below is scanned from. So is
                // the node below this one, which leads on when the scan passes it.
                prefetchNode(n.next);
                if (pred != 0) {
                    prefetchNode(node(node(pred).down).next);
                }
                prefetchNode(n.down);
                const int32_t c = cmp(pKey, record(rec));
                // A match returns at once, with the lower levels of pWhere unwritten: the
                // neighbours may be used only after a result of 0.
                if (c == 0) {
                    return x;
                }
                if (c < 0) {
                    stoppedAt = rec;
                    break;
                }
                pred = x;
                x = n.next;
            }
            // x can be 0 at the end of the level or an index out of range; both are stored as "no
            // right neighbour".
            if (pWhere) {
                pWhere->pred[level] = pred;
                pWhere->succ[level] = nodeInRange(x) ? x : 0;
            }
        }
        return 0;
    }
    // The head node of the key, or 0.
    uint32_t findKey(const void *pKey) const {
        // The search can meet a tower on an upper level, whose node holds neither the data length
        // nor the duplicates, so the result is taken to the head.
        const uint32_t found = search(pKey, nullptr);
        return found != 0 ? headOf(found) : 0;
    }

    // A head without duplicates has lastDup 0 and is its own last entry.
    uint32_t lastEntry(uint32_t h) const {
        const uint32_t last = node(h).lastDup;
        return last != 0 && nodeInRange(last) ? last : h;
    }
    // The caller must have checked dataLen against dataSize. A length of 0 leaves pData unread,
    // and bytes beyond a shorter new value keep their old content; dataLen alone tells how much is
    // valid.
    void setData(uint32_t idx, const void *pData, int32_t dataLen) {
        if (dataLen > 0) {
            memcpy(dataOf(idx), pData, static_cast<size_t>(dataLen));
        }
        node(idx).dataLen = dataLen;
    }

    uint32_t allocateRecord() {
        // The callback reads the link that giveBackRecord left in bytes 4 to 7 of a free record.
        // It goes through memcpy because a record may start at any byte: with 13-byte records,
        // record 1 starts at offset 13.
        const uint32_t idx = pev::omap::takeIndex(&pInfo->freeKeyHead, &pInfo->lastAllocatedKey, pInfo->maxKeyNumber,
                [this](uint32_t i) {
                    uint32_t next = 0;
                    memcpy(&next, record(i) + 4, sizeof(next));
                    return next;
                });
        if (idx == 0) {
            PEV_OMAP_LOG_ERROR("_SSkipList_AllocateKey", "skip-list的存储区已满! initSize[%u], maxKeyNumber[%u], "
                    "lastAllocatedKey[%u]", pInfo->initSize, pInfo->maxKeyNumber, pInfo->lastAllocatedKey);
        }
        return idx;
    }
    // Overwrites the first 8 bytes of the record, so the key must not be needed any more. The list
    // is last in, first out: giving back 5 and then 8 leaves 8 at the head, linked to 5.
    void giveBackRecord(uint32_t idx) {
        memcpy(record(idx), &idx, sizeof(idx));
        memcpy(record(idx) + 4, &pInfo->freeKeyHead, sizeof(pInfo->freeKeyHead));
        pInfo->freeKeyHead = idx;
    }
    uint32_t allocateNode(uint32_t keyIndex) {
        const uint32_t idx = pev::omap::takeIndex(&pInfo->freeHead, &pInfo->lastAllocatedNode, pInfo->maxNodeNumber,
                [this](uint32_t i) { return node(i).nextFree; });
        if (idx == 0) {
            PEV_OMAP_LOG_ERROR("_SSkipList_AllocateNode", "skip-list的索引区已满! initSize[%u], maxNodeNumber[%u], "
                    "lastAllocatedNode[%u]", pInfo->initSize, pInfo->maxNodeNumber, pInfo->lastAllocatedNode);
            return 0;
        }
        SSkipListNode &n = node(idx);
        // A reused node still holds its old links. Clearing them matters because insertTower sets
        // no down link at the bottom and no up link at the top, and insertDuplicate relies on
        // nextDup being 0 at the tail.
        n = SSkipListNode{};
        n.index = idx;
        n.keyIndex = keyIndex;
        return idx;
    }
    // Only nextFree changes here. The node must already be out of its level or chain, or a walk
    // would still reach it.
    void giveBackNode(uint32_t idx) {
        node(idx).nextFree = pInfo->freeHead;
        pInfo->freeHead = idx;
    }

    // Free nodes, counted only as far as `enough`: the fresh ones first, the free list after.
    uint32_t freeNodes(uint32_t enough) const {
        // Indexes above lastAllocatedNode have not been handed out yet. If these alone reach the
        // wanted number, the free list is not walked at all; the result may then exceed `enough`.
        uint32_t count = pInfo->maxNodeNumber - pInfo->lastAllocatedNode;
        uint32_t idx = pInfo->freeHead;
        for (uint32_t steps = 0; count < enough && idx != 0 && nodeInRange(idx) && steps < nodeLimit(); ++steps) {
            ++count;
            idx = node(idx).nextFree;
        }
        return count;
    }
    // The drawn height, cut so that every record still free keeps a node for its entry: tall
    // towers must not take the nodes that later entries need to exist at all.
    int32_t towerHeight() const {
        // Each further level needs another odd draw, so about half the towers have one level, a
        // quarter two, an eighth three. The mean height is close to 2 before the cut to the list's
        // levels.
        int32_t height = 1;
        while (random() & 1) {
            ++height;
        }
        if (height > levels()) {
            height = levels();
        }
        // The record of this entry is taken already, not yet counted in length.
        const uint32_t recordsLeft = pInfo->length < pInfo->maxKeyNumber ? pInfo->maxKeyNumber - pInfo->length - 1 : 0;
        // With maxKeyNumber 10 and length 4, five records remain after this one. A drawn height of
        // 3 wants 5 + 3 = 8 nodes. If 7 are free, the height becomes 7 - 5 = 2; with 6 or fewer it
        // becomes 1, the least an entry can have.
        const uint32_t want = recordsLeft + static_cast<uint32_t>(height);
        const uint32_t have = freeNodes(want);
        if (have < want) {
            height = have > recordsLeft + 1 ? static_cast<int32_t>(have - recordsLeft) : 1;
        }
        return height;
    }

    // Both insert paths call this before anything links to the node, so the caller's copier runs
    // while the list is still in its former shape. With pData NULL the record's data bytes are
    // left as they are.
    void store(uint32_t rec, uint32_t nodeIdx, const void *pKey, const void *pData, int32_t dataLen) {
        node(nodeIdx).dataLen = dataLen;
        pList->fnCopier(record(rec), pKey, pInfo->keySize);
        if (pData) {
            memcpy(record(rec) + pInfo->keySize, pData, static_cast<size_t>(dataLen));
        }
    }

    // Appends an entry to a key that is already present. No level changes, so the cost does not
    // depend on the height of the key's tower.
    int32_t insertDuplicate(uint32_t head, const void *pKey, const void *pData, int32_t dataLen) {
        const uint32_t rec = allocateRecord();
        // d is 0 when either pool is empty. rec then tells which one, and a record already taken
        // goes back so that it is not lost.
        const uint32_t d = rec != 0 ? allocateNode(rec) : 0;
        if (d == 0) {
            if (rec != 0) {
                giveBackRecord(rec);
            }
            PEV_OMAP_LOG_ERROR("_SSkipList_InsertInBucket", "没有可供分配的%s", rec == 0 ? "存储空间" : "索引节点");
            return fail(ENOSPC);
        }
        store(rec, d, pKey, pData, dataLen);
        SSkipListNode &h = node(head);
        // The old tail must be read before h.lastDup is overwritten. With head 3 and no
        // duplicates, adding 7 gives 7.lastDup = 3, 3.nextDup = 7 and 3.lastDup = 7. Adding 9 then
        // gives 9.lastDup = 7, 7.nextDup = 9 and 3.lastDup = 9.
        node(d).lastDup = h.lastDup != 0 ? h.lastDup : head;
        node(node(d).lastDup).nextDup = d;
        h.lastDup = d;
        ++pInfo->length;
        return 0;
    }

    // Needs neighbours from a search that missed, with no change to the list in between; otherwise
    // the new nodes would be linked beside nodes that are no longer adjacent.
    int32_t insertTower(const Neighbours &where, const void *pKey, const void *pData, int32_t dataLen) {
        const uint32_t rec = allocateRecord();
        if (rec == 0) {
            PEV_OMAP_LOG_ERROR("_SSkipList_InsertInList", "没有可供分配的存储空间");
            return fail(ENOSPC);
        }
        const int32_t height = towerHeight();
        // Sized for the greatest permitted level; towerHeight keeps the height within the list's
        // own levels.
        uint32_t tower[SSKIPLIST_MAX_LEVEL];
        for (int32_t level = 0; level < height; ++level) {
            tower[level] = allocateNode(rec);
            if (tower[level] == 0) {
                // Gives back the nodes of the levels below the one that failed, then the record.
                // No link has been touched yet, so nothing else needs undoing.
                for (int32_t taken = level - 1; taken >= 0; --taken) {
                    giveBackNode(tower[taken]);
                }
                giveBackRecord(rec);
                PEV_OMAP_LOG_ERROR("_SSkipList_InsertInList", "没有可供分配的索引节点");
                return fail(ENOSPC);
            }
        }
        // Only the bottom node receives the data length; the upper nodes merely lead the search.
        store(rec, tower[0], pKey, pData, dataLen);
        for (int32_t level = 0; level < height; ++level) {
            const uint32_t idx = tower[level];
            SSkipListNode &n = node(idx);
            SSkipListLevel &heads = pList->pLevelHeads[level];
            // On each level of the tower the node goes between its two neighbours, and where one
            // is missing the level's first or last takes its place. Neighbours found above the
            // tower's height are not used.
            n.prev = where.pred[level];
            n.next = where.succ[level];
            if (n.prev != 0) {
                node(n.prev).next = idx;
            } else {
                heads.first = idx;
            }
            if (n.next != 0) {
                node(n.next).prev = idx;
            } else {
                heads.last = idx;
            }
            // Joins the node to the one below it in both directions: search goes down these links,
            // removeTower climbs them.
            if (level > 0) {
                n.down = tower[level - 1];
                node(n.down).up = idx;
            }
        }
        // Counts entries, not nodes: a tower of height 3 adds 1.
        ++pInfo->length;
        return 0;
    }

    // Expects a head whose duplicates are gone or cannot be followed, since the chain behind it is
    // not visited.
    void removeTower(uint32_t head) {
        // The levels share one record, so it is given back once, not once per node. The unlinking
        // below uses links only and does not need the key.
        giveBackRecord(node(head).keyIndex);
        uint32_t idx = head;
        for (int32_t level = 0; idx != 0 && nodeInRange(idx) && level < levels(); ++level) {
            SSkipListNode &n = node(idx);
            SSkipListLevel &heads = pList->pLevelHeads[level];
            // The level's first node has no left neighbour, so the level head is moved instead of
            // writing through prev, which would be 0 there. The same goes for the last node and
            // next. Removing a sole node sets both ends to 0.
            if (heads.first == idx) {
                heads.first = n.next;
            } else {
                node(n.prev).next = n.next;
            }
            if (heads.last == idx) {
                heads.last = n.prev;
            } else {
                node(n.next).prev = n.prev;
            }
            // The upward link is taken before the node joins the free list, so the climb does not
            // read from a node already given back. The level counter rises with it and picks the
            // matching level head.
            const uint32_t up = n.up;
            giveBackNode(idx);
            idx = up;
        }
        --pInfo->length;
    }

    // Duplicate d leaves the chain of head node h: its neighbours are linked to each other, so
    // the entries after it stay reachable.
    void unlinkDup(uint32_t h, uint32_t d) {
        // In a duplicate, lastDup names the entry before it, which can be the head itself.
        const uint32_t before = node(d).lastDup;
        const uint32_t after = node(d).nextDup;
        node(before).nextDup = after;
        if (after != 0) {
            node(after).lastDup = before;
        } else {
            // d was the tail. With head 3 and duplicates 7 and 9, removing 9 makes 7 the tail.
            // Removing 7 after that finds the head before it and stores 0, the mark of a key
            // without duplicates.
            node(h).lastDup = before == h ? 0 : before;
        }
        giveBackRecord(node(d).keyIndex);
        giveBackNode(d);
        --pInfo->length;
    }
    // The first entry goes; with duplicates the first one's data moves into the head entry.
    void removeFirst(uint32_t h) {
        // The head node anchors the tower on its levels, so it stays while duplicates exist and
        // takes over the next entry's data. With A in node 3, B in 7 and C in 9, node 3 then holds
        // B, node 7 is free and C follows. The head keeps its own key bytes, which compare equal.
        const uint32_t d = node(h).nextDup;
        if (d == 0 || !nodeInRange(d)) {
            removeTower(h);
            return;
        }
        // A length read from the shared area is kept to the record before it sizes a copy.
        const int32_t dataLen = pev::omap::dataLenFits(node(d).dataLen, pInfo->dataSize) ? node(d).dataLen : 0;
        if (dataLen > 0) {
            memmove(dataOf(h), dataOf(d), static_cast<size_t>(dataLen));
        }
        // Written even when it is 0, or the head would keep the length of the entry that was
        // removed.
        node(h).dataLen = dataLen;
        unlinkDup(h, d);
    }
    // Unlike removal at the front, no data moves: the tail leaves the chain, and the tower goes
    // only when the head is the sole entry.
    void removeLast(uint32_t h) {
        const uint32_t last = node(h).lastDup;
        if (last == 0 || !nodeInRange(last)) {
            removeTower(h);
            return;
        }
        unlinkDup(h, last);
    }
    void removeWholeKey(uint32_t h) {
        // Works from the tail, so each round shortens the chain by one and gives back that entry's
        // record and node. Freeing the tower first would leave the duplicates unreachable and
        // their slots lost.
        for (uint32_t steps = 0; node(h).lastDup != 0 && nodeInRange(node(h).lastDup) && steps < nodeLimit();
                ++steps) {
            unlinkDup(h, node(h).lastDup);
        }
        removeTower(h);
    }
    bool accepts(SSkipListMatcher fnMatcher, void *pParam, uint32_t idx) const {
        // The stored length comes from the segment: the matcher must not be sent past the record.
        const int32_t dataLen = pev::omap::dataLenFits(node(idx).dataLen, pInfo->dataSize) ? node(idx).dataLen : 0;
        // The matcher sees the entry's data and its length, not its key.
        return fnMatcher(pParam, dataOf(idx), static_cast<uint32_t>(dataLen)) != 0;
    }
    // Without uniqueness fnMatcher must not be NULL, which SSkipList_Remove checks beforehand. A
    // unique list tests just the head entry, and there a NULL matcher accepts it.
    bool removeMatched(uint32_t h, SSkipListMatcher fnMatcher, void *pParam) {
        if (pInfo->isUnique) {
            if (fnMatcher && !accepts(fnMatcher, pParam, h)) {
                return false;
            }
            removeFirst(h);
            return true;
        }
        bool removed = false;
        // Duplicates are tested before the head because removeFirst moves the first duplicate's
        // data into the head. For entries A, B, C with A and B accepted, B is unlinked first, then
        // A goes and C moves up. Starting with the head would put B there, where the walk over the
        // duplicates no longer meets it.
        uint32_t d = node(h).nextDup;
        for (uint32_t steps = 0; d != 0 && nodeInRange(d) && steps < nodeLimit(); ++steps) {
            // Read before the entry may be given back, so the walk does not depend on a freed
            // node.
            const uint32_t after = node(d).nextDup;
            if (accepts(fnMatcher, pParam, d)) {
                unlinkDup(h, d);
                removed = true;
            }
            d = after;
        }
        if (accepts(fnMatcher, pParam, h)) {
            removeFirst(h);
            removed = true;
        }
        return removed;
    }
};

// Describes this list to the shared map operations: its handle and mutator types, and where
// readiness, header and records are found.
struct SkipMap {
    using Handle = SSkipList;
    using Mutator = ::Mutator;
    static constexpr char kSourceFile[] = SLOG_FILE_NAME;
    static bool isReady(const SSkipList *pList) { return pev::skl::isReady(pList); }
    static SSkipListInfo *info(const SSkipList *pList) { return pList->pListInfo; }
    static char *records(const SSkipList *pList) { return pList->pKeyArea; }
};
using Ops = pev::omap::MapOps<SkipMap>;

bool validLevel(int32_t maxLevel, const char *pFuncName) {
    // The upper bound protects the fixed arrays of Neighbours and of the tower in insertTower,
    // which are indexed by level.
    if (maxLevel < 1 || maxLevel > SSKIPLIST_MAX_LEVEL) {
        PEV_OMAP_LOG_ERROR(pFuncName, "给定的skip-list层数<%d>必须在区间(%d,%d]内", maxLevel, 0, SSKIPLIST_MAX_LEVEL);
        return false;
    }
    return true;
}

uint32_t highestIndex(int64_t areaSize, int64_t slotSize) {
    // Slot 0 is reserved, so the highest index is one less than the slots that fit: 100 bytes in
    // 16-byte slots give 6 slots and index 5. The area must hold at least one slot. The cap keeps
    // index + 1 within 32 bits.
    const int64_t highest = areaSize / slotSize - 1;
    return highest > UINT32_MAX - 1 ? UINT32_MAX - 1 : static_cast<uint32_t>(highest);
}

}  // namespace

extern "C" {

// Takes the handle and the header as raw memory: both are overwritten without asking whether they
// hold a list already. The areas stay the caller's property and must outlive the list.
int32_t SSkipList_InitAndAttach(SSkipList *pList, SSkipListInfo *pListInfo, uint32_t capacity, int32_t maxLevel,
        int32_t keySize, int32_t dataSize, void *pNodeArea, int64_t nodeAreaSize, void *pKeyArea,
        int64_t keyAreaSize) {
    if (!validLevel(maxLevel, "SSkipList_InitAndAttach")) {
        return fail(EINVAL);
    }
    // Added in 64 bits, so two large sizes cannot wrap before the range test below.
    const int64_t recordSize = static_cast<int64_t>(keySize) + dataSize;
    if (unlikely(!pList || !pListInfo || !pNodeArea || !pKeyArea || keySize < 1 || dataSize < 0
            || recordSize < kMinRecordSize || recordSize > INT32_MAX || capacity == UINT32_MAX)) {
        SLOG_ERROR("Invalid params! pList[%p], pListInfo[%p], pNodeArea[%p], pKeyArea[%p], capacity[%u], "
                "keySize[%d], dataSize[%d]", pList, pListInfo, pNodeArea, pKeyArea, capacity, keySize, dataSize);
        return fail(EINVAL);
    }
    // From here on a failure leaves handle and header zeroed. When the header is the one inside
    // the handle, it is simply cleared twice.
    memset(pList, 0, sizeof(*pList));
    memset(pListInfo, 0, sizeof(*pListInfo));
    const int64_t slots = static_cast<int64_t>(capacity) + 1;
    if (nodeAreaSize < slots * kNodeSize) {
        SLOG_ERROR("给定的skip-list节点空间太小, initSize[%u], nodeAreaSize[%lld], expectNodeAreaSize[%lld]", capacity,
                static_cast<long long>(nodeAreaSize), static_cast<long long>(slots * kNodeSize));
        return fail(EINVAL);
    }
    if (keyAreaSize < slots * recordSize) {
        SLOG_ERROR("给定的skip-list键值空间太小! initSize[%u], keyAreaSize[%lld], expectKeyAreaSize[%lld]", capacity,
                static_cast<long long>(keyAreaSize), static_cast<long long>(slots * recordSize));
        return fail(EINVAL);
    }
    // The whole of both areas is cleared, including any part beyond capacity + 1 slots.
    memset(pNodeArea, 0, static_cast<size_t>(nodeAreaSize));
    memset(pKeyArea, 0, static_cast<size_t>(keyAreaSize));
    pListInfo->keySize = keySize;
    pListInfo->dataSize = dataSize;
    pListInfo->recordSize = static_cast<int32_t>(recordSize);
    pListInfo->maxLevel = maxLevel;
    pListInfo->nodeAreaSize = nodeAreaSize;
    pListInfo->keyAreaSize = keyAreaSize;
    // Limits follow from the real area sizes, not from capacity. A node area larger than the
    // minimum thus gives room for towers: capacity 100 with 202 nodes yields maxNodeNumber 201.
    pListInfo->maxNodeNumber = highestIndex(nodeAreaSize, kNodeSize);
    pListInfo->maxKeyNumber = highestIndex(keyAreaSize, recordSize);
    pList->pListInfo = pListInfo;
    pList->pLevelHeads = pListInfo->levelHeads;
    pList->pNodeArea = static_cast<SSkipListNode *>(pNodeArea);
    pList->pKeyArea = static_cast<char *>(pKeyArea);
    installDefaults(pList);
    // Attach takes a zero here as "not initialised", so the value is written after the fields an
    // attaching process depends on. A list built with capacity 0 cannot be attached for the same
    // reason.
    pListInfo->initSize = capacity;
    return 0;
}

int32_t SSkipList_Initialize(SSkipList *pList, uint32_t capacity, int32_t maxLevel, int32_t keySize,
        int32_t dataSize, void *pNodeArea, int64_t nodeAreaSize, void *pKeyArea, int64_t keyAreaSize) {
    if (unlikely(!pList)) {
        SLOG_ERROR("Invalid params! pList[%p]", pList);
        return fail(EINVAL);
    }
    // pListInfo then points into the handle itself, so the handle must stay at its address: a
    // plain copy of it would still refer to the header in the original.
    return SSkipList_InitAndAttach(pList, &pList->listInfo, capacity, maxLevel, keySize, dataSize, pNodeArea,
            nodeAreaSize, pKeyArea, keyAreaSize);
}

int32_t SSkipList_Attach(SSkipList *pList, SSkipListInfo *pListInfo, void *pNodeArea, void *pKeyArea) {
    if (unlikely(!pList || !pListInfo || !pNodeArea || !pKeyArea)) {
        SLOG_ERROR("Invalid params! pList[%p], pListInfo[%p], pNodeArea[%p], pKeyArea[%p]", pList, pListInfo,
                pNodeArea, pKeyArea);
        return fail(EINVAL);
    }
    const SSkipListInfo &info = *pListInfo;
    // Checked ahead of the detailed tests so that a header nobody has filled in yet gets its own
    // message.
    if (info.initSize == 0) {
        SLOG_ERROR("参数错误, 目标skip-list尚未初始化! initSize[%u]", info.initSize);
        return fail(EINVAL);
    }
    // A dynamic list's areas are heap memory of the process that made it.
    if (info.isDynamic != 0) {
        SLOG_ERROR("目标skip-list是动态分配的, 不支持对其进行Attach操作!");
        return fail(EINVAL);
    }
    // Reads the handle's present content, so the handle must be zero-filled or released before the
    // call. Rebinding a live one would lose the list it refers to.
    if (SSkipList_IsInitialized(pList)) {
        SLOG_ERROR("参数错误, skip-list已初始化过, 在将其释放以前不能移作他用!");
        return fail(EEXIST);
    }
    // The header comes from memory another process wrote: the sizes every access is computed
    // from must agree with each other before this process trusts them.
    bool consistent = info.maxLevel >= 1 && info.maxLevel <= SSKIPLIST_MAX_LEVEL && info.keySize >= 1
            && info.dataSize >= 0 && static_cast<int64_t>(info.keySize) + info.dataSize == info.recordSize
            && info.recordSize >= kMinRecordSize && info.maxNodeNumber < UINT32_MAX && info.maxKeyNumber < UINT32_MAX
            && info.nodeAreaSize >= (static_cast<int64_t>(info.maxNodeNumber) + 1) * kNodeSize
            && info.keyAreaSize >= (static_cast<int64_t>(info.maxKeyNumber) + 1) * info.recordSize
            && info.length <= info.maxKeyNumber && info.lastAllocatedNode <= info.maxNodeNumber
            && info.freeHead <= info.maxNodeNumber && info.lastAllocatedKey <= info.maxKeyNumber
            && info.freeKeyHead <= info.maxKeyNumber;
    // All levels are tested, also those above maxLevel. Links inside the nodes are not read here;
    // the loops that follow them check the range as they go.
    for (const SSkipListLevel &heads : info.levelHeads) {
        consistent = consistent && heads.first <= info.maxNodeNumber && heads.last <= info.maxNodeNumber;
    }
    if (!consistent) {
        SLOG_ERROR("Inconsistent skip-list header! initSize[%u], maxLevel[%d], keySize[%d], dataSize[%d], "
                "recordSize[%d], maxNodeNumber[%u], maxKeyNumber[%u], length[%u]", info.initSize, info.maxLevel,
                info.keySize, info.dataSize, info.recordSize, info.maxNodeNumber, info.maxKeyNumber, info.length);
        return fail(EINVAL);
    }
    // Only the handle is written; entries, uniqueness and counters stay in the shared header. A
    // process that uses its own comparator has to install it again after attaching.
    memset(pList, 0, sizeof(*pList));
    pList->pListInfo = pListInfo;
    pList->pLevelHeads = pListInfo->levelHeads;
    pList->pNodeArea = static_cast<SSkipListNode *>(pNodeArea);
    pList->pKeyArea = static_cast<char *>(pKeyArea);
    installDefaults(pList);
    return 0;
}

int32_t SSkipList_DynamicInit(SSkipList *pList, uint32_t capacity, int32_t maxLevel, int32_t keySize,
        int32_t dataSize) {
    if (unlikely(!pList || keySize < 1 || dataSize < 0 || capacity == UINT32_MAX)) {
        SLOG_ERROR("Invalid params! pList[%p], capacity[%u], keySize[%d], dataSize[%d]", pList, capacity, keySize,
                dataSize);
        return fail(EINVAL);
    }
    if (SSkipList_IsInitialized(pList)) {
        SLOG_ERROR("参数错误, skip-list已初始化过, 不能再对其进行动态初始化!");
        return fail(EEXIST);
    }
    if (!validLevel(maxLevel, "SSkipList_DynamicInit")) {
        return fail(EINVAL);
    }
    const int64_t slots = static_cast<int64_t>(capacity) + 1;
    // Two nodes per record slot, matching the mean tower height of about 2. Capacity 100 gives 101
    // record slots and 202 nodes. If the draws run higher, towerHeight lowers new towers.
    const int64_t nodeBytes = slots * 2 * kNodeSize;
    const int64_t recordBytes = slots * (static_cast<int64_t>(keySize) + dataSize);
    pev::omap::HeapAreas areas;
    int32_t err = 0;
    switch (areas.allocate(nodeBytes, recordBytes, &err)) {
    case pev::omap::HeapAreas::kNodes:
        SLOG_ERROR("申请skip-list节点区内存失败! nodeAreaSize[%lld], error[%d]", static_cast<long long>(nodeBytes), err);
        return fail(err);
    case pev::omap::HeapAreas::kRecords:
        SLOG_ERROR("申请skip-list记录区内存失败! keyAreaSize[%lld], error[%d]", static_cast<long long>(recordBytes),
                err);
        return fail(err);
    case pev::omap::HeapAreas::kNone:
        break;
    }
    const int32_t ret = SSkipList_Initialize(pList, capacity, maxLevel, keySize, dataSize, areas.pNodes, nodeBytes,
            areas.pRecords, recordBytes);
    // Reached, for example, with keySize 4 and dataSize 0: the tests above pass, but a 4-byte
    // record is below the minimum of 8. The areas are released and the handle cleared, so no
    // pointer to them remains.
    if (ret < 0) {
        SLOG_ERROR("初始化skip-list失败!");
        areas.release();
        memset(pList, 0, sizeof(*pList));
        return ret;
    }
    // Set after the initialisation, which zeroes the header. Attach refuses a list that carries
    // this mark.
    pList->pListInfo->isDynamic = 1;
    return 0;
}

int32_t SSkipList_Release(SSkipList *pList) {
    return Ops::release(pList, SSkipList_Clear);
}

int32_t SSkipList_Clear(SSkipList *pList) {
    if (unlikely(!pev::skl::isReady(pList))) {
        SLOG_ERROR("Invalid params! pList[%p]", pList);
        return fail(EINVAL);
    }
    SSkipListInfo *pInfo = pList->pListInfo;
    // Nothing is reset for an empty list: nodes and records given back earlier stay on their free
    // lists and are reused from there.
    if (pInfo->length == 0) {
        return 0;
    }
    // Resetting these restarts both pools from index 1 with empty free lists. Sizes, limits and
    // uniqueness remain. The header is shared, so other bound handles see the list emptied and
    // their cursors no longer refer to entries.
    pInfo->length = 0;
    pInfo->lastAllocatedNode = 0;
    pInfo->freeHead = 0;
    pInfo->lastAllocatedKey = 0;
    pInfo->freeKeyHead = 0;
    memset(pInfo->levelHeads, 0, sizeof(pInfo->levelHeads));
    // The bytes the list uses, which the header's area sizes were checked to cover.
    memset(pList->pNodeArea, 0, (static_cast<size_t>(pInfo->maxNodeNumber) + 1) * sizeof(SSkipListNode));
    // The cost depends on the capacity, not on how many entries were stored.
    memset(pList->pKeyArea, 0, (static_cast<size_t>(pInfo->maxKeyNumber) + 1) * static_cast<size_t>(pInfo->recordSize));
    return 0;
}

int32_t SSkipList_IsInitialized(const SSkipList *pList) {
    return pev::skl::isReady(pList) ? 1 : 0;
}

int32_t SSkipList_IsEmpty(const SSkipList *pList) {
    return Ops::isEmpty(pList);
}

uint32_t SSkipList_GetLength(const SSkipList *pList) {
    return Ops::length(pList);
}

void SSkipList_SetUnique(SSkipList *pList, int32_t isUnique) {
    Ops::setUnique(pList, isUnique);
}

// A filled list must keep the order it was built with: under another comparator searches would
// turn the wrong way and miss stored keys.
void SSkipList_SetCompareFunction(SSkipList *pList, SComparator fnComparator, SCopier fnCopier, SPrinter fnPrinter) {
    Ops::setCallbacks(pList, fnComparator, fnCopier, fnPrinter);
}

int32_t SSkipList_Insert(SSkipList *pList, const void *pKey, const void *pData, int32_t dataLen) {
    const int32_t ret = Ops::checkData(pList, pKey, pData, dataLen, "SSkipList_Insert", true);
    if (ret < 0) {
        return ret;
    }
    Mutator m(pList);
    Neighbours where;
    // One search serves both outcomes: a hit gives the tower a duplicate joins, a miss gives the
    // neighbours for a new tower.
    const uint32_t found = m.search(pKey, &where);
    if (found != 0) {
        if (m.pInfo->isUnique) {
            return fail(EEXIST);
        }
        // The hit may lie on an upper level, while the duplicate chain hangs on the bottom node.
        return m.insertDuplicate(m.headOf(found), pKey, pData, dataLen);
    }
    return m.insertTower(where, pKey, pData, dataLen);
}

int32_t SSkipList_Find(SSkipList *pList, const void *pKey, SSkipListIterator *pIter) {
    if (unlikely(!pev::skl::isReady(pList) || !pKey || !pIter)) {
        SLOG_ERROR("Invalid params! pList[%p], pKey[%p], pIter[%p]", pList, pKey, pIter);
        return fail(EINVAL);
    }
    const Mutator m(pList);
    // A miss leaves the cursor exactly as the caller passed it.
    const uint32_t h = m.findKey(pKey);
    if (h == 0) {
        return -ENOENT;
    }
    m.pointAt(pIter, h);
    // Records the key's head node separately, because pNode moves away from it when the cursor
    // steps on to duplicates.
    pIter->headIndex = h;
    return 0;
}

int32_t SSkipList_Update(SSkipList *pList, const void *pKey, const void *pData, int32_t dataLen,
        SSkipListMatcher fnMatcher, void *pParam) {
    const int32_t ret = Ops::checkData(pList, pKey, pData, dataLen, "SSkipList_Update");
    if (ret < 0) {
        return ret;
    }
    // Without a matcher there is nothing to choose among a key's duplicates, so NULL is accepted
    // only for a unique list.
    if (unlikely(!fnMatcher && !pList->pListInfo->isUnique)) {
        SLOG_ERROR("Invalid params! fnMatcher[NULL], isUnique[0]");
        return fail(EINVAL);
    }
    return Ops::withKey(pList, pKey, "SSkipList_Update", [&](Mutator &m, uint32_t h) {
        bool accepted = false;
        uint32_t idx = h;
        // Offers the head first, then the duplicates in insertion order, and does not stop at the
        // first match: with three entries of which two are accepted, both receive the same new
        // data.
        for (uint32_t steps = 0; idx != 0 && m.nodeInRange(idx) && steps < m.nodeLimit(); ++steps) {
            if (!fnMatcher || m.accepts(fnMatcher, pParam, idx)) {
                m.setData(idx, pData, dataLen);
                accepted = true;
            }
            // A unique list offers only the key's one entry.
            idx = m.pInfo->isUnique ? 0 : m.node(idx).nextDup;
        }
        if (!accepted) {
            PEV_OMAP_LOG_ERROR("SSkipList_Update", "%s", kNoMatch);
            return fail(ENOENT);
        }
        return 0;
    });
}

int32_t SSkipList_UpdateFirstMatched(SSkipList *pList, const void *pKey, const void *pData, int32_t dataLen) {
    return Ops::updateOne(pList, pKey, pData, dataLen, false, "SSkipList_UpdateFirstMatched");
}

int32_t SSkipList_UpdateLastMatched(SSkipList *pList, const void *pKey, const void *pData, int32_t dataLen) {
    return Ops::updateOne(pList, pKey, pData, dataLen, true, "SSkipList_UpdateLastMatched");
}

int32_t SSkipList_Remove(SSkipList *pList, const void *pKey, SSkipListMatcher fnMatcher, void *pParam) {
    // Has to come first, since the next test reads the header through the handle.
    const int32_t ret = Ops::checkReady(pList, pKey, "SSkipList_Remove");
    if (ret < 0) {
        return ret;
    }
    if (unlikely(!fnMatcher && !pList->pListInfo->isUnique)) {
        SLOG_ERROR("Invalid params! fnMatcher[NULL], isUnique[0]");
        return fail(EINVAL);
    }
    return Ops::withKey(pList, pKey, "SSkipList_Remove", [&](Mutator &m, uint32_t h) {
        // False means the key exists but no entry was accepted; the list is then unchanged.
        if (!m.removeMatched(h, fnMatcher, pParam)) {
            PEV_OMAP_LOG_ERROR("SSkipList_Remove", "%s", kNoMatch);
            return fail(ENOENT);
        }
        return 0;
    });
}

// Of entries A, B, C this leaves B and C; the key disappears only with its last entry.
int32_t SSkipList_RemoveFirstMatched(SSkipList *pList, const void *pKey) {
    return Ops::withKey(pList, pKey, "SSkipList_RemoveFirstMatched", [](Mutator &m, uint32_t h) {
        m.removeFirst(h);
        return 0;
    });
}

// Of entries A, B, C this leaves A and B, with neither of them moved.
int32_t SSkipList_RemoveLastMatched(SSkipList *pList, const void *pKey) {
    return Ops::withKey(pList, pKey, "SSkipList_RemoveLastMatched", [](Mutator &m, uint32_t h) {
        m.removeLast(h);
        return 0;
    });
}

// Needs no matcher even when duplicates are allowed. A key with three entries lowers the length by
// 3.
int32_t SSkipList_RemoveWholeKey(SSkipList *pList, const void *pKey) {
    return Ops::withKey(pList, pKey, "SSkipList_RemoveWholeKey", [](Mutator &m, uint32_t h) {
        m.removeWholeKey(h);
        return 0;
    });
}

}  // extern "C"
