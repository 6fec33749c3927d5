// Hash table nodes and iteration in insertion order.
#define SLOG_SOURCE_NAME "nuv_hash_table"
#include "collection/hash_table.h"

#include <cerrno>

#include "collection/hash_table_internal.hpp"
#include "log/nuv_log.h"
#include "util/result.hpp"

namespace {

using pev::fail;

// Index out of range; a caller names the link it followed in its own message.
constexpr int32_t kBadLink = -EINVAL;
// Positive on purpose: callers that test for a negative result do not take the end of the list for
// a failure, yet it differs from the 0 of a step that found an entry.
constexpr int32_t kWalkEnd = 2;

// One iteration step onto node idx: 0 with the outputs set, 2 at the end or (logged) on a node
// that holds no entry, kBadLink (not logged) for an index beyond the table.
int32_t stepOnto(SHashTable *pHtab, uint32_t idx, SHashNode **ppNode, void **ppOutKey, void **ppOutData,
        const char *pFuncName) {
    // Entries are numbered from 1, so link 0 can stand for "none"; an empty table, whose head and
    // last are both 0, ends here as well. On this and the other nonzero returns the outputs keep
    // their old values.
    if (idx == 0) {
        return kWalkEnd;
    }
    // An index equal to tableSize is still valid, because the node array has one spare node at
    // position 0.
    if (idx > pHtab->pHtabInfo->tableSize) {
        return kBadLink;
    }
    SHashNode &node = pHtab->pNodeArea[idx];
    if (node.keyLen < 1) {
        PEV_HTAB_LOG_ERROR(pFuncName, "哈希节点无效, 需检查哈希表或参数是否出现混乱! idx[%u], node.index[%u], node.keyLen[%d]",
                idx, node.index, node.keyLen);
        return kWalkEnd;
    }
    *ppNode = &node;
    if (ppOutKey) {
        *ppOutKey = pev::htab::keySlot(pHtab, idx);
    }
    if (ppOutData) {
        *ppOutData = pev::htab::dataSlot(pHtab, idx);
    }
    return 0;
}

// Visits every entry in insertion order; the next link is read before the visit, so a visit
// may remove the entry it is given. A corrupt link or a list longer than the table stops the
// walk with -22.
template <typename Visit>
int32_t walkEntries(SHashTable *pHtab, const char *pFuncName, Visit visit) {
    // The header is read once, so a visit must not make the table grow: growth moves the nodes,
    // and the saved indexes would name other entries.
    const SHashTableInfo *pInfo = pHtab->pHtabInfo;
    uint32_t idx = pInfo->head;
    for (uint32_t steps = 0; idx != 0; ++steps) {
        // The range test comes first because it guards the node access at the end. A sound list of
        // tableSize entries uses steps 0 to tableSize - 1, so a further nonzero link means a
        // cycle.
        if (idx > pInfo->tableSize || steps >= pInfo->tableSize || pHtab->pNodeArea[idx].keyLen < 1) {
            PEV_HTAB_LOG_ERROR(pFuncName, "无效的哈希节点下标! index[%u], pHtabInfo->head[%u], tableSize[%u]",
                    idx, pInfo->head, pInfo->tableSize);
            return fail(EINVAL);
        }
        // A visit that removes the following entry instead of its own breaks the walk: the saved
        // index then names a node with keyLen -1, and the next round returns -22.
        const uint32_t next = pHtab->pNodeArea[idx].next;
        const int32_t ret = visit(idx);
        // A negative result stops the walk and reaches the caller unchanged; zero and positive
        // results both continue.
        if (ret < 0) {
            return ret;
        }
        idx = next;
    }
    return 0;
}

// Accepts a node pointer when it lies on a node boundary of this table, its stored index agrees
// with that position and it holds an entry. The idx test must stay first: it is 0 for NULL and
// foreign pointers, which keeps the later tests from dereferencing them.
bool checkNodeArgs(SHashTable *pHtab, const SHashNode *pNode, const char *pFuncName) {
    if (!pev::htab::isReady(pHtab)) {
        PEV_HTAB_LOG_ERROR(pFuncName, "参数错误! 哈希表指针为空, 或未正确初始化. pHtab[%s]", pHtab ? "NOT-NULL" : "IS-NULL");
        return false;
    }
    const uint32_t idx = pev::htab::indexOfNode(pHtab, pNode);
    if (idx == 0 || pNode->index != idx || pNode->keyLen < 1) {
        PEV_HTAB_LOG_ERROR(pFuncName, "参数错误! 无效的哈希节点, 节点指针为空或节点无有效数据. pNode [%s]", pNode ? "NOT-NULL" : "IS-NULL");
        return false;
    }
    return true;
}

// The node output is mandatory, since it doubles as the cursor of the iteration; key and data
// outputs may be NULL and are not checked.
bool checkWalkArgs(const SHashTable *pHtab, SHashNode **ppNode) {
    if (unlikely(!pev::htab::isReady(pHtab) || !ppNode)) {
        SLOG_ERROR("Invalid params! pHtab[%p], ppNode[%p]", static_cast<const void *>(pHtab),
                static_cast<void *>(ppNode));
        return false;
    }
    return true;
}

// One iteration step taken at the first or the last entry.
int32_t stepOntoEnd(SHashTable *pHtab, bool atLast, SHashNode **ppOutNode, void **ppOutKey, void **ppOutData,
        const char *pFuncName) {
    if (!checkWalkArgs(pHtab, ppOutNode)) {
        return fail(EINVAL);
    }
    const SHashTableInfo *pInfo = pHtab->pHtabInfo;
    // Both ends are 0 in an empty table, so the caller gets 2 rather than an error.
    const uint32_t idx = atLast ? pInfo->last : pInfo->head;
    const int32_t ret = stepOnto(pHtab, idx, ppOutNode, ppOutKey, ppOutData, pFuncName);
    if (ret == kBadLink) {
        if (atLast) {
            PEV_HTAB_LOG_ERROR(pFuncName, "无效的哈希表末尾节点下标! pHtabInfo->last[%u], tableSize[%u]", idx, pInfo->tableSize);
        } else {
            PEV_HTAB_LOG_ERROR(pFuncName, "无效的哈希表起始节点下标! pHtabInfo->head[%u], tableSize[%u]", idx, pInfo->tableSize);
        }
        return fail(EINVAL);
    }
    return ret;
}

}  // namespace

