#include "support/sim_program.hpp"

#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace pev_test {

int simRefuseArgument(const std::string &arg, const char *pUsage) {
    fprintf(stderr, "unknown argument: %s\n%s", arg.c_str(), pUsage);
    return 2;
}

bool simParseProgramArgs(int argc, char **argv, const char *pUsage, SimProgramArgs &outArgs) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            fputs(pUsage, stdout);
            exit(0);
        }
        const size_t eq = arg.find('=');
        const std::string key = arg.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : arg.substr(eq + 1);
        const size_t colon = value.find(':');
        if (eq == std::string::npos || (key == "user" && colon == std::string::npos)) {
            simRefuseArgument(arg, pUsage);
            return false;
        }
        if (key == "user") {
            outArgs.users[value.substr(0, colon)] = value.substr(colon + 1);
        } else {
            outArgs.numbers[key] = strtoll(value.c_str(), nullptr, 0);
            outArgs.texts[key] = value;
        }
    }
    return true;
}

int simServeUntilStopped(const std::function<std::string()> &startServer) {
    // Blocked before the server thread starts, so that only sigwait below takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    printf("%s\n", startServer().c_str());
    fflush(stdout);
    int signal = 0;
    sigwait(&stopSignals, &signal);
    return 0;
}

}  // namespace pev_test
