// The data output of a tester's writer thread. Its file may be a FIFO, whose reader may lag, stop
// reading or leave: the output is written without blocking, in steps that ask between them
// whether the run is ending, so that no reader keeps the writer, and with it the run, from its
// end. A reader that left, or one that takes nothing for a while once the run is ending, costs
// the output but not the run: from then on the writer's records are counted instead of written,
// and the run ends with its statistics and one line that says how many the output did not get.
#ifndef PEV_TESTER_COMMON_TESTER_OUTPUT_HPP
#define PEV_TESTER_COMMON_TESTER_OUTPUT_HPP

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

class TesterDataOutput {
public:
    enum class Result {
        kWritten,       // all of it, or nothing once the output was lost (its records counted)
        kLost,          // the output was given up just now (logged); the run goes on without it
        kFailed,        // the write failed otherwise: errno, and the failing write's result
    };

    // pName names the output in the log (its path, or the standard stream). isRunEnding tells
    // whether the run has asked its writer to end; a stop request counts as that without it.
    TesterDataOutput(const char *pName, std::function<bool()> isRunEnding);

    // Whether records still go through write(): the descriptor is open, or the output was lost
    // (write() counts their records then).
    bool isTaking(int fd) const { return fd >= 0 || isLost_; }
    bool isLost() const { return isLost_; }
    // The record just appended to the writer's buffer ends at offset end of what the next
    // write() gets.
    void addRecord(int32_t end) { recordEnds_.push_back(end); }
    // Writes the buffer whole, waiting for a lagging reader in steps: as long as the run goes on,
    // and once it is ending 2 s in all (a reader that keeps up still gets the last records). A
    // reader that left (EPIPE), or the end of that wait, loses the output: the records not
    // written whole are counted. *pOutLast gets the failing write's result.
    Result write(int fd, const char *pBuf, int32_t len, ssize_t *pOutLast);
    // Opens the path again, appending (the writer closed the file under it, which may have been
    // moved away), and waits for a FIFO's reader until the run ends: the descriptor, or -1 with
    // errno. A wait that the run's end cut short loses the output (logged).
    int reopen(const char *pPath, int mode);
    // Records counted but not written so far.
    int64_t unwrittenCount() const { return unwrittenCount_; }

private:
    bool isEnding() const;
    bool isWriteAbandoned();
    void lose(int err);

    const char *pName_;
    std::function<bool()> isRunEnding_;
    bool isLost_ = false;
    int64_t endSeenMs_ = -1;
    int64_t unwrittenCount_ = 0;
    std::vector<int32_t> recordEnds_;
};

// The line of a run whose data output did not get count records, for its statistics stream;
// nothing when it got them all.
void TesterOutput_PrintUnwritten(FILE *pStream, int64_t count);

#endif  // PEV_TESTER_COMMON_TESTER_OUTPUT_HPP
