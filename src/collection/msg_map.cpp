/*
 * Checks, sorts and searches a message-id table that the caller owns and that ends at the first
 * row with a null pfn. SMsgMap_PrecheckMsgMap returns the row count the other functions take, and
 * it has to run before SMsgMap_SortMap, because sorting breaks the index order it checks. The
 * linear lookup accepts rows in any order, while the binary one needs them sorted.
 */
#include "collection/msg_map.h"

#include <cstdlib>

#include "log/nuv_log.h"

namespace {

// Three-way comparison rather than subtraction: a table sorted before it was checked may hold
// ids far enough apart for their difference to overflow.
int compareIds(int32_t a, int32_t b) {
    return (a > b) - (a < b);
}

int compareRows(const void *pA, const void *pB) {
    return compareIds(static_cast<const SMsgMapEntry *>(pA)->msgId, static_cast<const SMsgMapEntry *>(pB)->msgId);
}

// bsearch passes the key first and a row second, so the key is a bare int32_t here.
int compareKeyToRow(const void *pKey, const void *pRow) {
    return compareIds(*static_cast<const int32_t *>(pKey), static_cast<const SMsgMapEntry *>(pRow)->msgId);
}

}  // namespace

extern "C" {

int32_t SMsgMap_PrecheckMsgMap(const SMsgMapEntry *pMsgMap) {
    if (!pMsgMap) {
        SLOG_ERROR("Invalid params! pMsgMap[%p]", static_cast<const void *>(pMsgMap));
        return -1;
    }
    int32_t n = 0;
    for (; pMsgMap[n].pfn; ++n) {
        const SMsgMapEntry &row = pMsgMap[n];
        if (row.index != n) {
            SLOG_ERROR("消息映射表配置不正确, 条目序号必须与定义顺序一致, 且映射表必须以空白条目结束! msgId[%d], index[%d / %d]",
                    row.msgId, n, row.index);
            return -1;
        }
        if (row.msgId < 0) {
            SLOG_ERROR("消息映射表配置不正确, 消息代码不能小于0! msgId[%d], index[%d]", row.msgId, row.index);
            return -1;
        }
        // Looks back over the rows already accepted; ids 5, 9, 5 fail at n = 2 with j = 0.
        for (int32_t j = n - 1; j >= 0; --j) {
            if (pMsgMap[j].msgId == row.msgId) {
                SLOG_ERROR("消息映射表配置不正确, 消息代码不能重复! msgId[%d], index[%d / %d]", row.msgId, n, j);
                return -1;
            }
        }
    }
    // The loop stopped on a null pfn alone, so a row that merely lacks its handler shows up here
    // through a nonzero index or msgId.
    const SMsgMapEntry &end = pMsgMap[n];
    if (end.index != 0 || end.msgId != 0) {
        SLOG_ERROR("消息映射表配置不正确, 消息映射表必须以空白条目结束! i[%d], msgId[%d], index[%d], pfn[%p]",
                n, end.msgId, end.index, static_cast<void *>(nullptr));
        return -1;
    }
    return n;
}

void SMsgMap_SortMap(SMsgMapEntry *pMsgMap, int32_t count) {
    if (pMsgMap && count > 1) {
        qsort(pMsgMap, static_cast<size_t>(count), sizeof(SMsgMapEntry), compareRows);
    }
}

const SMsgMapEntry *SMsgMap_GetHandlerBSearch(const SMsgMapEntry *pMsgMap, int32_t count, int32_t msgId) {
    if (!pMsgMap || count <= 0) {
        return nullptr;
    }
    return static_cast<const SMsgMapEntry *>(
            bsearch(&msgId, pMsgMap, static_cast<size_t>(count), sizeof(SMsgMapEntry), compareKeyToRow));
}

const SMsgMapEntry *SMsgMap_GetHandler(const SMsgMapEntry *pMsgMap, int32_t count, int32_t msgId) {
    if (!pMsgMap) {
        return nullptr;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (pMsgMap[i].msgId == msgId) {
            return &pMsgMap[i];
        }
    }
    return nullptr;
}

}  // extern "C"
