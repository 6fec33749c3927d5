/*
 * Builds the surroundings in which the tester programs run as child processes, and reads back what
 * they leave behind. A run starts as a ProgramRun value holding path, arguments, environment and
 * time limit; helpers rewrite that value, for instance to drop root, before runProgram or
 * ProgramChild starts it. The simulator's address comes from a network namespace set up on first
 * use and kept for the rest of the process. The remaining helpers split and check output text,
 * fake a recorded instance on disk, and watch signals and thread states through /proc, mostly by
 * polling with waitUntil.
 */
#include "tester_fixture.hpp"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/framed_peer.hpp"
#include "support/net_namespace.hpp"

namespace pev_test {

namespace {

constexpr char kSimHost[] = "10.213.0.1";

}  // namespace

// The flag is set only after both the namespace and the interface are in place, so a call that
// threw leaves it false and the next call tries again instead of returning an address that no
// interface holds.
const char *testerNetnsHost() {
    static bool isReady = false;
    if (!isReady) {
        std::string error;
        if (!enterPrivateNetns(&error)) {
            throw std::runtime_error("private network namespace: " + error);
        }
        // A veth pair gives the address an interface with a MAC, which the log-on reports too.
        if (runInNetns(std::string("ip link add pevt0 type veth peer name pevt1 && ip addr add ") + kSimHost
                    + "/24 dev pevt0 && ip link set pevt0 up && ip link set pevt1 up") != 0) {
            throw std::runtime_error("cannot set up the namespace's interface");
        }
        isReady = true;
    }
    return kSimHost;
}

OrderSimConfig testerSimConfig() {
    OrderSimConfig config;
    config.host = testerNetnsHost();
    return config;
}

// clientKeys may lack a final line end, since the text after it begins with one. extraConf lands
// directly after the [log_file] keys, so keys in it that come before any section header of its own
// belong to [log_file].
TesterHome::TesterHome(const std::string &uri, const std::string &extraConf, const std::string &clientKeys) {
    std::ofstream conf(dir_.file("pev_tester.conf"));
    conf << "[pev_client]\n"
         << "ordServer = " << uri << "\n"
         << "rptServer = " << uri << "\n"
         << "qryServer = " << uri << "\n"
         << "username = customer1\n"
         << "password = pass123\n"
         << "heartBtInt = 30\n"
         << clientKeys
         << "\n[log]\n"
         << "log.root_category = DEBUG, log_file\n"
         << "\n[log_file]\n"
         << "log.mode = FILE\n"
         << "log.threshold = TRACE\n"
         << "log.file = " << dir_.file("tester.log") << "\n"
         << extraConf;
}

ProgramRun TesterHome::run(const std::vector<std::string> &args, int timeoutMs) const {
    return testerProgramRun(PEV_TESTER_PATH, dir_.path(), args, timeoutMs);
}

// APP_HOME must stay the first environment entry: InstalledTesters::run removes it by position.
ProgramRun testerProgramRun(const char *pPath, const std::string &home, const std::vector<std::string> &args,
        int timeoutMs) {
    ProgramRun r{pPath, args, {"APP_HOME=" + home}, timeoutMs, ""};
    // The sanitizers' settings of the test run reach the program too.
    for (const char *pName : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
        if (const char *pValue = getenv(pName)) {
            r.env.push_back(std::string(pName) + "=" + pValue);
        }
    }
    return r;
}

InstalledTesters::InstalledTesters() {
    namespace fs = std::filesystem;
    fs::create_directory(dir_.file("bin"));
    fs::copy_file(PEV_TESTER_PATH, dir_.file("bin/pev_tester"));
    fs::copy_file(ZEQ_TESTER_PATH, dir_.file("bin/zeq_tester"));
    // As an installation leaves them: readable and runnable by all, writable by root only.
    for (const std::string &path : {dir_.path(), dir_.file("bin")}) {
        // Another user needs search permission on both folders to reach the programs, and chmod
        // sets the mode whatever the umask is.
        chmod(path.c_str(), 0755);
    }
}

// Folders are listed as well as their contents, so a stray ".env/x/MAIN_PID" gives three entries:
// ".env", ".env/x" and ".env/x/MAIN_PID".
std::vector<std::string> InstalledTesters::extraEntries() const {
    namespace fs = std::filesystem;
    std::vector<std::string> entries;
    for (const auto &entry : fs::recursive_directory_iterator(dir_.path())) {
        const std::string name = fs::relative(entry.path(), dir_.path()).string();
        if (name != "bin" && name != "bin/pev_tester" && name != "bin/zeq_tester") {
            entries.push_back(name);
        }
    }
    return entries;
}

void InstalledTesters::addFile(const std::string &name, const std::string &text) const {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // mode is changed.
    std::ofstream(dir_.file(name)) << text;
    chmod(dir_.file(name).c_str(), 0644);
}

ProgramResult InstalledTesters::run(const char *pProgram, const std::vector<std::string> &args, bool isNobody) const {
    ProgramRun r = testerProgramRun(PEV_TESTER_PATH, dir_.path(), args, 20000);
    // Without APP_HOME, from the root directory: the home is the one the program finds itself.
    r.env.erase(r.env.begin());
    r.env.push_back("PATH=/usr/bin:/bin");
    r.workDir = "/";
    // The path has to be final before asNobody, which copies it into the argument list.
    r.path = dir_.file(std::string("bin/") + pProgram);
    return runProgram(isNobody ? asNobody(r) : r);
}

bool InstalledTesters::canRunAsNobody() const {
    // The qualified name picks the free function, which the member of the same name hides. The
    // trial run shows that nobody can really reach and start the copied program.
    return pev_test::canRunAsNobody() && run("pev_tester", {"--version"}, true).status == 0;
}

ProgramRun asNobody(ProgramRun run) {
    // Turns path P with arguments "ord -h" into setpriv with "--reuid=65534 --regid=65534
    // --clear-groups P ord -h". The program's path goes in before run.path is overwritten;
    // environment, working directory and time limit stay as they were.
    run.args.insert(run.args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", run.path});
    run.path = "/usr/bin/setpriv";
    return run;
}

bool canRunAsNobody() {
    return getuid() == 0 && access("/usr/bin/setpriv", X_OK) == 0;
}

ProgramResult runTester(const TesterHome &home, const std::vector<std::string> &args, int timeoutMs) {
    return runProgram(home.run(args, timeoutMs));
}

bool waitUntil(const std::function<bool()> &predicate, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            // One last look, because the condition may have come true since the check above. The
            // predicate therefore runs at least once even with a timeout of 0.
            return predicate();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// An empty line in the middle is kept, but a final line end adds none: "a\n\nb\n" gives "a", "",
// "b", and an empty text gives no lines.
std::vector<std::string> splitLines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> linesWith(const std::string &text, const std::string &part) {
    std::vector<std::string> found;
    for (const std::string &line : splitLines(text)) {
        if (contains(line, part)) {
            found.push_back(line);
        }
    }
    return found;
}

bool isWholeJsonRecords(const std::string &text) {
    if (text.empty() || text.back() != '\n') {
        return false;
    }
    for (const std::string &line : splitLines(text)) {
        // The prefix test comes first and fails on an empty line, so back() is never called on
        // one.
        if (line.rfind("{\"msgType\":0x", 0) != 0 || line.back() != '}') {
            return false;
        }
    }
    return true;
}

long long unwrittenCountOf(const std::string &statistics) {
    for (const std::string &line : splitLines(statistics)) {
        const size_t at = line.rfind('[');
        if (contains(line, "[ UNWRITTEN ]") && at != std::string::npos) {
            // The number follows the line's last bracket, and atoll stops at the first non-digit:
            // "[ UNWRITTEN ] count[12]" gives 12.
            return std::atoll(line.c_str() + at + 1);
        }
    }
    return -1;
}

std::string refusedServerUri() {
    return "tcp://127.0.0.1:" + std::to_string(refusedTcpPort());
}

bool isCauseOnLastLine(const std::string &log, const std::string &cause) {
    const std::vector<std::string> lines = splitLines(log);
    return !lines.empty() && lines.back().find(cause) != std::string::npos
            && log.find("No such file or directory") == std::string::npos;
}

std::string envStoreFile(const std::string &home, const std::string &subsys, const std::string &key) {
    return home + "/.env/" + subsys + "/" + key;
}

void writeInstanceRecord(const std::string &home, const std::string &subsys, pid_t pid, const char *pIdentity) {
    // mkdir makes one level at a time, so the parent comes first. Its result is not checked, which
    // lets a second record go into folders that already exist.
    mkdir((home + "/.env").c_str(), 0755);
    mkdir((home + "/.env/" + subsys).c_str(), 0755);
    std::ofstream(envStoreFile(home, subsys, "MAIN_PID"), std::ios::trunc) << pid;
    std::ofstream(envStoreFile(home, subsys, "SENV_SYSTEM_STATUS"), std::ios::trunc) << 1;
    const std::string identity = envStoreFile(home, subsys, "MAIN_PID_IDENTITY");
    if (pIdentity) {
        std::ofstream(identity, std::ios::trunc) << pIdentity;
    } else {
        // Removes an identity left by an earlier record, which would otherwise stand beside the
        // new pid.
        unlink(identity.c_str());
    }
}

namespace {

// A signal-mask line of /proc/<pid>/status ("SigPnd:", "ShdPnd:"): a hexadecimal mask whose bit
// signo - 1 stands for the signal.
bool hasMaskBit(const std::string &status, const std::string &name, int signo) {
    // The leading line end ties the name to the start of a line. For SIGTERM (15) the mask
    // 0000000000004000 shifted right by 14 leaves 1, so the signal is pending.
    const size_t at = status.find("\n" + name);
    return at != std::string::npos
            && (std::stoull(status.substr(at + 1 + name.size()), nullptr, 16) >> (signo - 1) & 1) != 0;
}

// The state letter of a thread's stat line, which follows its parenthesised command name.
char threadState(const std::string &statPath) {
    const std::string stat = readFile(statPath);
    // Searched from the end because a command name may itself contain ")": in "7 (a) b) T 1" the
    // state is T, two characters past the last one.
    const size_t at = stat.rfind(')');
    return at != std::string::npos && at + 2 < stat.size() ? stat[at + 2] : '?';
}

}  // namespace

bool isSignalPending(pid_t pid, int signo) {
    const std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
    return hasMaskBit(status, "SigPnd:", signo) || hasMaskBit(status, "ShdPnd:", signo);
}

// kill returns before the stop has taken effect, so the thread list is read afresh on each poll
// until every thread shows T.
bool stopProcess(pid_t pid) {
    if (kill(pid, SIGSTOP) != 0) {
        return false;
    }
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    return waitUntil([&] {
        DIR *pDir = opendir(tasks.c_str());
        if (!pDir) {
            return false;
        }
        bool isStopped = true;
        while (const struct dirent *pEntry = readdir(pDir)) {
            if (pEntry->d_name[0] != '.') {
                isStopped = isStopped && threadState(tasks + "/" + pEntry->d_name + "/stat") == 'T';
            }
        }
        closedir(pDir);
        return isStopped;
    }, 20000);
}

// The number of results tells how far it got: none when the instance could not be stopped at
// first, one when the second request was not sent, two when both were.
std::vector<ProgramResult> stopTwiceAtOnce(pid_t pid, const ProgramRun &stopRun) {
    std::vector<ProgramResult> results;
    if (!stopProcess(pid)) {
        return results;
    }
    ProgramChild first(stopRun);
    // A stopped process does not take SIGTERM, so the signal stays visible as pending until
    // SIGCONT.
    const bool isFirstSent = waitUntil([&] { return isSignalPending(pid, SIGTERM); }, 20000);
    kill(pid, SIGCONT);
    // The handler has taken it once it is no longer pending; the clean end has begun.
    const bool isFirstTaken = isFirstSent && waitUntil([&] { return !isSignalPending(pid, SIGTERM); }, 20000);
    // Stopped again so that the second SIGTERM can also be seen pending before the instance goes
    // on.
    if (isFirstTaken && stopProcess(pid)) {
        ProgramChild second(stopRun);
        waitUntil([&] { return isSignalPending(pid, SIGTERM); }, 20000);
        kill(pid, SIGCONT);
        results.push_back(first.wait());
        results.push_back(second.wait());
        return results;
    }
    // stopProcess can fail after its SIGSTOP was sent, so the instance is continued here too;
    // otherwise the first --stop could wait on a process that stands still.
    kill(pid, SIGCONT);
    results.push_back(first.wait());
    return results;
}

}  // namespace pev_test
