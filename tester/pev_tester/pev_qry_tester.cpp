#include "pev_tester/pev_tester.hpp"
#include "util/nuv_sub_cmd.h"
int32_t PevQryTester_Start(int32_t, char **) { return -1; }
void PevQryTester_StartUsage(void) {}
