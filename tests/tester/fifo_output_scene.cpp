/*
 * Prepares the output path of a tester run and steers the run through one FIFO situation. The
 * constructor creates the FIFO and its reader, args() turns the same case into options, and play()
 * publishes data while the run is alive. Construction must precede the run's start, so that the
 * run finds the FIFO in place.
 */
#include "fifo_output_scene.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>

#include "support/process_helpers.hpp"
#include "tester_fixture.hpp"

namespace pev_test {

namespace {

// Units of data that the FIFO of a reader that never reads cannot hold, and that take a run past
// its count.
constexpr int kManyUnits = 40;

}  // namespace

std::string fifoOutputCaseName(const FifoOutputCase &c) {
    return c.pName;
}

void PrintTo(const FifoOutputCase &c, std::ostream *pOut) {
    *pOut << c.pName;
}

// Keeps a reference to c, which must outlive the scene.
FifoOutputScene::FifoOutputScene(const FifoOutputCase &c, const std::string &path) : case_(c), path_(path) {
    if (!c.isReplacedLater) {
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
    }
    if (c.reader != FifoReaderKind::kNone) {
        reader_ = std::make_unique<FifoReader>(path, c.reader == FifoReaderKind::kLeaving);
        EXPECT_TRUE(c.reader != FifoReaderKind::kStalled || reader_->setCapacity(4096));
    }
}

std::vector<std::string> FifoOutputScene::args(std::vector<std::string> base, const char *pCountArg) const {
    base.push_back("-o" + path_);
    if (case_.isEndedByCount) {
        base.push_back(pCountArg);
    }
    if (case_.reader == FifoReaderKind::kLeaving) {
        base.push_back("-I4");
    }
    return base;
}

void FifoOutputScene::play(pid_t pid, const std::function<void(int)> &publish, size_t linesPerUnit,
        const std::function<std::string()> &log) {
    // At least 4 lines, rounded up to whole units: 3 lines per unit give 2 units, 5 give one.
    const size_t firstLines = linesPerUnit < 4 ? 4 : linesPerUnit;
    const int firstUnits = static_cast<int>((firstLines + linesPerUnit - 1) / linesPerUnit);
    if (case_.isReplacedLater) {
        publish(firstUnits);
        ASSERT_TRUE(waitUntil([&] { return splitLines(readFile(path_)).size() >= firstLines; }, 20000)) << log();
        // The writer's open file follows the rename, so holding the ".old" path shows that it has
        // not reopened yet.
        ASSERT_EQ(rename(path_.c_str(), (path_ + ".old").c_str()), 0);
        ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
        // After some seconds without data the writer closes the file to open its path anew, and
        // then waits for the FIFO's reader.
        ASSERT_TRUE(waitUntil([&] { return !holdsFile(pid, path_ + ".old"); }, 40000)) << log();
        publish(kManyUnits);
    } else if (case_.reader == FifoReaderKind::kStalled) {
        publish(kManyUnits);
        ASSERT_TRUE(waitUntil([&] { return reader_->unread() > 0; }, 20000)) << log();
    } else if (case_.reader == FifoReaderKind::kLeaving) {
        publish(firstUnits);
        ASSERT_TRUE(waitUntil([&] { return splitLines(reader_->received()).size() >= firstLines; }, 20000)) << log();
        reader_->leave();
        // A write to a FIFO without a reader fails with EPIPE, 32 on Linux. Waiting for that error
        // in the log ensures that the writer has noticed before the bulk follows.
        publish(firstUnits);
        ASSERT_TRUE(waitUntil([&] { return contains(log(), "error[32"); }, 20000)) << log();
        publish(kManyUnits);
    }
}

}  // namespace pev_test
