#define SLOG_THIS_MASK      0
#define SLOG_SOURCE_NAME    "tester_home"

#include "common/tester_home.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "log/nuv_log.h"
#include "util/nuv_app_info.h"

namespace {

// Room of a path: the lookup's own.
constexpr size_t kPathSize = SENV_MAX_PATH_SIZE;

// The last place the lookup tries: the name itself, which a relative name takes from the working
// directory (the program's folder once the sub-command frame has run).
std::string namedPath(const char *pCfgFile) {
    char workDir[kPathSize];
    if (pCfgFile[0] == '/' || !getcwd(workDir, sizeof(workDir))) {
        return pCfgFile;
    }
    return std::string(workDir) + (workDir[1] ? "/" : "") + pCfgFile;
}

}  // namespace

const char *TesterHome_VarValue(void) {
    const char *pHomeVar = SEnv_GetAppHomeVar();
    const char *pHome = pHomeVar[0] ? getenv(pHomeVar) : nullptr;
    return pHome ? pHome : "";
}

int32_t TesterHome_StartLogger(const char *pCfgFile, const char *pSection, F_TESTER_INIT_LOGGER_T fnInitLogger) {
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
    if (!fnInitLogger(pCfgFile, pSection)) {
        // The run goes on without its log file; the console, where the lines then go, takes only
        // what a user must see.
        SLog_SetMinLogLevel(&__NUV_slogLevels[SLOG_LEVEL_WARN]);
        SLOG_ERROR("Init logger failure, Ignored! " TESTER_HOME_WRITE_ADVICE ", or correct the log section; until "
                "then only WARN and above are logged, on the console. cfgFile[%s], loggerSection[%s], %s[%s]",
                pHomeVar, path, pSection, pHomeVar, pHomeValue);
    }
    return 0;
}
