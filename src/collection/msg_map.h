#ifndef PEV_COLLECTION_MSG_MAP_H
#define PEV_COLLECTION_MSG_MAP_H

#include <stddef.h>
#include <stdint.h>
#include "util/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A handler as the map stores it; the program casts it back to the handler type it declared. */
typedef void (*SMsgMapHandler)(void);

/*
 * One row of a program's static message-id table. Rows are declared in order with index equal
 * to the position; the table ends with a blank row (pfn NULL, index and msgId 0).
 */
typedef struct SMsgMapEntry {
    int32_t         index;          /* the row's position (0, 1, 2, ...) until the table is sorted */
    int32_t         msgId;          /* 0 or greater, unique in the table */
    uint8_t         userData[8];    /* the program's own; the map never reads it */
    SMsgMapHandler  pfn;            /* NULL marks the end of the table */
} SMsgMapEntry;

PEV_STATIC_ASSERT(sizeof(SMsgMapEntry) == 24, "SMsgMapEntry layout");
PEV_STATIC_ASSERT(offsetof(SMsgMapEntry, pfn) == 16, "SMsgMapEntry layout");

/* Checks the table and counts its rows before the blank row; -1 (logged) when malformed. */
PEV_API int32_t SMsgMap_PrecheckMsgMap(const SMsgMapEntry *pMsgMap);
/* Sorts the first count rows by msgId (ascending); index then no longer equals the position. */
PEV_API void SMsgMap_SortMap(SMsgMapEntry *pMsgMap, int32_t count);
/* Binary search over count rows sorted by SMsgMap_SortMap; NULL when absent. */
PEV_API const SMsgMapEntry *SMsgMap_GetHandlerBSearch(const SMsgMapEntry *pMsgMap, int32_t count, int32_t msgId);
/* The first of the first count rows with msgId, scanning from row 0; NULL when absent. */
PEV_API const SMsgMapEntry *SMsgMap_GetHandler(const SMsgMapEntry *pMsgMap, int32_t count, int32_t msgId);

#ifdef __cplusplus
}
#endif
#endif /* PEV_COLLECTION_MSG_MAP_H */
