// A home for pev_tester runs: a temporary APP_HOME holding pev_tester.conf that points every
// channel at an in-process order-server simulator and logs to a file, and the runner that
// starts the program there as a child process.
#ifndef PEV_TESTS_TESTER_TESTER_FIXTURE_HPP
#define PEV_TESTS_TESTER_TESTER_FIXTURE_HPP

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/pev_order_sim.hpp"
#include "support/process_helpers.hpp"
#include "support/program_run.hpp"

namespace pev_test {

class TesterHome {
public:
    // extraConf is appended to the file (more sections or keys); clientKeys go into [pev_client].
    explicit TesterHome(const std::string &uri, const std::string &extraConf = "", const std::string &clientKeys = "");
    const std::string &path() const { return dir_.path(); }
    std::string file(const std::string &name) const { return dir_.file(name); }
    std::string log() const { return readFile(dir_.file("tester.log")); }
    ProgramRun run(const std::vector<std::string> &args, int timeoutMs = 20000) const;

private:
    TempDir dir_;
};

// The kit logs on with the local address of its socket, and a loopback one is refused: the runs
// take place in a private network namespace (entered once per process) where the simulator
// listens on an interface of its own. Throws when the namespace cannot be made (it needs root).
OrderSimConfig testerSimConfig();
// Enters that namespace (once per process); the address the simulators listen on there.
const char *testerNetnsHost();

// A tester program run in a home: the sanitizers' settings of the test run reach it too.
ProgramRun testerProgramRun(const char *pPath, const std::string &home, const std::vector<std::string> &args,
        int timeoutMs);

// A simulator with one account and a home that points at it.
struct TesterSetup {
    OrderSim sim;
    TesterHome home;
    TesterSetup() : sim(testerSimConfig()), home(sim.uri()) {}
};

ProgramResult runTester(const TesterHome &home, const std::vector<std::string> &args, int timeoutMs = 20000);

// The same run as the user nobody, through setpriv: a test that runs as root (as in CI) sees what
// a user sees to whom root's files are not writable.
ProgramRun asNobody(ProgramRun run);
// Whether runs as nobody can be made here: the test runs as root and setpriv is there.
bool canRunAsNobody();

// The testers as a kit installs them, PREFIX/bin/pev_tester and PREFIX/bin/zeq_tester, run
// without APP_HOME, so that their home is PREFIX: as root, or as the user nobody, to whom PREFIX
// is not writable.
class InstalledTesters {
public:
    InstalledTesters();
    const std::string &prefix() const { return dir_.path(); }
    // What lies under PREFIX besides the two programs, relative to it.
    std::vector<std::string> extraEntries() const;
    // A file placed under PREFIX as an installation would leave it: root's, readable by all.
    void addFile(const std::string &name, const std::string &text) const;
    // pProgram: "pev_tester" or "zeq_tester".
    ProgramResult run(const char *pProgram, const std::vector<std::string> &args, bool isNobody) const;
    // Whether the runs as nobody can be made here and reach the programs; a test skips its
    // nobody rows otherwise.
    bool canRunAsNobody() const;

private:
    TempDir dir_;
};

// Waits until the predicate holds, polling every 5 ms, at most timeoutMs; its last answer.
bool waitUntil(const std::function<bool()> &predicate, int timeoutMs = 10000);

inline bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// Lines of a text, without their line ends.
std::vector<std::string> splitLines(const std::string &text);
// The lines of a text that hold the part.
std::vector<std::string> linesWith(const std::string &text, const std::string &part);

// A data output of whole records only: not empty, every line a "{"msgType":0x..." record that
// ends in "}", the last one with its line end.
bool isWholeJsonRecords(const std::string &text);

// The count that the statistics give of the messages a run counted but could not write, its data
// output given up (a FIFO whose reader left or stopped reading); -1 when they give none.
long long unwrittenCountOf(const std::string &statistics);

// The address of a TCP server that refuses every connect (a loopback port nobody listens on).
std::string refusedServerUri();
// Whether the log's last line names the cause (an error text), and no line says "No such file or
// directory" in its place.
bool isCauseOnLastLine(const std::string &log, const std::string &cause);

// The file of a sub-system's variable in the environment store of a home (MAIN_PID,
// SENV_SYSTEM_STATUS, ...), as --stop reads it.
std::string envStoreFile(const std::string &home, const std::string &subsys, const std::string &key);
// Records a run of the sub-system as running under pid, as a run that crashed leaves it: with the
// given identity beside the pid, or none (nullptr) as older runs recorded it.
void writeInstanceRecord(const std::string &home, const std::string &subsys, pid_t pid, const char *pIdentity);

// Whether the signal waits to be taken by the process (its shared or main thread's pending set).
bool isSignalPending(pid_t pid, int signo);
// Stops the process and waits until each of its threads has stopped; false when it does not.
bool stopProcess(pid_t pid);

// Two --stop of one running instance at once (stopRun gives the --stop command line): the second
// is sent while the clean end that the first began is under way. The instance is held stopped
// while each SIGTERM is sent, and the second is sent only once the first has been taken, so that
// they stay two requests instead of merging into one. Their results, in order.
std::vector<ProgramResult> stopTwiceAtOnce(pid_t pid, const ProgramRun &stopRun);

}  // namespace pev_test

#endif  // PEV_TESTS_TESTER_TESTER_FIXTURE_HPP
