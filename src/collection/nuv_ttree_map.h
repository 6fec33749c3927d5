#ifndef PEV_COLLECTION_NUV_TTREE_MAP_H
#define PEV_COLLECTION_NUV_TTREE_MAP_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include "util/export.h"
#include "collection/collection_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * An ordered map over fixed-size binary keys with optional fixed-size data, kept as a T-tree:
 * an AVL-balanced tree whose nodes each hold up to 125 consecutive keys (elements) in ascending
 * order, threaded in key order for constant-time walks. Each entry is an item (a record with its
 * links, key and data); a key's further entries (duplicates, when allowed) are chained behind its
 * element's first item in insertion order. Header, nodes and items refer to each other by 32-bit
 * indexes (0 = none), so a tree built in caller memory may live in shared memory and be attached
 * by other processes at any address. Items never move; elements move between nodes as 8-byte slots.
 *
 * Equal keys are refused by default. The tree takes no lock.
 */

#define STTREE_NODE_ELEMENTS 125

/* The tree's header; 72 bytes, shared by every process bound to the tree. */
typedef struct STtreeInfo {
    int16_t     isDynamic;          /* 1: areas allocated by STtree_DynamicInit */
    int16_t     isUnique;           /* non-zero refuses an equal key (-17); initialisation sets 1 */
    int32_t     keySize;
    int32_t     dataSize;
    int32_t     recordSize;         /* keySize + dataSize + 24: the size of one item */
    uint32_t    tableSize;          /* capacity + 1; 0 = not initialised */
    uint32_t    maxNodeNumber;      /* capacity / 123 * 2 + 3: highest node index */
    int64_t     nodeAreaSize;
    int64_t     keyAreaSize;        /* bytes of the item area */
    uint32_t    root;               /* 0 = empty */
    uint32_t    firstNode;          /* node holding the smallest keys */
    uint32_t    lastNode;           /* node holding the greatest keys */
    uint32_t    length;             /* items, duplicates included */
    uint32_t    lastAllocatedNode;
    uint32_t    freeHead;
    uint32_t    lastAllocatedItem;
    uint32_t    freeItemHead;
} STtreeInfo;

PEV_STATIC_ASSERT(sizeof(STtreeInfo) == 72, "STtreeInfo is a shared-memory layout");
PEV_STATIC_ASSERT(offsetof(STtreeInfo, nodeAreaSize) == 24, "STtreeInfo layout");
PEV_STATIC_ASSERT(offsetof(STtreeInfo, root) == 40, "STtreeInfo layout");
PEV_STATIC_ASSERT(offsetof(STtreeInfo, freeItemHead) == 68, "STtreeInfo layout");

/* One key of a node: its first item and the number of further items with the same key. */
typedef struct STtreeElement {
    uint32_t    itemIndex;
    uint32_t    bucketLength;
} STtreeElement;

/* One node; 1040 bytes, part of the shared layout. Node 0 is never used. */
typedef struct STtreeNode {
    uint32_t    index;
    uint32_t    nextFree;
    uint32_t    reserved;
    uint32_t    left;
    uint32_t    right;
    int32_t     balance;            /* height of the right subtree minus the left one's: -1 .. 1 */
    uint32_t    prevNode;           /* node holding the next smaller keys; 0 for firstNode */
    uint32_t    nextNode;           /* node holding the next greater keys; 0 for lastNode */
    int32_t     itemCount;          /* items of all elements, duplicates included */
    int32_t     elementCount;       /* elements in use, 0 .. 125 */
    STtreeElement elements[STTREE_NODE_ELEMENTS];
} STtreeNode;

PEV_STATIC_ASSERT(sizeof(STtreeNode) == 1040, "STtreeNode is a shared-memory layout");
PEV_STATIC_ASSERT(offsetof(STtreeNode, balance) == 20, "STtreeNode layout");
PEV_STATIC_ASSERT(offsetof(STtreeNode, elements) == 40, "STtreeNode layout");

/*
 * One item; recordSize bytes with the key at offset 24 and the data behind it. Item 0 is never used.
 * Items follow each other every recordSize bytes, so when keySize + dataSize is not a multiple of 4
 * an item (as an iterator or matcher shows it) may start off a 4-byte boundary: copy its fields out.
 */
typedef struct STtreeItem {
    uint32_t    index;
    uint32_t    nextFree;
    uint32_t    nextDup;            /* next item of the same key; 0 = last */
    uint32_t    lastDup;            /* element's first item: its last duplicate; duplicate: the item before */
    int32_t     dataLen;
    uint32_t    reserved;
    /* keySize bytes of key follow, then dataSize bytes of data */
} STtreeItem;

PEV_STATIC_ASSERT(sizeof(STtreeItem) == 24, "STtreeItem layout");

