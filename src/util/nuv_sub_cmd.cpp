// Program frame: sub-command dispatch, usage and version texts, and the running-status records
// that let one invocation of a program stop another.
#include "util/nuv_sub_cmd.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/types.h>
#include <unistd.h>

#include "log/nuv_log.h"
#include "net/nuv_socket_io.h"
#include "util/file_util.h"
#include "util/nuv_app_info.h"
#include "util/nuv_env_store.h"
#include "util/nuv_macro.h"
#include "util/nuv_process_manage.h"
#include "util/nuv_runtime_env.h"
#include "util/result.hpp"
#include "util/string_helpers.h"

namespace {

constexpr int32_t kInvalidArgs = -EINVAL;
// The version text is cut to what a terminal line is expected to hold.
constexpr int32_t kVersionInfoSize = 256;
// The kernel keeps a thread's command name in 16 bytes with the NUL.
constexpr size_t kCommNameLen = 15;
// The system name is kept to 63 characters.
constexpr int32_t kSystemNameSize = 64;

bool isCaseEqual(const char *pA, const char *pB) {
    return SStr_Strncasecmp(pA, pB, UINT32_MAX) == 0;
}

bool isVersionOption(const char *pArg) {
    return isCaseEqual(pArg, "--version") || isCaseEqual(pArg, "-v");
}

bool isHelpOption(const char *pArg) {
    return isCaseEqual(pArg, "--help") || isCaseEqual(pArg, "-h");
}

// The stop rows must run even when the context cannot be built: stopping a broken installation
// is exactly when that happens.
bool isStopCommand(const char *pName) {
    return isCaseEqual(pName, "stop") || isCaseEqual(pName, "sp");
}

int32_t findCommand(const SSubCmd *pCmdTable, int32_t cmdCount, const char *pArg) {
    for (int32_t i = 0; i < cmdCount && pCmdTable[i].start; ++i) {
        if (pCmdTable[i].name && isCaseEqual(pCmdTable[i].name, pArg)) {
            return i;
        }
    }
    return -1;
}

int32_t failWithUsage(const char *pMessage, const char **ppUsageLines) {
    fputs(pMessage, stderr);
    SubCmd_Usage(ppUsageLines);
    return kInvalidArgs;
}

int32_t runInitContext(F_SUBCMD_INIT_CONTEXT_T fnInitContext, const char *pCmdName) {
    if (!fnInitContext) {
        return 0;
    }
    int32_t ret = fnInitContext();
    if (ret >= 0) {
        return 0;
    }
    if (pCmdName && isStopCommand(pCmdName)) {
        fprintf(stderr, "ERROR: Init context failure! Ignore and continue stopping... ('%s')\n\n",
                SEnv_GetSystemName());
        return 0;
    }
    fprintf(stderr, "ERROR: Init context failure! ('%s')\n\n", SEnv_GetSystemName());
    return ret;
}

int32_t runCommand(const SSubCmd *pCmd, const char **ppBannerLines, F_SUBCMD_RELEASE_CONTEXT_T fnReleaseContext,
        int32_t argc, char **argv) {
    if (ppBannerLines) {
        SubCmd_Usage(ppBannerLines);
    }
    int32_t ret = pCmd->start(argc, argv);
    if (fnReleaseContext && fnReleaseContext() < 0) {
        SLOG_ERROR("Release context failure!");
    }
    return ret;
}

// Reads a symbolic link of /proc; a replaced executable reads as "path (deleted)", which still
// names the program.
bool readProcLink(const char *pPath, char *pBuf, size_t size) {
    ssize_t len = readlink(pPath, pBuf, size - 1);
    if (len <= 0) {
        return false;
    }
    pBuf[len] = '\0';
    static constexpr char kDeleted[] = " (deleted)";
    size_t n = static_cast<size_t>(len);
    if (n > sizeof(kDeleted) - 1 && strcmp(pBuf + n - (sizeof(kDeleted) - 1), kDeleted) == 0) {
        pBuf[n - (sizeof(kDeleted) - 1)] = '\0';
    }
    return true;
}

bool readProcComm(int32_t pid, char *pBuf, size_t size) {
    char path[64];
    snprintf(path, sizeof(path), "/proc/%d/comm", pid);
    FILE *pFile = fopen(path, "re");
    if (!pFile) {
        return false;
    }
    bool ok = fgets(pBuf, static_cast<int>(size), pFile) != nullptr;
    fclose(pFile);
    if (ok) {
        pBuf[strcspn(pBuf, "\n")] = '\0';
    }
    return ok;
}

// A recorded pid outlives a crashed program and may since have been given to any process. It is
// taken as ours when it runs this very executable, or one named after the system (the master may
// stop a subsystem built as another program); the command name covers processes whose
// executable link we may not read. A pid without a process is left to the signal to report.
bool isProcessOfProgram(int32_t pid, const char *pName) {
    char path[64];
    snprintf(path, sizeof(path), "/proc/%d", pid);
    if (access(path, F_OK) != 0) {
        return true;
    }
    char exe[4096];
    char selfExe[4096];
    snprintf(path, sizeof(path), "/proc/%d/exe", pid);
    bool hasExe = readProcLink(path, exe, sizeof(exe));
    if (hasExe && readProcLink("/proc/self/exe", selfExe, sizeof(selfExe)) && strcmp(exe, selfExe) == 0) {
        return true;
    }
    if (!pName || !*pName) {
        return false;
    }
    if (hasExe && strcmp(SFile_GetBaseName(exe), pName) == 0) {
        return true;
    }
    char comm[32];
    return readProcComm(pid, comm, sizeof(comm)) && strncmp(comm, pName, kCommNameLen) == 0 &&
            (strlen(pName) >= kCommNameLen || strcmp(comm, pName) == 0);
}

int32_t stopByPid(const char *pName, int32_t pid, int32_t recordedPid, int32_t isRunning, int32_t force) {
    if (pid <= 0) {
        pid = recordedPid;
        if (pid <= 0) {
            return -1;
        }
    }
    if (!isRunning && !force) {
        return 0;
    }
    if (!isProcessOfProgram(pid, pName)) {
        SLOG_WARN("Process is not the program, leave it alone! pid[%d], name[%s]", pid, pName ? pName : "");
        return 0;
    }
    return SProc_Abort(pid) == 0 ? 0 : -2;
}

// Whether the system's directory of the environment store is there already, under a home that is.
bool hasSystemStore() {
    char dir[SENV_MAX_PATH_SIZE];
    const int n = snprintf(dir, sizeof(dir), "%s/.env/%s", SEnv_GetHome(), SEnv_GetSystemName());
    return n > 0 && static_cast<size_t>(n) < sizeof(dir) && SEnv_IsHomeValid() && SFile_IsDir(dir);
}

// Opens the store only when the program has one: printing the usage or the version must create,
// write and log nothing, also under a home that is not the user's to write. The store is made by
// the first record written into it (the running-status functions below, or SEnv_InitSysEnv of a
// sub-system), where a home that cannot take it is reported by the program that needs it.
void openExistingStore() {
    if (!hasSystemStore() || !SubCmd_InitCmdContextQuiet()) {
        return;
    }
    // The store was not open when the name was set; a store that holds it already is left as it is.
    char stored[kSystemNameSize];
    const char *pName = SEnv_GetSystemName();
    if (!SEnv_GetEnv(stored, sizeof(stored), SENV_KEY_SYSTEM_NAME) || strcmp(stored, pName) != 0) {
        SEnv_SetSystemName(pName);
    }
}

// The running-status records need the store: one not open yet is opened, and made, now.
bool ensureStore() {
    return SEnv_GetEnvStorage()[0] || SubCmd_InitCmdContextQuiet();
}

}  // namespace

