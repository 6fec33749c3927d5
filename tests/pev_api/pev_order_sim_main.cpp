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
        "usage: pev_order_sim [KEY=VALUE]...\n"
        "listens on host, prints its URI on the first line and serves until SIGINT or SIGTERM\n"
        "  user=NAME:PASSWORD  an account; repeat for more (default: customer1:pass123)\n"
        "  host=IPV4           the address to listen on (127.0.0.1)\n"
        "  port=N              the port to listen on (0: one the system picks)\n"
        "  fillPercent=N       the share of each order's quantity that trades, 0 to 100; the rest\n"
        "                      can be cancelled (100)\n"
        "  selfQueryPort=1     announces its own port as the query port and answers queries on it (0)\n"
        "  queryServerPort=N   the query port named in the logon answer (0: none)\n"
        "  dropRptAfter=N      closes a report connection once, after N more reports (0: never)\n"
        "  heartBtInt=N        the heartbeat interval granted, seconds (0: the one asked for, 30 when\n"
        "                      the client asks for 0 or less)\n"
        "  businessScope=N     bit set of the business types served: 1 stock, 2 option, 4 credit (1)\n"
        "  sessionId=N         the session id of the handshake (0xA1B2C3D4E5F601)\n"
        "  clientId=N          the client id of the handshake (1001)\n"
        "  setNum=N            the set number named in the logon answer (1)\n"
        "  hostNum=N           this node's host number (1)\n"
        "  leaderHostNum=N     the leader's host number; the node leads when it is its own or 0 (1)\n"
        "reports carry a server's execution types and ordered stamps; the trading day is today at UTC+8\n";

}  // namespace

int main(int argc, char **argv) {
    pev_test::SimProgramArgs args;
    if (!pev_test::simParseProgramArgs(argc, argv, kUsage, args)) {
        return 2;
    }
    if (args.texts.count("host") && !pev_test::simIsHostUsable(args.texts.at("host"))) {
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
