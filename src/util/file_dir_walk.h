#ifndef PEV_UTIL_FILE_DIR_WALK_H
#define PEV_UTIL_FILE_DIR_WALK_H

#include <stdint.h>
#include "util/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Called for every directory and file of a walk. flag: 1 entering a directory (before its
 * entries), 0 an entry that is not a directory, -1 leaving a directory (after its entries).
 * depth: the directory entered or left, or the one holding the entry; the start directory is 1.
 * A negative result stops the whole walk and becomes its result.
 */
typedef int32_t (*SFileForeachCallback)(const char *pPath, int32_t flag, int32_t depth, void *pUserData);

/*
 * Walks the tree below pPath. maxDepth < 0: no limit; a directory deeper than maxDepth is entered
 * and left but its entries are not read. sortMode 0: the order the system lists entries; any
 * other value sorts each directory's entries by path (|sortMode| 1 by bytes, else ignoring case),
 * and a positive one leaves out names starting with '.'. Symbolic links are reported as entries,
 * never followed into directories. A plain file gets one call (pPath, 0, 0).
 *
 * 0; the callback's negative result; -22 missing path; -errno of a directory that cannot be
 * opened; -36 an entry path longer than 511 characters; the sort tree's failure (-28 beyond 1000
 * entries in one directory).
 */
PEV_API int32_t SFile_ForeachInDir(const char *pPath, int32_t maxDepth, int32_t sortMode,
        SFileForeachCallback fnCallback, void *pUserData);

#ifdef __cplusplus
}
#endif
#endif /* PEV_UTIL_FILE_DIR_WALK_H */
