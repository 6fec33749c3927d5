/*
 * Keeps one process-wide record of the program's identity, directories and instance numbers. Texts
 * are plain fields with getters and setters, while directories and numbers are caches: a getter
 * returns what is stored, otherwise derives it from an environment variable or the working
 * directory and stores it. The home directory comes from its variable first and from the start
 * directory second, and the file lookups build their candidate paths on it. Since a filled cache
 * is not derived again, variable names and the program path have to be set before the first getter
 * that depends on them. Nothing here locks the record.
 */
#include "util/nuv_app_info.h"

#include <libgen.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log/nuv_log.h"
#include "util/file_util.h"
#include "util/nuv_env_text.hpp"
#include "util/nuv_macro.h"
#include "util/string_convert.h"
#include "util/string_helpers.h"
#include "util/string_printf.h"

namespace {

using pev::env::copyBounded;
using pev::env::copyTrimmed;
using pev::env::formatPath;
using pev::env::isNullOrBlank;

// One byte of each 256-byte path buffer is kept for the NUL.
constexpr int32_t kMaxPathChars = SENV_MAX_PATH_SIZE - 1;
constexpr int32_t kMaxNumChars = 15;
// Far larger than a path may be, so that an expanded name can be measured against the
// 255-character limit instead of being cut unnoticed.
constexpr int32_t kExpandBufSize = 8192;
constexpr uint32_t kWholeText = static_cast<uint32_t>(-1);

// The initialisers are positional and must follow the member order of SAppInfo. The numbers start
// at -1 because 0 is a valid number ("00") and could not mean "not yet known".
SAppInfo _appInfo = {
    "APP_HOME", "ENV_NUM", "HOST_NUM", "SET_NUM",
    "pev", "PEV Trading Client API", "0.15.12", "[APP_VERSION_TAG]", "v20210323",
    "", "", "", "", "",
    -1, -1, -1, 0,
};

char _appFullVersionInfo[256];

// The array reference lets the compiler take the limit from the field itself, so a 64-byte field
// keeps at most 63 characters; a plain pointer does not compile here.
template <size_t N>
void setTrimmed(char (&field)[N], const char *pText) {
    copyTrimmed(field, static_cast<int32_t>(N - 1), pText);
}

// Removes a final "/." that getcwd or a relative program path may leave.
void cutTrailingDot(char *pPath) {
    // For example "/opt/app/." becomes "/opt/app", while a name that merely ends in a dot, such as
    // "/opt/app.", is left alone.
    const size_t len = strlen(pPath);
    if (len >= 2 && pPath[len - 2] == '/' && pPath[len - 1] == '.') {
        pPath[len - 2] = '\0';
    }
}

// An empty startDir means "not resolved", so clearing it keeps a half-built path from being
// returned by SEnv_GetStartDir or by the next resolve.
const char *failStartDir() {
    _appInfo.startDir[0] = '\0';
    return nullptr;
}

// The working directory into buf; false when it cannot be read or is longer than 255 characters.
bool readWorkingDir(char (&buf)[SENV_MAX_PATH_SIZE]) {
    return getcwd(buf, sizeof(buf)) != nullptr;
}

// Only the last path component counts, in either case of letters: "/opt/app/bin" and
// "/opt/app/SBIN" match, "/opt/bin/app" does not.
bool isBinDir(const char *pPath) {
    const char *pBase = SFile_GetBaseName(pPath);
    return SStr_Strncasecmp(pBase, "bin", kWholeText) == 0 || SStr_Strncasecmp(pBase, "sbin", kWholeText) == 0;
}

// One of the environment, host and set numbers: its variable name, text and integer caches.
struct NumberSlot {
    // The members are references into _appInfo, so a slot passed by value, even as const, still
    // writes through to the record.
    char (&varName)[64];
    char (&text)[16];
    int32_t &value;
};

NumberSlot envSlot() {
    return {_appInfo.appEnvNumVar, _appInfo.envNum, _appInfo.envNumValue};
}

NumberSlot hostSlot() {
    return {_appInfo.appHostNumVar, _appInfo.hostNum, _appInfo.hostNumValue};
}

NumberSlot setSlot() {
    return {_appInfo.appSetNumVar, _appInfo.setNum, _appInfo.setNumValue};
}

const char *getOriginalNumber(const NumberSlot &slot) {
    // Text already set or cached wins over the environment; a later change of the variable or of
    // its name shows only after the number has been cleared.
    if (slot.text[0]) {
        return slot.text;
    }
    const char *pValue = slot.varName[0] ? getenv(slot.varName) : nullptr;
    if (isNullOrBlank(pValue)) {
        slot.text[0] = '\0';
        return nullptr;
    }
    // Kept as written in the environment: "7" stays "7" here, whereas the setters store "07".
    copyTrimmed(slot.text, kMaxNumChars, pValue);
    return slot.text;
}

// Converts the text into the cached integer unless it is known; a text that is no integer
// leaves -1, so that the next call tries again.
int32_t getNumberValue(const NumberSlot &slot, const char *pText) {
    if (slot.value >= 0) {
        return slot.value;
    }
    int32_t value = -1;
    if (pText && SStr_Strtoi(pText, &value) == 0) {
        slot.value = value;
    }
    return slot.value;
}

// Stores text and integer together so that the two caches agree: 7 gives "07" and returns 2, 123
// gives "123" and returns 3. A negative value empties both, and the next getter reads the
// environment again.
int32_t setNumberValue(const NumberSlot &slot, int32_t value) {
    if (value < 0) {
        slot.text[0] = '\0';
        slot.value = -1;
        return 0;
    }
    const int n = snprintf(slot.text, sizeof(slot.text), "%02d", value);
    slot.value = value;
    return n;
}

// A blank text, one that is no integer and a negative number all end as a negative value, which
// clears the slot and returns 0.
int32_t setNumberText(const NumberSlot &slot, const char *pText) {
    int32_t value = -1;
    if (!isNullOrBlank(pText) && SStr_Strtoi(pText, &value) != 0) {
        value = -1;
    }
    return setNumberValue(slot, value);
}

// Looks a file up under the home directory (in its sub-directory subDir second), then as named.
char *lookupFile(char *pBuf, const char *pFileName, const char *pSubDir) {
    // On this early return the buffer is left untouched, unlike the failed lookup at the end,
    // which fills it.
    if (!pBuf || isNullOrBlank(pFileName)) {
        return nullptr;
    }
    char expanded[kExpandBufSize];
    SStr_ReplaceAllVar(expanded, kExpandBufSize - 1, pev::skipBlanks(pFileName));
    // A name cut at 255 characters may name another file: none of the candidates then counts.
    if (strlen(expanded) <= static_cast<size_t>(kMaxPathChars)) {
        const char *pHome = SEnv_GetHome();
        // The buffer doubles as scratch space for each candidate, so its content counts only once
        // the file has been found to exist.
        if (formatPath(pBuf, SENV_MAX_PATH_SIZE, "%s/%s", pHome, expanded) && SFile_IsFileExist(pBuf)) {
            return pBuf;
        }
        if (formatPath(pBuf, SENV_MAX_PATH_SIZE, "%s/%s/%s", pHome, pSubDir, expanded) && SFile_IsFileExist(pBuf)) {
            return pBuf;
        }
        if (SFile_IsFileExist(expanded)) {
            copyBounded(pBuf, kMaxPathChars, expanded);
            return pBuf;
        }
    }
    // The name goes back without its variables replaced, which lets a caller show what was asked
    // for.
    copyTrimmed(pBuf, kMaxPathChars, pFileName);
    return nullptr;
}

}  // namespace

