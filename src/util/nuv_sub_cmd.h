#ifndef PEV_UTIL_NUV_SUB_CMD_H
#define PEV_UTIL_NUV_SUB_CMD_H

#include <stdint.h>
#include <stdio.h>
#include "util/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Main function of a sub-command; argv[0] is the sub-command's name as typed. */
typedef int32_t (*F_SUBCMD_START_T)(int32_t argc, char **argv);
/* Prints the sub-command's own usage; called by the program's code, never by the frame. */
typedef void (*F_SUBCMD_USAGE_T)(void);

/*
 * One row of a program's sub-command table. An alias is one more row with the same functions
 * under another name. A row whose start is NULL ends the table; a row whose name is NULL never
 * matches but does not end it.
 */
typedef struct SSubCmd {
    const char          *name;
    F_SUBCMD_START_T    start;
    F_SUBCMD_USAGE_T    startUsage;
} SSubCmd;

/* The program's own options; argc counts argv[0] and the options before the sub-command
 * (the whole vector and a NULL row when no sub-command was given). Non-zero ends the program. */
typedef int32_t (*F_SUBCMD_PARSE_MAIN_PARAMS_T)(int32_t argc, char **argv, const SSubCmd *pCmd);
/* Context hooks; a negative result is a failure. */
typedef int32_t (*F_SUBCMD_INIT_CONTEXT_T)(void);
typedef int32_t (*F_SUBCMD_RELEASE_CONTEXT_T)(void);

/* Room of one expanded usage or banner line (8191 characters and the NUL). */
#define SUBCMD_MAX_MESSAGE_SIZE     8192

/*
 * Runs a program: prepares the process (opening the environment store when the program has one;
 * it makes none), finds the sub-command (case-insensitive, the first argument naming a row;
 * -v/--version and -h/--help act only before it), calls the hooks and the row's start function. Returns the program's exit status: the start function's result,
 * 0 after version or help, -22 for an invalid table or arguments, or initContext's failure.
 * Usage and banner lines are NULL-terminated arrays of macro texts (either may be NULL).
 */
PEV_API int32_t SubCmd_Main(const SSubCmd *pCmdTable, int32_t cmdCount, const char **ppUsageLines,
        const char **ppBannerLines, F_SUBCMD_PARSE_MAIN_PARAMS_T fnParseMainParams,
        F_SUBCMD_INIT_CONTEXT_T fnInitContext, F_SUBCMD_RELEASE_CONTEXT_T fnReleaseContext,
        int32_t argc, char **argv);

/* The base name of argv0; "" for NULL or empty. */
PEV_API const char *SubCmd_GetAppName(const char *pArgv0);

/* Writes the macro-expanded text (at most 8191 characters); fputs's result, EOF for NULL. */
PEV_API int SubCmd_PrintMessage(FILE *pStream, const char *pText);
/* The same for each line of a NULL-terminated array; the last write's result, 0 for NULL. */
PEV_API int SubCmd_PrintMessages(FILE *pStream, const char **ppLines);
/* SubCmd_PrintMessages on standard error. */
PEV_API int SubCmd_Usage(const char **ppLines);
/* The short version information and a line end. */
PEV_API int SubCmd_PrintVersionInfo(FILE *pStream);

/* Opens the environment store when the home is valid: 1, or 0 (with a message on stderr). */
PEV_API int32_t SubCmd_InitCmdContext(void);
/* The same without the messages. */
PEV_API int32_t SubCmd_InitCmdContextQuiet(void);

/* Record the caller as the running main process of the system (with its process group) or
 * of a subsystem, opening (and making) the store when none is open; the result of writing the
 * status. */
PEV_API int32_t SubCmd_SetSystemRunningStatusInMaster(void);
PEV_API int32_t SubCmd_SetSubsysRunningStatusInMaster(const char *pSubsystem);

/*
 * Sends SIGTERM to a running program: pid 0 or less takes the recorded main process. Sends only
 * when the store marks it running or force is set, and only when the process is still one of
 * this program (its executable is this process's or is named after the system or subsystem):
 * a recorded pid that now belongs to another program is left alone. 0 sent or nothing to do,
 * -1 no process known, -2 sending failed.
 */
PEV_API int32_t SubCmd_StopSystemByPid(int32_t pid, int32_t force);
PEV_API int32_t SubCmd_StopSubsysByPid(const char *pSubsystem, int32_t pid, int32_t force);

#ifdef __cplusplus
}
#endif
#endif /* PEV_UTIL_NUV_SUB_CMD_H */
