// Hash table keyed operations: insert, insert after, set, update, remove and the lookups.
#define SLOG_SOURCE_NAME "nuv_hash_table"
#include "collection/hash_table.h"

#include <cerrno>
#include <cstring>

#include "collection/hash_table_internal.hpp"
#include "log/nuv_log.h"
#include "util/result.hpp"

namespace {

using pev::fail;
using pev::htab::findIndex;
using pev::htab::InsertRequest;
using pev::htab::KeyRef;
using pev::htab::Record;

// Key checks shared by every keyed operation: the plain forms hash the key, the hashed forms
// take the caller's length and hash. A length below 1 would look like a never-used or removed
// node, so such a key is refused (-61) before it can touch one.
int32_t checkTable(const SHashTable *pHtab, const void *pKey) {
    // Readiness includes a nonzero tableSize, which the modulo in homeOf depends on.
    if (unlikely(!pev::htab::isReady(pHtab) || !pKey)) {
        SLOG_ERROR("Invalid params! pHtab[%p], pKey[%p]", pHtab, pKey);
        return fail(EINVAL);
    }
    return 0;
}

// Fills the key reference from the raw key: the table's own hash function delivers both the hash
// and the length.
int32_t hashKey(const SHashTable *pHtab, const void *pKey, KeyRef *pOut) {
    const int32_t ret = checkTable(pHtab, pKey);
    if (ret < 0) {
        return ret;
    }
    // Starting from 0 means a hash function that reports no length leads to the refusal below.
    int32_t keyLen = 0;
    pOut->hash = pHtab->fnHash(pKey, pHtab->pHtabInfo->maxKeySize, &keyLen);
    pOut->pKey = pKey;
    pOut->keyLen = keyLen;
    return keyLen > 0 ? 0 : fail(ENODATA);
}

// The caller's hash is used without recomputing it. It must equal what fnHash gives for the same
// key, or the entry lands under another home node and the plain forms will not find it.
int32_t takeKey(const SHashTable *pHtab, const void *pKey, int32_t keyLen, uint32_t hash, KeyRef *pOut) {
    const int32_t ret = checkTable(pHtab, pKey);
    if (ret < 0) {
        return ret;
    }
    *pOut = KeyRef{pKey, keyLen, hash};
    return keyLen > 0 ? 0 : fail(ENODATA);
}

// Runs op with the key resolved by the plain or the hashed form.
template <typename Op>
inline int32_t withKey(SHashTable *pHtab, const void *pKey, Op op) {
    // The operation runs only after the table and key checks have passed, so the do... functions
    // use the header and node array without testing them again. The reference borrows pKey, which
    // must stay readable for the whole call.
    KeyRef key;
    const int32_t ret = hashKey(pHtab, pKey, &key);
    return ret < 0 ? ret : op(key);
}

// Same contract as withKey, but fnHash is not called, which saves hashing again when the caller
// already has length and hash.
template <typename Op>
inline int32_t withHashedKey(SHashTable *pHtab, const void *pKey, int32_t keyLen, uint32_t hash, Op op) {
    KeyRef key;
    const int32_t ret = takeKey(pHtab, pKey, keyLen, hash, &key);
    return ret < 0 ? ret : op(key);
}

// The record rule of insert and update: a record area and data given means dataLen bytes
// (0 .. maxDataSize) are stored, else the entry has none.
int32_t checkRecord(const SHashTable *pHtab, const Record &record, const char *pFuncName) {
    // Has to run before storeRecord, which copies dataLen bytes unchecked. For a set, or with NULL
    // data, the length is ignored, even a negative one.
    const int32_t maxDataSize = pHtab->pHtabInfo->maxDataSize;
    if (pev::htab::hasRecords(pHtab) && record.pData && (record.dataLen < 0 || record.dataLen > maxDataSize)) {
        PEV_HTAB_LOG_ERROR(pFuncName, "数据长度不合法! dataLen[%d], maxDataSize[%d]", record.dataLen, maxDataSize);
        return fail(EDOM);
    }
    return 0;
}

// A record shorter than its slot is followed by a NUL, so text records read as C strings.
void storeRecord(const SHashTable *pHtab, uint32_t idx, const Record &record) {
    SHashNode &node = pHtab->pNodeArea[idx];
    char *pSlot = pev::htab::dataSlot(pHtab, idx);
    if (!pSlot || !record.pData) {
        // A dynamic table's slots are not zeroed beforehand: an empty record still reads as "".
        if (pSlot) {
            // Writing one byte is within bounds because dataSlot returns a slot only when
            // maxDataSize is above 0.
            pSlot[0] = '\0';
        }
        node.dataLen = 0;
        return;
    }
    // memmove rather than memcpy, since the data may overlap the slot, for example when a caller
    // updates an entry with a pointer it got from a lookup.
    memmove(pSlot, record.pData, static_cast<size_t>(record.dataLen));
    // With maxDataSize 8, a record of 5 bytes gets its NUL at offset 5, while one of 8 bytes fills
    // the slot and has none; readers of full records must rely on dataLen.
    if (record.dataLen < pHtab->pHtabInfo->maxDataSize) {
        pSlot[record.dataLen] = '\0';
    }
    node.dataLen = record.dataLen;
}

// The first free node (never used or removed) along the probe sequence from home. Since the
// table size is prime, the sequence meets every node before it comes back home.
uint32_t probeFreeNode(const SHashTable *pHtab, uint32_t hash, uint32_t home) {
    const uint32_t tableSize = pHtab->pHtabInfo->tableSize;
    if (unlikely(tableSize < 3)) {
        return 0;   // a shared header changed under the table: no step can be formed
    }
    // The step lies in 1 to tableSize - 2, so it is never a multiple of the prime size. With
    // tableSize 7 and hash 9, home is 3 and the step is 5; the probes visit 5, 7, 2, 4, 6 and 1,
    // each other node once.
    const uint32_t step = hash % (tableSize - 2) + 1;
    uint32_t idx = home;
    for (uint32_t i = 1; i < tableSize; ++i) {
        // The strict comparison keeps the index in 1 to tableSize: when step equals idx the
        // difference would be 0, the "none" index, and becomes tableSize instead. The subtraction
        // may wrap in the second case, but adding tableSize in unsigned arithmetic brings it back.
        idx = step < idx ? idx - step : idx - step + tableSize;
        if (pHtab->pNodeArea[idx].keyLen <= 0) {
            return idx;
        }
    }
    return 0;
}

// Whether linkInOrder writes only through nodes of the table; a shared header or node that
// another process corrupted must not turn an insert into a write past the node area.
bool orderLinksSound(const SHashTable *pHtab, bool placeAfter, uint32_t afterIdx) {
    // The three cases mirror those of linkInOrder and must change together with it.
    const SHashTableInfo *pInfo = pHtab->pHtabInfo;
    // The first entry writes the header and its own node, so there is no old link to check.
    if (pInfo->head == 0) {
        return true;
    }
    if (!placeAfter || afterIdx == 0) {
        return pev::htab::isNodeLink(pHtab, pInfo->last);
    }
    // If the anchor is the last entry there is no successor to write to; otherwise its successor's
    // prev link gets changed and must be a real node.
    return pInfo->last == afterIdx || pev::htab::isNodeLink(pHtab, pHtab->pNodeArea[afterIdx].next);
}

// Puts a filled node into the insertion order list. Call it after orderLinksSound has agreed,
// because it follows last and next without checks of its own.
void linkInOrder(SHashTable *pHtab, uint32_t idx, bool placeAfter, uint32_t afterIdx) {
    SHashTableInfo *pInfo = pHtab->pHtabInfo;
    SHashNode *pNodes = pHtab->pNodeArea;
    SHashNode &node = pNodes[idx];
    // An empty list takes the new node as both ends, whatever anchor was asked for.
    if (pInfo->head == 0) {
        node.prev = 0;
        node.next = 0;
        pInfo->head = idx;
        pInfo->last = idx;
    } else if (!placeAfter || afterIdx == 0) {
        node.prev = pInfo->last;
        node.next = 0;
        pNodes[pInfo->last].next = idx;
        pInfo->last = idx;
    } else {
        // With order 4, 7 and new node 9 after 4, node 9 gets prev 4 and next 7, then 4 points
        // forward to 9 and 7 back to 9. The anchor's old next must be copied before it is
        // overwritten.
        SHashNode &after = pNodes[afterIdx];
        node.prev = afterIdx;
        node.next = after.next;
        after.next = idx;
        // Behind the last entry node.next is 0, so last moves to the new node and no back link is
        // touched.
        if (pInfo->last == afterIdx) {
            pInfo->last = idx;
        } else {
            pNodes[node.next].prev = idx;
        }
    }
}

// The stored record length, clamped to the slot: a length another process wrote into a shared
// node must not send a reader past the record slot.
int32_t storedDataLen(const SHashTable *pHtab, uint32_t idx) {
    // With maxDataSize 16, a stored length of 40 is reported as 16 and one of -3 as 0. The node
    // itself is not corrected.
    const int32_t len = pHtab->pNodeArea[idx].dataLen;
    const int32_t maxDataSize = pHtab->pHtabInfo->maxDataSize;
    if (unlikely(len < 0 || len > maxDataSize)) {
        SLOG_ERROR("数据长度不合法! dataLen[%d], maxDataSize[%d]", len, maxDataSize);
        return len < 0 ? 0 : maxDataSize;
    }
    return len;
}

const char *const kNotFound = "未找到关键字对应的节点!";

// Update, and the replacing path of set.
int32_t replaceRecord(SHashTable *pHtab, uint32_t idx, const Record &record, const int32_t *pFlag,
        SHashNode **ppOutNode) {
    // A length that does not fit is refused before anything is written, so the old record and flag
    // survive a failed call.
    const int32_t ret = checkRecord(pHtab, record, "_SHash_DoSet");
    if (ret < 0) {
        return ret;
    }
    storeRecord(pHtab, idx, record);
    // NULL means "keep the flag". The key, customFlag and place in the insertion order also stay
    // as they were.
    if (pFlag) {
        pHtab->pNodeArea[idx].flag = *pFlag;
    }
    if (ppOutNode) {
        *ppOutNode = &pHtab->pNodeArea[idx];
    }
    return 0;
}

// An existing key is refused with -EEXIST by the insert core and keeps its record; replacing is
// the business of doSet.
int32_t doInsert(SHashTable *pHtab, const KeyRef &key, const Record &record, int32_t flag) {
    return pev::htab::insertEntry(pHtab, InsertRequest{key, record, flag, 0, false, 0}, nullptr, "_SHash_DoInsert");
}

int32_t doInsertAfter(SHashTable *pHtab, SHashNode *pAfterNode, const KeyRef &key, const Record &record,
        int32_t flag, SHashNode **ppOutNode) {
    // Index 0 stands for "append", so a NULL anchor puts the entry at the end.
    uint32_t afterIdx = 0;
    // In an empty table the new entry is the whole order list and any anchor is stale.
    if (pAfterNode && pHtab->pHtabInfo->length > 0) {
        // Only an entry of this very table can anchor the new one; anything else would link
        // the order list through foreign memory.
        afterIdx = pev::htab::indexOfNode(pHtab, pAfterNode);
        // The idx test shields the read of keyLen from a foreign pointer. A removed anchor has
        // keyLen -1 and is refused too.
        if (unlikely(afterIdx == 0 || pAfterNode->keyLen < 1)) {
            PEV_HTAB_LOG_ERROR("_SHash_DoInsertAfter", "Invalid params! pAfterNode[%p]", static_cast<void *>(pAfterNode));
            return fail(EINVAL);
        }
    }
    return pev::htab::insertEntry(pHtab, InsertRequest{key, record, flag, 0, true, afterIdx}, ppOutNode,
            "_SHash_DoInsertAfter");
}

// Searches before it inserts, so replacing a record neither grows a full dynamic table nor fails
// on a full static one. A key not yet present goes through the insert core, where a missing flag
// becomes 0.
int32_t doSet(SHashTable *pHtab, const KeyRef &key, const Record &record, const int32_t *pFlag,
        SHashNode **ppOutNode) {
    const uint32_t idx = findIndex(pHtab, key, nullptr);
    if (idx != 0) {
        return replaceRecord(pHtab, idx, record, pFlag, ppOutNode);
    }
    return pev::htab::insertEntry(pHtab, InsertRequest{key, record, pFlag ? *pFlag : 0, 0, false, 0}, ppOutNode,
            "_SHash_DoSet");
}

// Unlike doSet it never adds an entry: an absent key is logged and gives -ENOENT.
int32_t doUpdate(SHashTable *pHtab, const KeyRef &key, const Record &record, const int32_t *pFlag) {
    const uint32_t idx = findIndex(pHtab, key, nullptr);
    if (idx == 0) {
        PEV_HTAB_LOG_ERROR("_SHash_DoSet", "%s", kNotFound);
        return fail(ENOENT);
    }
    return replaceRecord(pHtab, idx, record, pFlag, nullptr);
}

// Takes an entry out of two separate lists, the insertion order and the collision chain of its
// home node, then marks the node free. Nothing is moved, so the other entries keep their indexes
// and node pointers.
int32_t doRemove(SHashTable *pHtab, const KeyRef &key) {
    uint32_t chainPrev = 0;
    const uint32_t idx = findIndex(pHtab, key, &chainPrev);
    if (idx == 0) {
        PEV_HTAB_LOG_ERROR("_SHash_DoRemove", "未找到关键字对应的节点! idx[%u]", idx);
        return fail(ENOENT);
    }
    SHashTableInfo *pInfo = pHtab->pHtabInfo;
    SHashNode *pNodes = pHtab->pNodeArea;
    SHashNode &node = pNodes[idx];

    // Every link written through below must name a node of the table: in a shared segment
    // another process may have left anything in them.
    const bool isHead = pInfo->head == idx;
    const bool isLast = pInfo->last == idx;
    // All links are checked before the first write, so a refusal leaves both lists as they were.
    // The length test also keeps the decrement at the end from wrapping below 0.
    if (unlikely((!isHead && !pev::htab::isNodeLink(pHtab, node.prev))
            || (!isLast && !pev::htab::isNodeLink(pHtab, node.next)) || pInfo->length == 0)) {
        PEV_HTAB_LOG_ERROR("_SHash_DoRemove", "无效的哈希节点下标! index[%u], pHtabInfo->head[%u], tableSize[%u]",
                idx, pInfo->head, pInfo->tableSize);
        return fail(EINVAL);
    }

    // The four cases differ in which neighbours exist; an end entry has no neighbour on that side,
    // so the header field is changed in place of a link.
    if (isHead && isLast) {
        pInfo->head = 0;
        pInfo->last = 0;
    } else if (isHead) {
        pInfo->head = node.next;
        pNodes[node.next].prev = 0;
    } else if (isLast) {
        pInfo->last = node.prev;
        pNodes[node.prev].next = 0;
    } else {
        pNodes[node.prev].next = node.next;
        pNodes[node.next].prev = node.prev;
    }

    // findIndex matched the stored hash against key.hash, so this is the home under which the
    // entry was inserted.
    const uint32_t home = pev::htab::homeOf(key.hash, pInfo->tableSize);
    // An entry sitting in its home node is found directly and is on no chain. For home 3 with
    // chain 5, 9, 12, removing 9 links 5 to 12, while removing 5 makes 9 the chainHead of node 3.
    if (idx != home) {
        if (chainPrev != 0) {
            pNodes[chainPrev].chainNext = node.chainNext;
        } else {
            pNodes[home].chainHead = node.chainNext;
        }
    }
    // The node's own chainHead belongs to it as a home slot and survives the entry.
    node.chainNext = 0;
    // A value below 1 makes the node free for the next insert, and keeps lookups from matching it.
    // The prev and next links stay, which lets SHash_Iterate go on from an entry that was just
    // removed.
    node.keyLen = -1;
    --pInfo->length;
    return 0;
}

// Hands out a pointer into the table, not a copy; a rebuild of a dynamic table makes it stale. In
// a set a hit still returns 0, with NULL data and length 0. A miss is not logged, as it is an
// ordinary answer here.
int32_t doFind(SHashTable *pHtab, const KeyRef &key, void **ppOutData, int32_t *pOutDataLen) {
    const uint32_t idx = findIndex(pHtab, key, nullptr);
    if (idx == 0) {
        return fail(ENOENT);
    }
    char *pSlot = pev::htab::dataSlot(pHtab, idx);
    if (ppOutData) {
        *ppOutData = pSlot;
    }
    if (pOutDataLen) {
        *pOutDataLen = pSlot ? storedDataLen(pHtab, idx) : 0;
    }
    return 0;
}

// Both outcomes are quiet, and ppOutNode may be NULL, which is how the contains functions ask.
int32_t doGet(SHashTable *pHtab, const KeyRef &key, SHashNode **ppOutNode) {
    const uint32_t idx = findIndex(pHtab, key, nullptr);
    if (idx == 0) {
        return fail(ENOENT);
    }
    if (ppOutNode) {
        *ppOutNode = &pHtab->pNodeArea[idx];
    }
    return 0;
}

}  // namespace

