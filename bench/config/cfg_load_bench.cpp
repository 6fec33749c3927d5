// Loading an INI file (sections of 9 keys, 10 lines per section) into a table that can be looked
// up by section and key: the kit's configuration table against inih feeding a std::unordered_map.
//
// "reload" rows load the file again and again in one process, as a running client reloading its
// configuration: the allocator already holds the memory. The "first" row times the first load
// in a fresh process (a forked child per iteration), where the first touch of every page the
// load writes dominates; its counter touched_KiB is the memory the load faulted in.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#ifdef PEV_BENCH_WITH_INIH
#include <ini.h>
#endif

#include "bench_temp.hpp"
#include "config/nuv_cfg_impl_ini.h"
#include "config/nuv_cfg_table.h"

namespace {

constexpr int kKeysPerSection = 9;

// The file lives as long as the process; every case of one size reads the same bytes.
class IniFile {
public:
    explicit IniFile(int lines) {
        std::string path = pev_bench::tempDir() + "/pev_cfg_bench_XXXXXX";
        const int fd = mkstemp(path.data());
        path_ = path;
        std::string text;
        for (int s = 0; s < lines / (kKeysPerSection + 1); ++s) {
            text += "[channel_" + std::to_string(s) + "]\n";
            for (int k = 0; k < kKeysPerSection; ++k) {
                text += "key_" + std::to_string(k) + " = tcp://127.0.0.1:" + std::to_string(9000 + s % 50000) + "/"
                        + std::to_string(k) + "  # note\n";
            }
        }
        if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            abort();
        }
        close(fd);
    }
    ~IniFile() { unlink(path_.c_str()); }
    const char *path() const { return path_.c_str(); }

private:
    std::string path_;
};

const char *iniPath(int lines) {
    static std::map<int, std::unique_ptr<IniFile>> files;
    auto &file = files[lines];
    if (!file) {
        file = std::make_unique<IniFile>(lines);
    }
    return file->path();
}

bool loadKit(const char *path) {
    SCfgTable table{};
    SCfgTable_Initialize(&table);
    const bool isLoaded = SCFG_INI_LoadFromFile(&table, path, 0) == 0;
    benchmark::DoNotOptimize(SCfgTable_GetLength(&table));
    SCfgTable_Release(&table);
    return isLoaded;
}

#ifdef PEV_BENCH_WITH_INIH
int storeEntry(void *pUser, const char *pSection, const char *pName, const char *pValue) {
    auto &map = *static_cast<std::unordered_map<std::string, std::string> *>(pUser);
    map[std::string(pSection) + "." + pName] = pValue;
    return 1;
}

bool loadPeer(const char *path) {
    std::unordered_map<std::string, std::string> map;
    const bool isLoaded = ini_parse(path, storeEntry, &map) == 0;
    benchmark::DoNotOptimize(map.size());
    return isLoaded;
}
#endif

template <bool (*kLoad)(const char *)>
void reload(benchmark::State &state) {
    const char *path = iniPath(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        if (!kLoad(path)) {
            state.SkipWithError("load failed");
            break;
        }
    }
}

// One load in a child forked for it: its time and the pages it faulted in come back by pipe.
template <bool (*kLoad)(const char *)>
void firstLoad(benchmark::State &state) {
    const char *path = iniPath(static_cast<int>(state.range(0)));
    double touchedKiB = 0;
    for (auto _ : state) {
        int fds[2];
        if (pipe(fds) != 0) {
            state.SkipWithError("pipe failed");
            break;
        }
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            rusage before{};
            getrusage(RUSAGE_SELF, &before);
            const auto start = std::chrono::steady_clock::now();
            const bool isLoaded = kLoad(path);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            rusage after{};
            getrusage(RUSAGE_SELF, &after);
            const double result[2] = {isLoaded ? seconds : -1.0,
                    static_cast<double>(after.ru_minflt - before.ru_minflt) * 4.0};
            _exit(write(fds[1], result, sizeof(result)) == sizeof(result) ? 0 : 1);
        }
        close(fds[1]);
        double result[2] = {-1.0, 0.0};
        const bool isRead = pid > 0 && read(fds[0], result, sizeof(result)) == sizeof(result);
        close(fds[0]);
        if (pid > 0) {
            waitpid(pid, nullptr, 0);
        }
        if (!isRead || result[0] < 0) {
            state.SkipWithError("load in a fresh process failed");
            break;
        }
        state.SetIterationTime(result[0]);
        touchedKiB += result[1];
    }
    state.counters["touched_KiB"] = benchmark::Counter(touchedKiB, benchmark::Counter::kAvgIterations);
}

}  // namespace

BENCHMARK(reload<loadKit>)->Name("cfg_load_ini_1k_reload/kit")->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(reload<loadKit>)->Name("cfg_load_ini_10k_reload/kit")->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(reload<loadKit>)->Name("cfg_load_ini_100k_reload/kit")->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(firstLoad<loadKit>)->Name("cfg_load_ini_10k_first/kit")->Arg(10000)->UseManualTime()->Iterations(20)
        ->Unit(benchmark::kMicrosecond);
#ifdef PEV_BENCH_WITH_INIH
BENCHMARK(reload<loadPeer>)->Name("cfg_load_ini_1k_reload/peer")->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(reload<loadPeer>)->Name("cfg_load_ini_10k_reload/peer")->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(reload<loadPeer>)->Name("cfg_load_ini_100k_reload/peer")->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(firstLoad<loadPeer>)->Name("cfg_load_ini_10k_first/peer")->Arg(10000)->UseManualTime()->Iterations(20)
        ->Unit(benchmark::kMicrosecond);
#endif

BENCHMARK_MAIN();
