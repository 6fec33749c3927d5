// Reads logging settings from an INI file into arrays the caller supplies: an item for each
// section with a usable log.mode, and a list of section names taken from the category value in the
// root section. Both entry points open a ScopedCfg that holds the handle for the length of the
// call. The category list is read and split first, then a walk over the sections fills the items,
// its state travelling through the C callback in a SectionWalk. A section that fails to read is
// skipped, while a file that cannot be opened or a getter error on the category ends the call with
// -22.
#define SLOG_THIS_MASK 0

#include "log/nuv_log_config.h"

#include <algorithm>
#include <cstring>

#include "config/nuv_cfg_getters.h"
#include "config/nuv_configurator.h"
#include "log/nuv_log.h"
#include "log/nuv_log_instance_internal.hpp"
#include "util/char_class.hpp"

namespace {

constexpr const char kDefaultRootSection[] = "log";
constexpr const char kDefaultCategoryField[] = "log.root_category";
constexpr int32_t kCategoryListSize = 256;
constexpr int32_t kMegabyteLimit = 2048;    // smaller positive lengths are megabytes
constexpr int32_t kMaxBackupCount = 1000;

using pev::log::copyCut;
using pev::log::orNull;

// The result is false in every case, so a caller can log and fail in one return. The last error
// and value come from the handle, so this has to run before another get on it.
bool reportInvalid(SCfgInfo *pCfg, const char *pSection, const char *pKey, int32_t ret) {
    SLOG_ERROR("Invalid configuration ([%s].%s)! ret[%d], __lastError[%d], __lastValue[%s]", pSection, pKey, ret,
            pCfg->__lastError, orNull(pCfg->__lastValue));
    return false;
}

// One integer key with its default; false (logged) when the getter fails or the value is out of range.
bool readInt(SCfgInfo *pCfg, const char *pSection, const char *pKey, int32_t defaultValue, int32_t minValue,
        int32_t maxValue, int32_t *pValue) {
    const int32_t ret = SCfg_GetSectionalInt(pCfg, pSection, pKey, defaultValue, pValue);
    if (ret < 0) {
        return reportInvalid(pCfg, pSection, pKey, ret);
    }
    if (*pValue < minValue || *pValue > maxValue) {
        // The getter succeeded here, so ret is logged as 0, which tells a value out of range from
        // a failed read.
        return reportInvalid(pCfg, pSection, pKey, 0);
    }
    return true;
}

bool readLevelNames(SCfgInfo *pCfg, const char *pSection, SLogConfigItem *pItem) {
    const char *pValue = nullptr;
    int32_t ret = SCfg_GetSectionalString(pCfg, pSection, "log.threshold.min", nullptr, &pValue);
    if (ret < 0) {
        return reportInvalid(pCfg, pSection, "log.threshold.min", ret);
    }
    // A blank log.threshold.min counts as absent: log.threshold is tried next, and TRACE applies
    // when that is missing too.
    if (!pValue || pev::isOnlyBlanks(pValue)) {
        ret = SCfg_GetSectionalString(pCfg, pSection, "log.threshold", "TRACE", &pValue);
        if (ret < 0) {
            return reportInvalid(pCfg, pSection, "log.threshold", ret);
        }
    }
    // Copied before the next get, which may reuse the buffer that pValue points into.
    copyCut(pItem->minLevel, sizeof(pItem->minLevel), pValue ? pValue : "");
    ret = SCfg_GetSectionalString(pCfg, pSection, "log.threshold.max", "FATAL", &pValue);
    if (ret < 0) {
        return reportInvalid(pCfg, pSection, "log.threshold.max", ret);
    }
    copyCut(pItem->maxLevel, sizeof(pItem->maxLevel), pValue ? pValue : "");
    return true;
}

bool readFileSettings(SCfgInfo *pCfg, const char *pSection, SLogConfigItem *pItem) {
    const char *pValue = nullptr;
    const int32_t ret = SCfg_GetSectionalProperty(pCfg, pSection, "log.file", &pValue);
    // A result of -2 is tolerated and leaves logFile empty, as the caller has zeroed the item.
    if (ret < 0 && ret != -2) {
        return reportInvalid(pCfg, pSection, "log.file", ret);
    }
    if (ret == 0 && pValue) {
        copyCut(pItem->logFile, sizeof(pItem->logFile), pValue);
    }

    int32_t length = 0;
    if (!readInt(pCfg, pSection, "log.file.max_file_length", 300, 0, INT32_MAX, &length)) {
        return false;
    }
    // The default 300 becomes 300 * 1048576 = 314572800 bytes. The largest multiplied value, 2047,
    // gives 2146435072 and still fits an int32_t, while 2048 would overflow; from there on the
    // value is taken as bytes. 0 stays 0.
    pItem->maxFileLength = (length > 0 && length < kMegabyteLimit) ? length * 1048576 : length;

    int32_t backupCount = 0;
    if (!readInt(pCfg, pSection, "log.file.max_backup_index", 3, 0, kMaxBackupCount, &pItem->maxBackupCount)
            || !readInt(pCfg, pSection, "log.file.max_backup_count", -1, INT32_MIN, kMaxBackupCount, &backupCount)) {
        return false;
    }
    // The default -1, like other negative values, means the key does not apply. An index of 5 with
    // a count of 0 gives 0; with a count of -1 it stays 5.
    if (backupCount >= 0) {
        pItem->maxBackupCount = backupCount;
    }
    return readInt(pCfg, pSection, "log.async.queue_size", 0, 0, INT32_MAX, &pItem->asyncQueueSize)
            && readInt(pCfg, pSection, "log.async.shm_id", 0, 0, INT32_MAX, &pItem->asyncQueueShmId);
}

}  // namespace

