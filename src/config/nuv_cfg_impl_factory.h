#ifndef PEV_CONFIG_NUV_CFG_IMPL_FACTORY_H
#define PEV_CONFIG_NUV_CFG_IMPL_FACTORY_H

#include <stdint.h>
#include <stdio.h>
#include "util/export.h"
#include "config/nuv_cfg_table.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Kinds of configuration source; codes above SCFG_SOURCE_BUFFER_BASE are NUL-terminated texts in memory. */
typedef int32_t SCfgSourceType;
#define SCFG_SOURCE_PROPERTIES_FILE     1
#define SCFG_SOURCE_INI_FILE            2
#define SCFG_SOURCE_PROPERTIES_BUFFER   11
#define SCFG_SOURCE_INI_BUFFER          12
#define SCFG_SOURCE_BUFFER_BASE         10
/* Highest code a handle accepts for a source slot; codes without a format fail when loaded. */
#define SCFG_SOURCE_MAX_TYPE            13

/* Includes nested deeper than this below one top-level load are skipped with a warning. */
#define SCFG_MAX_NESTED_INCLUDES        10

/* The operations of one source format. */
typedef struct SCfgImplementor {
    /* Loads a path or a text into the table; opFlag as SCfgTable_AddProperty's. 0 or a negative error. */
    int32_t (*load)(SCfgTable *pCfgTable, const char *pSource, int32_t opFlag);
    /* Writes the table in the format to fp (stdout when NULL). */
    int32_t (*print)(SCfgTable *pCfgTable, FILE *fp);
    /* Adds a new entry next to the entries of its section. */
    int32_t (*addNewEntry)(SCfgTable *pCfgTable, const char *pSection, const char *pKey, const char *pValue);
} SCfgImplementor;

/* Fills the operations of source type 1, 2, 11 or 12: 0; -22 for a NULL record or another type. */
PEV_API int32_t SCfgFactory_GetImplementor(SCfgImplementor *pImplementor, SCfgSourceType type);

#ifdef __cplusplus
}
#endif
#endif /* PEV_CONFIG_NUV_CFG_IMPL_FACTORY_H */
