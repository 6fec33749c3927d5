/*
 * Supplies the start-up hooks of a tester program: it stores the application's identity, installs
 * the stop handlers and handles the options in front of the sub-command. The usage list set by
 * _TesterMain_SetMainUsages is the one state shared here, and _TesterMain_ParseMainParams prints
 * it when no sub-command usage applies.
 */
#include "common/tester_main.hpp"

#include <getopt.h>

#include <cstdio>

#include "common/tester_stop.hpp"
#include "common/tester_util.hpp"
#include "util/nuv_app_info.h"

namespace {

const char **__mainUsages = nullptr;

// The null flag makes getopt_long return 'h' for --help, the same value as for -h; the zeroed
// entry ends the table.
const struct option _mainLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

void _TesterMain_StoreAppInfo(const char *pAppName, const char *pAppFullname) {
    SEnv_SetAppHomeVar("APP_HOME");
    SEnv_SetAppEnvNumVar("ENV_NUM");
    SEnv_SetAppHostNumVar("HOST_NUM");
    SEnv_SetAppSetNumVar("SET_NUM");
    SEnv_SetAppName(pAppName);
    SEnv_SetAppFullname(pAppFullname);
    SEnv_SetAppVersion("0.15.12");
    SEnv_SetAppVersionTag("[APP_VERSION_TAG]");
    SEnv_SetAppVersionDetail("v20210323");
    // Before the frame changes into the program's directory.
    TesterUtil_KeepStartWorkDir();
}

// Only the pointer is kept, so the array must stay valid until the options have been parsed.
void _TesterMain_SetMainUsages(const char **ppUsages) {
    __mainUsages = ppUsages;
}

int32_t _TesterMain_InitContext(void) {
    // Before the sub-command starts any thread: the threads share the handlers.
    TesterStop_Install();
    return 0;
}

int32_t _TesterMain_ReleaseContext(void) {
    return 0;
}

int32_t _TesterMain_ParseMainParams(int32_t argc, char **argv, const SSubCmd *pCmd) {
    // getopt keeps its position in globals, so the scan is set back to the first argument.
    optind = 1;
    opterr = 1;
    int c = 0;
    // getopt_long reports an unknown option itself; the program goes on without it.
    while ((c = getopt_long(argc, argv, "h", _mainLongOptions, nullptr)) != -1) {
        // Help is handled before the check for a sub-command, so -h alone prints the main usage
        // and returns -22, not the error below.
        if (c == 'h') {
            if (pCmd && pCmd->startUsage) {
                pCmd->startUsage();
            } else {
                SubCmd_Usage(__mainUsages);
            }
            return -22;
        }
    }
    if (pCmd) {
        return 0;
    }
    fprintf(stderr, "ERROR: Invalid parameters. Can't found the sub command!\n\n");
    SubCmd_Usage(__mainUsages);
    return -1;
}
