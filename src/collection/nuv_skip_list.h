#ifndef PEV_COLLECTION_NUV_SKIP_LIST_H
#define PEV_COLLECTION_NUV_SKIP_LIST_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include "util/export.h"
#include "collection/collection_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * An ordered map over fixed-size binary keys with optional fixed-size data, kept as a doubly
 * linked skip list of up to 32 levels with random tower heights. Header, nodes and records refer
 * to each other by 32-bit indexes (0 = none), so a list built in caller memory may live in shared
 * memory and be attached by other processes at any address.
 *
 * Every entry takes one record; a key's head entry takes one node per level of its tower, each
 * further entry of the key (a duplicate, kept in insertion order) one node more. A tower is cut
 * short when the free nodes would otherwise not cover one node for every free record, so a list
 * always holds as many entries as it has records. Records are at least 8 bytes long: a free
 * record holds the free-record link.
 *
 * Duplicates are kept unless SSkipList_SetUnique turns them off. The list takes no lock; the
 * level draw uses the C library's random(), which the caller seeds.
 */

#define SSKIPLIST_MAX_LEVEL 32

/* First and last node of one level; 0 = level empty. */
typedef struct SSkipListLevel {
    uint32_t    first;
    uint32_t    last;
} SSkipListLevel;

/* The list's header; 328 bytes, shared by every process bound to the list. */
typedef struct SSkipListInfo {
    int16_t     isDynamic;          /* 1: areas allocated by SSkipList_DynamicInit */
    int16_t     isUnique;           /* non-zero refuses an equal key (-17); initialisation leaves 0 */
    int32_t     keySize;
    int32_t     dataSize;
    int32_t     recordSize;         /* keySize + dataSize */
    uint32_t    initSize;           /* capacity given at initialisation; 0 = not initialised */
    int32_t     maxLevel;           /* 1 .. 32 */
    uint32_t    maxNodeNumber;      /* nodeAreaSize / 40 - 1: highest node index */
    uint32_t    maxKeyNumber;       /* keyAreaSize / recordSize - 1: highest record index */
    uint32_t    length;             /* entries, duplicates included */
    uint32_t    reserved;
    int64_t     nodeAreaSize;
    int64_t     keyAreaSize;
    uint32_t    lastAllocatedNode;  /* high-water mark of fresh nodes */
    uint32_t    freeHead;           /* free-node list; 0 = none */
    uint32_t    lastAllocatedKey;   /* high-water mark of fresh records */
    uint32_t    freeKeyHead;        /* free-record list; 0 = none */
    SSkipListLevel levelHeads[SSKIPLIST_MAX_LEVEL];
} SSkipListInfo;

PEV_STATIC_ASSERT(sizeof(SSkipListInfo) == 328, "SSkipListInfo is a shared-memory layout");
PEV_STATIC_ASSERT(offsetof(SSkipListInfo, length) == 32, "SSkipListInfo layout");
PEV_STATIC_ASSERT(offsetof(SSkipListInfo, nodeAreaSize) == 40, "SSkipListInfo layout");
PEV_STATIC_ASSERT(offsetof(SSkipListInfo, freeKeyHead) == 68, "SSkipListInfo layout");
PEV_STATIC_ASSERT(offsetof(SSkipListInfo, levelHeads) == 72, "SSkipListInfo layout");

/* One node; 40 bytes, part of the shared layout. */
typedef struct SSkipListNode {
    uint32_t    index;              /* the node's own index */
    uint32_t    keyIndex;           /* the entry's record */
    uint32_t    up;                 /* tower node one level higher; 0 at the top */
    uint32_t    down;               /* tower node one level lower; 0 at level 0 */
    uint32_t    prev;               /* neighbours on the same level */
    uint32_t    next;
    uint32_t    nextDup;            /* head node: its first duplicate; duplicate: the next one */
    uint32_t    lastDup;            /* head node: its last duplicate; duplicate: the entry before it */
    uint32_t    nextFree;
    int32_t     dataLen;            /* head node and duplicates: the entry's data length */
} SSkipListNode;

PEV_STATIC_ASSERT(sizeof(SSkipListNode) == 40, "SSkipListNode is a shared-memory layout");
PEV_STATIC_ASSERT(offsetof(SSkipListNode, nextDup) == 24, "SSkipListNode layout");
PEV_STATIC_ASSERT(offsetof(SSkipListNode, dataLen) == 36, "SSkipListNode layout");

/* A process's handle of a list. */
typedef struct SSkipList {
    SSkipListInfo   *pListInfo;     /* the embedded listInfo or a header placed elsewhere */
    SSkipListLevel  *pLevelHeads;   /* pListInfo->levelHeads */
    SSkipListNode   *pNodeArea;
    char            *pKeyArea;      /* records of recordSize bytes: key, then data */
    SComparator     fnComparator;   /* default: bytewise over keySize bytes */
    SCopier         fnCopier;       /* stores keys; default memcpy */
    SPrinter        fnPrinter;      /* kept for the caller; the list never calls it */
    SSkipListInfo   listInfo;
} SSkipList;

