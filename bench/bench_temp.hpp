// Where benchmarks put the files they write: under $TMPDIR when it is set (bench/run points it at
// a directory of its own, removed after the run), else /tmp. Names carry the process id, so two
// runs at once do not share a file.
#ifndef PEV_BENCH_BENCH_TEMP_HPP
#define PEV_BENCH_BENCH_TEMP_HPP

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace pev_bench {

inline std::string tempDir() {
    const char *pDir = getenv("TMPDIR");
    return pDir && *pDir ? pDir : "/tmp";
}

inline std::string tempPath(const char *name, const char *ext = ".log") {
    return tempDir() + "/pev_bench_" + name + "_" + std::to_string(getpid()) + ext;
}

// The file spdlog's rotating sink rolls a path to: "<stem>.1<ext>".
inline std::string rolledPath(const std::string &path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return path + ".1";
    }
    return path.substr(0, dot) + ".1" + path.substr(dot);
}

}  // namespace pev_bench

#endif  // PEV_BENCH_BENCH_TEMP_HPP