// Fills one item from an appender section; NULL for a section without "log.mode" or a bad one.
static SLogConfigItem *_SLogCfg_ReadLogConfigItem(SCfgInfo *pCfg, SLogConfigItem *pItem, const char *pSectionName) {
    if (!pItem || !pSectionName) {
        return nullptr;
    }
    // Keys that are absent or never reached leave zeroed fields, and remains of an earlier failed
    // section in the same slot are wiped.
    memset(pItem, 0, sizeof(*pItem));
    copyCut(pItem->name, sizeof(pItem->name), pSectionName);

    const char *pMode = nullptr;
    const int32_t ret = SCfg_GetSectionalString(pCfg, pSectionName, "log.mode", nullptr, &pMode);
    if (ret < 0) {
        reportInvalid(pCfg, pSectionName, "log.mode", ret);
        return nullptr;
    }
    // Passed over without a log line, since a section without a mode is simply not an appender.
    if (!pMode || pev::isOnlyBlanks(pMode)) {
        return nullptr;
    }
    copyCut(pItem->logMode, sizeof(pItem->logMode), pMode);
    if (!readLevelNames(pCfg, pSectionName, pItem) || !readFileSettings(pCfg, pSectionName, pItem)) {
        return nullptr;
    }
    return pItem;
}

namespace {

// The count is both the number of items stored and the index of the next free slot.
struct SectionWalk {
    SCfgInfo *pCfg;
    SLogConfigItem *pItems;
    int32_t capacity;
    int32_t count;
};

}  // namespace

static int32_t _SLogCfg_OnForeachSection(const char *, const char *pSectionName, void *pParam) {
    auto *pWalk = static_cast<SectionWalk *>(pParam);
    // The count moves on after a successful read, so a rejected section's slot is filled again by
    // the next one. Once the array is full, further sections are ignored without a message.
    if (pWalk->count < pWalk->capacity
            && _SLogCfg_ReadLogConfigItem(pWalk->pCfg, &pWalk->pItems[pWalk->count], pSectionName)) {
        ++pWalk->count;
    }
    return 0;
}

namespace {

// A configuration handle on one INI file, released with the scope.
class ScopedCfg {
public:
    ScopedCfg() { memset(&cfg_, 0, sizeof(cfg_)); }
    ~ScopedCfg() {
        // A handle whose initialisation did not succeed is not released here.
        if (isOpen_) {
            SCfg_Release(&cfg_);
        }
    }
    // A copy would release the same handle a second time.
    ScopedCfg(const ScopedCfg &) = delete;
    ScopedCfg &operator=(const ScopedCfg &) = delete;