/* A caller's cursor; zero-fill it before its first use. */
typedef struct SSkipListIterator {
    void            *pKey;
    void            *pData;
    int32_t         dataLen;
    uint32_t        headIndex;      /* head node of the current key */
    SSkipListNode   *pNode;         /* current entry; NULL starts a walk at its end */
} SSkipListIterator;

/* Accepts (non-zero) or skips an entry in SSkipList_Update and SSkipList_Remove. */
typedef int32_t (*SSkipListMatcher)(void *pParam, const void *pData, uint32_t dataLen);

/* Lifecycle; results and refusals as for the red-black-tree map. */
PEV_API int32_t SSkipList_InitAndAttach(SSkipList *pList, SSkipListInfo *pListInfo, uint32_t capacity,
        int32_t maxLevel, int32_t keySize, int32_t dataSize, void *pNodeArea, int64_t nodeAreaSize,
        void *pKeyArea, int64_t keyAreaSize);
PEV_API int32_t SSkipList_Initialize(SSkipList *pList, uint32_t capacity, int32_t maxLevel, int32_t keySize,
        int32_t dataSize, void *pNodeArea, int64_t nodeAreaSize, void *pKeyArea, int64_t keyAreaSize);
PEV_API int32_t SSkipList_Attach(SSkipList *pList, SSkipListInfo *pListInfo, void *pNodeArea, void *pKeyArea);
/* Heap areas: (capacity + 1) * 80 bytes of nodes, (capacity + 1) * recordSize of records. */
PEV_API int32_t SSkipList_DynamicInit(SSkipList *pList, uint32_t capacity, int32_t maxLevel, int32_t keySize,
        int32_t dataSize);
PEV_API int32_t SSkipList_Release(SSkipList *pList);
PEV_API int32_t SSkipList_Clear(SSkipList *pList);

PEV_API int32_t SSkipList_IsInitialized(const SSkipList *pList);
PEV_API int32_t SSkipList_IsEmpty(const SSkipList *pList);
PEV_API uint32_t SSkipList_GetLength(const SSkipList *pList);
PEV_API void SSkipList_SetUnique(SSkipList *pList, int32_t isUnique);
PEV_API void SSkipList_SetCompareFunction(SSkipList *pList, SComparator fnComparator, SCopier fnCopier,
        SPrinter fnPrinter);

/*
 * Keyed operations; data lengths lie in 0 .. dataSize (else -22). With isUnique set a NULL
 * matcher accepts the key's entry; without it the matcher is required.
 */
PEV_API int32_t SSkipList_Insert(SSkipList *pList, const void *pKey, const void *pData, int32_t dataLen);
/* 0 with the cursor on the key's first entry; -2 (cursor untouched) when absent. */
PEV_API int32_t SSkipList_Find(SSkipList *pList, const void *pKey, SSkipListIterator *pIter);
PEV_API int32_t SSkipList_Update(SSkipList *pList, const void *pKey, const void *pData, int32_t dataLen,
        SSkipListMatcher fnMatcher, void *pParam);
PEV_API int32_t SSkipList_UpdateFirstMatched(SSkipList *pList, const void *pKey, const void *pData, int32_t dataLen);
PEV_API int32_t SSkipList_UpdateLastMatched(SSkipList *pList, const void *pKey, const void *pData, int32_t dataLen);
PEV_API int32_t SSkipList_Remove(SSkipList *pList, const void *pKey, SSkipListMatcher fnMatcher, void *pParam);
PEV_API int32_t SSkipList_RemoveFirstMatched(SSkipList *pList, const void *pKey);
PEV_API int32_t SSkipList_RemoveLastMatched(SSkipList *pList, const void *pKey);
PEV_API int32_t SSkipList_RemoveWholeKey(SSkipList *pList, const void *pKey);

/* Walks: ascending keys, within a key in insertion order. 0 moved; 2 no further entry. */
PEV_API int32_t SSkipList_GetHead(SSkipList *pList, SSkipListIterator *pIter);
PEV_API int32_t SSkipList_Iterate(SSkipList *pList, SSkipListIterator *pIter);
PEV_API int32_t SSkipList_GetLast(SSkipList *pList, SSkipListIterator *pIter);
PEV_API int32_t SSkipList_IterateReverse(SSkipList *pList, SSkipListIterator *pIter);
PEV_API int32_t SSkipList_Print(SSkipList *pList, FILE *pFile);

#ifdef __cplusplus
}
#endif
#endif /* PEV_COLLECTION_NUV_SKIP_LIST_H */
