// Loading a whole file into a buffer the caller provides the memory for.
#ifndef PEV_UTIL_NUV_FILE_LOADER_INTERNAL_HPP
#define PEV_UTIL_NUV_FILE_LOADER_INTERNAL_HPP

#include <cstddef>
#include <cstdint>

namespace pev::file {

// Memory for a file's text and its terminator, or NULL (errno set) when there is none.
using AllocTextFn = char *(*)(size_t bytes, void *pCtx);

// SFile_LoadFileToBuffer with the text's memory from allocate; *ppBuf is released the way
// allocate's memory is. Named like the public call, whose log lines it writes.
int32_t SFile_LoadFileToBuffer(char **ppBuf, const char *pFilePath, AllocTextFn allocate, void *pCtx);

}  // namespace pev::file

#endif  // PEV_UTIL_NUV_FILE_LOADER_INTERNAL_HPP
