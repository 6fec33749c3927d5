#ifndef PEV_COLLECTION_NUV_RBTREE_MAP_H
#define PEV_COLLECTION_NUV_RBTREE_MAP_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include "util/export.h"
#include "collection/collection_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * An ordered map over fixed-size binary keys with optional fixed-size data, kept as a red-black
 * tree. Header, nodes and records refer to each other by 32-bit node indexes (0 = none, node 0
 * is the black nil leaf), never by pointers, so a tree built in caller memory may live in shared
 * memory and be attached by other processes at any address. Node i owns record i (key, then
 * data); records never move while an entry is stored.
 *
 * Each distinct key is held by one tree node; with duplicates allowed, further entries of a key
 * hang behind its tree node in insertion order (nextDup forwards, lastDup backwards).
 *
 * The tree takes no lock: its users serialise every call on one tree (across processes too).
 */

/* The tree's header; 56 bytes, shared by every process bound to the tree. */
typedef struct SRbtreeInfo {
    int16_t     isDynamic;          /* 1: areas allocated by SRbtree_DynamicInit */
    int16_t     isUnique;           /* non-zero refuses an equal key (-17); 0 keeps duplicates */
    int32_t     keySize;            /* key bytes per record */
    int32_t     dataSize;           /* data bytes per record */
    int32_t     recordSize;         /* keySize + dataSize */
    uint32_t    tableSize;          /* capacity + 1; 0 = not initialised */
    uint32_t    maxNodeNumber;      /* capacity + 1 */
    int64_t     nodeAreaSize;       /* bytes of the node area */
    int64_t     keyAreaSize;        /* bytes of the record area */
    uint32_t    root;               /* 0 = empty tree */
    uint32_t    length;             /* entries, duplicates included */
    uint32_t    lastAllocatedNode;  /* highest node handed out since initialisation or the last clear */
    uint32_t    freeHead;           /* last node given back, 0 = none */
} SRbtreeInfo;

PEV_STATIC_ASSERT(sizeof(SRbtreeInfo) == 56, "SRbtreeInfo is a shared-memory layout");
PEV_STATIC_ASSERT(offsetof(SRbtreeInfo, tableSize) == 16, "SRbtreeInfo layout");
PEV_STATIC_ASSERT(offsetof(SRbtreeInfo, nodeAreaSize) == 24, "SRbtreeInfo layout");
PEV_STATIC_ASSERT(offsetof(SRbtreeInfo, root) == 40, "SRbtreeInfo layout");
PEV_STATIC_ASSERT(offsetof(SRbtreeInfo, freeHead) == 52, "SRbtreeInfo layout");

/* One node; 40 bytes, part of the shared layout. Its index is also its record's index. */
typedef struct SRbtreeNode {
    uint32_t    index;              /* the node's own index; 0 in a node never handed out */
    uint32_t    nextFree;           /* next node on the free list */
    uint32_t    parent;             /* 0 at the root */
    uint32_t    left;
    uint32_t    right;
    uint32_t    color;              /* 1 red, 0 black */
    uint32_t    nextDup;            /* tree node: its first duplicate; duplicate: the next one */
    uint32_t    lastDup;            /* tree node: its last duplicate; duplicate: the entry before it */
    uint32_t    dupCount;           /* tree node: duplicates behind it */
    int32_t     dataLen;            /* bytes of data last stored, 0 when none */
} SRbtreeNode;

PEV_STATIC_ASSERT(sizeof(SRbtreeNode) == 40, "SRbtreeNode is a shared-memory layout");
PEV_STATIC_ASSERT(offsetof(SRbtreeNode, color) == 20, "SRbtreeNode layout");
PEV_STATIC_ASSERT(offsetof(SRbtreeNode, dataLen) == 36, "SRbtreeNode layout");

/* A process's handle of a tree: the header's address, the areas and the callbacks. */
typedef struct SRbtree {
    SRbtreeInfo     *pTreeInfo;     /* the embedded treeInfo or a header placed elsewhere */
    SRbtreeNode     *pNodeArea;     /* capacity + 1 nodes */
    char            *pKeyArea;      /* capacity + 1 records of recordSize bytes */
    SComparator     fnComparator;   /* default: bytewise over keySize bytes */
    SCopier         fnCopier;       /* stores keys; default memcpy */
    SPrinter        fnPrinter;      /* kept for the caller; the tree never calls it */
    SRbtreeInfo     treeInfo;
} SRbtree;

/* A caller's cursor; zero-fill it before its first use. */
typedef struct SRbtreeIterator {
    SRbtreeNode     *pNode;         /* current entry; NULL starts a walk at its end */
    void            *pKey;          /* the entry's record */
    void            *pData;         /* the record's data part; its length is pNode->dataLen */
    uint32_t        headIndex;      /* tree node holding the current key */
    uint32_t        stopIndex;      /* steps onto this tree node return 34; 0 never stops */
} SRbtreeIterator;

/*
 * Accepts (non-zero) or skips an entry in SRbtree_Update and SRbtree_Remove. The entry's record
 * starts at pKeyArea + pNode->index * recordSize.
 */
typedef int32_t (*SRbtreeMatcher)(void *pParam, const SRbtreeNode *pNode);