/* A process's handle of a tree. */
typedef struct STtree {
    STtreeInfo      *pTreeInfo;     /* the embedded treeInfo or a header placed elsewhere */
    STtreeNode      *pNodeArea;
    char            *pItemArea;     /* tableSize items of recordSize bytes */
    SComparator     fnComparator;   /* default: bytewise over keySize bytes */
    SCopier         fnCopier;       /* stores keys; default memcpy */
    SPrinter        fnPrinter;      /* kept for the caller; the tree never calls it */
    STtreeInfo      treeInfo;
} STtree;

/* A caller's cursor; zero-fill it before its first use. */
typedef struct STtreeIterator {
    STtreeNode      *pNode;         /* NULL starts a walk at its end */
    STtreeElement   *pElement;
    STtreeItem      *pItem;
    void            *pKey;
    void            *pData;         /* its length is pItem->dataLen */
    int32_t         elementIndex;   /* the element's position in its node */
    uint32_t        stopIndex;      /* a step onto this item returns 34; 0 never stops */
} STtreeIterator;

/* Accepts (non-zero) or skips an item in STtree_Update and STtree_Remove. */
typedef int32_t (*STtreeMatcher)(void *pParam, const STtreeItem *pItem);

/* Lifecycle; results and refusals as for the red-black-tree map. */
PEV_API int32_t STtree_InitAndAttach(STtree *pTree, STtreeInfo *pTreeInfo, uint32_t capacity, int32_t keySize,
        int32_t dataSize, void *pNodeArea, int64_t nodeAreaSize, void *pItemArea, int64_t itemAreaSize);
PEV_API int32_t STtree_Initialize(STtree *pTree, uint32_t capacity, int32_t keySize, int32_t dataSize,
        void *pNodeArea, int64_t nodeAreaSize, void *pItemArea, int64_t itemAreaSize);
PEV_API int32_t STtree_Attach(STtree *pTree, STtreeInfo *pTreeInfo, void *pNodeArea, void *pItemArea);
/* Heap areas: (capacity / 123 * 2 + 4) nodes, (capacity + 1) items. */
PEV_API int32_t STtree_DynamicInit(STtree *pTree, uint32_t capacity, int32_t keySize, int32_t dataSize);
PEV_API int32_t STtree_Release(STtree *pTree);
PEV_API int32_t STtree_Clear(STtree *pTree);

PEV_API int32_t STtree_IsInitialized(const STtree *pTree);
PEV_API int32_t STtree_IsEmpty(const STtree *pTree);
PEV_API uint32_t STtree_GetLength(const STtree *pTree);
PEV_API void STtree_SetUnique(STtree *pTree, int32_t isUnique);
PEV_API void STtree_SetCompareFunction(STtree *pTree, SComparator fnComparator, SCopier fnCopier,
        SPrinter fnPrinter);

/* Keyed operations; data lengths lie in 0 .. dataSize (else -22). */
PEV_API int32_t STtree_Insert(STtree *pTree, const void *pKey, const void *pData, int32_t dataLen);
/* 0 with the cursor on the key's first item; -2 (cursor untouched) when absent. */
PEV_API int32_t STtree_Find(STtree *pTree, const void *pKey, STtreeIterator *pIter);
PEV_API int32_t STtree_Update(STtree *pTree, const void *pKey, const void *pData, int32_t dataLen,
        STtreeMatcher fnMatcher, void *pParam);
PEV_API int32_t STtree_UpdateFirstMatched(STtree *pTree, const void *pKey, const void *pData, int32_t dataLen);
PEV_API int32_t STtree_UpdateLastMatched(STtree *pTree, const void *pKey, const void *pData, int32_t dataLen);
/* A NULL matcher takes pParam as a selector: 1 the first entry, 2 the last, otherwise every entry. */
PEV_API int32_t STtree_Remove(STtree *pTree, const void *pKey, STtreeMatcher fnMatcher, void *pParam);
PEV_API int32_t STtree_RemoveFirstMatched(STtree *pTree, const void *pKey);
PEV_API int32_t STtree_RemoveLastMatched(STtree *pTree, const void *pKey);
PEV_API int32_t STtree_RemoveWholeKey(STtree *pTree, const void *pKey);

/* Walks: ascending keys, within a key in insertion order. 0 moved; 2 no further item; 34 stop index. */
PEV_API int32_t STtree_GetHead(STtree *pTree, STtreeIterator *pIter);
PEV_API int32_t STtree_GetLast(STtree *pTree, STtreeIterator *pIter);
PEV_API int32_t STtree_Iterate(STtree *pTree, STtreeIterator *pIter);
PEV_API int32_t STtree_IterateReverse(STtree *pTree, STtreeIterator *pIter);
PEV_API int32_t STtree_Print(STtree *pTree, FILE *pFile);

#ifdef __cplusplus
}
#endif
#endif /* PEV_COLLECTION_NUV_TTREE_MAP_H */
