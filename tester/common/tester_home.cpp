#define SLOG_THIS_MASK      0
#define SLOG_SOURCE_NAME    "tester_home"

#include "common/tester_home.hpp"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "log/nuv_log.h"
#include "log/nuv_log_config.h"
#include "log/nuv_log_mode.h"
#include "util/nuv_app_info.h"
#include "util/nuv_errno.h"
#include "util/nuv_macro.h"

namespace {

// Room of a path: the lookup's own.
constexpr size_t kPathSize = SENV_MAX_PATH_SIZE;

// The line about a log that could not be built, kept until it is said.
struct LogAdvice {
    bool isFailed = false;
    bool isPending = false;
    char what[1024] = "";       // what is wrong and what to do
    char params[1024] = "";     // the paths it is about
};
LogAdvice __logAdvice;

// The last place the lookup tries: the name itself, which a relative name takes from the working
// directory (the program's folder once the sub-command frame has run).
std::string namedPath(const char *pCfgFile) {
    char workDir[kPathSize];
    if (pCfgFile[0] == '/' || !getcwd(workDir, sizeof(workDir))) {
        return pCfgFile;
    }
    return std::string(workDir) + (workDir[1] ? "/" : "") + pCfgFile;
}

bool isFileMode(const char *pModeName) {
    for (const SLogMode &mode : __NUV_slogModes) {
        if (strcasecmp(mode.name, pModeName) == 0) {
            return mode.kind == SLOG_KIND_FILE;
        }
    }
    return false;
}

// Why the user cannot write the file at path: 0 when they can, else the error (the folder's when
// the file is not there yet).
int writeError(const std::string &path) {
    if (access(path.c_str(), F_OK) == 0) {
        return access(path.c_str(), W_OK) == 0 ? 0 : errno;
    }
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) {
        return errno;
    }
    if (!S_ISDIR(st.st_mode)) {
        return ENOTDIR;
    }
    return access(dir.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

// The first file appender of the log section whose file the user cannot write: its section, its
// path as expanded and why. False when every file can be written (the section is wrong otherwise).
bool findUnwritableLogFile(const char *pCfgPath, const char *pSection, std::string &appender, std::string &path,
        int &err) {
    SLogConfigItem items[SLOGCFG_DEFAULT_CAPACITY] = {};
    char names[SLOGCFG_DEFAULT_CAPACITY][SLOGCFG_SECTION_NAME_SIZE] = {};
    int32_t itemCount = SLOGCFG_DEFAULT_CAPACITY;
    int32_t nameCount = SLOGCFG_DEFAULT_CAPACITY;
    const SLogLevel *pRootLevel = nullptr;
    if (SLogCfg_LoadAllConfigAndCategoryList(pCfgPath, pSection, nullptr, items, &itemCount, names, &nameCount,
            &pRootLevel) < 0) {
        return false;
    }
    for (int32_t n = 0; n < nameCount; ++n) {
        for (int32_t i = 0; i < itemCount; ++i) {
            if (strcmp(items[i].name, names[n]) != 0 || !isFileMode(items[i].logMode)) {
                continue;
            }
            char expanded[kPathSize * 4];
            SStr_ReplaceAllVar(expanded, sizeof(expanded) - 1, items[i].logFile);
            err = writeError(expanded);
            if (err != 0) {
                appender = items[i].name;
                path = expanded;
                return true;
            }
        }
    }
    return false;
}

// Whether the path lies under the home and the user may not write the home: another home is then
// the remedy, rather than another log file.
bool isUnderUnwritableHome(const std::string &path) {
    const std::string home = SEnv_GetHome();
    const std::string prefix = home == "/" ? home : home + "/";
    return path.compare(0, prefix.size(), prefix) == 0 && access(home.c_str(), W_OK) != 0;
}

void keepLogAdvice(const char *pCfgPath, const char *pSection) {
    const char *pHomeVar = SEnv_GetAppHomeVar();
    std::string appender;
    std::string path;
    int err = 0;
    LogAdvice &a = __logAdvice;
    a.isFailed = true;
    a.isPending = true;
    if (!findUnwritableLogFile(pCfgPath, pSection, appender, path, err)) {
        snprintf(a.what, sizeof(a.what), "Correct the log section, the lines above name what is wrong with it");
        snprintf(a.params, sizeof(a.params), "cfgFile[%s], loggerSection[%s]", pCfgPath, pSection);
        return;
    }
    if (isUnderUnwritableHome(path)) {
        snprintf(a.what, sizeof(a.what), TESTER_HOME_WRITE_ADVICE ": the log file is to go under the home, which "
                "you may not write", pHomeVar);
    } else if (err == ENOENT) {
        snprintf(a.what, sizeof(a.what), "The log file cannot be written, its folder does not exist: create the "
                "folder, or set log.file of [%s] to a file you can write", appender.c_str());
    } else {
        snprintf(a.what, sizeof(a.what), "The log file cannot be written (%s): let yourself write it, or set "
                "log.file of [%s] to a file you can write", NuvErrno_Strerror(err), appender.c_str());
    }
    snprintf(a.params, sizeof(a.params), "logFile[%s], cfgFile[%s], %s[%s]", path.c_str(), pCfgPath, pHomeVar,
            TesterHome_VarValue());
}

// The found configuration file, if the user can read it: 0, or -1 after its line.
int32_t checkReadable(const char *pPath) {
    const int fd = open(pPath, O_RDONLY | O_CLOEXEC);
    struct stat st;
    const int err = fd < 0 ? errno : fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
    if (fd >= 0) {
        close(fd);
    }
    if (err == 0) {
        return 0;
    }
    const char *pHomeVar = SEnv_GetAppHomeVar();
    SLOG_ERROR("Can not read config file, %s! cfgFile[%s], error[%d - %s]. Make it a file you can read, or set %s "
            "to a folder that holds one.", err == EACCES ? "permission denied" : NuvErrno_Strerror(err), pPath, err,
            NuvErrno_Strerror(err), pHomeVar);
    return -1;
}

}  // namespace

const char *TesterHome_VarValue(void) {
    const char *pHomeVar = SEnv_GetAppHomeVar();
    const char *pHome = pHomeVar[0] ? getenv(pHomeVar) : nullptr;
    return pHome ? pHome : "";
}

int32_t TesterHome_Check(void) {
    const char *pHomeValue = TesterHome_VarValue();
    if (!pHomeValue[0]) {
        return 0;
    }
    const char *pHome = SEnv_GetHome();
    struct stat st;
    const char *pWhat = nullptr;
    if (stat(pHome, &st) != 0) {
        pWhat = errno == EACCES ? "the folder cannot be read: permission denied" : "the folder does not exist";
    } else if (!S_ISDIR(st.st_mode)) {
        pWhat = "it is not a folder";
    } else if (access(pHome, X_OK) != 0) {
        pWhat = "the folder cannot be read: permission denied";
    } else {
        return 0;
    }
    const char *pHomeVar = SEnv_GetAppHomeVar();
    SLOG_ERROR("Invalid %s, %s! %s[%s]. Set %s to a folder of yours that holds the configuration file.", pHomeVar,
            pWhat, pHomeVar, pHomeValue, pHomeVar);
    return -1;
}

int32_t TesterHome_StartLogger(const char *pCfgFile, const char *pSection, F_TESTER_INIT_LOGGER_T fnInitLogger,
        bool isAdviceLater) {
    if (TesterHome_Check() != 0) {
        return -1;
    }
    const char *pHomeVar = SEnv_GetAppHomeVar();
    const char *pHomeValue = TesterHome_VarValue();
    char path[kPathSize];
    if (!SEnv_GetCfgFilePath(path, pCfgFile)) {
        const char *pHome = SEnv_GetHome();
        SLOG_ERROR("Can not found config file! cfgFile[%s], %s[%s]%s, lookedFor[%s/%s, %s/conf/%s, %s]. "
                "Set %s to the folder that holds it.", pCfgFile, pHomeVar, pHomeValue,
                pHomeValue[0] ? "" : " (not set)", pHome, pCfgFile, pHome, pCfgFile, namedPath(pCfgFile).c_str(),
                pHomeVar);
        return -1;
    }
    if (checkReadable(path) != 0) {
        return -1;
    }
    if (!fnInitLogger(pCfgFile, pSection)) {
        // The run goes on without its log file; the console, where the lines then go, takes only
        // what a user must see.
        SLog_SetMinLogLevel(&__NUV_slogLevels[SLOG_LEVEL_WARN]);
        keepLogAdvice(path, pSection);
        if (!isAdviceLater) {
            __logAdvice.isPending = false;
            SLOG_ERROR("Init logger failure, Ignored! %s; until then only WARN and above are logged, on the console. "
                    "%s", __logAdvice.what, __logAdvice.params);
        }
    }
    return 0;
}

bool TesterHome_IsLogBuilt(void) {
    return !__logAdvice.isFailed;
}

void TesterHome_AdviseLog(void) {
    if (__logAdvice.isPending) {
        __logAdvice.isPending = false;
        SLOG_ERROR("Init logger failure! %s; the run does not go on without its log. %s", __logAdvice.what,
                __logAdvice.params);
    }
}
