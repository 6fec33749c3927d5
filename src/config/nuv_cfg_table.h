#ifndef PEV_CONFIG_NUV_CFG_TABLE_H
#define PEV_CONFIG_NUV_CFG_TABLE_H

#include <stdint.h>
#include <stdio.h>
#include "util/export.h"
#include "collection/hash_table.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The store behind a configuration handle: property keys to text values in insertion order, so
 * that a configuration prints and saves in the order it was read. Keys of sectioned formats are
 * section + delimiter + key ("log.mode"); each INI section also leaves a marker entry "#[name]"
 * whose value is the name as written and whose node flag is 1.
 */

/* Bytes of a key slot: a key holds at most 255 characters, so its terminating NUL always fits. */
#define SCFG_MAX_KEY_SIZE               256
/* Bytes of a value slot: a value holds at most 1023 characters and its NUL. */
#define SCFG_MAX_VALUE_SIZE             1024
/* Entries the table is first built for; it grows when full. */
#define SCFG_TABLE_INITIAL_CAPACITY     1024
/* Node flag of a section marker. */
#define SCFG_SECTION_MARKER_FLAG        1
/* Leading characters of every section marker key. */
#define SCFG_SECTION_MARKER_PREFIX      "#["

/* Operation flags for adding a key that is already present. */
#define SCFG_OP_REPLACE                 0   /* replace the value; the entry keeps its place */
#define SCFG_OP_KEEP                    1   /* keep the old value; the add reports 17 */

typedef struct SCfgTable {
    SHashTable  htab;                   /* first, so the table serves wherever a hash table handle does */
    char        sectionDelimiter;       /* between section and key; '.' when unset */
    uint8_t     isSectionArrayable;     /* 1: a repeated section S is named S[1], S[2], ... */
    uint8_t     isIgnoreCase;           /* 1: keys hash and compare without case; read at initialisation */
} SCfgTable;

/* Walk callback: key and value of one entry (markers included); a negative result stops the walk. */
typedef int32_t (*SCfgTableForeachFunc)(const char *pKey, const char *pValue, void *pParam);

/* Lifecycle and options. The three setters act on fields that survive release and re-initialisation. */
PEV_API int32_t SCfgTable_Initialize(SCfgTable *pCfgTable);
PEV_API int32_t SCfgTable_Reinitialize(SCfgTable *pCfgTable);
PEV_API int32_t SCfgTable_Release(SCfgTable *pCfgTable);
PEV_API int32_t SCfgTable_IsInitialized(const SCfgTable *pCfgTable);
PEV_API int32_t SCfgTable_SetSectionDelimiter(SCfgTable *pCfgTable, int32_t delimiter);
PEV_API int32_t SCfgTable_SetSectionArrayable(SCfgTable *pCfgTable, int32_t flag);
PEV_API int32_t SCfgTable_SetIgnoreCaseAble(SCfgTable *pCfgTable, int32_t flag);

/* Sizes. Markers count as entries. */
PEV_API int32_t SCfgTable_IsEmpty(const SCfgTable *pCfgTable);
PEV_API int32_t SCfgTable_GetLength(const SCfgTable *pCfgTable);
PEV_API int32_t SCfgTable_Clear(SCfgTable *pCfgTable);

/*
 * Adding with an operation flag: 0 added or replaced, 17 present and kept (SCFG_OP_KEEP), -17
 * present with any other flag. A key of 256 bytes or more gives -22, a value of 1024 bytes or more
 * (or a negative valueLen) gives -33, an empty key -61.
 */
PEV_API int32_t SCfgTable_AddPropertyWithDetail(SCfgTable *pCfgTable, const char *pKey, const char *pValue,
        int32_t valueLen, int32_t flag, int32_t opFlag);
PEV_API int32_t SCfgTable_AddProperty(SCfgTable *pCfgTable, const char *pKey, const char *pValue, int32_t opFlag);
PEV_API int32_t SCfgTable_AddPropertyWithFlag(SCfgTable *pCfgTable, const char *pKey, const char *pValue,
        int32_t flag, int32_t opFlag);

/* Replace the value of a present key, else add it at the end. Same length limits as adding. */
PEV_API int32_t SCfgTable_SetProperty(SCfgTable *pCfgTable, const char *pKey, const char *pValue);
PEV_API int32_t SCfgTable_SetPropertyWithFlag(SCfgTable *pCfgTable, const char *pKey, const char *pValue,
        int32_t flag, SHashNode **ppOutNode);
PEV_API int32_t SCfgTable_SetPropertyWithDetail(SCfgTable *pCfgTable, const char *pKey, const char *pValue,
        int32_t valueLen, int32_t flag, SHashNode **ppOutNode);

/* 0, -2 not present, -61 empty key. */
PEV_API int32_t SCfgTable_RemoveProperty(SCfgTable *pCfgTable, const char *pKey);
/* 1 or 0; NULL arguments are logged and give 0. */
PEV_API int32_t SCfgTable_IsContainsKey(SCfgTable *pCfgTable, const char *pKey);
PEV_API int32_t SCfgTable_IsContainsIniSection(SCfgTable *pCfgTable, const char *pSection);

/*
 * The stored value (NUL-terminated, pointing into the table) in *ppValue: 0, -2 not present, -61
 * empty key. Values and nodes stay valid until the entry changes or the table is cleared, grown
 * or released.
 */
PEV_API int32_t SCfgTable_GetProperty(SCfgTable *pCfgTable, const char *pKey, const char **ppValue);
/* The entry's node (and value when ppValue is not NULL), or NULL without a log. */
PEV_API SHashNode *SCfgTable_GetPropertyNode(SCfgTable *pCfgTable, const char *pKey, const char **ppValue);

/*
 * Section + delimiter + key into buf (the key alone for a NULL or empty section). NULL (logged)
 * for bad arguments and for a result that would not fit bufSize - 1 characters: a cut key could
 * name a different entry.
 */
PEV_API char *SCfgTable_GetSectionedKey(const SCfgTable *pCfgTable, char *pBuf, int32_t bufSize,
        const char *pSection, const char *pKey);

/* Walks in insertion order: every entry, or the section markers only (key, section name). */
PEV_API int32_t SCfgTable_Foreach(SCfgTable *pCfgTable, SCfgTableForeachFunc fn, void *pParam);
PEV_API int32_t SCfgTable_ForeachIniSection(SCfgTable *pCfgTable, SCfgTableForeachFunc fn, void *pParam);

/* Every entry as "key = value" lines in insertion order to fp (stdout when NULL), flushed. */
PEV_API int32_t SCfgTable_PrintConfiguration(SCfgTable *pCfgTable, FILE *fp);

#ifdef __cplusplus
}
#endif
#endif /* PEV_CONFIG_NUV_CFG_TABLE_H */
