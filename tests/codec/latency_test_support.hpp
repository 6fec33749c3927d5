// What the latency statistics tests share: a report written to a temporary file, golden-file
// comparison (PEV_UPDATE_GOLDEN=1 rewrites the files) and the log records a call writes.
#ifndef PEV_TESTS_CODEC_LATENCY_TEST_SUPPORT_HPP
#define PEV_TESTS_CODEC_LATENCY_TEST_SUPPORT_HPP

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ctime>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "log/nuv_log_instance.h"
#include "support/process_helpers.hpp"

namespace latency_test {

inline std::string reportOf(const std::function<int32_t(FILE *)> &write) {
    FILE *fp = tmpfile();
    EXPECT_NE(fp, nullptr);
    const int32_t rc = write(fp);
    fflush(fp);
    rewind(fp);
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), fp)) > 0) {
        text.append(buf, n);
    }
    fclose(fp);
    EXPECT_TRUE(text.empty() ? rc == 0 : rc == static_cast<int32_t>(text.size())) << rc;
    return text;
}

inline void golden(const std::string &name, const std::string &text) {
    const std::string path = std::string(PEV_CODEC_GOLDEN_DIR) + "/" + name;
    if (getenv("PEV_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(path, std::ios::binary) << text;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good()) << "missing golden file " << path;
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(text, ss.str()) << "golden file " << path;
}

// A report head's time text ("[(03) 20251217-09:30:03.000]" or "[20251217-09:30:03.000]" after
// "#------ LATEST  " or "#------ TOTAL   "): it shows the wall clock when the report was written.
inline const std::regex &headTimePattern() {
    static const std::regex pattern("(#------ (LATEST|TOTAL ) {2}\\[(\\(\\d+\\) )?)(\\d{8}-\\d{2}:\\d{2}:\\d{2}\\.\\d{3})");
    return pattern;
}

// The report with its heads' wall-clock times replaced by a fixed text, to compare the rest.
inline std::string withoutHeadTime(const std::string &report) {
    return std::regex_replace(report, headTimePattern(), "$1<wall clock>");
}

// The report's head shows a wall-clock time taken between the two readings (seconds).
inline void expectHeadShowsWallClock(const std::string &report, time_t before, time_t after) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(report, m, headTimePattern())) << report;
    const std::string shown = m[4].str().substr(0, 17);     // to the second
    for (time_t t = before; t <= after; ++t) {
        const time_t local = t + 8 * 3600;
        struct tm tm;
        gmtime_r(&local, &tm);
        char text[32];
        strftime(text, sizeof(text), "%Y%m%d-%H:%M:%S", &tm);
        if (shown == text) {
            return;
        }
    }
    ADD_FAILURE() << "head time " << m[4].str() << " is not the wall clock: " << report.substr(0, 200);
}

// The LATEST and the TOTAL report, written by write(fp, isSpan): each head shows when it was
// written, whatever time its figures were calculated for, while the item blocks keep their own
// start time (the text beginText).
inline void expectHeadsShowWallClock(const std::function<int32_t(FILE *, bool)> &write, const std::string &beginText) {
    for (bool isSpan : {true, false}) {
        SCOPED_TRACE(isSpan ? "LATEST" : "TOTAL");
        const time_t before = time(nullptr);
        const std::string report = reportOf([&](FILE *fp) { return write(fp, isSpan); });
        const time_t after = time(nullptr);
        expectHeadShowsWallClock(report, before, after);
        EXPECT_NE(report.find(beginText), std::string::npos) << report;
    }
}

// The texts of the log records the call writes from the given function, each as it was passed
// to the logger (the console appender ends every record with one line feed of its own).
inline std::vector<std::string> logRecordsOf(const std::function<void()> &call, const std::string &function) {
    SLog_SetLogMask(0);
    std::string out;
    {
        pev_test::FdCapture o(1);
        pev_test::FdCapture e(2);
        call();
        out = o.text() + e.text();
    }
    SLog_SetLogMask(-1);
    const std::string marker = "." + function + "> - ";
    std::vector<std::string> records;
    size_t pos = out.find(marker);
    while (pos != std::string::npos) {
        const size_t start = pos + marker.size();
        const size_t next = out.find(marker, start);
        const size_t end = next != std::string::npos ? out.rfind('\n', next)
                : out.size() - (!out.empty() && out.back() == '\n' ? 1 : 0);
        std::string text = out.substr(start, end - start);     // up to the console's own line feed
        records.push_back(text);
        pos = next;
    }
    return records;
}

} // namespace latency_test

#endif // PEV_TESTS_CODEC_LATENCY_TEST_SUPPORT_HPP
