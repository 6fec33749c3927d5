// Watches that tell a log file was moved, removed or replaced, or that a directory on its path
// was: with them a line asks the kernel one cheap question (is anything new?) instead of
// looking the whole path up again. Nothing here is exported.
#ifndef PEV_LOG_NUV_LOG_FILE_WATCH_HPP
#define PEV_LOG_NUV_LOG_FILE_WATCH_HPP

#include <cstdint>

namespace pev::log {

constexpr int32_t kMaxPathWatches = 16;

// The watches of one path: its file and each directory above it.
struct PathWatch {
    int32_t count;      // 0: not watched, the path is looked up for every line
    int wds[kMaxPathWatches];
};

// Watches the file open as fd at pFileName and the directories above it. Only an absolute path
// without links, dot names or doubled slashes, on a local file system, can be watched: a
// relative path follows the working directory, a link can be turned elsewhere, and a network
// file system reports no change made by another host. False, with nothing watched, otherwise.
bool watchPath(PathWatch *pWatch, const char *pFileName, int fd);
void unwatchPath(PathWatch *pWatch);

// How many times changes were seen so far.
uint64_t changeCount();
// Whether a path checked when changeCount() was count may have changed since. Costs one
// system call, and reads the pending changes when there are any.
bool changedSince(uint64_t count);

// In a forked child: the watches are shared with the parent, which reads their changes. The
// child forgets them and makes its own with its next files.
void forgetWatchesInChild();
// When the library goes: after every path was unwatched.
void closeWatches();

}  // namespace pev::log

#endif  // PEV_LOG_NUV_LOG_FILE_WATCH_HPP
