// The market-data server simulator as a program for scripts and demos: it listens on 127.0.0.1
// (or host=), prints its URI on the first line of standard output and serves until SIGINT or
// SIGTERM.
//
//   zeq_md_sim [user=NAME:PASSWORD]... [host=IPV4] [sessionId=N] [clientId=N] [setNum=N] [hostNum=N]
//              [leaderHostNum=N] [heartBtInt=N] [maxConnections=N] [streamMs=N]
//              [mcast=GROUP:PORT[,GROUP:PORT]...]
//
// The query channel knows the Shanghai stocks 600000 and 600001 and the Shenzhen stock 000001.
// With streamMs, every market-data channel that subscribed gets one round of what it subscribed
// (level-1 snapshots, statuses and level-2 messages) every streamMs milliseconds; with mcast, a
// round of 600000 and 600001 goes to each multicast group as one datagram as often (every 50th
// dropped, so the receivers' loss reports have something to show).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "support/sim_program.hpp"
#include "support/zeq_md_mcast.hpp"
#include "support/zeq_md_sim.hpp"

namespace {

std::vector<std::unique_ptr<pev_test::ZeqMdMcast>> parseGroups(const std::string &text) {
    std::vector<std::unique_ptr<pev_test::ZeqMdMcast>> senders;
    std::istringstream in(text);
    for (std::string item; std::getline(in, item, ',');) {
        const size_t colon = item.rfind(':');
        if (colon == std::string::npos) {
            return {};
        }
        senders.push_back(std::make_unique<pev_test::ZeqMdMcast>(item.substr(0, colon),
                std::stoi(item.substr(colon + 1))));
    }
    return senders;
}

const char kUsage[] =
        "usage: zeq_md_sim [KEY=VALUE]...\n"
        "listens on host, prints its URI on the first line and serves until SIGINT or SIGTERM\n"
        "  user=NAME:PASSWORD  an account; repeat for more (default: mdUser1:mdPass123)\n"
        "  host=IPV4           the address to listen on (127.0.0.1)\n"
        "  streamMs=N          every N ms, one round of what each market-data channel subscribed\n"
        "                      (0: no stream)\n"
        "  mcast=GROUP:PORT[,GROUP:PORT]...  with streamMs, a round of 600000 and 600001 to each\n"
        "                      group as one datagram, every 50th left out (none)\n"
        "  maxConnections=N    logged-on connections at a time; more are refused (0: no limit)\n"
        "  heartBtInt=N        the heartbeat interval granted, seconds (0: the one asked for, 30 when\n"
        "                      the client asks for 0 or less)\n"
        "  sessionId=N         the session id of the handshake (0xC0FFEE123457)\n"
        "  clientId=N          the client id of the handshake (2001)\n"
        "  setNum=N            the set number named in the logon answer (1)\n"
        "  hostNum=N           this node's host number (1)\n"
        "  leaderHostNum=N     the leader's host number; the node leads when it is its own or 0 (1)\n"
        "the query channel knows 600000 and 600001 (Shanghai) and 000001 (Shenzhen); the trade date\n"
        "is today at UTC+8\n";

}  // namespace

int main(int argc, char **argv) {
    pev_test::SimProgramArgs args;
    if (!pev_test::simParseProgramArgs(argc, argv, kUsage, args)) {
        return 2;
    }
    if (args.texts.count("host") && !pev_test::simIsHostUsable(args.texts.at("host"))) {
        return 2;
    }
    pev_test::MdSimConfig config;
    if (!args.users.empty()) {
        config.users = args.users;
    }
    config.securities = {{1, 1, 600000, "PFYH"}, {1, 1, 600001, "HDGS"}, {2, 1, 1, "PAYH"}};
    int streamMs = 0;
    for (const auto &[key, number] : args.numbers) {
        if (pev_test::simApplyNodeNumber(config, key, number)) {
            continue;
        }
        if (key == "heartBtInt") {
            config.heartBtInt = static_cast<int32_t>(number);
        } else if (key == "maxConnections") {
            config.maxConnections = static_cast<int>(number);
        } else if (key == "streamMs") {
            streamMs = static_cast<int>(number);
        } else if (key != "host" && key != "mcast") {
            return pev_test::simRefuseArgument(key, kUsage);
        }
    }
    if (args.texts.count("host")) {
        config.host = args.texts.at("host");
    }
    std::vector<std::unique_ptr<pev_test::ZeqMdMcast>> senders;
    if (args.texts.count("mcast")) {
        senders = parseGroups(args.texts.at("mcast"));
        if (senders.empty()) {
            fprintf(stderr, "bad mcast=GROUP:PORT[,GROUP:PORT]...\n");
            return 2;
        }
        pev_test::MdMcastFaults faults;
        for (uint64_t seq = 50; seq <= 100000; seq += 50) {
            faults.dropped.insert(seq);
        }
        for (auto &sender : senders) {
            sender->setFaults(faults);
        }
    }
    config.isLeader = config.leaderHostNum == 0 || config.leaderHostNum == config.hostNum;

    std::unique_ptr<pev_test::ZeqMdSim> sim;
    std::atomic<bool> isStopped{false};
    std::thread streamer;
    const int ret = pev_test::simServeUntilStopped([&] {
        sim = std::make_unique<pev_test::ZeqMdSim>(config);
        if (streamMs > 0) {
            streamer = std::thread([&] {
                const auto round = pev_test::mdSimPublication({{1, 1, 600000}, {1, 1, 600001}}, 0);
                while (!isStopped.load()) {
                    sim->publish();
                    for (auto &sender : senders) {
                        sender->publish(round);
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(streamMs));
                }
            });
        }
        return sim->uri();
    });
    isStopped.store(true);
    if (streamer.joinable()) {
        streamer.join();
    }
    return ret;
}
