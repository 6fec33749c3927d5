/*
 * Starts a program with fork and execve, its output going to two scratch files rather than pipes,
 * so the child never blocks on a full pipe and its output can be read while it runs. The
 * constructor starts it, wait() collects it once and reads both files, and the destructor kills a
 * child never collected and removes the files. isCollected_ keeps a reaped pid from being
 * signalled or waited for again.
 */
#include "support/program_run.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/process_helpers.hpp"

namespace pev_test {
namespace {

// mkstemp creates a file that reserves the unique name; the path returned, with the tag added, is
// a second file that the child creates.
std::string scratchFile(const char *pTag) {
    std::string path = tempTemplate("pev_prog_XXXXXX");
    const int fd = mkstemp(path.data());
    if (fd >= 0) {
        close(fd);
    }
    return path + pTag;
}

}  // namespace

ProgramChild::ProgramChild(const ProgramRun &run) : timeoutMs_(run.timeoutMs) {
    outPath_ = scratchFile(".out");
    errPath_ = scratchFile(".err");
    std::vector<std::string> argText{run.path};
    argText.insert(argText.end(), run.args.begin(), run.args.end());
    std::vector<std::string> envText = run.env;
    const std::string workDir = run.workDir;
    pid_ = fork();
    if (pid_ == 0) {
        std::vector<char *> argv;
        for (auto &a : argText) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        std::vector<char *> envp;
        for (auto &e : envText) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        // Opened before chdir, so a relative temporary folder still means the parent's. A relative
        // program path, in contrast, is looked up from workDir.
        const int outFd = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errFd = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int nullFd = open("/dev/null", O_RDONLY);
        dup2(nullFd, 0);
        dup2(outFd, 1);
        dup2(errFd, 2);
        if (!workDir.empty() && chdir(workDir.c_str()) != 0) {
            _exit(127);
        }
        execve(argText[0].c_str(), argv.data(), envp.data());
        _exit(127);
    }
}

ProgramChild::~ProgramChild() {
    // After a failed fork pid_ is -1, and kill(-1) would signal every process the user may reach.
    if (!isCollected_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    unlink(outPath_.c_str());
    unlink(errPath_.c_str());
    // Cuts the 4 characters of the tag to remove the reserving file too: x.out leaves x.
    unlink(outPath_.substr(0, outPath_.size() - 4).c_str());
    unlink(errPath_.substr(0, errPath_.size() - 4).c_str());
}

std::string ProgramChild::outSoFar() const {
    return readFile(outPath_);
}

ProgramResult ProgramChild::wait() {
    ProgramResult result;
    // A failed start or a second call gives the default result, with status -1 and signal 0.
    if (pid_ <= 0 || isCollected_) {
        return result;
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_);
    const bool done = waitChildUntil(pid_, deadline, &status);
    if (!done) {
        result.err = "(killed after " + std::to_string(timeoutMs_) + " ms)\n";
    }
    // Set after a time-out as well, since waitChildUntil has reaped the child either way.
    isCollected_ = true;
    if (done && WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    result.out = readFile(outPath_);
    result.err += readFile(errPath_);
    return result;
}

ProgramResult runProgram(const ProgramRun &run) {
    ProgramChild child(run);
    return child.wait();
}

}  // namespace pev_test
