#ifndef PEV_UTIL_FILE_UTIL_H
#define PEV_UTIL_FILE_UTIL_H

#include <stdint.h>
#include <time.h>
#include "util/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Tests and attributes; a NULL or empty path gives 0 (or -1 for the sizes and times). */
PEV_API int32_t SFile_IsFileExist(const char *pPath);
PEV_API int32_t SFile_IsRegular(const char *pPath);
PEV_API int32_t SFile_IsDir(const char *pPath);
PEV_API int32_t SFile_IsLink(const char *pPath);
PEV_API int64_t SFile_GetFileLength(const char *pPath);
PEV_API int64_t SFile_GetFileTime(const char *pPath);
PEV_API struct tm *SFile_GetFileTm(struct tm *pOutTm, const char *pPath);
PEV_API int32_t SFile_IsAbsolutePath(const char *pPath);

/* Path pieces; the functions that change a path do so in place. */
PEV_API char *SFile_Dirname(char *pPath);
PEV_API const char *SFile_GetBaseName(const char *pPath);
PEV_API const char *SFile_GetBaseNameReverse(const char *pPath, int32_t len);
PEV_API char *SFile_GetBasePath(char *pBuf, const char *pPath);
PEV_API char *SFile_GetParentPath(char *pBuf, int32_t bufSize, const char *pPath);
PEV_API char *SFile_TrimPath(char *pPath);
PEV_API char *SFile_BackwardParentPath(char *pPath);

/* Directories: 1 on success, 0 on failure. */
PEV_API int32_t SFile_MkDirRecursive(const char *pPath);
PEV_API int32_t SFile_RmDir(const char *pPath, int32_t recursive);

/* Writing: 1 on success, 0 on failure (logged with the path or descriptor and errno). */
PEV_API int32_t SFile_TruncWriteToOpenedFile(int32_t fd, const void *pData, int32_t len);
PEV_API int32_t SFile_TruncWriteToFile(const char *pPath, const void *pData, int32_t len);
PEV_API int32_t SFile_AppendToOpenedFile(int32_t *pFd, const char *pPath, const void *pData, int32_t len);
PEV_API int32_t SFile_AppendToFile(const char *pPath, const void *pData, int32_t len);

/* 1 when a new file can be created and removed beside the path. */
PEV_API int32_t SFile_TestPathWriteable(const char *pFilePath);

#ifdef __cplusplus
}
#endif
#endif /* PEV_UTIL_FILE_UTIL_H */