    bool open(const char *pConfigFile) {
        if (!pConfigFile || pev::isOnlyBlanks(pConfigFile)) {
            SLOG_ERROR("Invalid params! pConfigFile[%s]", orNull(pConfigFile));
            return false;
        }
        SCfg_SetSectionDelimiter(&cfg_, '.');
        const int32_t ret = SCfg_Initialize(&cfg_, pConfigFile, SCFG_SOURCE_INI_FILE);
        if (ret < 0) {
            SLOG_ERROR("Load config file failure! ret[%d], pCfgFile[%s]", ret, pConfigFile);
            return false;
        }
        isOpen_ = true;
        return true;
    }
    SCfgInfo *get() { return &cfg_; }

private:
    SCfgInfo cfg_;
    bool isOpen_ = false;
};

int32_t readAppenderSections(SCfgInfo *pCfg, SLogConfigItem *pItems, int32_t capacity) {
    SectionWalk walk{pCfg, pItems, capacity, 0};
    // Without an array or room in it the walk is left out and the count is 0.
    if (capacity > 0 && pItems) {
        SCfgTable_ForeachIniSection(&pCfg->cfgTable, _SLogCfg_OnForeachSection, &walk);
    }
    return walk.count;
}

// The category list, or NULL when the root section has none; false for a getter error.
bool readCategoryList(SCfgInfo *pCfg, const char *pRootSection, const char *pField, const char **ppList) {
    int32_t ret = SCfg_GetSectionalString(pCfg, pRootSection, pField, nullptr, ppList);
    // The default field is tried only when another one was asked for, as repeating the same lookup
    // would gain nothing. Its result replaces the first one, so an error on the requested field is
    // forgotten if the default reads well.
    if ((ret < 0 || !*ppList) && strcmp(pField, kDefaultCategoryField) != 0) {
        SLOG_WARN("Can not found logger category ([%s].%s), Try to use default category ('%s')! ret[%d], "
                "__lastError[%d], __lastValue[%s]", pRootSection, pField, kDefaultCategoryField, ret,
                pCfg->__lastError, orNull(pCfg->__lastValue));
        ret = SCfg_GetSectionalString(pCfg, pRootSection, kDefaultCategoryField, nullptr, ppList);
    }
    if (ret < 0) {
        reportInvalid(pCfg, pRootSection, pField, ret);
        return false;
    }
    return true;
}

class NameList {
public:
    NameList(char (*pNames)[SLOGCFG_SECTION_NAME_SIZE], int32_t capacity) : pNames_(pNames), capacity_(capacity) {}

    // Stores the element [p, pEnd) without its surrounding blanks; dropped beyond the capacity.
    void add(const char *p, const char *pEnd) {
        // This check also keeps a NULL array from being touched, because it comes with a capacity
        // of 0.
        if (count_ >= capacity_) {
            return;
        }
        p = pev::skipBlanks(p);
        while (pEnd > p && pev::isBlank(pEnd[-1])) {
            --pEnd;
        }
        // An element that is empty or all blanks has length 0 and is still stored, as an empty
        // name. Longer names are cut to leave room for the terminator.
        const size_t len = std::min(static_cast<size_t>(pEnd > p ? pEnd - p : 0), size_t{SLOGCFG_SECTION_NAME_SIZE - 1});
        memcpy(pNames_[count_], p, len);
        pNames_[count_][len] = '\0';
        ++count_;
    }

    // A text with n commas yields n + 1 elements: "a, ,b" gives "a", "" and "b", and a trailing
    // comma adds an empty last name.
    void addSplit(const char *pText) {
        for (;;) {
            const char *pComma = strchr(pText, ',');
            if (!pComma) {
                add(pText, pText + strlen(pText));
                return;
            }
            add(pText, pComma);
            pText = pComma + 1;
        }
    }

    // Later repeats of a name become empty but keep their places.
    void blankRepeats() {
        // The first occurrence stays: "a,b,a" becomes "a", "b", "" and the count remains 3. Names
        // already empty are skipped, and the comparison is case-sensitive.
        for (int32_t i = 0; i < count_; ++i) {
            if (!pNames_[i][0]) {
                continue;
            }
            for (int32_t j = i + 1; j < count_; ++j) {
                if (strcmp(pNames_[i], pNames_[j]) == 0) {
                    pNames_[j][0] = '\0';
                }
            }
        }
    }

