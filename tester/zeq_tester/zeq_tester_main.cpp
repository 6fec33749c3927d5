// zeq_tester: the market-data side's test program, one sub-command per kind of test.
#include "common/tester_main.hpp"
#include "common/tester_stop.hpp"
#include "util/nuv_app_info.h"
#include "util/nuv_sub_cmd.h"
#include "zeq_tester/zeq_tester.hpp"

namespace {

// Maps a command word to its start and usage functions. A command has two rows, the long name and
// the short one, and both must name the same pair of functions. The row of null pointers closes
// the table, so new rows go above it.
const SSubCmd __cmds[] = {
    {"async-tcp", ZeqAsyncTcpTester_Start, ZeqAsyncTcpTester_StartUsage},
    {"atcp", ZeqAsyncTcpTester_Start, ZeqAsyncTcpTester_StartUsage},
    {"async-udp", ZeqAsyncUdpTester_Start, ZeqAsyncUdpTester_StartUsage},
    {"audp", ZeqAsyncUdpTester_Start, ZeqAsyncUdpTester_StartUsage},
    {"query", ZeqQryTester_Start, ZeqQryTester_StartUsage},
    {"qry", ZeqQryTester_Start, ZeqQryTester_StartUsage},
    {"tcp-mktdt", ZeqTcpTester_Start, ZeqTcpTester_StartUsage},
    {"tcp", ZeqTcpTester_Start, ZeqTcpTester_StartUsage},
    {"udp-mktdt", ZeqUdpTester_Start, ZeqUdpTester_StartUsage},
    {"udp", ZeqUdpTester_Start, ZeqUdpTester_StartUsage},
    {nullptr, nullptr, nullptr},
};
// The closing row is not counted: eleven rows give 10. The number follows the table by itself when
// rows are added.
constexpr int32_t kCmdCount = static_cast<int32_t>(sizeof(__cmds) / sizeof(__cmds[0])) - 1;

// Command names are repeated here by hand, so a change to the table above needs one here as well.
const char *__usages[] = {
    "Usage: @{SYSTEM_NAME} <command> [command-options]\n",
    "\n",
    "Commands are:\n",
    "    async-tcp (atcp)            execute async tcp market data receive test\n",
    "    async-udp (audp)            execute async udp market data receive test\n",
    "    query (qry)                 execute query service test\n",
    "    tcp-mktdt (tcp)             execute tcp market data service test\n",
    "    udp-mktdt (udp)             execute udp market data service test\n",
    "\n",
    "Samples:\n",
    "    ./zeq_tester atcp \n",
    "    ./zeq_tester audp \n",
    "    ./zeq_tester qry -m'80 {\"exchId\":1,\"mdProductType\":1,\"instrId\":600000};' \n",
    "\n",
    "==================================================\n",
    "${APP_FULL_VERSION_INFO}",
    "\n\n",
    nullptr,
};

}  // namespace

// Stores the program's name and usage text first, then lets SubCmd_Main choose the sub-command.
// Its result passes through TesterStop_ExitStatus on the way out.
int main(int argc, char **argv) {
    _TesterMain_StoreAppInfo("zeq_tester", "ZEQ Tester");
    _TesterMain_SetMainUsages(__usages);
    // A run ended by SIGINT or SIGTERM says so in the exit status.
    return TesterStop_ExitStatus(SubCmd_Main(__cmds, kCmdCount, __usages, nullptr, _TesterMain_ParseMainParams,
            _TesterMain_InitContext, _TesterMain_ReleaseContext, argc, argv));
}