int32_t SubCmd_Main(const SSubCmd *pCmdTable, int32_t cmdCount, const char **ppUsageLines,
        const char **ppBannerLines, F_SUBCMD_PARSE_MAIN_PARAMS_T fnParseMainParams,
        F_SUBCMD_INIT_CONTEXT_T fnInitContext, F_SUBCMD_RELEASE_CONTEXT_T fnReleaseContext,
        int32_t argc, char **argv) {
    const char *pArgv0 = argc > 0 && argv ? argv[0] : nullptr;
    SIo_CloseStdoutBuffer();
    SEnv_ResolveStartDir(pArgv0);
    SEnv_SetSystemName(SubCmd_GetAppName(pArgv0));
    openExistingStore();

    if (!pCmdTable) {
        fputs("ERROR: Invalid parameters. Invalid CMD List!\n\n", stderr);
        return kInvalidArgs;
    }
    if (cmdCount <= 0) {
        int32_t ret = runInitContext(fnInitContext, nullptr);
        if (ret < 0) {
            return ret;
        }
        return runCommand(&pCmdTable[0], ppBannerLines, fnReleaseContext, argc, argv);
    }

    for (int32_t i = 1; i < argc && argv; ++i) {
        const char *pArg = argv[i];
        if (!pArg || !*pArg) {
            continue;
        }
        int32_t row = findCommand(pCmdTable, cmdCount, pArg);
        if (row < 0) {
            if (isVersionOption(pArg)) {
                SubCmd_PrintVersionInfo(stdout);
                return 0;
            }
            if (isHelpOption(pArg)) {
                SubCmd_Usage(ppUsageLines);
                return 0;
            }
            continue;
        }

        const SSubCmd *pCmd = &pCmdTable[row];
        if (!fnParseMainParams) {
            if (i != 1) {
                return failWithUsage("ERROR: Invalid parameters. Can't parse the main parameters!\n\n", ppUsageLines);
            }
        } else {
            int32_t ret = runInitContext(fnInitContext, pCmd->name);
            if (ret < 0) {
                return ret;
            }
            ret = fnParseMainParams(i, argv, pCmd);
            if (ret != 0) {
                return ret;
            }
        }
        return runCommand(pCmd, ppBannerLines, fnReleaseContext, argc - i, argv + i);
    }

    if (!fnParseMainParams) {
        return failWithUsage("ERROR: Invalid parameters. Can't found the sub command!\n\n", ppUsageLines);
    }
    int32_t ret = runInitContext(fnInitContext, nullptr);
    if (ret < 0) {
        return ret;
    }
    return fnParseMainParams(argc, argv, nullptr);
}

