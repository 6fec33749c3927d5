// Turns configuration items into the appenders that log calls write through, and later expands
// their path templates again for the whole process or for one thread. A build runs under the
// instance mutex: it copies the items, resolves the listed ones into a spare set and publishes
// that set in one step, so log calls see either the old configuration or the new one. A process
// rebuild goes the same way, reading the templates from the copied items, while a thread rebuild
// stores its paths in the thread's own record, tied to the generation of the published set. The
// getters read the published set directly, so the pointers they return lead into storage that a
// later build may fill again.
#define SLOG_THIS_MASK 0

#include "log/nuv_log_instance_build.h"

#include <sys/ipc.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "log/nuv_log.h"
#include "log/nuv_log_impl_file.h"
#include "log/nuv_log_impl_file_internal.hpp"
#include "log/nuv_log_instance_internal.hpp"
#include "log/nuv_log_instance_lock.hpp"
#include "log/nuv_log_name.h"
#include "util/char_class.hpp"
#include "util/charmap.h"
#include "util/file_util.h"
#include "util/nuv_macro.h"
#include "util/string_helpers.h"

namespace {

using pev::log::AppenderSet;
using pev::log::LogInstance;

constexpr int32_t kExpandSize = 8191;
constexpr int32_t kDefaultQueueSize = 1000;

using pev::log::copyCut;
using pev::log::orNull;

// Tells a blank expansion from a path that was refused, because the rebuild calls turn the two
// into different errno values. A build treats both alike and gives up on the item.
enum class PathResult { kOk, kEmpty, kUnwritable };

// Expands a path template into pOut (256 bytes); a template may assign LOG_SYSTEM_NAME, which
// takes the instance mutex again and proceeds because the caller holds it.
PathResult expandLogPath(const char *pTemplate, char *pOut, uint8_t mode, int32_t maxBackupCount) {
    char expanded[kExpandSize + 1];
    SStr_ReplaceAllVar(expanded, kExpandSize, pTemplate);
    // Tested after expansion, since a template that is not blank itself can still expand to
    // nothing but blanks.
    if (pev::isOnlyBlanks(expanded)) {
        fprintf(stderr, "[ERROR] Invalid log file path! logFile[%s]\n", expanded);
        return PathResult::kEmpty;
    }
    // The cut to 255 bytes comes before the checks, so they judge the path that will really be
    // used. It also means pOut is already overwritten when the path is then refused.
    copyCut(pOut, pev::log::kLogPathSize, expanded);
    if (!pev::log::hasRoomForBackupNames(pOut, mode, maxBackupCount) || !SLog_TestFilePath(pOut)) {
        fprintf(stderr, "[ERROR] Invalid log file path! logFile[%s]\n", pOut);
        SLOG_ERROR("Test logger file path failure! logFile[%s]", pOut);
        return PathResult::kUnwritable;
    }
    return PathResult::kOk;
}

// A positive shm id from the configuration is taken as it is. Otherwise the key comes from the log
// file's directory and the item's index, so processes with the same directory and item order
// arrive at the same queue, and moving an item within the configuration changes its key.
bool deriveQueueKey(const SLogConfigItem *pItem, SLogAppender *pAppender, int32_t appenderIndex) {
    pAppender->isAsync = 1;
    pAppender->asyncQueueSize = pItem->asyncQueueSize > 0 ? pItem->asyncQueueSize : kDefaultQueueSize;
    pAppender->asyncQueueShmId = pItem->asyncQueueShmId;
    if (pAppender->asyncQueueShmId > 0) {
        return true;
    }
    if (pev::isOnlyBlanks(pAppender->logFile)) {
        fprintf(stderr, "[ERROR] Invalid async queue shm_id! asyncQueueShmId[%d], logFile[%s]\n",
                pAppender->asyncQueueShmId, pAppender->logFile);
        return false;
    }
    // Keeps the part before the last slash: "/var/log/app/a.log" gives "/var/log/app". The buffer
    // is as large as logFile, so the directory and its terminator fit.
    char dir[pev::log::kLogPathSize];
    const char *pSlash = strrchr(pAppender->logFile, '/');
    const size_t dirLen = pSlash ? static_cast<size_t>(pSlash - pAppender->logFile) : 0;
    memcpy(dir, pAppender->logFile, dirLen);
    dir[dirLen] = '\0';
    // ftok reads the directory's file status, so the directory has to exist by now. It uses only
    // the low 8 bits of the index, which is enough here because a build passes indexes 0 to 31.
    const key_t key = ftok(dir, appenderIndex);
    if (key == -1) {
        fprintf(stderr, "[ERROR] ftok error! logPath[%s], logFile[%s], appenderIndex[%d]\n", dir,
                pAppender->logFile, appenderIndex);
        return false;
    }
    pAppender->asyncQueueShmId = static_cast<int32_t>(key);
    return true;
}

}  // namespace

