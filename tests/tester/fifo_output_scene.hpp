// The scenes of the testers' FIFO output tests: a run writes its data to a FIFO (or to a file that
// a FIFO replaces during the run), whose reader comes never, reads nothing or leaves. The scene
// plays the reader's part and the data's; the test starts and ends the run and checks its end.
#ifndef PEV_TESTS_TESTER_FIFO_OUTPUT_SCENE_HPP
#define PEV_TESTS_TESTER_FIFO_OUTPUT_SCENE_HPP

#include <sys/types.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/fifo_reader.hpp"

namespace pev_test {

enum class FifoReaderKind { kNone, kStalled, kLeaving };

struct FifoOutputCase {
    const char *pName;          // the test's name
    FifoReaderKind reader;
    bool isReplacedLater;       // a file at the start, replaced by a FIFO without a reader once data reached it
    bool isEndedByCount;        // the run ends at its message count; else a stop ends it
    bool isUnwrittenCounted;    // data is sure to have missed the output by the end
};

// The name gtest gives a case, and how it prints one.
std::string fifoOutputCaseName(const FifoOutputCase &c);
void PrintTo(const FifoOutputCase &c, std::ostream *pOut);

class FifoOutputScene {
public:
    // The data goes to path; the FIFO and its reader are in place before the run starts (a
    // reader that never reads gets a FIFO that a few records fill).
    FifoOutputScene(const FifoOutputCase &c, const std::string &path);

    // The run's command line: base, the -o of the path, countArg when the case ends at a count,
    // and a queue of a few records when the reader leaves (which would hold up the receiving
    // thread as soon as the writer stopped taking records).
    std::vector<std::string> args(std::vector<std::string> base, const char *pCountArg) const;

    // Once the run of process pid has logged on: sends data in units through publish(n), a unit
    // being linesPerUnit lines of the output, and plays the reader's part. Far more units than
    // the FIFO holds go out last: a reader that never reads leaves the writer waiting for room,
    // and after a reader left the run goes on to its count. log() is the run's log. Fails (fatal)
    // when a wait runs out.
    void play(pid_t pid, const std::function<void(int)> &publish, size_t linesPerUnit,
            const std::function<std::string()> &log);

private:
    const FifoOutputCase &case_;
    std::string path_;
    std::unique_ptr<FifoReader> reader_;
};

}  // namespace pev_test

#endif  // PEV_TESTS_TESTER_FIFO_OUTPUT_SCENE_HPP
