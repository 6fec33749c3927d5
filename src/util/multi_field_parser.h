#ifndef PEV_UTIL_MULTI_FIELD_PARSER_H
#define PEV_UTIL_MULTI_FIELD_PARSER_H

#include <stdint.h>
#include <stdio.h>
#include "util/export.h"
#include "util/nuv_macro.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SMFP_MAX_FIELD_COUNT        64      /* fields kept of one line; further fields are ignored */
#define SMFP_MAX_EXT_BUFFER_COUNT   16      /* files "!INCLUDE" and "!EXTERNS" may pull in, in all */
#define SMFP_MACRO_BUFFER_SIZE      8192
#define SMFP_DEFAULT_FIELD_DELIMS   "|"
#define SMFP_DEFAULT_LINE_DELIMS    "#\r\n"

/* One record: pointers into the text (main or included) that holds its line. */
typedef struct SMfpRecord {
    int32_t recordIndex;                        /* the record's position among all records */
    int32_t fieldCount;                         /* 1..SMFP_MAX_FIELD_COUNT */
    char    *fields[SMFP_MAX_FIELD_COUNT];
} SMfpRecord;

/*
 * A parser of records, one a line, fields split at a delimiter, '#' comments, and the directives
 * "!INCLUDE <file>" (must exist) and "!EXTERNS <file>" (may be missing), whose records take the
 * directive's place. Directive paths are macro-expanded and looked up like configuration files:
 * the files are as trusted as configuration. The caller provides the parser zero-filled;
 * SMfp_Release empties it again, keeping delimiters, flags and macro map. A parser belongs to one
 * thread: getters trim values in place, and the texts they hand out from macroBuffer and
 * stringArray last until the next call on the parser.
 */
typedef struct SMfp {
    SMfpRecord          *records;               /* heap: recordCapacity rows */
    const SMacroMapItem *macroMap;              /* NULL: the default map at the next load */
    int32_t             macroCount;
    int32_t             recordCount;
    char                fieldDelimiters[8];     /* empty: "|" at the next load */
    char                lineDelimiters[12];     /* empty: "#\r\n" at the next load */
    int32_t             reserveSpaceAble;       /* non-zero keeps the blanks around split fields */
    /*
     * Non-zero expands macros in every field a getter reads. Expansion can read and set
     * environment variables and the application's settings ("${NAME=value}"): set it only for
     * files as trusted as the program's own configuration, never for data from outside.
     */
    int32_t             stringVarAble;
    int32_t             recordCapacity;
    int32_t             extBufCount;            /* included files held, 0..SMFP_MAX_EXT_BUFFER_COUNT */
    char                *buffer;                /* heap: the main text */
    char                *extBuffers[SMFP_MAX_EXT_BUFFER_COUNT];
    char                macroBuffer[SMFP_MACRO_BUFFER_SIZE];
    char                *stringArray[SMFP_MAX_FIELD_COUNT];
} SMfp;
PEV_STATIC_ASSERT(sizeof(SMfpRecord) == 520, "SMfpRecord layout");
PEV_STATIC_ASSERT(sizeof(SMfp) == 8904, "SMfp layout");

/*
 * Loading: 0, or a negative error with the parser left empty: -22 for NULL or blank arguments,
 * -2 for a missing main or "!INCLUDE" file, -34 beyond SMFP_MAX_EXT_BUFFER_COUNT included files,
 * -12 or -14 without memory, or the file loader's error. A new load replaces what the parser held;
 * an empty file loads no records.
 */
PEV_API int32_t SMfp_LoadFile(SMfp *pMffParser, const char *pFilePath);
PEV_API int32_t SMfp_LoadBuffer(SMfp *pMffParser, const char *pBuffer);
/* Frees records and texts and zeroes their counts; -22 for NULL, else 0. */
PEV_API int32_t SMfp_Release(SMfp *pMffParser);

/* Settings kept across loads; each returns 0 (-22 for a NULL parser). NULL or empty delimiters
 * restore the default; a NULL map installs the default map and its count. */
