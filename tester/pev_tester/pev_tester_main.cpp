// pev_tester: the order side's test program, one sub-command per kind of test.
#include "common/tester_main.hpp"
#include "common/tester_stop.hpp"
#include "pev_tester/pev_tester.hpp"
#include "util/nuv_app_info.h"
#include "util/nuv_sub_cmd.h"

namespace {

// Each row pairs a command name with its start function and its usage function. A short alias is a
// row of its own with the same two functions, so a change to "order" has to be made in "ord" as
// well; "cancel" has no alias. The all-null row closes the table and must stay last.
const SSubCmd __cmds[] = {
    {"async-rpt", PevAsyncRptTester_Start, PevAsyncRptTester_StartUsage},
    {"arpt", PevAsyncRptTester_Start, PevAsyncRptTester_StartUsage},
    {"async-ord", PevAsyncOrdTester_Start, PevAsyncOrdTester_StartUsage},
    {"aord", PevAsyncOrdTester_Start, PevAsyncOrdTester_StartUsage},
    {"report", PevRptTester_Start, PevRptTester_StartUsage},
    {"rpt", PevRptTester_Start, PevRptTester_StartUsage},
    {"order", PevOrdTester_Start, PevOrdTester_StartUsage},
    {"ord", PevOrdTester_Start, PevOrdTester_StartUsage},
    {"cancel", PevCancelTester_Start, PevCancelTester_StartUsage},
    {"query", PevQryTester_Start, PevQryTester_StartUsage},
    {"qry", PevQryTester_Start, PevQryTester_StartUsage},
    {nullptr, nullptr, nullptr},
};
// The closing null row is left out of the count: 12 rows give 11 commands. Adding a row above it
// needs no change here.
constexpr int32_t kCmdCount = static_cast<int32_t>(sizeof(__cmds) / sizeof(__cmds[0])) - 1;

// Pieces of the general help text, ended by a null pointer. The command list is written by hand
// and nothing ties it to __cmds, so a new command needs a line here too.
const char *__usages[] = {
    "Usage: @{SYSTEM_NAME} <command> [command-options]\n",
    "\n",
    "Commands are:\n",
    "    async-rpt (arpt)            execute async-api report service test\n",
    "    async-ord (aord)            execute async-api order service test\n",
    "    report (rpt)                execute report service test\n",
    "    order (ord)                 execute order service test\n",
    "    cancel                      execute order cancel request test\n",
    "    query (qry)                 execute query service test\n",
    "\n",
    "Samples:\n",
    "    ./pev_tester arpt -orpt.txt -Ostats.txt \n",
    "    ./pev_tester ord -m '0x01 {\"mktId\":1, \"invAcctId\":\"A188800001\", \"securityId\":\"600000\", \"bsType\":1, "
            "\"ordType\":0, \"ordQty\":100, \"ordPrice\":12345, \"origClOrdId\":0, \"userInfo\":123};' -d200 -n10000 -s-1\n",
    "    ./pev_tester ord -m '0x01 {\"mktId\":2, \"invAcctId\":\"0188800001\", \"securityId\":\"000001\", \"bsType\":1, "
            "\"ordType\":0, \"ordQty\":100, \"ordPrice\":12345, \"origClOrdId\":0, \"userInfo\":123};' -d200 -n10000 -s-1\n",
    "\n",
    "==================================================\n",
    "${APP_FULL_VERSION_INFO}",
    "\n\n",
    nullptr,
};

}  // namespace

// The application name and the usage text are stored before SubCmd_Main runs, which gets the
// parameter, init and release hooks along with the table. Its result reaches the shell only
// through TesterStop_ExitStatus.
int main(int argc, char **argv) {
    _TesterMain_StoreAppInfo("pev_tester", "PEV Tester");
    _TesterMain_SetMainUsages(__usages);
    // A run ended by SIGINT or SIGTERM says so in the exit status.
    return TesterStop_ExitStatus(SubCmd_Main(__cmds, kCmdCount, __usages, nullptr, _TesterMain_ParseMainParams,
            _TesterMain_InitContext, _TesterMain_ReleaseContext, argc, argv));
}
