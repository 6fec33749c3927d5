#ifndef PEV_COLLECTION_HASH_TABLE_H
#define PEV_COLLECTION_HASH_TABLE_H

#include <stddef.h>
#include <stdint.h>
#include "util/export.h"
#include "collection/collection_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * A key-to-record map whose entries live in one fixed array of nodes, keys and records in two
 * parallel arrays of fixed-size slots. An entry sits at its home slot (hash mod tableSize + 1)
 * or, when that is taken, at a free node found by a second hash, linked into the home slot's
 * collision chain. Every entry is also linked in insertion order. Header and nodes refer to each
 * other by 1-based node indexes (0 = none), never by pointers, so a static table built in caller
 * memory may live in shared memory and be attached by other processes at any address.
 *
 * The table takes no lock: its users serialise every call on one table (across processes too).
 */

/* The table's header; 64 bytes, shared by every process attached to the table. */
typedef struct SHashTableInfo {
    int32_t     isDynamic;          /* 1: areas allocated by SHash_DynamicInit, the table grows */
    int32_t     maxKeySize;         /* bytes per key slot, the longest key accepted */
    int32_t     maxDataSize;        /* bytes per record slot; 0 without a record area */
    uint32_t    maxTableSize;       /* largest tableSize the areas were planned for; > tableSize */
    uint32_t    tableSize;          /* usable nodes, a prime; 0 = not initialised */
    uint32_t    fullTableSize;      /* tableSize * 85 / 100: beyond it a static table refuses */
    uint32_t    length;             /* entries in use */
    uint32_t    reserved;           /* not used */
    uint32_t    head;               /* first entry in insertion order, 0 when empty */
    uint32_t    last;               /* last entry in insertion order, 0 when empty */
    int64_t     nodeAreaSize;       /* bytes of the areas given at initialisation */
    int64_t     keyAreaSize;
    int64_t     dataAreaSize;
} SHashTableInfo;

PEV_STATIC_ASSERT(sizeof(SHashTableInfo) == 64, "SHashTableInfo is a shared-memory layout");
PEV_STATIC_ASSERT(offsetof(SHashTableInfo, tableSize) == 16, "SHashTableInfo layout");
PEV_STATIC_ASSERT(offsetof(SHashTableInfo, head) == 32, "SHashTableInfo layout");
PEV_STATIC_ASSERT(offsetof(SHashTableInfo, nodeAreaSize) == 40, "SHashTableInfo layout");
PEV_STATIC_ASSERT(offsetof(SHashTableInfo, dataAreaSize) == 56, "SHashTableInfo layout");

/* One node; 40 bytes, part of the shared layout. Node 0 is never used. */
typedef struct SHashNode {
    uint32_t    index;              /* the node's own index once used */
    int32_t     keyLen;             /* > 0 in use (the key's length), 0 never used, -1 removed */
    int32_t     dataLen;            /* bytes of the record in the record slot, 0 when none */
    uint32_t    hash;               /* the key's hash as the hash function gave it */
    uint32_t    prev;               /* neighbours in insertion order */
    uint32_t    next;
    uint32_t    chainHead;          /* as a home slot: first entry of this home placed elsewhere */
    uint32_t    chainNext;          /* next entry of the chain this node belongs to */
    int32_t     flag;               /* stored by the operations with a flag argument */
    int32_t     customFlag;         /* 0 after an insert; left to the user */
} SHashNode;

PEV_STATIC_ASSERT(sizeof(SHashNode) == 40, "SHashNode is a shared-memory layout");
PEV_STATIC_ASSERT(offsetof(SHashNode, hash) == 12, "SHashNode layout");
PEV_STATIC_ASSERT(offsetof(SHashNode, chainHead) == 24, "SHashNode layout");
PEV_STATIC_ASSERT(offsetof(SHashNode, customFlag) == 36, "SHashNode layout");

/* A process's handle of a table: the header's address, the areas and the callbacks. */
typedef struct SHashTable {
    SHashTableInfo  *pHtabInfo;     /* the embedded htabInfo or a header placed elsewhere */
    SHashNode       *pNodeArea;     /* (tableSize + 1) nodes */
    char            *pKeyArea;      /* (tableSize + 1) * maxKeySize bytes; slot i is node i's */
    char            *pDataArea;     /* (tableSize + 1) * maxDataSize bytes, NULL for a set */
    SHashFunc       fnHash;         /* default SHashFunc_Binary */
    SComparator     fnComparator;   /* default binary comparison */
    SCopier         fnCopier;       /* default a plain byte copy */
    SPrinter        fnPrinter;      /* default SPrinter_Binary */
    SHashTableInfo  htabInfo;
} SHashTable;

/* Walk callback of SHash_Foreach; a negative result stops the walk. */
typedef int32_t (*SHashForeachFunc)(void *pKey, void *pData, void *pParam);