    int32_t count() const { return count_; }

private:
    char (*pNames_)[SLOGCFG_SECTION_NAME_SIZE];
    int32_t capacity_;
    int32_t count_ = 0;
};

// Names are stored in this order: the root section if it is itself a valid appender, the first
// element unless it is a level, then the rest. With root "log" and the list "DEBUG,run,err", the
// level is DEBUG and the names are "run" and "err", preceded by "log" if [log] has a usable
// log.mode.
void splitCategoryList(SCfgInfo *pCfg, const char *pRootSection, const char *pList, NameList &names,
        const SLogLevel **ppRootLevel) {
    // Without a list the root section's name stands in for it, and the root level is left
    // untouched.
    if (!pList) {
        names.addSplit(pRootSection);
        return;
    }
    // It must be writable as well, since the first comma is overwritten below.
    char list[kCategoryListSize];
    copyCut(list, sizeof(list), pList);     // the next get on the handle reuses its buffer

    // The item is thrown away; what counts is whether the root section reads as an appender.
    SLogConfigItem scratch;
    if (_SLogCfg_ReadLogConfigItem(pCfg, &scratch, pRootSection)) {
        names.add(pRootSection, pRootSection + strlen(pRootSection));
    }
    char *pComma = strchr(list, ',');
    if (pComma) {
        *pComma = '\0';
    }
    // The first element is compared as written: "INFO ," names a section, not a level.
    const SLogLevel *pLevel = SLog_GetLogLevel(list);
    // A level is kept out of the names even when the caller does not ask for it.
    if (pLevel) {
        if (ppRootLevel) {
            *ppRootLevel = pLevel;
        }
    } else {
        // The blanks go here, so "INFO ," is stored as the name "INFO".
        names.add(list, list + strlen(list));
    }
    if (pComma) {
        names.addSplit(pComma + 1);
    }
}

}  // namespace

extern "C" {

// The two counts work both ways: capacity on entry, number stored on return. When -22 is returned,
// none of the caller's outputs has been written.
int32_t SLogCfg_LoadAllConfigAndCategoryList(const char *pConfigFile, const char *pRootSection,
        const char *pRootCategoryField, SLogConfigItem *pItems, int32_t *pItemCount,
        char (*pSectionNames)[SLOGCFG_SECTION_NAME_SIZE], int32_t *pSectionCount, const SLogLevel **ppRootLevel) {
    ScopedCfg cfg;
    if (!cfg.open(pConfigFile)) {
        return -22;
    }
    const char *pRoot = pRootSection ? pRootSection : kDefaultRootSection;
    const char *pField = pRootCategoryField ? pRootCategoryField : kDefaultCategoryField;
    const char *pList = nullptr;
    if (!readCategoryList(cfg.get(), pRoot, pField, &pList)) {
        return -22;
    }
    // A NULL, zero or negative count selects SLOGCFG_DEFAULT_CAPACITY, so the arrays must then
    // have at least that many elements.
    const int32_t itemCapacity = (pItemCount && *pItemCount > 0) ? *pItemCount : SLOGCFG_DEFAULT_CAPACITY;
    const int32_t nameCapacity = (pSectionCount && *pSectionCount > 0) ? *pSectionCount : SLOGCFG_DEFAULT_CAPACITY;
    NameList names(pSectionNames, pSectionNames ? nameCapacity : 0);
    splitCategoryList(cfg.get(), pRoot, pList, names, ppRootLevel);
    // Runs after the whole list is in, so a root section added first wins over its own mention in
    // the list, which becomes empty.
    names.blankRepeats();

    const int32_t count = readAppenderSections(cfg.get(), pItems, itemCapacity);
    if (pItemCount) {
        *pItemCount = count;
    }
    if (pSectionCount) {
        *pSectionCount = names.count();
    }
    return count;
}

int32_t SLogCfg_LoadAllConfig(const char *pConfigFile, SLogConfigItem *pItems, int32_t maxItems) {
    ScopedCfg cfg;
    if (!cfg.open(pConfigFile)) {
        return -22;
    }
    // Here maxItems is taken as given: zero or less yields 0 items, not the default capacity.
    return readAppenderSections(cfg.get(), pItems, maxItems);
}

}  // extern "C"
