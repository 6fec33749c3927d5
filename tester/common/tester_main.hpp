// The hooks every tester program hands to SubCmd_Main. They are the same code in each tester;
// a program tells them its main usage once, before SubCmd_Main runs.
#ifndef PEV_TESTER_COMMON_TESTER_MAIN_HPP
#define PEV_TESTER_COMMON_TESTER_MAIN_HPP

#include <cstdint>

#include "util/nuv_sub_cmd.h"

// The application information a tester stores before anything else runs: its name and full
// name; the variables, version and tags are those of every tester. It also keeps the directory
// the user runs the program from (TesterUtil_KeepStartWorkDir).
void _TesterMain_StoreAppInfo(const char *pAppName, const char *pAppFullname);

// The NULL-terminated main usage that the hooks print.
void _TesterMain_SetMainUsages(const char **ppUsages);

// Installs the stop on SIGINT and SIGTERM (tester_stop.hpp); 0.
int32_t _TesterMain_InitContext(void);
int32_t _TesterMain_ReleaseContext(void);
// The program's own options in front of the sub-command: -h/--help only. -22 after a usage,
// -1 when no sub-command was named, else 0.
int32_t _TesterMain_ParseMainParams(int32_t argc, char **argv, const SSubCmd *pCmd);

#endif  // PEV_TESTER_COMMON_TESTER_MAIN_HPP
