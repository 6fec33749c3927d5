#ifndef PEV_UTIL_NUV_MACRO_H
#define PEV_UTIL_NUV_MACRO_H

#include <stdint.h>
#include "util/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Longest macro name a map row holds (127 characters and the NUL). */
#define SMACRO_MAX_NAME_SIZE    128

/* Produces a macro's value (NULL for none); the text stays owned by the getter. */
typedef const char *(*SMacroGetter)(void);
/* Assigns a macro's value; the text is only borrowed for the call. */
typedef void (*SMacroSetter)(const char *pValue);

/* One macro of a macro map; a map is an array of rows and its row count. */
typedef struct SMacroMapItem {
    char            name[SMACRO_MAX_NAME_SIZE];     /* compared exactly, case-sensitive */
    SMacroGetter    getter;                         /* NULL: the macro has no value */
    SMacroSetter    setter;                         /* NULL: assignments do not reach the map */
} SMacroMapItem;

/*
 * Expands the dollar-brace and at-brace references of pText into pOut, which holds size + 1 bytes
 * (at most size characters and the NUL). Dollar references fall back to the process environment
 * when the env flag is on, and assignments then change it: expand trusted configuration text
 * only, never text from the wire or from data records. Returns pOut (NULL when pOut is NULL).
 * The first form uses the current default macro map (nuv_default_macro_map.h), the others the map
 * given; NULL pText gives an empty output.
 */
PEV_API char *SStr_ReplaceAllVar(char *pOut, int32_t size, const char *pText);
PEV_API char *SStr_ReplaceAllVar2(char *pOut, int32_t size, const char *pText, const SMacroMapItem *pMap,
        int32_t count);
PEV_API char *SStr_ReplaceAllVar3(char *pOut, int32_t size, const char *pText, const SMacroMapItem *pMap,
        int32_t count, int32_t isUseEnv);

/* The first row named pName, or NULL. */
PEV_API const SMacroMapItem *SStr_GetVarItemByName(const SMacroMapItem *pMap, int32_t count, const char *pName);
/* The row's getter result; the environment variable when that is empty (or absent) and isUseEnv. */
PEV_API const char *SStr_GetVarValueByName(const SMacroMapItem *pMap, int32_t count, const char *pName,
        int32_t isUseEnv);
/* The row's setter; else with isUseEnv the environment variable (removed for an empty value). */
PEV_API void SStr_SetVarValueByName(const SMacroMapItem *pMap, int32_t count, const char *pName,
        const char *pValue, int32_t isUseEnv);

#ifdef __cplusplus
}
#endif
#endif /* PEV_UTIL_NUV_MACRO_H */