namespace pev::htab {

// Refuses or grows first, then looks for a duplicate, picks a node, and only then writes key,
// record, node fields and links. Keep this order: the checks ahead of the writes mean a refused
// insert leaves no half-filled node behind.
int32_t insertEntry(SHashTable *pHtab, const InsertRequest &request, SHashNode **ppOutNode, const char *pFuncName) {
    const KeyRef &key = request.key;
    SHashTableInfo *pInfo = pHtab->pHtabInfo;
    // A key of exactly maxKeySize bytes is accepted; a longer one would run into the next key
    // slot.
    if (key.keyLen > pInfo->maxKeySize) {
        PEV_HTAB_LOG_ERROR(pFuncName, "关键字长度过大! keyLen[%d], maxKeySize[%d]", key.keyLen, pInfo->maxKeySize);
        return fail(EINVAL);
    }

    // A local copy, because the request is const and growth may give the anchor a new index.
    uint32_t afterIdx = request.afterIdx;
    // The count is tested before the new entry is added: with fullTableSize 85 an insert at length
    // 85 still passes, and the one at length 86 grows the table or is refused. This comes ahead of
    // the duplicate search, so even an existing key can trigger it.
    if (pInfo->length > pInfo->fullTableSize) {
        if (!pInfo->isDynamic) {
            PEV_HTAB_LOG_ERROR(pFuncName, "静态哈希表已满! 使用率超过85%%, 定义时需为容量定义至少预留 20%% ~ 30%% 的冗余! "
                    "currentLength[%u], tableSize[%u], fullTableSize[%u]",
                    pInfo->length, pInfo->tableSize, pInfo->fullTableSize);
            return fail(ENOSPC);
        }
        // Growth moves every node: the anchor of an insert-after is followed to its new index.
        const int32_t ret = expandDynamicTable(pHtab, request.placeAfter ? &afterIdx : nullptr);
        // The header is fetched again because growth may have replaced it; the log line and all
        // steps below must not use the old pointer.
        pInfo = pHtab->pHtabInfo;
        if (ret < 0) {
            PEV_HTAB_LOG_ERROR(pFuncName, "扩充动态哈希表的容量失败! currentLength[%u], tableSize[%u], fullTableSize[%u]",
                    pInfo->length, pInfo->tableSize, pInfo->fullTableSize);
            return ret;
        }
    }

    // Searching after growth matters, since the home node depends on the current tableSize.
    if (findIndex(pHtab, key, nullptr) != 0) {
        return fail(EEXIST);
    }
    int32_t ret = checkRecord(pHtab, request.record, pFuncName);
    if (ret < 0) {
        return ret;
    }
    const uint32_t home = homeOf(key.hash, pInfo->tableSize);
    // The home node is preferred even when it already has a chain, because a key stored there is
    // found without walking. It may be taken by an entry of another home that was probed into it;
    // the new key then goes elsewhere.
    const uint32_t idx = pHtab->pNodeArea[home].keyLen <= 0 ? home : probeFreeNode(pHtab, key.hash, home);
    if (unlikely(idx == 0)) {
        // Only a corrupt shared header (length below the real count) gets here.
        PEV_HTAB_LOG_ERROR(pFuncName, "静态哈希表已满! 使用率超过85%%, 定义时需为容量定义至少预留 20%% ~ 30%% 的冗余! "
                "currentLength[%u], tableSize[%u], fullTableSize[%u]",
                pInfo->length, pInfo->tableSize, pInfo->fullTableSize);
        return fail(ENOSPC);
    }

    // Last check before the writes, made with the anchor's index after any growth.
    if (unlikely(!orderLinksSound(pHtab, request.placeAfter, afterIdx))) {
        PEV_HTAB_LOG_ERROR(pFuncName, "无效的哈希节点下标! index[%u], pHtabInfo->head[%u], tableSize[%u]",
                pInfo->last, pInfo->head, pInfo->tableSize);
        return fail(EINVAL);
    }

    pHtab->fnCopier(keySlot(pHtab, idx), key.pKey, key.keyLen);
    storeRecord(pHtab, idx, request.record);
    // chainHead is deliberately not set: entries displaced from this node may already hang from
    // it, and clearing it would make them unreachable.
    SHashNode &node = pHtab->pNodeArea[idx];
    node.index = idx;
    node.keyLen = key.keyLen;
    node.hash = key.hash;
    node.flag = request.flag;
    node.customFlag = request.customFlag;
    linkInOrder(pHtab, idx, request.placeAfter, afterIdx);
    // A displaced entry goes to the front of its home's chain, which needs no walk. With home 3,
    // chainHead 5 and new node 9, node 9 gets chainNext 5 and chainHead becomes 9; the old head
    // must be saved first.
    if (idx != home) {
        node.chainNext = pHtab->pNodeArea[home].chainHead;
        pHtab->pNodeArea[home].chainHead = idx;
    } else {
        // An entry in its home node belongs to no chain, so a link left from earlier use of the
        // node is cleared.
        node.chainNext = 0;
    }
    // Counted last, once the entry is linked; the growth test above and the removal check rely on
    // this number.
    ++pInfo->length;
    if (ppOutNode) {
        *ppOutNode = &node;
    }
    return 0;
}

}  // namespace pev::htab

