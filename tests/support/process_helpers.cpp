/*
 * Runs test code in forked children and turns their end into a number, sends a descriptor's output
 * to an unlinked temporary file, and reads /proc for a process's descriptors and signal handlers.
 * The fork helpers flush stdio first, since a child inherits unwritten buffers and could write
 * them a second time. A child leaves through _exit, so it neither runs the parent's atexit
 * handlers nor returns into the test runner. Exit statuses are 0 to 255, which leaves negative
 * results free for failures.
 */
#include "support/process_helpers.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace pev_test {

bool waitChildUntil(pid_t pid, std::chrono::steady_clock::time_point deadline, int *pStatus) {
    pid_t done = 0;
    // The child is looked at before the clock, so even a deadline already past collects a child
    // that has ended. A waitpid error (-1) also ends the loop and returns true with *pStatus
    // untouched, so callers initialise it.
    while ((done = waitpid(pid, pStatus, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The child is not reaped yet, so its pid cannot have been reused and the kill reaches no
    // other process. The second waitpid blocks until it is gone and leaves no zombie.
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, pStatus, 0);
    }
    return done != 0;
}

int runInChild(const std::function<int()> &fn) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        _exit(fn());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    // Only the low 8 bits of fn's result survive: 256 comes back as 0, and -1 as 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int runInChildFor(const std::function<int()> &fn, std::chrono::steady_clock::duration limit) {
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(fn());
    }
    int status = 0;
    if (pid < 0) {
        return -1;
    }
    if (!waitChildUntil(pid, std::chrono::steady_clock::now() + limit, &status)) {
        return kChildHung;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

FdCapture::FdCapture(int fd) : fd_(fd), savedFd_(dup(fd)) {
    std::string path = tempTemplate("pev_capture_XXXXXX");
    captureFd_ = mkstemp(path.data());
    // The file loses its name at once but lives until its last descriptor closes, so nothing is
    // left behind even if the test crashes.
    unlink(path.c_str());
    // Text buffered before the capture goes to the old target; flushed after dup2 it would land in
    // the capture.
    fflush(nullptr);
    dup2(captureFd_, fd_);
}

FdCapture::~FdCapture() {
    // Flushed before the descriptor is restored, so late output still goes to the capture file.
    fflush(nullptr);
    dup2(savedFd_, fd_);
    close(savedFd_);
    close(captureFd_);
}

std::string FdCapture::text() const {
    fflush(nullptr);
    std::string out;
    char buf[4096];
    off_t off = 0;
    ssize_t n;
    // After dup2 both descriptors share one file offset. pread takes its own offset, so reading
    // does not move the place where the next write lands.
    while ((n = pread(captureFd_, buf, sizeof(buf), off)) > 0) {
        out.append(buf, static_cast<size_t>(n));
        off += n;
    }
    return out;
}

TempDir::TempDir() {
    std::string tmpl = tempTemplate("pev_test_XXXXXX");
    const char *p = mkdtemp(tmpl.data());
    path_ = p ? p : "";
}

TempDir::~TempDir() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

int runInChildren(int count, const std::function<int(int)> &fn) {
    fflush(nullptr);
    std::vector<pid_t> children;
    bool isForked = true;
    for (int i = 0; i < count && isForked; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            _exit(fn(i));
        }
        // A failed fork ends the loop, but the children already started are still waited for below
        // before -1 is returned.
        isForked = pid > 0;
        if (isForked) {
            children.push_back(pid);
        }
    }
    int failed = 0;
    for (pid_t pid : children) {
        int status = -1;
        failed += waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    }
    return isForked ? failed : -1;
}

bool catchesSignal(pid_t pid, int sig) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigCgt:", 0) == 0) {
            // The mask is hexadecimal with signal n at bit n - 1: for 4002, SIGTERM (15) shifts by
            // 14 and gives 1. The 7 skips "SigCgt:".
            return (strtoull(line.c_str() + 7, nullptr, 16) >> (sig - 1)) & 1;
        }
    }
    return false;
}

bool holdsFile(pid_t pid, const std::string &path) {
    const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
    DIR *dir = opendir(fdDir.c_str());
    bool isHeld = false;
    while (dir && !isHeld) {
        const struct dirent *e = readdir(dir);
        if (!e) {
            break;
        }
        char target[4096];
        // readlink adds no terminator, so the length bounds the string. It fails for "." and "..",
        // which therefore never match.
        const ssize_t len = readlink((fdDir + "/" + e->d_name).c_str(), target, sizeof(target) - 1);
        isHeld = len > 0 && std::string(target, static_cast<size_t>(len)) == path;
    }
    if (dir) {
        closedir(dir);
    }
    return isHeld;
}

int openFdCount() {
    int count = 0;
    if (DIR *dir = opendir("/proc/self/fd")) {
        while (readdir(dir)) {
            ++count;
        }
        closedir(dir);
    }
    return count;
}

int openFdsUnder(const char *dir) {
    const int self = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (self < 0) {
        return -1;
    }
    const size_t dirLen = strlen(dir);
    int count = 0;
    char buf[4096];
    // One call fills buf with several records of varying length; d_reclen leads from one to the
    // next, and 0 bytes means the end of the directory.
    for (ssize_t n; (n = getdents64(self, buf, sizeof(buf))) > 0;) {
        for (ssize_t off = 0; off < n;) {
            const auto *e = reinterpret_cast<const struct dirent64 *>(buf + off);
            off += e->d_reclen;
            // Leaves out the dot entries and the descriptor opened here for the listing.
            if (e->d_name[0] == '.' || atoi(e->d_name) == self) {
                continue;
            }
            char link[64];
            char target[512];
            snprintf(link, sizeof(link), "/proc/self/fd/%.32s", e->d_name);
            const ssize_t len = readlink(link, target, sizeof(target) - 1);
            if (len > 0 && static_cast<size_t>(len) >= dirLen && strncmp(target, dir, dirLen) == 0) {
                ++count;
            }
        }
    }
    close(self);
    return count;
}

std::string tempTemplate(const std::string &name) {
    const char *dir = getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the template would point into the root directory.
    return std::string(dir && *dir ? dir : "/tmp") + "/" + name;
}

}  // namespace pev_test
