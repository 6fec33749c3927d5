// Runs a program of the kit as a child process, as a user would from a shell: given arguments,
// a clean environment with only the variables named, its standard output and error captured.
// A child that outlives its time limit is killed, so a hung program fails its test instead of
// hanging the suite.
#ifndef PEV_TESTS_SUPPORT_PROGRAM_RUN_HPP
#define PEV_TESTS_SUPPORT_PROGRAM_RUN_HPP

#include <sys/types.h>

#include <string>
#include <vector>

namespace pev_test {

struct ProgramResult {
    int status = -1;        // the exit status's low 8 bits; -1 when it died by a signal or was killed
    int signal = 0;         // the signal that ended it, 0 after a normal exit
    std::string out;
    std::string err;
};

struct ProgramRun {
    std::string path;
    std::vector<std::string> args;      // without argv[0], which is the path
    std::vector<std::string> env;       // NAME=VALUE, the whole environment
    int timeoutMs = 20000;
    std::string workDir;                // where it starts; empty: the test's own working directory
};

ProgramResult runProgram(const ProgramRun &run);

// A program started in the background; wait() collects it (within the run's time limit).
class ProgramChild {
public:
    explicit ProgramChild(const ProgramRun &run);
    ~ProgramChild();
    ProgramChild(const ProgramChild &) = delete;
    ProgramChild &operator=(const ProgramChild &) = delete;
    ProgramResult wait();
    // What it wrote to standard output so far.
    std::string outSoFar() const;
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int timeoutMs_ = 0;
    std::string outPath_;
    std::string errPath_;
    bool isCollected_ = false;
};

}  // namespace pev_test

#endif  // PEV_TESTS_SUPPORT_PROGRAM_RUN_HPP
