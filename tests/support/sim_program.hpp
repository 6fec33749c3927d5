// The frame of the simulator programs: key=value arguments, "user=NAME:PASSWORD" accounts, and a
// server that runs until SIGINT or SIGTERM after printing its URI on the first line of output.
#ifndef PEV_TESTS_SUPPORT_SIM_PROGRAM_HPP
#define PEV_TESTS_SUPPORT_SIM_PROGRAM_HPP

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace pev_test {

struct SimProgramArgs {
    std::map<std::string, std::string> users;          // from user=NAME:PASSWORD, in order given
    std::map<std::string, long long> numbers;           // every other key=value, the value as a number
    std::map<std::string, std::string> texts;           // the same, the value as written
};

// Parses the arguments; false for one that is not key=value or a user without password, which is
// said on standard error with the usage. -h or --help prints the usage on standard output and
// ends the program.
bool simParseProgramArgs(int argc, char **argv, const char *pUsage, SimProgramArgs &outArgs);

// Whether host=ADDRESS names an IPv4 address of this machine to listen on; an empty one, or one
// the machine does not have, is said in one line on standard error (a client would be pointed at
// an address no server listens on, or at none).
bool simIsHostUsable(const std::string &host);

// Says on standard error that the argument is not known, with the usage; the program's status (2).
int simRefuseArgument(const std::string &arg, const char *pUsage);

// The numbers every simulator's node takes; false for another key.
template <typename Config>
bool simApplyNodeNumber(Config &config, const std::string &key, long long number) {
    if (key == "sessionId") {
        config.sessionId = static_cast<uint64_t>(number);
    } else if (key == "clientId") {
        config.clientId = static_cast<int16_t>(number);
    } else if (key == "setNum") {
        config.setNum = static_cast<uint8_t>(number);
    } else if (key == "hostNum") {
        config.hostNum = static_cast<uint8_t>(number);
    } else if (key == "leaderHostNum") {
        config.leaderHostNum = static_cast<uint8_t>(number);
    } else {
        return false;
    }
    return true;
}

// Blocks the stop signals, starts the server (its URI is printed), and waits for a stop signal.
// The start function returns the URI and keeps the server alive until the program ends.
int simServeUntilStopped(const std::function<std::string()> &startServer);

}  // namespace pev_test

#endif  // PEV_TESTS_SUPPORT_SIM_PROGRAM_HPP