/* Lifecycle */

/*
 * Builds an empty tree of capacity entries over caller memory, its header at pTreeInfo
 * (zero-filled memory: the counters are not written). The node area needs (capacity + 1) * 40
 * bytes, the record area (capacity + 1) * (keySize + dataSize). 0 or -22.
 */
PEV_API int32_t SRbtree_InitAndAttach(SRbtree *pTree, SRbtreeInfo *pTreeInfo, uint32_t capacity,
        int32_t keySize, int32_t dataSize, void *pNodeArea, int64_t nodeAreaSize,
        void *pKeyArea, int64_t keyAreaSize);
/* SRbtree_InitAndAttach with the handle's embedded header. */
PEV_API int32_t SRbtree_Initialize(SRbtree *pTree, uint32_t capacity, int32_t keySize, int32_t dataSize,
        void *pNodeArea, int64_t nodeAreaSize, void *pKeyArea, int64_t keyAreaSize);
/* Binds a zero-filled or released handle to a static tree built elsewhere. 0, -22 or -17. */
PEV_API int32_t SRbtree_Attach(SRbtree *pTree, SRbtreeInfo *pTreeInfo, void *pNodeArea, void *pKeyArea);
/* Allocates both areas on the heap. 0, -17, -22 or the negated errno of the allocation. */
PEV_API int32_t SRbtree_DynamicInit(SRbtree *pTree, uint32_t capacity, int32_t keySize, int32_t dataSize);
/* Frees a dynamic tree's areas or empties a static one (for every bound handle), then zeroes the handle. */
PEV_API int32_t SRbtree_Release(SRbtree *pTree);
PEV_API int32_t SRbtree_Clear(SRbtree *pTree);

PEV_API int32_t SRbtree_IsInitialized(const SRbtree *pTree);
PEV_API int32_t SRbtree_IsEmpty(const SRbtree *pTree);
PEV_API uint32_t SRbtree_GetLength(const SRbtree *pTree);
PEV_API void SRbtree_SetUnique(SRbtree *pTree, int32_t isUnique);
/* Replaces each callback given non-NULL. Every bound process installs the same comparator and copier. */
PEV_API void SRbtree_SetCompareFunction(SRbtree *pTree, SComparator fnComparator, SCopier fnCopier,
        SPrinter fnPrinter);

/*
 * Keyed operations; keys are keySize bytes. Data lengths lie in 0 .. dataSize (else -22); pData
 * NULL stores none. Codes: -17 equal key while unique; -28 no free node; -2 key absent or no
 * entry accepted; -22 bad argument or a corrupt link.
 */
PEV_API int32_t SRbtree_Insert(SRbtree *pTree, const void *pKey, const void *pData, int32_t dataLen);
/* 0 with the cursor on the key's first entry; -2 with pNode on the nearest smaller key or NULL. */
PEV_API int32_t SRbtree_Find(SRbtree *pTree, const void *pKey, SRbtreeIterator *pIter);
PEV_API int32_t SRbtree_Update(SRbtree *pTree, const void *pKey, const void *pData, int32_t dataLen,
        SRbtreeMatcher fnMatcher, void *pParam);
PEV_API int32_t SRbtree_UpdateFirstMatched(SRbtree *pTree, const void *pKey, const void *pData, int32_t dataLen);
PEV_API int32_t SRbtree_UpdateLastMatched(SRbtree *pTree, const void *pKey, const void *pData, int32_t dataLen);
PEV_API int32_t SRbtree_RemoveFirstMatched(SRbtree *pTree, const void *pKey);
PEV_API int32_t SRbtree_RemoveLastMatched(SRbtree *pTree, const void *pKey);
PEV_API int32_t SRbtree_RemoveWholeKey(SRbtree *pTree, const void *pKey);
/* Removes every entry the matcher accepts; a NULL matcher removes the whole key. */
PEV_API int32_t SRbtree_Remove(SRbtree *pTree, const void *pKey, SRbtreeMatcher fnMatcher, void *pParam);

/* Walks: ascending keys, within a key in insertion order. 0 moved; 2 no further entry; 34 stop index. */
PEV_API int32_t SRbtree_HasDupEntry(SRbtree *pTree, const SRbtreeIterator *pIter);
/* Moves to the next entry of the same key; -61 when there is none. */
PEV_API int32_t SRbtree_NextDupEntry(SRbtree *pTree, SRbtreeIterator *pIter);
PEV_API int32_t SRbtree_GetHead(SRbtree *pTree, SRbtreeIterator *pIter);
PEV_API int32_t SRbtree_GetLast(SRbtree *pTree, SRbtreeIterator *pIter);
PEV_API int32_t SRbtree_Iterate(SRbtree *pTree, SRbtreeIterator *pIter);
PEV_API int32_t SRbtree_IterateReverse(SRbtree *pTree, SRbtreeIterator *pIter);
/* Every entry as text and a summary line; pFile NULL prints to standard output. */
PEV_API int32_t SRbtree_Print(SRbtree *pTree, FILE *pFile);

#ifdef __cplusplus
}
#endif
#endif /* PEV_COLLECTION_NUV_RBTREE_MAP_H */
