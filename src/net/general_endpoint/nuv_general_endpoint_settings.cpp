// The context's settings: flags, CPU sets, hooks, the output thread's configuration and the
// queue figures. All are written before the start and read by the threads as they begin.
#define SLOG_THIS_MASK 0
#include "net/general_endpoint/nuv_general_endpoint.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>

#include "config/nuv_cfg_getters.h"
#include "config/nuv_configurator.h"
#include "log/nuv_log.h"
#include "net/general_endpoint/_nuv_general_endpoint.hpp"
#include "util/file_util.h"
#include "util/nuv_app_info.h"
#include "util/nuv_cpu_bind.h"
#include "util/string_convert.h"
#include "util/string_helpers.h"

namespace pev::endpoint {
namespace {

// One row of the format table. Several names may lead to the same code: "CSV", "TXT" and "2" all
// give SDATA_FORMAT_CSV, so a new alias needs only another row.
struct DataFormatName {
    const char *name;
    int32_t code;
};

// Configured format names; looked up from the last row to the first.
constexpr DataFormatName DATA_FORMAT_LIST[] = {
    {"NONE", SDATA_FORMAT_NONE}, {"JSON", SDATA_FORMAT_JSON}, {"CSV", SDATA_FORMAT_CSV},
    {"TXT", SDATA_FORMAT_CSV}, {"BINARY", SDATA_FORMAT_BINARY}, {"BIN", SDATA_FORMAT_BINARY},
    {"POC", SDATA_FORMAT_POC}, {"0", SDATA_FORMAT_NONE}, {"1", SDATA_FORMAT_JSON}, {"2", SDATA_FORMAT_CSV},
    {"3", SDATA_FORMAT_BINARY}, {"4", SDATA_FORMAT_POC},
};

// A CPU set's text as parsed and stored, and its field in the context.
enum class CpusetField { kCommunication, kCallback, kIo };

// Gives the name printed in the parse error of setCpuset. kIo has no case of its own and falls to
// default, here and in cpusetFieldOf, so a new enumerator must get a case in both or it would be
// taken for the I/O set.
const char *cpusetFieldName(CpusetField field) {
    switch (field) {
    case CpusetField::kCommunication:
        return "communicationCpuset";
    case CpusetField::kCallback:
        return "callbackThreadCpuset";
    default:
        return "ioThreadCpuset";
    }
}

// Returns the buffer inside the context, not a copy. setCpuset clears and fills
// SENDPOINT_CPUSET_TEXT_SIZE bytes through this pointer, so a field added here must be at least
// that large.
char *cpusetFieldOf(SAsyncContext *pAsyncContext, CpusetField field) {
    SAsyncContextCfg &cfg = pAsyncContext->contextCfg;
    switch (field) {
    case CpusetField::kCommunication:
        return cfg.communicationCpuset;
    case CpusetField::kCallback:
        return cfg.callbackThreadCpuset;
    default:
        return cfg.ioThreadCpuset;
    }
}

// Used for log arguments on the failure path, where the context itself may be null; the test keeps
// the message from reading through it.
void *refsOf(const SAsyncContext *pAsyncContext) {
    return pAsyncContext ? static_cast<void *>(loadAcquire(pAsyncContext->pInternalRefs)) : nullptr;
}

// The setters' and getters' common check; logs under the caller's name.
bool checkContext(const char *pFunction, const SAsyncContext *pAsyncContext) {
    if (likely(isValidContext(pAsyncContext))) {
        return true;
    }
    SENDPOINT_LOG(pFunction, SLOG_LEVEL_ERROR, "Invalid params! pAsyncContext[%p], pInternalRefs[%p]",
            static_cast<const void *>(pAsyncContext), refsOf(pAsyncContext));
    // Set after the message is logged, so that nothing done while logging can replace the error
    // the caller will read.
    setLastError(EINVAL);
    return false;
}

// Parses the caller's list into a CPU set, formats that set back to text and stores the result, so
// the field holds the formatted form and not what the caller typed. Returns 1 when stored or
// cleared, 0 when refused. A refused list leaves the earlier setting in place, because the field
// is written only after the checks.
int32_t setCpuset(const char *pFunction, SAsyncContext *pAsyncContext, CpusetField field, const char *pText) {
    if (!checkContext(pFunction, pAsyncContext)) {
        return 0;
    }
    char *const pField = cpusetFieldOf(pAsyncContext, field);
    // Blank text is a valid request that removes the setting. It has to be handled before the
    // parser, whose failure would turn it into an error.
    if (isBlankText(pText)) {
        memset(pField, 0, SENDPOINT_CPUSET_TEXT_SIZE);
        setLastError(0);
        return 1;
    }
    SCpuSet cpuSet;
    int32_t ret = SCpu_ParseCpusetValue(pText, &cpuSet);
    // Zero-filled to its full size: the whole array is copied into the context below, and the
    // bytes after the text should not be leftovers from the stack.
    char text[SENDPOINT_CPUSET_TEXT_SIZE] = "";
    if (ret >= 0) {
        // A set whose text does not fit would be stored cut, and the cut number binds the
        // thread to a CPU nobody configured: refused like a bad list.
        const int32_t written = SCpu_FormatCpuset(&cpuSet, text, sizeof(text));
        // The formatter's result is compared with the number of CPUs in the set. With 5 CPUs in
        // the set and a result of 4, the text is incomplete, so ret becomes -EINVAL and the common
        // error branch below refuses it.
        if (written < SCpu_GetCpusetCount(&cpuSet)) {
            ret = -EINVAL;
        }
    }
    if (ret < 0) {
        SENDPOINT_LOG(pFunction, SLOG_LEVEL_ERROR, "Parse CPUSET string failure! ret[%d], %s[%s]", ret,
                cpusetFieldName(field), pText);
        setLastError(EINVAL);
        return 0;
    }
    memcpy(pField, text, sizeof(text));
    setLastError(0);
    return 1;
}

// Leading blanks skipped, at most 255 characters, trailing blanks removed.
void trimPath(char (&path)[SENDPOINT_IO_PATH_SIZE], const char *pText) {
    // The cast matters: isspace is undefined for negative values other than EOF, and a plain char
    // holding a UTF-8 byte may be negative.
    while (*pText && isspace(static_cast<unsigned char>(*pText))) {
        ++pText;
    }
    memset(path, 0, sizeof(path));
    // One byte is held back, so after the memset a terminator is always left. For "  /tmp/a.csv
    // \n" the two leading blanks are gone by now, len is 12, and the loop below takes off the
    // newline and the space, leaving the 10 characters of "/tmp/a.csv". Blanks that end up last
    // because a long path was cut are removed too.
    size_t len = strnlen(pText, sizeof(path) - 1);
    memcpy(path, pText, len);
    while (len > 0 && isspace(static_cast<unsigned char>(path[len - 1]))) {
        path[--len] = '\0';
    }
}

// The limit of UINT32_MAX makes the comparison cover the whole name, in any letter case: "STDOUT"
// is a stream, "stdout.log" is an ordinary file and goes through the path check.
bool isStdStream(const char *pText) {
    return SStr_Strncasecmp(pText, "stdout", UINT32_MAX) == 0 || SStr_Strncasecmp(pText, "stderr", UINT32_MAX) == 0;
}

// An existing file is written where it is: it is writable when this user may write it, whatever
// its folder allows (/dev/null, a file another user set up for us). The test opens nothing: a
// FIFO's writer that closes is the end of its reader's input, and opening a device may act on
// it. A folder or a socket never opens for writing. Only a path that is not there yet needs its
// folder to take a new file, which a probe file beside it tells.
bool isOutputPathWriteable(const char *pPath) {
    struct stat st;
    // stat follows symbolic links, so the answer is about the target. Any failure of stat leads to
    // the probe, not just a missing file.
    if (stat(pPath, &st) != 0) {
        return SFile_TestPathWriteable(pPath);
    }
    // Needed ahead of the permission test: a folder this user may write to would pass W_OK
    // although it cannot be opened as an output file.
    if (S_ISDIR(st.st_mode) || S_ISSOCK(st.st_mode)) {
        return false;
    }
    // AT_EACCESS asks for the effective user and group, the ones an open would be judged by.
    // Without it the real IDs are used, which differ in a set-user-ID program.
    return faccessat(AT_FDCWD, pPath, W_OK, AT_EACCESS) == 0;
}

// An output path: blank clears; otherwise it is trimmed and must be writable. False when it is not.
bool setOutputPath(const char *pFunction, char (&field)[SENDPOINT_IO_PATH_SIZE], const char *pText, bool isData) {
    if (isBlankText(pText)) {
        memset(field, 0, sizeof(field));
        return true;
    }
    // The check is on the path as it will be stored: with the blanks around it no file name
    // is writable.
    char path[SENDPOINT_IO_PATH_SIZE];
    trimPath(path, pText);
    // The stream names skip the file test, which would otherwise look for a file called "stdout"
    // in the working directory.
    if (!isStdStream(path) && !isOutputPathWriteable(path)) {
        if (isData) {
            SENDPOINT_LOG(pFunction, SLOG_LEVEL_ERROR, "Test data output path failure, Is the path writeable? "
                    "dataOutputPath[%s]", pText);
        } else {
            SENDPOINT_LOG(pFunction, SLOG_LEVEL_ERROR, "Test statistics output path failure, Is the path writeable? "
                    "statsOutputPath[%s]", pText);
        }
        setLastError(EINVAL);
        return false;
    }
    // Copies the full buffer, zero-padded by trimPath, so no tail of a longer earlier path
    // remains. On refusal this point is not reached and the field keeps its old value.
    memcpy(field, path, sizeof(path));
    return true;
}

// Frees a configuration that was loaded: its contents through SCfg_Release first, then the object
// itself. unique_ptr does not call it for a null pointer, so a handle that was never filled is
// fine.
struct CfgReleaser {
    void operator()(SCfgInfo *pCfgInfo) const {
        SCfg_Release(pCfgInfo);
        delete pCfgInfo;
    }
};
// Some 12 KiB of buffers: kept off the caller's stack.
using CfgHandle = std::unique_ptr<SCfgInfo, CfgReleaser>;

// Finds the file and loads it as INI; 0, or the negated error with the last error set.
int32_t loadCfgFile(const char *pCfgFile, char (&path)[SENV_MAX_PATH_SIZE], CfgHandle &handle, bool isLogResult) {
    // On success path holds the file's resolved location, which the callers also print in their
    // own error messages.
    if (!SEnv_GetCfgFilePath(path, pCfgFile)) {
        SLOG_ERROR("Can not found config file! cfgFile[%s], APP_HOME[%s]", pCfgFile, textOrNull(SEnv_GetHome()));
        return failWith(EINVAL);
    }
    // Held as a raw pointer until the load succeeds. Giving it to the handle earlier would run
    // SCfg_Release on an object whose initialization failed; the failure branch uses a plain
    // delete instead.
    auto *pCfgInfo = new SCfgInfo();
    SCfg_SetSectionDelimiter(pCfgInfo, '.');
    const int32_t ret = SCfg_Initialize(pCfgInfo, path, SCFG_SOURCE_INI_FILE);
    if (ret != 0) {
        // Saved at once, since the delete that follows may change errno before it is logged.
        const int32_t err = errno;
        delete pCfgInfo;
        if (isLogResult) {
            SLOG_ERROR("Load config file failure! cfgFile[%s], ret[%d], error[%d]", path, ret, err);
        } else {
            SLOG_ERROR("Load config file failure! cfgFile[%s]", path);
        }
        // The loader's result may have either sign; -2 and 2 both become error 2, which failWith
        // records and returns negated.
        const int32_t code = ret < 0 ? -ret : ret;
        return failWith(code > 0 ? code : EINVAL);
    }
    handle.reset(pCfgInfo);
    return 0;
}

// Shared body of the length and data area getters. A bad context gives -EINVAL, while a valid
// context whose queue has no head or no slots gives 0, so callers can tell an error from an absent
// queue.
int64_t queueFigure(const char *pFunction, SAsyncContext *pAsyncContext, bool isLength) {
    if (!checkContext(pFunction, pAsyncContext)) {
        return -EINVAL;
    }
    const SRingBufHead *pHead = pAsyncContext->asyncQueue.pHead;
    if (!pHead || pHead->maxItem == 0) {
        return 0;
    }
    return isLength ? static_cast<int64_t>(pHead->maxItem) : pHead->dataAreaSize;
}

// Reads through the context without testing it, so callers must rule out null first, as both do by
// testing it on the left of the ||.
bool hasQueue(const SAsyncContext *pAsyncContext) {
    const SRingBufHead *pHead = pAsyncContext->asyncQueue.pHead;
    return pHead && pHead->maxItem != 0;
}

}  // namespace
}  // namespace pev::endpoint

