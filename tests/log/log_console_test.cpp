#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "net/general_client_env/general_client_env.h"
#include "pev_api/pev_api_client_env.h"
#include "pev_api/pev_api_init.h"
#include "support/checked_child.hpp"
#include "support/process_helpers.hpp"

namespace {

// A log-on refused for its address, with a configuration that logs to the console only: the
// console shows the API's own failure line, while the foundation's line that names the cause stays
// off the console (its call's mask), as it does for every level.
TEST(LogConsole, FoundationFailureLinesStayOffTheConsole) {
    struct Case {
        const char *address;
        const char *cause;
    };
    const Case kCases[] = {
        {"pgm://127.0.0.1:5000", "Unimplemented protocol! uri[pgm://127.0.0.1:5000]"},
        {"udp://127.0.0.1:5000", "Unimplemented protocol! uri[udp://127.0.0.1:5000]"},
        {"sctp://127.0.0.1:5000", "Invalid protocol name! uri[sctp://127.0.0.1:5000]"},
    };
    for (const Case &c : kCases) {
        pev_test::TempDir dir;
        const std::string cfg = dir.file("client.conf");
        std::ofstream(cfg) << "[log]\nlog.root_category = INFO, console\n[console]\nlog.mode = CONSOLE_STDOUT\n"
                              "[pev_client]\nordServer = " << c.address << "\nusername = customer1\n"
                              "password = pass123\nheartBtInt = 30\n";
        EXPECT_EQ(pev_test::runCheckedInChild([&] {
            std::string text;
            int32_t ret = -1;
            {
                pev_test::FdCapture out(1);     // the child's own failures are printed after it
                PevApiClientEnv env = {};
                ret = PevApi_InitAll(&env, cfg.c_str(), "log", "pev_client", "ordServer", nullptr, nullptr, 0,
                        nullptr);
                SGeneralClient_Destory(&env.ordChannel);
                text = out.text();
            }
            EXPECT_EQ(ret, 0);
            EXPECT_EQ(text.find(c.cause), std::string::npos) << text;
            EXPECT_NE(text.find("failure! ret["), std::string::npos) << text;
        }), 0) << c.address;
    }
}

}  // namespace
