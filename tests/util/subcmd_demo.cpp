// A small program built on the sub-command frame; the frame's tests run it with argument lists.
// Its hooks print what they see to standard output so a test can read the order of the calls.
// Environment switches: DEMO_NO_PARSER (no main-option parser), DEMO_INIT_FAIL (initContext
// fails with -5), DEMO_PARSE_RESULT (the parser's result), DEMO_COUNT (the row count given).
#include <cstdio>
#include <cstdlib>

#include "util/nuv_app_info.h"
#include "util/nuv_sub_cmd.h"

namespace {

void printArgs(const char *pWho, int32_t argc, char **argv) {
    printf("%s(%d)", pWho, argc);
    for (int32_t i = 0; i < argc; ++i) {
        printf(" %s", argv[i]);
    }
    printf("\n");
}

int32_t startOrder(int32_t argc, char **argv) {
    printArgs("order", argc, argv);
    return 3;
}

int32_t startQuery(int32_t argc, char **argv) {
    printArgs("query", argc, argv);
    return 0;
}

// "stop [pid [force]]": stops the recorded or given process and prints the result.
int32_t startStop(int32_t argc, char **argv) {
    int32_t pid = argc > 1 ? atoi(argv[1]) : 0;
    int32_t force = argc > 2 ? atoi(argv[2]) : 0;
    printf("stop %d\n", SubCmd_StopSystemByPid(pid, force));
    return 0;
}

const SSubCmd kCmds[] = {
    {"order", startOrder, nullptr},
    {"ord", startOrder, nullptr},
    {"query", startQuery, nullptr},
    {"stop", startStop, nullptr},
    {nullptr, nullptr, nullptr},
};

const char *kUsage[] = {"Usage: @{SYSTEM_NAME} <order|query|stop> ...\n", "  -v  version\n", nullptr};
const char *kBanner[] = {"== @{APP_NAME} ==\n", nullptr};

int32_t initContext() {
    printf("init\n");
    return getenv("DEMO_INIT_FAIL") ? -5 : 0;
}

int32_t releaseContext() {
    printf("release\n");
    return 0;
}

int32_t parseMainParams(int32_t argc, char **argv, const SSubCmd *pCmd) {
    printf("parse(%d) %s", argc, pCmd ? pCmd->name : "(none)");
    for (int32_t i = 1; i < argc; ++i) {
        printf(" %s", argv[i]);
    }
    printf("\n");
    const char *pResult = getenv("DEMO_PARSE_RESULT");
    return pResult ? atoi(pResult) : 0;
}

}  // namespace

int main(int argc, char **argv) {
    SEnv_SetAppHomeVar("DEMO_HOME");
    SEnv_SetAppName("demo");
    SEnv_SetAppVersion("1.2.3");
    SEnv_SetAppVersionDetail("build 7");
    const char *pCount = getenv("DEMO_COUNT");
    int32_t count = pCount ? atoi(pCount) : 4;
    return SubCmd_Main(kCmds, count, kUsage, getenv("DEMO_NO_BANNER") ? nullptr : kBanner,
            getenv("DEMO_NO_PARSER") ? nullptr : parseMainParams, initContext, releaseContext, argc, argv);
}