using namespace pev::endpoint;

extern "C" {

int32_t SEndpoint_SetPreconnectAble(SAsyncContext *pAsyncContext, int32_t isPreconnectAble) {
    if (!checkContext(__func__, pAsyncContext)) {
        return 0;
    }
    // Any nonzero argument is stored as 1, so the getter's answer can be compared with 1.
    pAsyncContext->contextCfg.isPreconnectAble = isPreconnectAble ? 1 : 0;
    return 1;
}

// A bad context also answers 0, the same as a disabled flag; the last error set by checkContext
// tells them apart.
int32_t SEndpoint_IsPreconnectAble(SAsyncContext *pAsyncContext) {
    return checkContext(__func__, pAsyncContext) ? pAsyncContext->contextCfg.isPreconnectAble : 0;
}

int32_t SEndpoint_SetTakeoverStartThreadFlag(SAsyncContext *pAsyncContext, int32_t flag) {
    if (!checkContext(__func__, pAsyncContext)) {
        return 0;
    }
    // Keeps the low eight bits: 1 stays 1, 256 becomes 0 and -1 becomes 255.
    pAsyncContext->contextCfg.takeoverStartThreadFlag = static_cast<uint8_t>(flag & 0xFF);
    return 1;
}

// Answers -EINVAL for a bad context where the on/off getters answer 0, because 0 is also a flag
// value a caller may have set.
int32_t SEndpoint_GetTakeoverStartThreadFlag(SAsyncContext *pAsyncContext) {
    return checkContext(__func__, pAsyncContext) ? pAsyncContext->contextCfg.takeoverStartThreadFlag : -EINVAL;
}

int32_t SEndpoint_SetAsyncCallbackAble(SAsyncContext *pAsyncContext, int32_t isAsyncCallbackAble) {
    if (!checkContext(__func__, pAsyncContext)) {
        return 0;
    }
    pAsyncContext->contextCfg.isAsyncCallbackAble = isAsyncCallbackAble ? 1 : 0;
    return 1;
}

int32_t SEndpoint_IsAsyncCallbackAble(SAsyncContext *pAsyncContext) {
    return checkContext(__func__, pAsyncContext) ? pAsyncContext->contextCfg.isAsyncCallbackAble : 0;
}

int32_t SEndpoint_SetAsyncCallbackBusyPollLevel(SAsyncContext *pAsyncContext, int32_t level) {
    if (!checkContext(__func__, pAsyncContext)) {
        return 0;
    }
    // Negative levels are stored as 0, so a level set here cannot be mistaken for the -EINVAL of
    // the getter. The release store pairs with the acquire load there, unlike the plain writes of
    // the neighbouring flags.
    storeRelease(pAsyncContext->busyPollLevel, level < 0 ? 0 : level);
    return 1;
}

int32_t SEndpoint_GetAsyncCallbackBusyPollLevel(SAsyncContext *pAsyncContext) {
    return checkContext(__func__, pAsyncContext) ? loadAcquire(pAsyncContext->busyPollLevel) : -EINVAL;
}

// This setter and the next two pass their own __func__, so an error in the shared code is logged
// under the public name that was called.
int32_t SEndpoint_SetCommunicationCpusetCfg(SAsyncContext *pAsyncContext, const char *pCpusetText) {
    return setCpuset(__func__, pAsyncContext, CpusetField::kCommunication, pCpusetText);
}

int32_t SEndpoint_SetCallbackThreadCpusetCfg(SAsyncContext *pAsyncContext, const char *pCpusetText) {
    return setCpuset(__func__, pAsyncContext, CpusetField::kCallback, pCpusetText);
}

int32_t SEndpoint_SetIoThreadCpusetCfg(SAsyncContext *pAsyncContext, const char *pCpusetText) {
    return setCpuset(__func__, pAsyncContext, CpusetField::kIo, pCpusetText);
}

// Returns the context's own buffer. A later set rewrites the same bytes, so a caller that needs
// the old text must copy it. An empty string means no set is stored; null means a bad context.
const char *SEndpoint_GetCommunicationCpusetCfg(SAsyncContext *pAsyncContext) {
    return checkContext(__func__, pAsyncContext) ? pAsyncContext->contextCfg.communicationCpuset : nullptr;
}

const char *SEndpoint_GetCallbackThreadCpusetCfg(SAsyncContext *pAsyncContext) {
    return checkContext(__func__, pAsyncContext) ? pAsyncContext->contextCfg.callbackThreadCpuset : nullptr;
}

const char *SEndpoint_GetIoThreadCpusetCfg(SAsyncContext *pAsyncContext) {
    return checkContext(__func__, pAsyncContext) ? pAsyncContext->contextCfg.ioThreadCpuset : nullptr;
}

// Reads up to three CPU lists from one file and hands them to the public setters, so they obey the
// same limits as lists set directly. At least one key must be named; the section may be left out.
// Full validation of the context happens in the setters, after the file has been read.
int32_t SEndpoint_LoadCpusetCfg(SAsyncContext *pAsyncContext, const char *pCfgFile, const char *pCfgSection,
        const char *pCommunicationCpusetKey, const char *pCallbackThreadCpusetKey, const char *pIoThreadCpusetKey) {
    if (unlikely(!pAsyncContext || isBlankText(pCfgFile) || (isBlankText(pCommunicationCpusetKey)
            && isBlankText(pCallbackThreadCpusetKey) && isBlankText(pIoThreadCpusetKey)))) {
        SLOG_ERROR("Invalid params! pOutThreadCfg[%p], pCfgFile[%s], pCommunicationCpusetKey[%s], "
                "pCallbackThreadCpusetKey[%s], pIoThreadCpusetKey[%s]", static_cast<void *>(pAsyncContext),
                textOrNull(pCfgFile), textOrNull(pCommunicationCpusetKey), textOrNull(pCallbackThreadCpusetKey),
                textOrNull(pIoThreadCpusetKey));
        setLastError(EINVAL);
        return 0;
    }
    char path[SENV_MAX_PATH_SIZE] = "";
    CfgHandle cfg;
    if (loadCfgFile(pCfgFile, path, cfg, false) < 0) {
        return 0;
    }
    struct KeyField {
        const char *pKey;
        int32_t (*fnSet)(SAsyncContext *, const char *);
    };
    // Pairs a key with its setter, and the loop applies them in this order. Another CPU set needs
    // a row here and a key parameter.
    const KeyField keys[] = {
        {pCommunicationCpusetKey, SEndpoint_SetCommunicationCpusetCfg},
        {pCallbackThreadCpusetKey, SEndpoint_SetCallbackThreadCpusetCfg},
        {pIoThreadCpusetKey, SEndpoint_SetIoThreadCpusetCfg},
    };
    for (const KeyField &k : keys) {
        // A key that is not named leaves its field untouched. That differs from a named key whose
        // parse result is 0, which clears the field below.
        if (isBlankText(k.pKey)) {
            continue;
        }
        SCpuSet cpuSet;
        const int32_t ret = SCpu_ParseCpuAffinityCfg(cfg.get(), SCfg_GetSectionedKey(cfg.get(), pCfgSection, k.pKey),
                &cpuSet);
        if (ret < 0) {
            SLOG_ERROR("Invalid cpuset config ([%s].%s)! ret[%d], sourcePath[%s]", pCfgSection ? pCfgSection : "",
                    k.pKey, ret, path);
            setLastError(EINVAL);
            return 0;
        }
        // Formatted with room to spare: the setter refuses a set its field cannot hold whole.
        char text[SCPU_MAX_CPUSET_TEXT + 1] = "";
        // With a result of 0 the text stays empty, and the setter takes blank text as a request to
        // clear.
        if (ret > 0) {
            SCpu_FormatCpuset(&cpuSet, text, sizeof(text));
        }
        // The setter parses the text once more, logs a refusal itself and sets the last error, so
        // nothing is added here.
        if (!k.fnSet(pAsyncContext, text)) {
            return 0;
        }
    }
    setLastError(0);
    return 1;
}

int32_t SEndpoint_SetCommThreadWaitOnMsgFunc(SAsyncContext *pAsyncContext, SAsyncWaitOnMsgFunc fnWaitOnMsg,
        SAsyncWaitOnGroupMsgFunc fnWaitOnGroupMsg) {
    if (!checkContext(__func__, pAsyncContext)) {
        return 0;
    }
    // Both hooks are replaced together and null is accepted, so passing null for one of them drops
    // a hook set earlier.
    pAsyncContext->fnWaitOnMsg = fnWaitOnMsg;
    pAsyncContext->fnWaitOnGroupMsg = fnWaitOnGroupMsg;
    return 1;
}

int32_t SEndpoint_SetCommThreadMsgLoopImpl(SAsyncContext *pAsyncContext, SAsyncThreadImplFunc fnChannelMsgLoopImpl,
        SAsyncThreadImplFunc fnGroupMsgLoopImpl) {
    if (!checkContext(__func__, pAsyncContext)) {
        return 0;
    }
    pAsyncContext->fnChannelMsgLoopImpl = fnChannelMsgLoopImpl;
    pAsyncContext->fnGroupMsgLoopImpl = fnGroupMsgLoopImpl;
    return 1;
}

int32_t SEndpoint_SetCallbackThreadImplement(SAsyncContext *pAsyncContext, SAsyncThreadImplFunc fnCallbackThreadMain) {
    if (!checkContext(__func__, pAsyncContext)) {
        return 0;
    }
    pAsyncContext->fnCallbackThreadMain = fnCallbackThreadMain;
    return 1;
}

int32_t SEndpoint_SetIoThreadImplement(SAsyncContext *pAsyncContext, SAsyncThreadImplFunc fnIoThreadMain) {
    if (!checkContext(__func__, pAsyncContext)) {
        return 0;
    }
    pAsyncContext->fnIoThreadMain = fnIoThreadMain;
    return 1;
}

int32_t SEndpoint_SetOnCommunicationThreadStart(SAsyncContext *pAsyncContext, SAsyncOnThreadStartFunc fn,
        void *pParams) {
    if (!checkContext(__func__, pAsyncContext)) {
        return 0;
    }
    // Only the pointer to the parameters is kept, with no copy and no ownership taken. What it
    // points to must stay alive for as long as the hook may use it; the same holds for the two
    // setters that follow.
    pAsyncContext->fnOnCommunicationThreadStart = fn;
    pAsyncContext->pOnCommunicationThreadStartParams = pParams;
    return 1;
}

int32_t SEndpoint_SetOnCallbackThreadStart(SAsyncContext *pAsyncContext, SAsyncOnThreadStartFunc fn, void *pParams) {
    if (!checkContext(__func__, pAsyncContext)) {
        return 0;
    }
    pAsyncContext->fnOnCallbackThreadStart = fn;
    pAsyncContext->pOnCallbackThreadStartParams = pParams;
    return 1;
}

int32_t SEndpoint_SetOnIoThreadStart(SAsyncContext *pAsyncContext, SAsyncOnThreadStartFunc fn, void *pParams) {
    if (!checkContext(__func__, pAsyncContext)) {
        return 0;
    }
    pAsyncContext->fnOnIoThreadStart = fn;
    pAsyncContext->pOnIoThreadStartParams = pParams;
    return 1;
}

// Writes straight into the context's I/O thread settings, for direct callers and for
// SEndpoint_LoadIoThreadCfg. Messages about a bad path therefore carry this function's name even
// when the values came from a file.
int32_t SEndpoint_SetIoThreadCfg(SAsyncContext *pAsyncContext, int32_t enable, int32_t isOutputSimplify,
        int32_t isAppendMode, int32_t isIoThreadBusyPollAble, int32_t dataOutputFormat, const char *pDataOutputPath,
        const char *pStatsOutputPath) {
    if (!checkContext(__func__, pAsyncContext)) {
        return 0;
    }
    SAsyncIoThreadCfg &cfg = pAsyncContext->contextCfg.ioThreadCfg;
    cfg.enable = enable ? 1 : 0;
    // Unlike enable, which is reduced to 0 or 1, these three keep the low byte of the argument: a
    // 2 is stored as 2.
    cfg.isOutputSimplify = static_cast<uint8_t>(isOutputSimplify & 0xFF);
    cfg.isAppendMode = static_cast<uint8_t>(isAppendMode & 0xFF);
    cfg.isIoThreadBusyPollAble = static_cast<uint8_t>(isIoThreadBusyPollAble & 0xFF);
    cfg.dataOutputFormat = dataOutputFormat;
    // The data path is handled first, and its refusal ends the condition before the statistics
    // path is looked at. setOutputPath has already logged and set the last error.
    if (!setOutputPath(__func__, cfg.dataOutputPath, pDataOutputPath, true)
            || !setOutputPath(__func__, cfg.statsOutputPath, pStatsOutputPath, false)) {
        return 0;
    }
    // Enabled output without a path is accepted: it leaves a debug note and still returns 1.
    if (cfg.enable && !cfg.dataOutputPath[0] && !cfg.statsOutputPath[0]) {
        SLOG_DEBUG("[note] Data and statistics output path are both empty! dataOutputPath[%s], statsOutputPath[%s]",
                cfg.dataOutputPath, cfg.statsOutputPath);
    }
    return 1;
}

// Gives direct access to the settings inside the context. Values written through this pointer
// bypass the trimming and the path test of SEndpoint_SetIoThreadCfg.
SAsyncIoThreadCfg *SEndpoint_GetIoThreadCfg(SAsyncContext *pAsyncContext) {
    return checkContext(__func__, pAsyncContext) ? &pAsyncContext->contextCfg.ioThreadCfg : nullptr;
}

// Collects all values in locals first and applies them with a single call at the end, so a bad
// entry in the file returns before the context is touched.
int32_t SEndpoint_LoadIoThreadCfg(SAsyncContext *pAsyncContext, const char *pCfgFile, const char *pCfgSection) {
    if (unlikely(!pAsyncContext || isBlankText(pCfgFile) || isBlankText(pCfgSection))) {
        SLOG_ERROR("Invalid params! pAsyncContext[%p], pCfgFile[%s], pCfgSection[%s]",
                static_cast<void *>(pAsyncContext), textOrNull(pCfgFile), textOrNull(pCfgSection));
        setLastError(EINVAL);
        return 0;
    }
    // Kept apart from the null test above, because this message takes the address of a field in
    // the context.
    if (unlikely(!isValidContext(pAsyncContext))) {
        SLOG_ERROR("Invalid context! pAsyncContext[%p], pInternalRefs[%p], pContextCfg[%p]",
                static_cast<void *>(pAsyncContext), refsOf(pAsyncContext),
                static_cast<void *>(&pAsyncContext->contextCfg));
        setLastError(EINVAL);
        return 0;
    }
    char path[SENV_MAX_PATH_SIZE] = "";
    CfgHandle cfg;
    if (loadCfgFile(pCfgFile, path, cfg, true) < 0) {
        return 0;
    }

    // Returns 0, so a failing step can report and leave in one statement. It reads cfg by
    // reference and is usable only until cfg.reset() below.
    auto invalid = [&](const char *pKey, int32_t ret) {
        SLOG_ERROR("Invalid configuration ([%s].%s)! ret[%d], __lastValue[%s], sourcePath[%s]", pCfgSection, pKey,
                ret, textOrNull(cfg->__lastValue), path);
        setLastError(EINVAL);
        return 0;
    };
    // The order is fixed by the final call, which passes flags[0] to flags[3] by position.
    const char *const flagKeys[] = {"ioThread.enable", "ioThread.isOutputSimplify", "ioThread.isAppendMode",
            "ioThread.isIoThreadBusyPollAble"};
    int32_t flags[4] = {};
    for (int32_t i = 0; i < 4; ++i) {
        int32_t value = -1;
        // The default of -1 stands for a missing key; the test value > 0 turns it into 0, so an
        // absent flag is off.
        const int32_t ret = SCfg_GetSectionalBoolean(cfg.get(), pCfgSection, flagKeys[i], -1, &value);
        if (ret < 0) {
            return invalid(flagKeys[i], ret);
        }
        flags[i] = value > 0 ? 1 : 0;
    }

    // Remains -1 when the file names no format, and is passed on like that.
    int32_t format = -1;
    const char *pValue = nullptr;
    int32_t ret = SCfg_GetSectionalString(cfg.get(), pCfgSection, "ioThread.dataOutputFormat", nullptr, &pValue);
    if (ret < 0) {
        return invalid("ioThread.dataOutputFormat", ret);
    }
    if (pValue && *pValue) {
        bool isFound = false;
        for (int32_t i = static_cast<int32_t>(std::size(DATA_FORMAT_LIST)) - 1; i >= 0; --i) {
            if (SStr_Strncasecmp(pValue, DATA_FORMAT_LIST[i].name, UINT32_MAX) == 0) {
                format = DATA_FORMAT_LIST[i].code;
                isFound = true;
                break;
            }
        }
        // Reached when no row matches. "3" is found in the table as SDATA_FORMAT_BINARY, while "7"
        // is converted here and used as the number 7; text that fails to convert is refused.
        if (!isFound && SStr_Strtoi(pValue, &format) != 0) {
            SLOG_ERROR("Invalid configuration ([%s].%s)! __lastValue[%s], sourcePath[%s]", pCfgSection,
                    "ioThread.dataOutputFormat", textOrNull(cfg->__lastValue), path);
            setLastError(EINVAL);
            return 0;
        }
    }

    char paths[2][SENDPOINT_IO_PATH_SIZE] = {};
    const char *const pathKeys[] = {"ioThread.dataOutputPath", "ioThread.statsOutputPath"};
    for (int32_t i = 0; i < 2; ++i) {
        pValue = nullptr;
        ret = SCfg_GetSectionalString(cfg.get(), pCfgSection, pathKeys[i], nullptr, &pValue);
        if (ret < 0) {
            return invalid(pathKeys[i], ret);
        }
        // A missing key leaves the empty string, which the setter treats as blank, so loading a
        // file without the key clears a path set before.
        if (pValue) {
            snprintf(paths[i], sizeof(paths[i]), "%s", pValue);
        }
    }
    // The flags, format and paths are held in locals by now, so the configuration can be freed
    // before they are applied.
    cfg.reset();
    // Must come before the final call: if a path is refused there, its EINVAL has to survive for
    // the caller.
    setLastError(0);
    return SEndpoint_SetIoThreadCfg(pAsyncContext, flags[0], flags[1], flags[2], flags[3], format, paths[0],
            paths[1]);
}

int64_t SEndpoint_GetAsyncQueueLength(SAsyncContext *pAsyncContext) {
    return queueFigure(__func__, pAsyncContext, true);
}

int64_t SEndpoint_GetAsyncQueueDataAreaSize(SAsyncContext *pAsyncContext) {
    return queueFigure(__func__, pAsyncContext, false);
}

// Does not use checkContext: a null context or an absent queue gives 0, with no message and no
// last error.
int64_t SEndpoint_GetAsyncQueueTotalCount(SAsyncContext *pAsyncContext) {
    if (!pAsyncContext || !hasQueue(pAsyncContext)) {
        return 0;
    }
    return __atomic_load_n(&pAsyncContext->asyncQueue.pHead->totalCount, __ATOMIC_ACQUIRE);
}

// The picked count lives in the context and not in the queue head, so no queue test is needed
// here.
int64_t SEndpoint_GetAsyncQueueTotalPicked(SAsyncContext *pAsyncContext) {
    return pAsyncContext ? loadAcquire(pAsyncContext->totalPicked) : 0;
}

int64_t SEndpoint_GetAsyncQueueRemainingCount(SAsyncContext *pAsyncContext) {
    if (!pAsyncContext || !hasQueue(pAsyncContext)) {
        return 0;
    }
    // With 120 items counted in total and 115 picked, 5 remain. The two counters are loaded
    // separately and not as one snapshot, so while threads are adding or picking the result is an
    // estimate.
    return SEndpoint_GetAsyncQueueTotalCount(pAsyncContext) - loadAcquire(pAsyncContext->totalPicked);
}

}  // extern "C"
