// A home for zeq_tester runs: a temporary APP_HOME holding zeq_tester.conf that points the TCP and
// query channels at an in-process market-data simulator (inside the testers' private network
// namespace) and logs to a file, and the runner that starts the program there as a child.
#ifndef PEV_TESTS_TESTER_ZEQ_TESTER_FIXTURE_HPP
#define PEV_TESTS_TESTER_ZEQ_TESTER_FIXTURE_HPP

#include <string>
#include <vector>

#include "support/zeq_md_sim.hpp"
#include "tester_fixture.hpp"

namespace pev_test {

class ZeqTesterHome {
public:
    // extraClient is appended to the [zeq_client] section (multicast keys and the like),
    // extraSections to the file.
    explicit ZeqTesterHome(const std::string &uri, const std::string &extraClient = "",
            const std::string &extraSections = "");
    const std::string &path() const { return dir_.path(); }
    std::string file(const std::string &name) const { return dir_.file(name); }
    std::string log() const { return readFile(dir_.file("tester.log")); }
    ProgramRun run(const std::vector<std::string> &args, int timeoutMs = 20000) const;
    ProgramResult runToEnd(const std::vector<std::string> &args, int timeoutMs = 20000) const;

private:
    TempDir dir_;
};

// A simulator in the namespace that knows 600000, 600001 and 000001, with a home pointing at it.
MdSimConfig zeqTesterSimConfig();
struct ZeqTesterSetup {
    ZeqMdSim sim;
    ZeqTesterHome home;
    explicit ZeqTesterSetup(const std::string &extraClient = "")
            : sim(zeqTesterSimConfig()), home(sim.uri(), extraClient) {}
};

// The messages of one round of the simulator's market data (level 1 and level 2 of two stocks).
std::vector<MdSimMessage> zeqTesterRound();

}  // namespace pev_test

#endif  // PEV_TESTS_TESTER_ZEQ_TESTER_FIXTURE_HPP