/* Lifecycle */

/*
 * Builds a static table of at least capacity entries in caller memory, with its header at
 * pHtabInfo (zero-filled memory). maxTableSize must exceed the table size chosen; the areas must
 * hold (tableSize + 1) nodes, keys and records. dataArea NULL makes a set. 0 or -22.
 */
PEV_API int32_t SHash_InitAndAttach(SHashTable *pHtab, SHashTableInfo *pHtabInfo, uint32_t capacity,
        uint32_t maxTableSize, int32_t maxKeySize, int32_t maxDataSize,
        void *pNodeArea, int64_t nodeAreaSize, void *pKeyArea, int64_t keyAreaSize,
        void *pDataArea, int64_t dataAreaSize);
/* SHash_InitAndAttach with the handle's embedded header. */
PEV_API int32_t SHash_Initialize(SHashTable *pHtab, uint32_t capacity, uint32_t maxTableSize,
        int32_t maxKeySize, int32_t maxDataSize, void *pNodeArea, int64_t nodeAreaSize,
        void *pKeyArea, int64_t keyAreaSize, void *pDataArea, int64_t dataAreaSize);
/* Allocates the areas on the heap: a table that doubles when full. 0, -17, -22 or -errno. */
PEV_API int32_t SHash_DynamicInit(SHashTable *pHtab, uint32_t capacity, int32_t maxKeySize, int32_t maxDataSize);
/* Binds a handle to a static table another handle built (usually in another process). 0, -22, -17. */
PEV_API int32_t SHash_Attach(SHashTable *pHtab, SHashTableInfo *pHtabInfo, void *pNodeArea, void *pKeyArea,
        void *pDataArea);
/* Replaces each callback given non-NULL. Every attached process installs the creator's hash and comparator. */
PEV_API void SHash_SetHashFunction(SHashTable *pHtab, SHashFunc fnHash, SComparator fnComparator,
        SCopier fnCopier, SPrinter fnPrinter);
/* Frees a dynamic table's areas or empties a static table (for every attached handle), then zeroes the handle. */
PEV_API int32_t SHash_Release(SHashTable *pHtab);
/* Drops every entry; key and record slots keep their bytes. */
PEV_API int32_t SHash_Clear(SHashTable *pHtab);

/* Predicates and sizes */
PEV_API int32_t SHash_IsInitialized(const SHashTable *pHtab);
PEV_API int32_t SHash_IsEmpty(const SHashTable *pHtab);
PEV_API uint32_t SHash_GetLength(const SHashTable *pHtab);

/*
 * Keyed operations. The plain forms hash the key with fnHash (a reported length of 0 gives -61);
 * the hashed forms take the caller's keyLen (>= 1, else -61) and hash. Flag forms store flag;
 * ppOutNode, when not NULL, receives the entry's node. Node, key and record addresses stay valid
 * until the table is released, cleared or grown.
 *
 * Codes: -61 invalid key; -22 bad argument or key longer than maxKeySize; -17 key present;
 * -28 static table full (or a dynamic table that cannot grow further); -33 dataLen outside
 * 0 .. maxDataSize; -2 not found; -errno when growth cannot allocate.
 */
PEV_API int32_t SHash_Insert(SHashTable *pHtab, const void *pKey, const void *pData, int32_t dataLen);
PEV_API int32_t SHash_InsertWithFlag(SHashTable *pHtab, const void *pKey, const void *pData, int32_t dataLen,
        int32_t flag);
PEV_API int32_t SHash_InsertWithHash(SHashTable *pHtab, const void *pKey, int32_t keyLen, uint32_t hash,
        const void *pData, int32_t dataLen);
PEV_API int32_t SHash_InsertWithHashAndFlag(SHashTable *pHtab, const void *pKey, int32_t keyLen, uint32_t hash,
        const void *pData, int32_t dataLen, int32_t flag);

/* Insert placed right after pAfterNode in insertion order (appended when pAfterNode is NULL). */
PEV_API int32_t SHash_InsertAfter(SHashTable *pHtab, SHashNode *pAfterNode, const void *pKey, const void *pData,
        int32_t dataLen, SHashNode **ppOutNode);
PEV_API int32_t SHash_InsertAfterWithFlag(SHashTable *pHtab, SHashNode *pAfterNode, const void *pKey,
        const void *pData, int32_t dataLen, int32_t flag, SHashNode **ppOutNode);
PEV_API int32_t SHash_InsertAfterWithHash(SHashTable *pHtab, SHashNode *pAfterNode, const void *pKey,
        int32_t keyLen, uint32_t hash, const void *pData, int32_t dataLen, SHashNode **ppOutNode);
