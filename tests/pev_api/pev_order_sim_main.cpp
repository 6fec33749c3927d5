// The order-server simulator as a program for scripts and demos: it listens on 127.0.0.1, prints
// its URI on the first line of standard output and serves until SIGINT or SIGTERM.
//
//   pev_order_sim [user=NAME:PASSWORD]... [sessionId=N] [clientId=N] [setNum=N] [hostNum=N]
//                 [leaderHostNum=N] [queryServerPort=N] [businessScope=N] [heartBtInt=N] [port=N]
//                 [host=IPV4]    (the address to listen on, 127.0.0.1 by default)
//                 [selfQueryPort=1] [dropRptAfter=N] [fillPercent=N]
//
// selfQueryPort=1 announces the simulator's own port as its query port (it answers queries on
// any connection that logged on as a query channel); dropRptAfter=N closes a report connection
// once, after it has sent N more reports; fillPercent=N trades N percent of each order's quantity
// (100 by default), so that the rest of it can still be cancelled.
#include <cstdio>
#include <memory>

#include "support/pev_order_sim.hpp"
#include "support/sim_program.hpp"

namespace {

const char kUsage[] =
        "usage: pev_order_sim [user=NAME:PASSWORD]... [host=IPV4] [port=N] [fillPercent=N]\n"
        "                     [selfQueryPort=1] [dropRptAfter=N] [queryServerPort=N] [businessScope=N]\n"
        "                     [heartBtInt=N] [sessionId=N] [clientId=N] [setNum=N] [hostNum=N]\n"
        "                     [leaderHostNum=N]\n"
        "listens on host (127.0.0.1), prints its URI and serves until SIGINT or SIGTERM\n";

}  // namespace

int main(int argc, char **argv) {
    pev_test::SimProgramArgs args;
    if (!pev_test::simParseProgramArgs(argc, argv, kUsage, args)) {
        return 2;
    }
    pev_test::OrderSimConfig config;
    if (!args.users.empty()) {
        config.users = args.users;
    }
    bool isSelfQueryPort = false;
    int dropRptAfter = 0;
    for (const auto &[key, number] : args.numbers) {
        if (pev_test::simApplyNodeNumber(config, key, number)) {
            continue;
        }
        if (key == "queryServerPort") {
            config.queryServerPort = static_cast<uint32_t>(number);
        } else if (key == "businessScope") {
            config.businessScope = static_cast<uint32_t>(number);
        } else if (key == "heartBtInt") {
            config.heartBtInt = static_cast<int32_t>(number);
        } else if (key == "port") {
            config.port = static_cast<int>(number);
        } else if (key == "host") {
            config.host = args.texts[key];
        } else if (key == "selfQueryPort") {
            isSelfQueryPort = number != 0;
        } else if (key == "fillPercent") {
            config.fillPercent = static_cast<int>(number);
        } else if (key == "dropRptAfter") {
            dropRptAfter = static_cast<int>(number);
        } else {
            return pev_test::simRefuseArgument(key, kUsage);
        }
    }
    config.isLeader = config.leaderHostNum == 0 || config.leaderHostNum == config.hostNum;

    std::unique_ptr<pev_test::OrderSim> sim;
    return pev_test::simServeUntilStopped([&] {
        sim = std::make_unique<pev_test::OrderSim>(config);
        if (isSelfQueryPort) {
            config.queryServerPort = static_cast<uint32_t>(sim->port());
            sim->updateConfig(config);
        }
        if (dropRptAfter > 0) {
            sim->dropReportChannelAfterSent(dropRptAfter);
        }
        return sim->uri();
    });
}
