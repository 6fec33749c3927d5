#ifndef PEV_CONFIG_NUV_CONFIGURATOR_H
#define PEV_CONFIG_NUV_CONFIGURATOR_H

#include <stdint.h>
#include <stdio.h>
#include "util/export.h"
#include "util/nuv_macro.h"
#include "config/nuv_cfg_table.h"
#include "config/nuv_cfg_impl_factory.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The configuration handle: a primary source and up to three more (INI or properties, file or
 * text) merged into one table, read back through typed getters (nuv_cfg_getters.h). Zero a
 * handle, SCfg_Initialize it with a path and type 2 (INI file), read, SCfg_Release. A handle has
 * no lock: one thread uses it at a time.
 */

#define SCFG_MAX_COMPOSITE_SOURCES  4
/* Longest source path kept (and accepted): 255 characters. */
#define SCFG_MAX_SOURCE_PATH_SIZE   256
/* Room where values and defaults are expanded: 8191 characters and the NUL. */
#define SCFG_VALUE_BUF_SIZE         8192
/* Fields of the last string-array or aggregated get. */
#define SCFG_MAX_ARRAY_ITEMS        256

/* One source slot. */
typedef struct SCfgSource {
    char            sourcePath[SCFG_MAX_SOURCE_PATH_SIZE];  /* file types: the path as given */
    const char      *pSourceBuffer;     /* buffer types: the caller's text, kept alive by the caller */
    SCfgSourceType  type;               /* 0: empty slot */
    int32_t         opFlag;             /* applied to keys already present when this source loads */
    int32_t         isLoaded;           /* 1 after the last load of this source succeeded */
} SCfgSource;

typedef struct SCfgInfo {
    SCfgSource          sources[SCFG_MAX_COMPOSITE_SOURCES];    /* slot 0 is the primary; used slots are contiguous */
    SCfgTable           cfgTable;           /* the merged configuration */
    int32_t             defaultOpFlag;      /* operation flag of the primary source */
    int32_t             macroMapCount;
    int32_t             __lastError;        /* 0 found; 2 missing, 61 blank (default used); or the get's failure */
    const SMacroMapItem *pMacroMap;         /* macros of value expansion; the default map when none is set */
    const char          *__lastKey;         /* key of the last get */
    const char          *__lastValue;       /* stored, unexpanded value of the last get, or NULL */
    char                sectionedKeyBuf[SCFG_MAX_KEY_SIZE];
    char                valueBuf[SCFG_VALUE_BUF_SIZE];
    char                *arrayBuf[SCFG_MAX_ARRAY_ITEMS];
} SCfgInfo;

/* Lifecycle and options. Options and the macro map set before initialisation stay in force. */
PEV_API int32_t SCfg_Initialize(SCfgInfo *pCfgInfo, const char *pSource, SCfgSourceType type);
PEV_API int32_t SCfg_InitializeOnly(SCfgInfo *pCfgInfo);
PEV_API int32_t SCfg_Release(SCfgInfo *pCfgInfo);
PEV_API int32_t SCfg_IsInitialized(const SCfgInfo *pCfgInfo);
PEV_API int32_t SCfg_IsEmpty(const SCfgInfo *pCfgInfo);
PEV_API int32_t SCfg_SetMacroMap(SCfgInfo *pCfgInfo, const SMacroMapItem *pMacroMap, int32_t count);
PEV_API int32_t SCfg_SetSectionDelimiter(SCfgInfo *pCfgInfo, int32_t delimiter);
PEV_API int32_t SCfg_SetSectionArrayable(SCfgInfo *pCfgInfo, int32_t flag);
PEV_API int32_t SCfg_SetIgnoreCaseAble(SCfgInfo *pCfgInfo, int32_t flag);
PEV_API int32_t SCfg_SetDefaultOpFlag(SCfgInfo *pCfgInfo, int32_t opFlag);

/*
 * Sources. A file path of 256 characters or more is refused (-22) rather than cut. Merging keeps
 * values already present, overriding replaces them; included files always replace.
 */
PEV_API int32_t SCfg_SetCfgSource(SCfgInfo *pCfgInfo, const char *pSource, SCfgSourceType type, int32_t opFlag);
PEV_API int32_t SCfg_AddCfgSource(SCfgInfo *pCfgInfo, const char *pSource, SCfgSourceType type, int32_t opFlag,
        int32_t *pOutIndex);
PEV_API int32_t SCfg_LoadPrimary(SCfgInfo *pCfgInfo);
PEV_API int32_t SCfg_LoadAsPrimary(SCfgInfo *pCfgInfo, const char *pSource, SCfgSourceType type);
PEV_API int32_t SCfg_OverrideLoad(SCfgInfo *pCfgInfo, const char *pSource, SCfgSourceType type);
PEV_API int32_t SCfg_MergeLoad(SCfgInfo *pCfgInfo, const char *pSource, SCfgSourceType type);
PEV_API int32_t SCfg_ReloadAll(SCfgInfo *pCfgInfo);
PEV_API int32_t SCfg_Clear(SCfgInfo *pCfgInfo);

/* Printing and saving in the format of a source type (stdout when fp is NULL). */
PEV_API int32_t SCfg_PrintAs(SCfgInfo *pCfgInfo, FILE *fp, SCfgSourceType type);
PEV_API int32_t SCfg_Print(SCfgInfo *pCfgInfo, FILE *fp);
PEV_API int32_t SCfg_SaveAs(SCfgInfo *pCfgInfo, const char *pPath, SCfgSourceType type);
PEV_API int32_t SCfg_SaveToFile(SCfgInfo *pCfgInfo, const char *pPath);
PEV_API int32_t SCfg_SaveToPrimary(SCfgInfo *pCfgInfo);

/* Properties. */
PEV_API int32_t SCfg_AddProperty(SCfgInfo *pCfgInfo, const char *pSection, const char *pKey, const char *pValue);
PEV_API int32_t SCfg_SetProperty(SCfgInfo *pCfgInfo, const char *pKey, const char *pValue);
PEV_API int32_t SCfg_RemoveProperty(SCfgInfo *pCfgInfo, const char *pKey);
PEV_API int32_t SCfg_IsContainsKey(SCfgInfo *pCfgInfo, const char *pKey);
PEV_API int32_t SCfg_IsContainsIniSection(SCfgInfo *pCfgInfo, const char *pSection);
PEV_API int32_t SCfg_IsContainsSectionalKey(SCfgInfo *pCfgInfo, const char *pSection, const char *pKey);
/*
 * The next entry (markers included) whose key begins with pPrefix (any key for NULL or empty);
 * *ppNodeCursor starts NULL and is left on the entry. 0, -2 after the last, -22.
 */
PEV_API int32_t SCfg_IterateKeys(SCfgInfo *pCfgInfo, const char *pPrefix, SHashNode **ppNodeCursor,
        const char **ppKey, const char **ppValue);

#ifdef __cplusplus
}
#endif
#endif /* PEV_CONFIG_NUV_CONFIGURATOR_H */