extern "C" {

// The index is a position in the node array, not a rank in insertion order. A free position gives
// -ENOENT without a log line, so a caller can scan 1 to tableSize; ppOutNode may be NULL to test
// occupancy alone.
int32_t SHash_GetByIndex(SHashTable *pHtab, uint32_t index, SHashNode **ppOutNode) {
    if (unlikely(!pev::htab::isReady(pHtab))) {
        SLOG_ERROR("Invalid params! pHtab[%p]", static_cast<void *>(pHtab));
        return fail(EINVAL);
    }
    if (index == 0 || index > pHtab->pHtabInfo->tableSize) {
        SLOG_ERROR("无效的参数, 下标越界! index[%u], htab tableSize[%u]", index, pHtab->pHtabInfo->tableSize);
        return fail(EINVAL);
    }
    SHashNode &node = pHtab->pNodeArea[index];
    if (node.keyLen < 1) {
        return fail(ENOENT);
    }
    if (ppOutNode) {
        *ppOutNode = &node;
    }
    return 0;
}

// Returns the key slot inside the table, not a copy; changing bytes there would leave the node's
// stored hash and chain out of step with its key.
void *SHash_GetNodeKey(SHashTable *pHtab, const SHashNode *pNode) {
    if (!checkNodeArgs(pHtab, pNode, __func__)) {
        return pev::failNull<void>(EINVAL);
    }
    return pev::htab::keySlot(pHtab, pNode->index);
}

// NULL has two meanings here: rejected arguments, or a valid node of a set, which has no record
// area.
void *SHash_GetNodeValue(SHashTable *pHtab, const SHashNode *pNode) {
    if (!checkNodeArgs(pHtab, pNode, __func__)) {
        return pev::failNull<void>(EINVAL);
    }
    return pev::htab::dataSlot(pHtab, pNode->index);
}

// Start with *ppNode NULL and pass the same variable again until the result is nonzero. With
// entries A and B the calls yield A, then B, then 2 with the cursor still on B.
int32_t SHash_Iterate(SHashTable *pHtab, SHashNode **ppNode, void **ppOutKey, void **ppOutData) {
    if (!checkWalkArgs(pHtab, ppNode)) {
        return fail(EINVAL);
    }
    const SHashTableInfo *pInfo = pHtab->pHtabInfo;
    uint32_t idx = pInfo->head;
    if (*ppNode) {
        // The cursor must be a node of this table: its next link is all the walk trusts.
        const uint32_t at = pev::htab::indexOfNode(pHtab, *ppNode);
        // A foreign cursor is turned into tableSize + 1, an index stepOnto is sure to reject, so
        // it shares the bad link path. The cursor's keyLen is not tested: removal leaves its next
        // link in place, so the entry just returned may be removed before the following call.
        idx = at != 0 ? pHtab->pNodeArea[at].next : pInfo->tableSize + 1;
    }
    const int32_t ret = stepOnto(pHtab, idx, ppNode, ppOutKey, ppOutData, __func__);
    if (ret == kBadLink) {
        SLOG_ERROR("无效的哈希节点下标! index[%u], pHtabInfo->head[%u], tableSize[%u]", idx, pInfo->head,
                pInfo->tableSize);
        return fail(EINVAL);
    }
    return ret;
}

int32_t SHash_GetFirstNode(SHashTable *pHtab, SHashNode **ppOutNode, void **ppOutKey, void **ppOutData) {
    return stepOntoEnd(pHtab, false, ppOutNode, ppOutKey, ppOutData, __func__);
}

int32_t SHash_GetLastNode(SHashTable *pHtab, SHashNode **ppOutNode, void **ppOutKey, void **ppOutData) {
    return stepOntoEnd(pHtab, true, ppOutNode, ppOutKey, ppOutData, __func__);
}

// For a set the callback receives NULL as data. It may remove the entry it is called for, and ends
// the walk early by returning a negative value, which becomes the result.
int32_t SHash_Foreach(SHashTable *pHtab, SHashForeachFunc fn, void *pParam) {
    if (unlikely(!pev::htab::isReady(pHtab) || !fn)) {
        SLOG_ERROR("Invalid params! pHtab[%p], fn[%p]", static_cast<void *>(pHtab), reinterpret_cast<void *>(fn));
        return fail(EINVAL);
    }
    return walkEntries(pHtab, __func__, [&](uint32_t idx) {
        return fn(pev::htab::keySlot(pHtab, idx), pev::htab::dataSlot(pHtab, idx), pParam);
    });
}

int32_t SHash_ResetAllCustomFlag(SHashTable *pHtab, int32_t value) {
    if (unlikely(!pev::htab::isReady(pHtab))) {
        SLOG_ERROR("Invalid params! pHtab[%p]", static_cast<void *>(pHtab));
        return fail(EINVAL);
    }
    // Walking the order list skips free nodes; they need no reset because insertEntry assigns
    // customFlag when it fills one.
    return walkEntries(pHtab, __func__, [&](uint32_t idx) {
        pHtab->pNodeArea[idx].customFlag = value;
        return 0;
    });
}

}  // extern "C"
