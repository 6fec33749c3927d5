// Many writers, threads of one process or of several, rolling one small file: the rolls never
// overlap, so every line is found exactly once in the file or one of its backups.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log/nuv_log.h"
#include "log/nuv_log_impl_file.h"
#include "support/log_appenders.hpp"
#include "support/process_helpers.hpp"

namespace {

constexpr int32_t kLimit = 20000;
// Far more than the lines need (about a hundred files), so that no backup is ever removed.
constexpr int32_t kBackups = 1000;

// Returns only after the last writer has finished, so the caller can read the files with nobody
// still writing. The process number in each line keeps equal thread and line numbers of different
// processes apart.
void writeLines(const std::string &path, int process, int threads, int linesPerThread) {
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop goes on changing it while the threads start. The
        // rest can be captured by reference, since the joins below keep this frame alive.
        writers.emplace_back([&, t] {
            SLogAppender a = pev_test::rollingAppender(kLimit, kBackups);
            for (int n = 0; n < linesPerThread; ++n) {
                char line[128];
                const int len = snprintf(line, sizeof(line), "p%d t%02d n%05d ..........................."
                        "..................................\n", process, t, n);
                SLog_FileRollingLoggerImpl(&a, path.c_str(), &__NUV_slogLevels[SLOG_LEVEL_INFO], line, len);
            }
        });
    }
    for (std::thread &w : writers) {
        w.join();
    }
}

}  // namespace

TEST(LogRoll, ManyWritersRollingOneSmallFileLoseNoLine) {
    struct Case {
        int processes;
        int threads;
    };
    constexpr int kLinesInAll = 24000;
    // The forking case has to stay first, because the one-process case starts threads in this
    // process. Both give each thread 2000 lines: 24000 / (3 * 4) and 24000 / (1 * 12).
    for (const Case &c : {Case{3, 4}, Case{1, 12}}) {
        SCOPED_TRACE(std::to_string(c.processes) + " processes x " + std::to_string(c.threads) + " threads");
        pev_test::TempDir dir;
        const std::string path = dir.file("roll.log");
        const int linesPerThread = kLinesInAll / (c.processes * c.threads);
        if (c.processes == 1) {
            writeLines(path, 0, c.threads, linesPerThread);
        } else {
            // Forked before any thread of this process runs.
            ASSERT_EQ(pev_test::runInChildren(c.processes, [&](int p) {
                writeLines(path, p, c.threads, linesPerThread);
                return 0;
            }), 0);
        }
        std::vector<int> seen(static_cast<size_t>(c.processes * c.threads * linesPerThread), 0);
        int files = 0;
        // Number 0 is the file itself, 1 to 1000 are its backups. A number without a file is
        // skipped, not taken for the end.
        for (int n = 0; n <= kBackups; ++n) {
            const std::string name = n == 0 ? path : path + "." + std::to_string(n);
            if (access(name.c_str(), F_OK) != 0) {
                continue;
            }
            ++files;
            std::istringstream lines(pev_test::readFile(name));
            for (std::string line; std::getline(lines, line);) {
                int p = -1;
                int t = -1;
                int i = -1;
                ASSERT_EQ(sscanf(line.c_str(), "p%d t%d n%d", &p, &t, &i), 3) << name << ": " << line;
                // Has to precede the count below, which uses the three numbers as an index.
                ASSERT_TRUE(p >= 0 && p < c.processes && t >= 0 && t < c.threads && i >= 0 && i < linesPerThread)
                        << line;
                // One slot per written line: with 3 processes of 4 threads, p2 t01 n00005 lands in
                // slot (2 * 4 + 1) * 2000 + 5 = 18005.
                ++seen[static_cast<size_t>((p * c.threads + t) * linesPerThread + i)];
            }
        }
        EXPECT_GT(files, 50) << "the file rolled often";
        EXPECT_LT(files, kBackups) << "no backup was removed";
        int lost = 0;
        int doubled = 0;
        for (int count : seen) {
            lost += count == 0;
            doubled += count > 1;
        }
        EXPECT_EQ(lost, 0);
        EXPECT_EQ(doubled, 0);
    }
}
