// Log files kept open between lines. A line costs one write and a check that the path still
// names the open file, instead of an open, a write and a close. The check keeps a file that
// was moved, removed or replaced from taking another line: the line goes to a file opened
// afresh at the path. It asks the path's watches whether anything happened (one cheap system
// call), and looks the path up only when something did or the path cannot be watched.
// Nothing here is exported.
#ifndef PEV_LOG_NUV_LOG_OPEN_FILES_HPP
#define PEV_LOG_NUV_LOG_OPEN_FILES_HPP

#include <sys/types.h>

#include <cstdint>

namespace pev::log {

// Appends the line with one write call to pFileName, through a descriptor kept open for the
// appender path pKey (the same name for a rolling file, the undated path for a daily one, whose
// descriptor moves on to the next day's file). Returns the file's size after the write, or -1
// when the line was dropped (reported on stderr). The size is counted, and asked of the file
// system (which also counts other processes' lines) often enough that a size beyond
// sizeLimit is the file's own; with a sizeLimit of 0 or less it is never asked.
off_t appendToOpenFile(const char *pKey, const char *pFileName, const char *pLine, int32_t length,
        int32_t sizeLimit);

// Closes the descriptor kept for the path unless a line is being written through it right now
// (then the next line finds the file again). For paths no longer written: a rolled file, a
// thread's own path when the thread ends or rebuilds.
void closeOpenFile(const char *pKey);

// The same for every kept descriptor: after a build or rebuild changed the appenders' paths.
void closeOpenFiles();

}  // namespace pev::log

#endif  // PEV_LOG_NUV_LOG_OPEN_FILES_HPP
