// The sub-commands of zeq_tester and what they share.
#ifndef PEV_TESTER_ZEQ_TESTER_ZEQ_TESTER_HPP
#define PEV_TESTER_ZEQ_TESTER_ZEQ_TESTER_HPP

#include <getopt.h>

#include <cstdint>
#include <functional>

#include "net/general_client_env/remote_cfg.h"

// The configuration file every sub-command reads (found under the home, its conf folder, or as named).
#define _TESTER_CFG_FILENAME            "zeq_tester.conf"
#define _TESTER_LOG_SECTION             "log"
#define _TESTER_CLIENT_SECTION          "zeq_client"

int32_t ZeqAsyncTcpTester_Start(int32_t argc, char **argv);
void ZeqAsyncTcpTester_StartUsage(void);
int32_t ZeqAsyncUdpTester_Start(int32_t argc, char **argv);
void ZeqAsyncUdpTester_StartUsage(void);
int32_t ZeqTcpTester_Start(int32_t argc, char **argv);
void ZeqTcpTester_StartUsage(void);
int32_t ZeqUdpTester_Start(int32_t argc, char **argv);
void ZeqUdpTester_StartUsage(void);
int32_t ZeqQryTester_Start(int32_t argc, char **argv);
void ZeqQryTester_StartUsage(void);

// A sub-command's own option: getopt's result and argument (for a long-only option, c 0 and its
// name in place of the argument, the value in optarg); 0, -22 after its message, or 1 for an
// option it does not know.
typedef std::function<int32_t(int c, const char *pArg)> ZeqTesterOptionHandler;

// The option loop of every sub-command: --source-type and --driver-id here, the others to fnOwn.
// Unknown options and leftover arguments get their messages and the usage; -h the usage. 0 or -22.
int32_t ZeqTester_ParseOptions(int32_t argc, char **argv, const char *pShortOptions, const struct option *pLongOptions,
        void (*fnUsage)(void), const ZeqTesterOptionHandler &fnOwn);

// One channel's keys of the market-data tester's file, for the log-on advice
// (F_TESTER_PARSE_REMOTE_T): no subscription, the addresses not required.
int32_t ZeqTester_ParseRemoteCfg(const char *pCfgFile, const char *pSection, const char *pAddrKey,
        SRemoteCfg *pOutRemoteCfg);

#endif  // PEV_TESTER_ZEQ_TESTER_ZEQ_TESTER_HPP
