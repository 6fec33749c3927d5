// The order-server simulator as a program for scripts and demos: it listens on 127.0.0.1, prints
// its URI on the first line of standard output and serves until SIGINT or SIGTERM.
//
//   pev_order_sim [user=NAME:PASSWORD]... [sessionId=N] [clientId=N] [setNum=N] [hostNum=N]
//                 [leaderHostNum=N] [queryServerPort=N] [businessScope=N] [heartBtInt=N] [port=N]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <pthread.h>

#include "support/pev_order_sim.hpp"

namespace {

bool applyArg(pev_test::OrderSimConfig &config, const std::string &arg, bool &hasUsers) {
    const size_t eq = arg.find('=');
    if (eq == std::string::npos) {
        return false;
    }
    const std::string key = arg.substr(0, eq);
    const std::string value = arg.substr(eq + 1);
    if (key == "user") {
        const size_t colon = value.find(':');
        if (colon == std::string::npos) {
            return false;
        }
        if (!hasUsers) {
            config.users.clear();
            hasUsers = true;
        }
        config.users[value.substr(0, colon)] = value.substr(colon + 1);
        return true;
    }
    const unsigned long long number = strtoull(value.c_str(), nullptr, 0);
    if (key == "sessionId") {
        config.sessionId = number;
    } else if (key == "clientId") {
        config.clientId = static_cast<int16_t>(number);
    } else if (key == "setNum") {
        config.setNum = static_cast<uint8_t>(number);
    } else if (key == "hostNum") {
        config.hostNum = static_cast<uint8_t>(number);
    } else if (key == "leaderHostNum") {
        config.leaderHostNum = static_cast<uint8_t>(number);
    } else if (key == "queryServerPort") {
        config.queryServerPort = static_cast<uint32_t>(number);
    } else if (key == "heartBtInt") {
        config.heartBtInt = static_cast<int32_t>(number);
    } else if (key == "port") {
        config.port = static_cast<int>(number);
    } else if (key == "businessScope") {
        config.businessScope = static_cast<uint32_t>(number);
    } else {
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    pev_test::OrderSimConfig config;
    bool hasUsers = false;
    for (int i = 1; i < argc; ++i) {
        if (!applyArg(config, argv[i], hasUsers)) {
            fprintf(stderr, "unknown argument: %s\n", argv[i]);
            return 2;
        }
    }
    config.isLeader = config.leaderHostNum == 0 || config.leaderHostNum == config.hostNum;

    // Blocked before the server thread starts, so that only sigwait below takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    pev_test::OrderSim sim(config);
    printf("%s\n", sim.uri().c_str());
    fflush(stdout);
    int signal = 0;
    sigwait(&stopSignals, &signal);
    return 0;
}