extern "C" {

// Data may be NULL for an entry without a record. The flag is stored as 0.
int32_t SHash_Insert(SHashTable *pHtab, const void *pKey, const void *pData, int32_t dataLen) {
    return withKey(pHtab, pKey, [&](const KeyRef &key) { return doInsert(pHtab, key, {pData, dataLen}, 0); });
}

int32_t SHash_InsertWithFlag(SHashTable *pHtab, const void *pKey, const void *pData, int32_t dataLen, int32_t flag) {
    return withKey(pHtab, pKey, [&](const KeyRef &key) { return doInsert(pHtab, key, {pData, dataLen}, flag); });
}

// Length and hash must be those fnHash would give, so that the plain and hashed forms can be mixed
// on one table.
int32_t SHash_InsertWithHash(SHashTable *pHtab, const void *pKey, int32_t keyLen, uint32_t hash,
        const void *pData, int32_t dataLen) {
    return withHashedKey(pHtab, pKey, keyLen, hash,
            [&](const KeyRef &key) { return doInsert(pHtab, key, {pData, dataLen}, 0); });
}

int32_t SHash_InsertWithHashAndFlag(SHashTable *pHtab, const void *pKey, int32_t keyLen, uint32_t hash,
        const void *pData, int32_t dataLen, int32_t flag) {
    return withHashedKey(pHtab, pKey, keyLen, hash,
            [&](const KeyRef &key) { return doInsert(pHtab, key, {pData, dataLen}, flag); });
}

// A NULL anchor appends. The anchor pointer may be stale afterwards if the insert made a dynamic
// table grow; the new entry's node comes back in ppOutNode.
int32_t SHash_InsertAfter(SHashTable *pHtab, SHashNode *pAfterNode, const void *pKey, const void *pData,
        int32_t dataLen, SHashNode **ppOutNode) {
    return withKey(pHtab, pKey, [&](const KeyRef &key) {
        return doInsertAfter(pHtab, pAfterNode, key, {pData, dataLen}, 0, ppOutNode);
    });
}

int32_t SHash_InsertAfterWithFlag(SHashTable *pHtab, SHashNode *pAfterNode, const void *pKey,
        const void *pData, int32_t dataLen, int32_t flag, SHashNode **ppOutNode) {
    return withKey(pHtab, pKey, [&](const KeyRef &key) {
        return doInsertAfter(pHtab, pAfterNode, key, {pData, dataLen}, flag, ppOutNode);
    });
}

int32_t SHash_InsertAfterWithHash(SHashTable *pHtab, SHashNode *pAfterNode, const void *pKey,
        int32_t keyLen, uint32_t hash, const void *pData, int32_t dataLen, SHashNode **ppOutNode) {
    return withHashedKey(pHtab, pKey, keyLen, hash, [&](const KeyRef &key) {
        return doInsertAfter(pHtab, pAfterNode, key, {pData, dataLen}, 0, ppOutNode);
    });
}

int32_t SHash_InsertAfterWithHashAndFlag(SHashTable *pHtab, SHashNode *pAfterNode, const void *pKey,
        int32_t keyLen, uint32_t hash, const void *pData, int32_t dataLen, int32_t flag, SHashNode **ppOutNode) {
    return withHashedKey(pHtab, pKey, keyLen, hash, [&](const KeyRef &key) {
        return doInsertAfter(pHtab, pAfterNode, key, {pData, dataLen}, flag, ppOutNode);
    });
}

// Replacing keeps the entry's present flag, and a new entry starts with flag 0.
int32_t SHash_Set(SHashTable *pHtab, const void *pKey, const void *pData, int32_t dataLen) {
    return withKey(pHtab, pKey, [&](const KeyRef &key) { return doSet(pHtab, key, {pData, dataLen}, nullptr, nullptr); });
}

// Passing the flag's address is what makes doSet overwrite it on a replace, even when the value is
// 0.
int32_t SHash_SetWithFlag(SHashTable *pHtab, const void *pKey, const void *pData, int32_t dataLen,
        int32_t flag, SHashNode **ppOutNode) {
    return withKey(pHtab, pKey, [&](const KeyRef &key) { return doSet(pHtab, key, {pData, dataLen}, &flag, ppOutNode); });
}

int32_t SHash_SetWithHash(SHashTable *pHtab, const void *pKey, int32_t keyLen, uint32_t hash,
        const void *pData, int32_t dataLen, SHashNode **ppOutNode) {
    return withHashedKey(pHtab, pKey, keyLen, hash,
            [&](const KeyRef &key) { return doSet(pHtab, key, {pData, dataLen}, nullptr, ppOutNode); });
}

int32_t SHash_SetWithHashAndFlag(SHashTable *pHtab, const void *pKey, int32_t keyLen, uint32_t hash,
        const void *pData, int32_t dataLen, int32_t flag, SHashNode **ppOutNode) {
    return withHashedKey(pHtab, pKey, keyLen, hash,
            [&](const KeyRef &key) { return doSet(pHtab, key, {pData, dataLen}, &flag, ppOutNode); });
}

// NULL data empties the record instead of leaving it alone: its length becomes 0.
int32_t SHash_Update(SHashTable *pHtab, const void *pKey, const void *pData, int32_t dataLen) {
    return withKey(pHtab, pKey, [&](const KeyRef &key) { return doUpdate(pHtab, key, {pData, dataLen}, nullptr); });
}

// Record and flag change together; if the record is refused, the flag stays as it was.
int32_t SHash_UpdateWithFlag(SHashTable *pHtab, const void *pKey, const void *pData, int32_t dataLen, int32_t flag) {
    return withKey(pHtab, pKey, [&](const KeyRef &key) { return doUpdate(pHtab, key, {pData, dataLen}, &flag); });
}

int32_t SHash_UpdateWithHash(SHashTable *pHtab, const void *pKey, int32_t keyLen, uint32_t hash,
        const void *pData, int32_t dataLen) {
    return withHashedKey(pHtab, pKey, keyLen, hash,
            [&](const KeyRef &key) { return doUpdate(pHtab, key, {pData, dataLen}, nullptr); });
}

int32_t SHash_UpdateWithHashAndFlag(SHashTable *pHtab, const void *pKey, int32_t keyLen, uint32_t hash,
        const void *pData, int32_t dataLen, int32_t flag) {
    return withHashedKey(pHtab, pKey, keyLen, hash,
            [&](const KeyRef &key) { return doUpdate(pHtab, key, {pData, dataLen}, &flag); });
}

int32_t SHash_Remove(SHashTable *pHtab, const void *pKey) {
    return withKey(pHtab, pKey, [&](const KeyRef &key) { return doRemove(pHtab, key); });
}

// The hash has to be the one used at insertion: it selects the chain searched and the home node
// whose link is repaired.
int32_t SHash_RemoveByHash(SHashTable *pHtab, const void *pKey, int32_t keyLen, uint32_t hash) {
    return withHashedKey(pHtab, pKey, keyLen, hash, [&](const KeyRef &key) { return doRemove(pHtab, key); });
}

// Either output may be NULL if the caller does not need it.
int32_t SHash_Find(SHashTable *pHtab, const void *pKey, void **ppOutData, int32_t *pOutDataLen) {
    return withKey(pHtab, pKey, [&](const KeyRef &key) { return doFind(pHtab, key, ppOutData, pOutDataLen); });
}

int32_t SHash_FindByHash(SHashTable *pHtab, const void *pKey, int32_t keyLen, uint32_t hash,
        void **ppOutData, int32_t *pOutDataLen) {
    return withHashedKey(pHtab, pKey, keyLen, hash,
            [&](const KeyRef &key) { return doFind(pHtab, key, ppOutData, pOutDataLen); });
}

// The node returned can serve as a cursor for SHash_Iterate or as an anchor for the insert-after
// forms, until the entry is removed or the table is rebuilt.
int32_t SHash_Get(SHashTable *pHtab, const void *pKey, SHashNode **ppOutNode) {
    return withKey(pHtab, pKey, [&](const KeyRef &key) { return doGet(pHtab, key, ppOutNode); });
}

int32_t SHash_GetByHash(SHashTable *pHtab, const void *pKey, int32_t keyLen, uint32_t hash, SHashNode **ppOutNode) {
    return withHashedKey(pHtab, pKey, keyLen, hash, [&](const KeyRef &key) { return doGet(pHtab, key, ppOutNode); });
}

// Answers 1 or 0 and folds errors into 0: a NULL key or a table that is not ready looks the same
// as an absent key, apart from the log line.
int32_t SHash_IsContainsKey(SHashTable *pHtab, const void *pKey) {
    return SHash_Get(pHtab, pKey, nullptr) == 0 ? 1 : 0;
}

// Shares that rule, so a keyLen below 1 also reads as "not contained".
int32_t SHash_IsContainsHash(SHashTable *pHtab, const void *pKey, int32_t keyLen, uint32_t hash) {
    return SHash_GetByHash(pHtab, pKey, keyLen, hash, nullptr) == 0 ? 1 : 0;
}

}  // extern "C"
