/*
 * Gives a simulator program its start and end: it checks the address to listen on, sorts the
 * arguments into maps, and holds the main thread until a stop signal. Complaints go to standard
 * error, so that standard output carries only the requested usage or the line startServer returns.
 * Key names other than user are not checked while parsing.
 */
#include "support/sim_program.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace pev_test {

bool simIsHostUsable(const std::string &host) {
    if (host.empty()) {
        fprintf(stderr, "host= is empty: give one of this machine's IPv4 addresses (ip -4 addr lists them), or "
                "leave host= out to listen on 127.0.0.1\n");
        return false;
    }
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    // Takes dotted IPv4 only; a name such as localhost is refused, as nothing is resolved here.
    if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
        fprintf(stderr, "host=%s is no IPv4 address: give one of this machine's (ip -4 addr lists them)\n",
                host.c_str());
        return false;
    }
    // Binding a datagram socket asks the machine whether the address is its own, without listening.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // The error number is taken before close can change errno. Port 0 lets the system pick a free
    // port, so a port in use does not fail the check.
    const int err = fd < 0 ? errno : bind(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof(addr)) == 0 ? 0 : errno;
    if (fd >= 0) {
        close(fd);
    }
    if (err != 0) {
        fprintf(stderr, "host=%s is no address of this machine (%s): give one that ip -4 addr lists\n", host.c_str(),
                strerror(err));
        return false;
    }
    return true;
}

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
        // Only the first "=" and the first ":" split, so user=bob:a=b:c gives bob the password
        // a=b:c. A repeated key keeps its last value.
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
            // Base 0 reads 0x10 as 16 and 010 as 8; text that is no number gives 0, and its
            // spelling stays in texts.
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
    // Threads inherit the mask of the thread that creates them. Were a server thread started
    // first, it could take the signal and its default action would end the program.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    printf("%s\n", startServer().c_str());
    // Output to a pipe or file is held in a buffer, so without this a parent waiting for the line
    // would not see it while the server runs.
    fflush(stdout);
    int signal = 0;
    sigwait(&stopSignals, &signal);
    return 0;
}

}  // namespace pev_test