const char *SubCmd_GetAppName(const char *pArgv0) {
    if (!pArgv0 || !*pArgv0) {
        return "";
    }
    const char *pName = SFile_GetBaseName(pArgv0);
    return pName ? pName : "";
}

int SubCmd_PrintMessage(FILE *pStream, const char *pText) {
    if (unlikely(!pStream || !pText)) {
        return EOF;
    }
    char buf[SUBCMD_MAX_MESSAGE_SIZE];
    SStr_ReplaceAllVar(buf, SUBCMD_MAX_MESSAGE_SIZE - 1, pText);
    return fputs(buf, pStream);
}

int SubCmd_PrintMessages(FILE *pStream, const char **ppLines) {
    int ret = 0;
    for (int32_t i = 0; ppLines && ppLines[i]; ++i) {
        ret = SubCmd_PrintMessage(pStream, ppLines[i]);
    }
    return ret;
}

int SubCmd_Usage(const char **ppLines) {
    return SubCmd_PrintMessages(stderr, ppLines);
}

int SubCmd_PrintVersionInfo(FILE *pStream) {
    if (unlikely(!pStream)) {
        return EOF;
    }
    char buf[kVersionInfoSize];
    buf[0] = '\0';
    SEnv_GetAppSimplifyVersionInfo(buf, sizeof(buf));
    fputs(buf, pStream);
    return fputs("\n", pStream);
}

int32_t SubCmd_InitCmdContext(void) {
    if (!SEnv_IsHomeValid()) {
        fprintf(stderr, "[ERROR] Invalid application home directory (%s)!\n", "APP_HOME");
        return 0;
    }
    if (!SEnv_InitSysEnv(nullptr)) {
        fputs("[ERROR] Init application global environment failure!\n", stderr);
        return 0;
    }
    return 1;
}

int32_t SubCmd_InitCmdContextQuiet(void) {
    return SEnv_IsHomeValid() && SEnv_InitSysEnv(nullptr) ? 1 : 0;
}

int32_t SubCmd_SetSystemRunningStatusInMaster(void) {
    ensureStore();
    SEnv_SetMainProcessId(static_cast<int32_t>(getpid()));
    SEnv_SetMainPGroupId(static_cast<int32_t>(getpgrp()));
    return SEnv_SetSystemStatus(1);
}

int32_t SubCmd_SetSubsysRunningStatusInMaster(const char *pSubsystem) {
    ensureStore();
    SEnv_SetSubsystemMainProcessId(pSubsystem, static_cast<int32_t>(getpid()));
    return SEnv_SetSubsystemStatus(pSubsystem, 1);
}

int32_t SubCmd_StopSystemByPid(int32_t pid, int32_t force) {
    return stopByPid(SEnv_GetSystemName(), pid, pid > 0 ? 0 : SEnv_GetMainProcessId(), SEnv_IsRunning(), force);
}

int32_t SubCmd_StopSubsysByPid(const char *pSubsystem, int32_t pid, int32_t force) {
    return stopByPid(pSubsystem, pid, pid > 0 ? 0 : SEnv_GetSubsystemMainProcessId(pSubsystem),
            SEnv_IsSubsystemRunning(pSubsystem), force);
}