namespace pev::log {

// Fills the appender from one configuration item; the caller gives a zeroed record.
SLogAppender *resolveLogAppender(const SLogConfigItem *pItem, SLogAppender *pAppender, int32_t appenderIndex) {
    const SLogMode *pMode = SLog_GetLogMode(pItem->logMode);
    if (!pMode) {
        fprintf(stderr, "[ERROR] Invalid logger mode! logMode[%s]\n", pItem->logMode);
        return nullptr;
    }
    pAppender->pLogMode = pMode;
    pAppender->fnLogger = pMode->fnLogger;
    pAppender->kind = pMode->kind;
    pAppender->appenderIndex = appenderIndex;
    // A level name that is not found widens the range instead of failing the item: without a
    // minimum it starts at TRACE, without a maximum it ends at FATAL.
    const SLogLevel *pMin = SLog_GetLogLevel(pItem->minLevel);
    const SLogLevel *pMax = SLog_GetLogLevel(pItem->maxLevel);
    pAppender->minLogLevel = pMin ? pMin->level : static_cast<int8_t>(SLOG_LEVEL_TRACE);
    pAppender->maxLogLevel = pMax ? pMax->level : static_cast<int8_t>(SLOG_LEVEL_FATAL);
    pAppender->maxFileLength = pItem->maxFileLength;
    pAppender->maxBackupCount = pItem->maxBackupCount;
    copyCut(pAppender->name, sizeof(pAppender->name), pItem->name);
    // Appenders that write no file are complete here; their path and queue fields keep the zeros
    // of the caller's record.
    if (!SLog_IsFileLogAppender(pMode)) {
        return pAppender;
    }
    if (expandLogPath(pItem->logFile, pAppender->logFile, pMode->mode, pItem->maxBackupCount) != PathResult::kOk) {
        return nullptr;
    }
    // Has to follow the path expansion, because the queue key may be derived from the expanded
    // path.
    if (SLog_IsAsyncLogAppender(pMode) && !deriveQueueKey(pItem, pAppender, appenderIndex)) {
        return nullptr;
    }
    return pAppender;
}

}  // namespace pev::log

namespace {

// Blank entries of the name table are skipped, so an item without a name is never listed. The
// comparison is exact, including case.
bool isListed(const SLogConfigItem &item, const char (*pNames)[SLOGCFG_SECTION_NAME_SIZE], int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        if (pNames[i][0] && strcmp(pNames[i], item.name) == 0) {
            return true;
        }
    }
    return false;
}

// Places an appender; an attached queue of the appender that held the slot carries over.
void placeAppender(AppenderSet &set, const AppenderSet &previous, const SLogAppender &appender) {
    // The caller has checked that a slot is left; nothing here guards the array's end.
    const int32_t slot = set.appenderCount++;
    SLogAppender &dst = set.appenders[slot];
    const SLogAppender &old = previous.appenders[slot];
    // The count check matters because sets are reused without being cleared: a slot at or past the
    // previous count may still hold an appender of some older configuration.
    const bool keepsQueue = slot < previous.appenderCount && appender.isAsync && old.isAsync && old.pQueueAccessor;
    // The whole record is copied first, as it would otherwise wipe the three queue fields carried
    // over below.
    dst = appender;
    if (keepsQueue) {
        dst.fnLogger = old.fnLogger;
        dst.pAsyncShmAddr = old.pAsyncShmAddr;
        dst.pQueueAccessor = old.pQueueAccessor;
    }
}