PEV_API int32_t SMfp_SetFieldDelimiter(SMfp *pMffParser, const char *pDelimiters);
PEV_API int32_t SMfp_SetLineDelimiter(SMfp *pMffParser, const char *pDelimiters);
PEV_API int32_t SMfp_SetMacroMap(SMfp *pMffParser, const SMacroMapItem *pMacroMap, int32_t macroCount);
PEV_API int32_t SMfp_SetReserveSpaceAble(SMfp *pMffParser, int32_t isReserveSpace);
PEV_API int32_t SMfp_SetStringVarAble(SMfp *pMffParser, int32_t isStringVar);

/* The number of records, 0 for a NULL or empty parser. */
PEV_API int32_t SMfp_GetRecordNumber(const SMfp *pMffParser);
/* Writes every record as "[index] fieldCount:\tfield|field..." and a line end; 0 (-22 for NULL). */
PEV_API int32_t SMfp_Print(const SMfp *pMffParser, FILE *pStream);
/* Expands the macros of the text with the parser's map into macroBuffer; NULL for NULL arguments. */
PEV_API const char *SMfp_ResolveMacrosDirect(SMfp *pMffParser, const char *pText);

/*
 * Field fieldIndex of record recordIndex (both from 0). The field is trimmed in place (and expanded
 * first with stringVarAble). A missing record or field, or an empty value, gives the default; the
 * string getters return an empty value as it is. Typed getters: 0, -9 for a value not of the form,
 * -34 for one out of range; *pOut is then left alone, except that SMfp_GetInt64 stores -2147483648
 * after an unparsable value and SMfp_GetBoolean stores -9.
 */
PEV_API const char *SMfp_GetOrigField(SMfp *pMffParser, int32_t recordIndex, int32_t fieldIndex);
PEV_API const char *SMfp_GetField(SMfp *pMffParser, int32_t recordIndex, int32_t fieldIndex);
PEV_API int32_t SMfp_GetString(SMfp *pMffParser, int32_t recordIndex, int32_t fieldIndex,
        const char *pDefaultValue, const char **ppOut);
PEV_API int32_t SMfp_GetChar(SMfp *pMffParser, int32_t recordIndex, int32_t fieldIndex, char defaultValue,
        char *pOut);
PEV_API int32_t SMfp_GetShort(SMfp *pMffParser, int32_t recordIndex, int32_t fieldIndex, int32_t defaultValue,
        int16_t *pOut);
PEV_API int32_t SMfp_GetInt(SMfp *pMffParser, int32_t recordIndex, int32_t fieldIndex, int32_t defaultValue,
        int32_t *pOut);
PEV_API int32_t SMfp_GetLong(SMfp *pMffParser, int32_t recordIndex, int32_t fieldIndex, int64_t defaultValue,
        long *pOut);
PEV_API int32_t SMfp_GetInt64(SMfp *pMffParser, int32_t recordIndex, int32_t fieldIndex, int64_t defaultValue,
        int64_t *pOut);
PEV_API int32_t SMfp_GetFloat(SMfp *pMffParser, int32_t recordIndex, int32_t fieldIndex, float defaultValue,
        float *pOut);
PEV_API int32_t SMfp_GetDouble(SMfp *pMffParser, int32_t recordIndex, int32_t fieldIndex, double defaultValue,
        double *pOut);
PEV_API int32_t SMfp_GetBoolean(SMfp *pMffParser, int32_t recordIndex, int32_t fieldIndex, int32_t defaultValue,
        int32_t *pOut);
/*
 * Splits a copy of the field (the stored field stays whole for later getters) at the delimiters
 * (NULL or empty: ",") into stringArray, at most SMFP_MAX_FIELD_COUNT items. -2 for a missing record
 * or field, -34 for a field longer than macroBuffer holds.
 */
PEV_API int32_t SMfp_GetStringArray(SMfp *pMffParser, int32_t recordIndex, int32_t fieldIndex,
        const char *pDelimiters, char ***pOutArray, int32_t *pOutCount);

#ifdef __cplusplus
}
#endif
#endif /* PEV_UTIL_MULTI_FIELD_PARSER_H */