PEV_API int32_t SHash_InsertAfterWithHashAndFlag(SHashTable *pHtab, SHashNode *pAfterNode, const void *pKey,
        int32_t keyLen, uint32_t hash, const void *pData, int32_t dataLen, int32_t flag, SHashNode **ppOutNode);

/* Replace the record of an existing key, else insert. */
PEV_API int32_t SHash_Set(SHashTable *pHtab, const void *pKey, const void *pData, int32_t dataLen);
PEV_API int32_t SHash_SetWithFlag(SHashTable *pHtab, const void *pKey, const void *pData, int32_t dataLen,
        int32_t flag, SHashNode **ppOutNode);
PEV_API int32_t SHash_SetWithHash(SHashTable *pHtab, const void *pKey, int32_t keyLen, uint32_t hash,
        const void *pData, int32_t dataLen, SHashNode **ppOutNode);
PEV_API int32_t SHash_SetWithHashAndFlag(SHashTable *pHtab, const void *pKey, int32_t keyLen, uint32_t hash,
        const void *pData, int32_t dataLen, int32_t flag, SHashNode **ppOutNode);

/* Replace the record of an existing key (-2 when missing); order and customFlag stay. */
PEV_API int32_t SHash_Update(SHashTable *pHtab, const void *pKey, const void *pData, int32_t dataLen);
PEV_API int32_t SHash_UpdateWithFlag(SHashTable *pHtab, const void *pKey, const void *pData, int32_t dataLen,
        int32_t flag);
PEV_API int32_t SHash_UpdateWithHash(SHashTable *pHtab, const void *pKey, int32_t keyLen, uint32_t hash,
        const void *pData, int32_t dataLen);
PEV_API int32_t SHash_UpdateWithHashAndFlag(SHashTable *pHtab, const void *pKey, int32_t keyLen, uint32_t hash,
        const void *pData, int32_t dataLen, int32_t flag);

PEV_API int32_t SHash_Remove(SHashTable *pHtab, const void *pKey);
PEV_API int32_t SHash_RemoveByHash(SHashTable *pHtab, const void *pKey, int32_t keyLen, uint32_t hash);

/* The record slot and its length (NULL and 0 for a set); a miss is not logged. */
PEV_API int32_t SHash_Find(SHashTable *pHtab, const void *pKey, void **ppOutData, int32_t *pOutDataLen);
PEV_API int32_t SHash_FindByHash(SHashTable *pHtab, const void *pKey, int32_t keyLen, uint32_t hash,
        void **ppOutData, int32_t *pOutDataLen);
PEV_API int32_t SHash_Get(SHashTable *pHtab, const void *pKey, SHashNode **ppOutNode);
PEV_API int32_t SHash_GetByHash(SHashTable *pHtab, const void *pKey, int32_t keyLen, uint32_t hash,
        SHashNode **ppOutNode);
/* 1 when present; 0 when absent or the key is invalid. */
PEV_API int32_t SHash_IsContainsKey(SHashTable *pHtab, const void *pKey);
PEV_API int32_t SHash_IsContainsHash(SHashTable *pHtab, const void *pKey, int32_t keyLen, uint32_t hash);

/* Nodes and iteration */

/* The node at index (1 .. tableSize, else -22); -2 when it holds no entry. */
PEV_API int32_t SHash_GetByIndex(SHashTable *pHtab, uint32_t index, SHashNode **ppOutNode);
/* The key slot / record slot of a node in use; NULL (logged) for a bad table or node. */
PEV_API void *SHash_GetNodeKey(SHashTable *pHtab, const SHashNode *pNode);
PEV_API void *SHash_GetNodeValue(SHashTable *pHtab, const SHashNode *pNode);
/*
 * One step in insertion order: *ppNode NULL starts at the first entry, otherwise the walk goes on
 * after *ppNode. 0 with *ppNode and the slots set; 2 after the last entry; -22 for a corrupt link.
 */
PEV_API int32_t SHash_Iterate(SHashTable *pHtab, SHashNode **ppNode, void **ppOutKey, void **ppOutData);
/* One iteration step taken at the first / the last entry; 2 when the table is empty. */
PEV_API int32_t SHash_GetFirstNode(SHashTable *pHtab, SHashNode **ppOutNode, void **ppOutKey, void **ppOutData);
PEV_API int32_t SHash_GetLastNode(SHashTable *pHtab, SHashNode **ppOutNode, void **ppOutKey, void **ppOutData);
/* Calls fn for every entry in insertion order; a negative result stops the walk and is returned. */
PEV_API int32_t SHash_Foreach(SHashTable *pHtab, SHashForeachFunc fn, void *pParam);
/* Sets customFlag of every entry. */
PEV_API int32_t SHash_ResetAllCustomFlag(SHashTable *pHtab, int32_t value);

#ifdef __cplusplus
}
#endif
#endif /* PEV_COLLECTION_HASH_TABLE_H */
