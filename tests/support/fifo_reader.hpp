// A collector at the read end of a FIFO, as a program started ahead of the one under test holds
// it: opened before any writer, reading what arrives until the end of its input (its last writer
// gone) or until it leaves, or only holding the FIFO open without reading.
#ifndef PEV_TESTS_SUPPORT_FIFO_READER_HPP
#define PEV_TESTS_SUPPORT_FIFO_READER_HPP

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace pev_test {

class FifoReader {
public:
    // isReading: read as data comes, as cat does; else hold the FIFO open and never read.
    FifoReader(const std::string &path, bool isReading);
    ~FifoReader();
    FifoReader(const FifoReader &) = delete;
    FifoReader &operator=(const FifoReader &) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // Shrinks the FIFO to hold at most bytes unread (rounded up to a page by the system), so that
    // a little output fills it; false when the system refuses.
    bool setCapacity(int bytes);
    // Bytes written to the FIFO and not yet read (-1 when it cannot tell).
    int unread() const;
    // Fills the FIFO's room with filler, as a writer that came earlier would have left it.
    void fill();
    // What arrived so far.
    std::string received() const;
    // Stops reading and closes the read end: the writer's next write fails with EPIPE.
    void leave();
    // What arrived until the end of the input; empty with a failure when the end never came
    // within timeoutMs.
    std::string finish(int timeoutMs = 10000);

private:
    void run();

    int fd_ = -1;
    mutable std::mutex mutex_;
    std::string data_;
    std::atomic<bool> isQuit_{false};
    std::atomic<bool> isEnded_{false};
    std::thread thread_;
};

}  // namespace pev_test

#endif  // PEV_TESTS_SUPPORT_FIFO_READER_HPP