// Called after the error line is logged, so that nothing done while logging can replace the errno
// the caller gets.
int32_t failWith(int err) {
    errno = err;
    return 0;
}

}  // namespace

using pev::log::instance;

extern "C" {

int32_t SLog_BuildLogInstance(const SLogConfigItem *pItems, int32_t itemCount,
        const char (*pSectionNames)[SLOGCFG_SECTION_NAME_SIZE], int32_t sectionCount, const char *pLogSystemName,
        const SLogLevel *pMinLevel) {
    if (!pItems || itemCount <= 0 || !pSectionNames || sectionCount <= 0) {
        SLOG_ERROR("There is no valid logger config entry! logConfigCount[%d], logSectionCount[%d]", itemCount,
                sectionCount);
        return failWith(EINVAL);
    }
    // Cut before the copy below, whose target array has room for 32 items.
    itemCount = std::min(itemCount, pev::log::kMaxConfigItems);
    // The name is set under the lock, so that it reaches the lines together with the appenders
    // built for it.
    pev::log::InstanceLock lock;
    if (!lock.isHeld()) {
        return 0;
    }
    if (pLogSystemName) {
        pev::log::setPendingLogName(pLogSystemName);
    }
    LogInstance &inst = instance();
    // Kept with their templates unexpanded: the rebuild calls find an appender's item here through
    // appenderIndex and expand its path again.
    memcpy(inst.logConfigItems, pItems, sizeof(SLogConfigItem) * static_cast<size_t>(itemCount));
    inst.logConfigItemsCount = itemCount;

    // The new appenders are built aside while lines go on to the old ones; only a build that
    // fails leaves the default appender in force.
    const AppenderSet &previous = inst.published();
    AppenderSet *pSet = inst.spare();
    if (!pSet) {
        return failWith(ENOMEM);
    }
    AppenderSet &set = *pSet;
    set.appenderCount = 0;
    set.generation = previous.generation + 1;
    // Slots follow the order of the items, not of the section names, while appenderIndex stays the
    // item's index. With items A, B, C and sections C and A, A gets slot 0 with index 0 and C gets
    // slot 1 with index 2. Items sharing a listed name each get a slot.
    for (int32_t i = 0; i < itemCount; ++i) {
        if (!isListed(pItems[i], pSectionNames, sectionCount)) {
            continue;
        }
        SLogAppender appender{};
        if (!pev::log::resolveLogAppender(&pItems[i], &appender, i)) {
            // Sends lines to the default appender from now on. The half-filled set is not
            // published, so the getters still show the previous appenders.
            inst.isInitialized.store(0, std::memory_order_release);
            SLOG_ERROR("Resolve logger appender[%d] config failure! logMode[%s], logFile[%s]", i, pItems[i].logMode,
                    pItems[i].logFile);
            return failWith(ENOENT);
        }
        // With all 16 slots taken, further items are dropped without a message. They are still
        // resolved first, so a bad one fails the build even when it could not have been placed.
        if (set.appenderCount < SLOG_MAX_APPENDER_COUNT) {
            placeAppender(set, previous, appender);
        }
    }
    if (set.appenderCount == 0) {
        inst.isInitialized.store(0, std::memory_order_release);
        SLOG_ERROR("There is no valid logger appender!");
        return failWith(EINVAL);
    }
    inst.publish(set);
    if (pMinLevel) {
        SLog_SetMinLogLevel(pMinLevel);
    }
    // Comes after the publish, with release order, so that a log call which reads 1 also finds the
    // new set.
    inst.isInitialized.store(1, std::memory_order_release);
    // Path tests and other calls may have left an errno behind although the build succeeded.
    errno = 0;
    return 1;
}

int32_t SLog_InitLoggerExceptive(const char *pConfigFile, const char *pRootSection, const char *pRootCategoryField,
        const char *pLogSystemName) {
    static SLogConfigItem items[SLOG_MAX_CONFIG_ITEMS];     // serialised by the callers: a start-up call
    char names[SLOGCFG_DEFAULT_CAPACITY][SLOGCFG_SECTION_NAME_SIZE] = {};
    // Both counts go in as the capacity of their arrays and come back as the number of entries
    // filled.
    int32_t itemCount = SLOG_MAX_CONFIG_ITEMS;
    int32_t nameCount = SLOGCFG_DEFAULT_CAPACITY;
    const SLogLevel *pRootLevel = nullptr;
    const int32_t ret = SLogCfg_LoadAllConfigAndCategoryList(pConfigFile, pRootSection, pRootCategoryField, items,
            &itemCount, names, &nameCount, &pRootLevel);
    if (ret <= 0) {
        SLOG_ERROR("Load logger config failure! ret[%d], pConfigFile[%s], pRootSection[%s], pRootCategoryField[%s], "
                "pLogSystemName[%s]", ret, orNull(pConfigFile), orNull(pRootSection), orNull(pRootCategoryField),
                orNull(pLogSystemName));
        // A negative result is taken as a negated errno, so -2 becomes 2 (ENOENT); a result of 0
        // becomes EINVAL.
        return failWith(ret < 0 ? -ret : EINVAL);
    }
    return SLog_BuildLogInstance(items, itemCount, names, nameCount, pLogSystemName, pRootLevel);
}

int32_t SLog_InitLogger(const char *pConfigFile, const char *pRootSection, const char *pLogSystemName) {
    return SLog_InitLoggerExceptive(pConfigFile, pRootSection, "log.root_category", pLogSystemName);
}

int32_t SLog_RebuildLogInstance2(const char *pLogSystemName) {
    pev::log::InstanceLock lock;
    if (!lock.isHeld()) {
        return 0;
    }
    if (pLogSystemName) {
        pev::log::setPendingLogName(pLogSystemName);
    }
    LogInstance &inst = instance();
    // Paths are rebuilt in a copy and published with the new name, so that a line goes with its
    // name to the files named after it; positions stay, and so does the generation.
    AppenderSet *pSet = inst.spare();
    if (!pSet) {
        return failWith(ENOMEM);
    }
    AppenderSet &set = *pSet;
    pev::log::copyConfiguration(set, inst.published());
    int32_t result = 1;
    for (int32_t i = 0; i < set.appenderCount; ++i) {
        SLogAppender &appender = set.appenders[i];
        if (!SLog_IsFileLogAppender(appender.pLogMode)) {
            continue;
        }
        // Looked up by appenderIndex, not by i, since unlisted items take no slot and the two can
        // differ.
        const SLogConfigItem &item = inst.logConfigItems[appender.appenderIndex];
        // Expanded into a local buffer, because a refused expansion may already have written to
        // its output and the appender must then keep its old path.
        char path[pev::log::kLogPathSize];
        const PathResult ret = expandLogPath(item.logFile, path, appender.pLogMode->mode, appender.maxBackupCount);
        if (ret != PathResult::kOk) {
            errno = ret == PathResult::kEmpty ? ENOENT : EACCES;
            result = 0;
            break;
        }
        // Only the path changes. The queue key and an attached queue stay with the appender, even
        // if the new path lies in another directory.
        memcpy(appender.logFile, path, sizeof(path));
    }
    // Publishing also detaches unused queues, which may change errno, so the reason for a failure
    // is saved across it.
    const int savedErrno = errno;
    inst.publish(set);      // appenders handled before a failure keep their new paths
    errno = savedErrno;
    return result;
}

int32_t SLog_RebuildLogInstance(void) {
    return SLog_RebuildLogInstance2(nullptr);
}

int32_t SLog_RebuildThreadInstance2(const char *pThreadLogName) {
    // The name belongs to the calling thread, so it is set without the mutex, and before the
    // templates are expanded. It stays set even if a path is refused afterwards.
    if (pThreadLogName) {
        SLog_SetThreadLogName(pThreadLogName);
    }
    pev::log::InstanceLock lock;
    if (!lock.isHeld()) {
        return 0;
    }
    LogInstance &inst = instance();
    const AppenderSet &set = inst.published();
    // Every path is tested before any is installed: a refused one leaves the thread writing, its
    // error line included, where it wrote before.
    pev::log::ThreadLogPaths paths{set.generation, {}};
    for (int32_t i = 0; i < set.appenderCount; ++i) {
        const SLogAppender &appender = set.appenders[i];
        if (!SLog_IsFileLogAppender(appender.pLogMode)) {
            continue;
        }
        const SLogConfigItem &item = inst.logConfigItems[appender.appenderIndex];
        // Stored by slot rather than by item index, because SLog_GetLogFile looks a thread's path
        // up by the appender's position in its set.
        const PathResult ret = expandLogPath(item.logFile, paths.paths[i], appender.pLogMode->mode,
                appender.maxBackupCount);
        if (ret != PathResult::kOk) {
            return failWith(ret == PathResult::kEmpty ? EINVAL : EACCES);
        }
    }
    pev::log::ThreadLogPaths *pPaths = pev::log::threadLogPaths();
    if (!pPaths) {
        return failWith(errno);
    }
    *pPaths = paths;
    return 1;
}

int32_t SLog_RebuildThreadInstance(void) {
    return SLog_RebuildThreadInstance2(nullptr);
}

int32_t SLog_GetLogAppenderCount(void) {
    return instance().published().appenderCount;
}

SLogAppender *SLog_GetLogAppenderList(void) {
    // Points into the set published at this moment. Fetch it again after a build or rebuild
    // instead of keeping it.
    return instance().published().appenders;
}

SLogAppender *SLog_GetLogAppender(int32_t index) {
    AppenderSet &set = instance().published();
    return index >= 0 && index < set.appenderCount ? &set.appenders[index] : nullptr;
}

SLogAppender *SLog_GetLogAppenderByName(const char *pName) {
    if (!pName || !pName[0]) {
        return nullptr;
    }
    AppenderSet &set = instance().published();
    // When several appenders share a name, the first in slot order is returned.
    for (int32_t i = 0; i < set.appenderCount; ++i) {
        if (SStr_Strncasecmp(set.appenders[i].name, pName, sizeof(set.appenders[i].name)) == 0) {
            return &set.appenders[i];
        }
    }
    return nullptr;
}

const char *SLog_GetLogFile(const SLogAppender *pAppender) {
    if (!pAppender) {
        return nullptr;
    }
    // The record may lie in a set that has since been replaced, so the set holding it is searched
    // for, and the thread's path counts only if it was expanded for that set's generation. A
    // record outside every set leaves pSet NULL and gives its own logFile.
    const AppenderSet *pSet = nullptr;
    const int32_t position = instance().positionOf(pAppender, &pSet);
    const char *pThreadPath = pSet ? pev::log::threadLogPathFor(pSet->generation, position) : nullptr;
    return pThreadPath ? pThreadPath : pAppender->logFile;
}

int32_t SLog_GetOriginalLogConfigItemsCount(void) {
    return instance().logConfigItemsCount;
}

const SLogConfigItem *SLog_GetOriginalLogConfigItem(int32_t index) {
    LogInstance &inst = instance();
    // The index is the position in the configuration, as in appenderIndex, and also reaches items
    // that became no appender.
    return index >= 0 && index < inst.logConfigItemsCount ? &inst.logConfigItems[index] : nullptr;
}

void SLog_PrintLogInstanceInfo(FILE *fp) {
    if (!fp) {
        return;
    }
    fprintf(fp, "LOG CONFIG: minLogLevel: %s\n", SLog_GetMinLogLevel()->name);
    const AppenderSet &set = instance().published();
    for (int32_t i = 0; i < set.appenderCount; ++i) {
        const SLogAppender &a = set.appenders[i];
        // Prints the process-wide path; a path the calling thread has set for itself is not shown.
        fprintf(fp, "LOG APPENDER [%d]: logFile: %s\n", i, a.logFile);
        fprintf(fp, "LOG APPENDER [%d]: logMode: %s\n", i, a.pLogMode ? a.pLogMode->name : "");
        fprintf(fp, "LOG APPENDER [%d]: minLogLevel: %d\n", i, a.minLogLevel);
        fprintf(fp, "LOG APPENDER [%d]: maxLogLevel: %d\n", i, a.maxLogLevel);
        fprintf(fp, "LOG APPENDER [%d]: maxFileLength: %d\n", i, a.maxFileLength);
        fprintf(fp, "LOG APPENDER [%d]: maxBackupCount: %d\n", i, a.maxBackupCount);
    }
    fprintf(fp, "\n");
    fflush(fp);
}

}  // extern "C"
