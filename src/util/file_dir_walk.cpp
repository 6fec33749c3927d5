// Directory walks in listing order or sorted by name through a red-black tree per level.
#include "util/file_dir_walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "collection/comparators.hpp"
#include "collection/nuv_rbtree_map.h"
#include "log/nuv_log.h"
#include "util/file_util.h"
#include "util/nuv_errno.h"
#include "util/result.hpp"

namespace {

using pev::fail;

// Bounds the entries of one directory, not of the walk, since each level fills a tree of its own.
constexpr uint32_t kSortCapacity = 1000;
// Counts the closing NUL, so the longest path has 511 characters.
constexpr size_t kPathSize = 512;

// A sort key of the tree's 520-byte key size: the entry's full path, then whether it is a directory.
struct SortKey {
    // Must stay the first field: the string comparators get the key's address and read the path
    // from there.
    char path[kPathSize];
    int32_t isDir;
    char reserved[4];
};
static_assert(sizeof(SortKey) == 520, "the sort tree's key size");

// One record serves the whole recursion by reference; depth is the only field that changes on the
// way.
struct Walk {
    int32_t maxDepth;
    int32_t sortMode;
    SFileForeachCallback fnCallback;
    void *pUserData;
    int32_t depth;
};

// Copies by length rather than up to the NUL, because isDir lies behind the path buffer and a
// string copy would lose it.
void *copySortKey(void *pDst, const void *pSrc, int32_t len) {
    return memcpy(pDst, pSrc, static_cast<size_t>(len));
}

// Closes the directory and releases the level's tree on every way out, keeping the errno of
// the failure that ended the walk.
class Level {
public:
    ~Level() {
        const int savedErrno = errno;
        if (pDir_) {
            closedir(pDir_);
        }
        // With sortMode 0 the tree was never initialised, hence the test.
        if (SRbtree_IsInitialized(&tree_)) {
            SRbtree_Release(&tree_);
        }
        errno = savedErrno;
    }
    // Clears the pointer so the destructor does not close the directory a second time.
    void closeDir() {
        if (pDir_) {
            closedir(pDir_);
            pDir_ = nullptr;
        }
    }
    SRbtree tree_{};
    DIR *pDir_ = nullptr;
};

int32_t call(const Walk &w, const char *pPath, int32_t flag) {
    const int32_t ret = w.fnCallback(pPath, flag, w.depth, w.pUserData);
    if (ret < 0) {
        SLOG_DEBUG("Execute callback function failure! ret[%d], pFilePath[%s], flag[%d], currentDepth[%d]", ret,
                pPath, flag, w.depth);
    }
    return ret;
}

// A link is never taken for a directory, so a link cycle cannot make the walk recurse.
bool isDirEntry(const struct dirent *pEntry, const char *pPath) {
    if (pEntry->d_type != DT_UNKNOWN) {
        // Some file systems leave the type unknown; only then is the extra lstat paid for. If it
        // fails, the entry is reported as a non-directory.
        return pEntry->d_type == DT_DIR;
    }
    struct stat st;
    return lstat(pPath, &st) == 0 && S_ISDIR(st.st_mode);
}

int32_t walkDir(Walk &w, const char *pDirPath);

// Recursion runs through here: walkDir raises the depth itself, while a plain entry is reported at
// the depth of the directory holding it.
int32_t visit(Walk &w, const char *pPath, bool isDir) {
    return isDir ? walkDir(w, pPath) : call(w, pPath, 0);
}

int32_t readEntries(Walk &w, Level &level, const char *pDirPath) {
    SortKey key{};
    for (struct dirent *pEntry = readdir(level.pDir_); pEntry; pEntry = readdir(level.pDir_)) {
        const char *pName = pEntry->d_name;
        if (strcmp(pName, ".") == 0 || strcmp(pName, "..") == 0 || (w.sortMode > 0 && pName[0] == '.')) {
            continue;
        }
        const int len = snprintf(key.path, sizeof(key.path), "%s/%s", pDirPath, pName);
        // snprintf returns the length it wanted: 511 fits with its NUL, 512 does not. A cut path
        // would name a different entry.
        if (len < 0 || static_cast<size_t>(len) >= sizeof(key.path)) {
            SLOG_ERROR("Path too long! pDirPath[%s], pName[%s]", pDirPath, pName);
            return fail(ENAMETOOLONG);
        }
        key.isDir = isDirEntry(pEntry, key.path) ? 1 : 0;
        int32_t ret = 0;
        if (w.sortMode == 0) {
            // Unsorted entries are visited while this directory is still open, so a walk holds one
            // descriptor per level.
            ret = visit(w, key.path, key.isDir != 0);
        } else {
            ret = SRbtree_Insert(&level.tree_, &key, nullptr, 0);
            if (ret < 0) {
                SLOG_ERROR("Insert to RB-Tree failure! ret[%d], pFilePath[%s], flag[%d], depth[%d]", ret, key.path,
                        key.isDir, w.depth);
            }
        }
        if (ret < 0) {
            return ret;
        }
    }
    return 0;
}

// Subdirectories met here sort into their own Level, so this tree does not change under the
// iterator.
int32_t visitSorted(Walk &w, Level &level) {
    SRbtreeIterator iter{};
    while (SRbtree_Iterate(&level.tree_, &iter) == 0) {
        const SortKey *pKey = static_cast<const SortKey *>(iter.pKey);
        const int32_t ret = visit(w, pKey->path, pKey->isDir != 0);
        if (ret < 0) {
            return ret;
        }
    }
    return 0;
}

int32_t walkDir(Walk &w, const char *pDirPath) {
    Level level;
    if (w.sortMode != 0) {
        int32_t ret = SRbtree_DynamicInit(&level.tree_, kSortCapacity, sizeof(SortKey), 0);
        if (ret < 0) {
            SLOG_ERROR("创建RB-Tree失败! ret[%d]", ret);
            return ret;
        }
        // Names such as a.txt and A.txt compare equal when case is ignored; both must stay in the
        // tree.
        SRbtree_SetUnique(&level.tree_, 0);
        SRbtree_SetCompareFunction(&level.tree_, w.sortMode == 1 || w.sortMode == -1 ? SComparator_String
                : SComparator_IgnoreCaseString, copySortKey, SPrinter_String);
    }
    // Opened before the entering call, so a directory that cannot be opened gets no callback at
    // all.
    level.pDir_ = opendir(pDirPath);
    if (!level.pDir_) {
        SLOG_ERROR("opendir failure! pPath[%s], error[%d]", pDirPath, errno);
        return __SPlatform_GetNegErrno();
    }
    ++w.depth;
    int32_t ret = call(w, pDirPath, 1);
    if (ret < 0) {
        return ret;
    }
    // The start directory has depth 1: maxDepth 0 only enters and leaves it, while maxDepth 1
    // reads its entries and merely enters and leaves its subdirectories.
    if (w.maxDepth < 0 || w.maxDepth >= w.depth) {
        ret = readEntries(w, level, pDirPath);
        if (ret < 0) {
            return ret;
        }
    }
    // In sorted mode the names are all in the tree by now, so closing before the descent keeps one
    // directory open at a time, however deep the walk.
    level.closeDir();
    if (w.sortMode != 0) {
        ret = visitSorted(w, level);
        if (ret < 0) {
            return ret;
        }
    }
    // Reached only when everything below succeeded; a stopped walk makes no leaving calls for the
    // directories it was in.
    ret = call(w, pDirPath, -1);
    if (ret < 0) {
        return ret;
    }
    // Later siblings need the parent's depth again. The error returns skip this because the Walk
    // is dropped with them.
    --w.depth;
    return 0;
}

}  // namespace

extern "C" {

int32_t SFile_ForeachInDir(const char *pPath, int32_t maxDepth, int32_t sortMode, SFileForeachCallback fnCallback,
        void *pUserData) {
    if (unlikely(!pPath || !fnCallback)) {
        SLOG_ERROR("Invalid params! pPath[%p], fnCallback[%p]", pPath, reinterpret_cast<void *>(fnCallback));
        return fail(EINVAL);
    }
    Walk w{maxDepth, sortMode, fnCallback, pUserData, 0};
    // SFile_IsDir follows links, so a start path that is a link to a directory is walked, unlike
    // links found below it.
    if (SFile_IsDir(pPath)) {
        return walkDir(w, pPath);
    }
    if (SFile_IsFileExist(pPath)) {
        return call(w, pPath, 0);
    }
    SLOG_ERROR("Invalid path! pPath[%s]", pPath);
    return fail(EINVAL);
}

}  // extern "C"
