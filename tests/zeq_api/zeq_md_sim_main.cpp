// The market-data server simulator as a program for scripts and demos: it listens on 127.0.0.1,
// prints its URI on the first line of standard output and serves until SIGINT or SIGTERM.
//
//   zeq_md_sim [user=NAME:PASSWORD]... [sessionId=N] [clientId=N] [setNum=N] [hostNum=N]
//              [leaderHostNum=N] [heartBtInt=N] [maxConnections=N] [publishMs=N]
//
// With publishMs, every logged-on connection gets a round of what it subscribed every N ms.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "support/sim_program.hpp"
#include "support/zeq_md_sim.hpp"

int main(int argc, char **argv) {
    pev_test::SimProgramArgs args;
    if (!pev_test::simParseProgramArgs(argc, argv, args)) {
        return 2;
    }
    pev_test::MdSimConfig config;
    int64_t publishMs = 0;
    if (!args.users.empty()) {
        config.users = args.users;
    }
    for (const auto &[key, number] : args.numbers) {
        if (pev_test::simApplyNodeNumber(config, key, number)) {
            continue;
        }
        if (key == "heartBtInt") {
            config.heartBtInt = static_cast<int32_t>(number);
        } else if (key == "publishMs") {
            publishMs = number;
        } else if (key == "maxConnections") {
            config.maxConnections = static_cast<int>(number);
        } else {
            fprintf(stderr, "unknown argument: %s\n", key.c_str());
            return 2;
        }
    }
    config.isLeader = config.leaderHostNum == 0 || config.leaderHostNum == config.hostNum;

    std::unique_ptr<pev_test::ZeqMdSim> sim;
    std::atomic<bool> isStopping{false};
    std::thread publisher;
    const int rc = pev_test::simServeUntilStopped([&] {
        sim = std::make_unique<pev_test::ZeqMdSim>(config);
        if (publishMs > 0) {
            publisher = std::thread([&] {
                while (!isStopping.load()) {
                    sim->publish();
                    std::this_thread::sleep_for(std::chrono::milliseconds(publishMs));
                }
            });
        }
        return sim->uri();
    });
    isStopping = true;
    if (publisher.joinable()) {
        publisher.join();
    }
    return rc;
}