extern "C" {

#define SENV_DEFINE_TEXT_FIELD(getter, setter, field)   \
    const char *getter(void) {                          \
        return _appInfo.field;                          \
    }                                                   \
    void setter(const char *pText) {                    \
        setTrimmed(_appInfo.field, pText);              \
    }

// The first four fields name environment variables that are read lazily. Changing such a name once
// the matching home or number is cached does not change the cached value.
SENV_DEFINE_TEXT_FIELD(SEnv_GetAppHomeVar, SEnv_SetAppHomeVar, appHomeVar)
SENV_DEFINE_TEXT_FIELD(SEnv_GetAppEnvNumVar, SEnv_SetAppEnvNumVar, appEnvNumVar)
SENV_DEFINE_TEXT_FIELD(SEnv_GetAppHostNumVar, SEnv_SetAppHostNumVar, appHostNumVar)
SENV_DEFINE_TEXT_FIELD(SEnv_GetAppSetNumVar, SEnv_SetAppSetNumVar, appSetNumVar)
SENV_DEFINE_TEXT_FIELD(SEnv_GetAppName, SEnv_SetAppName, appName)
SENV_DEFINE_TEXT_FIELD(SEnv_GetAppFullname, SEnv_SetAppFullname, appFullname)
SENV_DEFINE_TEXT_FIELD(SEnv_GetAppVersion, SEnv_SetAppVersion, appVersion)
SENV_DEFINE_TEXT_FIELD(SEnv_GetAppVersionTag, SEnv_SetAppVersionTag, appVersionTag)
SENV_DEFINE_TEXT_FIELD(SEnv_GetAppVersionDetail, SEnv_SetAppVersionDetail, appVersionDetail)

#undef SENV_DEFINE_TEXT_FIELD

const char *SEnv_GetAppFullVersionInfo(void) {
    // The four fields can hold 63 + 127 + 63 + 127 = 380 characters, more than this 256-byte
    // buffer, hence the bounded print. Each call rewrites the same buffer, so a pointer from an
    // earlier call shows the new text.
    SStr_Snprintf(_appFullVersionInfo, sizeof(_appFullVersionInfo), "%s (%s)\nVersion: %s (%s)", _appInfo.appName,
            _appInfo.appFullname, _appInfo.appVersion, _appInfo.appVersionDetail);
    return _appFullVersionInfo;
}

char *SEnv_GetAppSimplifyVersionInfo(char *pBuf, int32_t size) {
    if (pBuf && size > 0) {
        SStr_Snprintf(pBuf, static_cast<size_t>(size), "%s %s (%s)", _appInfo.appName, _appInfo.appVersion,
                _appInfo.appVersionDetail);
    }
    return pBuf;
}

int32_t SEnv_IsUseParentPathAsHome(void) {
    return _appInfo.useParentPathAsHome ? 1 : 0;
}

// Read only while SEnv_GetHome derives the home from the start directory: it has no effect on a
// home taken from the variable, set by SEnv_SetHome or already cached.
void SEnv_SetUseParentPathAsHome(int32_t isUseParentPath) {
    _appInfo.useParentPathAsHome = isUseParentPath;
}

// Returns the cached home first, so after SEnv_GetHome or SEnv_SetHome the result may be a
// directory that the variable never named.
const char *SEnv_GetOriginalHome(void) {
    if (_appInfo.home[0]) {
        return _appInfo.home;
    }
    // The shell's working-directory variable follows every cd: it never names an installation.
    const char *pVar = _appInfo.appHomeVar;
    if (isNullOrBlank(pVar) || SStr_Strncasecmp(pVar, "PWD", kWholeText) == 0) {
        return nullptr;
    }
    const char *pValue = getenv(pVar);
    if (isNullOrBlank(pValue)) {
        return nullptr;
    }
    copyTrimmed(_appInfo.home, kMaxPathChars, pValue);
    return _appInfo.home;
}

const char *SEnv_GetHome(void) {
    if (_appInfo.home[0] || SEnv_GetOriginalHome()) {
        return _appInfo.home;
    }
    const char *pStartDir = SEnv_GetStartDir();
    if (!pStartDir) {
        // Without a program path this takes the working directory and does not change directory.
        pStartDir = SEnv_ResolveStartDir(nullptr);
    }
    if (!pStartDir) {
        // The "." is not stored, so a later call tries the whole derivation again.
        return ".";
    }

    char *pHome = _appInfo.home;
    int32_t len = copyTrimmed(pHome, kMaxPathChars, pStartDir);
    // A trailing slash would leave an empty last component and hide a "bin" from the test below;
    // stopping at length 1 keeps the root "/" itself.
    while (len > 1 && pHome[len - 1] == '/') {
        pHome[--len] = '\0';
    }
    SFile_TrimPath(pHome);
    // With the start directory "/opt/app/bin" the home becomes "/opt/app"; with "/opt/app" it
    // stays there unless the flag asks for the parent.
    if (_appInfo.useParentPathAsHome || isBinDir(pHome)) {
        SFile_BackwardParentPath(pHome);
    }
    // Trimming the root, or the parent of a directory at the root, leaves nothing: that is "/".
    if (!pHome[0] && pStartDir[0] == '/') {
        strcpy(pHome, "/");
    }
    if (!pHome[0]) {
        return ".";
    }
    return pHome;
}

void SEnv_SetHome(const char *pPath) {
    // A caller may hand back the pointer it got from SEnv_GetHome; the text is then already in
    // place and must not be copied onto itself.
    if (pPath != _appInfo.home) {
        setTrimmed(_appInfo.home, pPath);
    }
}

// Asking for validity derives and caches the home when it is not yet known.
int32_t SEnv_IsHomeValid(void) {
    return SFile_IsDir(SEnv_GetHome());
}

// Never resolves anything: NULL tells SEnv_GetHome that it has to do so.
const char *SEnv_GetStartDir(void) {
    return _appInfo.startDir[0] ? _appInfo.startDir : nullptr;
}

void SEnv_SetStartDir(const char *pPath) {
    if (pPath != _appInfo.startDir) {
        setTrimmed(_appInfo.startDir, pPath);
    }
}

const char *SEnv_ResolveStartDir(const char *pProgramPath) {
    char *pStartDir = _appInfo.startDir;
    // The first result stays. Call this with the program path before SEnv_GetHome may need a start
    // directory, or the working directory is cached and the program path is then ignored.
    if (pStartDir[0]) {
        return pStartDir;
    }
    char cwd[SENV_MAX_PATH_SIZE];
    if (isNullOrBlank(pProgramPath)) {
        if (!readWorkingDir(cwd)) {
            return failStartDir();
        }
        copyBounded(pStartDir, kMaxPathChars, cwd);
        cutTrailingDot(pStartDir);
        return pStartDir;
    }

    // A start directory cut at 255 characters would be another directory, and the process
    // would change into it: a program path that does not fit counts as not found.
    char path[SENV_MAX_PATH_SIZE];
    if (!formatPath(path, sizeof(path), "%s", pProgramPath)) {
        return failStartDir();
    }
    // dirname may write into its argument, so it works on the local copy and pProgramPath stays
    // intact.
    const char *pDir = dirname(path);
    if (!pDir) {
        return failStartDir();
    }
    if (pProgramPath[0] == '/') {
        copyBounded(pStartDir, kMaxPathChars, pDir);
    } else {
        // With the working directory "/opt/app", the program "./bin/prog" gives "/opt/app/bin",
        // and a bare "prog" gives "/opt/app/", whose final slash SEnv_GetHome strips from its own
        // copy.
        if (pDir[0] == '.' && pDir[1] == '/') {
            pDir += 2;
        } else if (strcmp(pDir, ".") == 0) {
            pDir = "";
        }
        if (!readWorkingDir(cwd)) {
            return failStartDir();
        }
        const size_t cwdLen = strlen(cwd);
        // Only the root already ends in a slash; a second one would give "//bin".
        const char *pSep = (cwdLen > 0 && cwd[cwdLen - 1] == '/') ? "" : "/";
        if (!formatPath(pStartDir, SENV_MAX_PATH_SIZE, "%s%s%s", cwd, pSep, pDir)) {
            return failStartDir();
        }
    }
    cutTrailingDot(pStartDir);
    // A failed change is only logged: the path is still cached and returned. The path was made
    // absolute beforehand, so it keeps its meaning after the change.
    if (chdir(pStartDir) != 0) {
        SLOG_ERROR("chdir failure! startDir[%s]", pStartDir);
    }
    return pStartDir;
}

char *SEnv_GetCfgFilePath(char *pBuf, const char *pFileName) {
    return lookupFile(pBuf, pFileName, "conf");
}

char *SEnv_GetExecFilePath(char *pBuf, const char *pFileName) {
    return lookupFile(pBuf, pFileName, "bin");
}

// One family of number functions; the text with fall-back differs by family.
#define SENV_DEFINE_NUMBER_FAMILY(Kind, slot, fallback)                     \
    const char *SEnv_GetOriginal##Kind##Num(void) {                         \
        return getOriginalNumber(slot());                                   \
    }                                                                       \
    const char *SEnv_Get##Kind##Num(void) {                                 \
        const char *pText = SEnv_GetOriginal##Kind##Num();                  \
        return pText ? pText : (fallback);                                  \
    }                                                                       \
    int32_t SEnv_Get##Kind##NumValue(void) {                                \
        return getNumberValue(slot(), SEnv_Get##Kind##Num());               \
    }                                                                       \
    int32_t SEnv_GetOriginal##Kind##NumValue(void) {                        \
        return getNumberValue(slot(), SEnv_GetOriginal##Kind##Num());       \
    }                                                                       \
    int32_t SEnv_Set##Kind##NumValue(int32_t value) {                       \
        return setNumberValue(slot(), value);                               \
    }                                                                       \
    int32_t SEnv_Set##Kind##Num(const char *pText) {                        \
        return setNumberText(slot(), pText);                                \
    }

// The fall-back text is returned without being stored in the slot's text. For the host it is
// evaluated at each call: with the environment number set to 3 and no host number, SEnv_GetHostNum
// returns "03".
SENV_DEFINE_NUMBER_FAMILY(Env, envSlot, "00")
SENV_DEFINE_NUMBER_FAMILY(Host, hostSlot, SEnv_GetEnvNum())
SENV_DEFINE_NUMBER_FAMILY(Set, setSlot, "00")

#undef SENV_DEFINE_NUMBER_FAMILY

}  // extern "C"
