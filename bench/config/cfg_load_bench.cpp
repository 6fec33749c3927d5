// Loading an INI file (sections of 9 keys, 10 lines per section) into a table that can be looked
// up by section and key: the kit's configuration table against inih feeding a std::unordered_map.
// The lines carry no inline comment: the kit ends a value at '#', inih keeps "# note" in it, so
// with one both sides would store different values. Each row checks once, outside the timing,
// that both sides hold the same keys and values.
//
// "reload" rows load the file again and again in one process, as a running client reloading its
// configuration: small blocks come from the allocator's heap, while a large table or text is
// mapped afresh each time, since a released configuration gives its memory back. The "first" row times the first load
// in a fresh process (this program started again per iteration), where the first touch of every
// page the load writes dominates; its counter touched_KiB is how far the load raised the
// process's peak resident memory.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#ifdef PEV_BENCH_WITH_INIH
#include <ini.h>
#endif

#include "bench_fresh_process.hpp"
#include "bench_main.hpp"
#include "bench_temp.hpp"
#include "config/nuv_cfg_impl_ini.h"
#include "config/nuv_cfg_table.h"

namespace {

constexpr int kKeysPerSection = 9;

std::string sectionOf(int section) {
    return "channel_" + std::to_string(section);
}

std::string valueOf(int section, int key) {
    return "tcp://127.0.0.1:" + std::to_string(9000 + section % 50000) + "/" + std::to_string(key);
}

int sectionsOf(int lines) {
    return lines / (kKeysPerSection + 1);
}

// The file lives as long as the process; every case of one size reads the same bytes.
class IniFile {
public:
    explicit IniFile(int lines) {
        std::string path = pev_bench::tempDir() + "/pev_cfg_bench_XXXXXX";
        const int fd = mkstemp(path.data());
        path_ = path;
        std::string text;
        for (int s = 0; s < sectionsOf(lines); ++s) {
            text.append("[").append(sectionOf(s)).append("]\n");
            for (int k = 0; k < kKeysPerSection; ++k) {
                text.append("key_").append(std::to_string(k)).append(" = ").append(valueOf(s, k)).append("\n");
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

// Keys (sectioned) and values every load of a file of this many lines must hold: a few
// sections spread over the file, every key of each.
template <typename Lookup>
bool holdsFile(int lines, size_t properties, Lookup lookup) {
    const int sections = sectionsOf(lines);
    if (properties != static_cast<size_t>(sections) * kKeysPerSection) {
        return false;
    }
    for (const int s : {0, sections / 2, sections - 1}) {
        for (int k = 0; k < kKeysPerSection; ++k) {
            const std::string key = sectionOf(s) + ".key_" + std::to_string(k);
            const char *pValue = lookup(key.c_str());
            if (!pValue || valueOf(s, k) != pValue) {
                return false;
            }
        }
    }
    return true;
}

bool loadKitInto(SCfgTable *pTable, const char *path) {
    SCfgTable_Initialize(pTable);
    const bool isLoaded = SCFG_INI_LoadFromFile(pTable, path, 0) == 0;
    benchmark::DoNotOptimize(SCfgTable_GetLength(pTable));
    return isLoaded;
}

bool loadKit(const char *path) {
    SCfgTable table{};
    const bool isLoaded = loadKitInto(&table, path);
    SCfgTable_Release(&table);
    return isLoaded;
}

bool checkKit(const char *path, int lines) {
    SCfgTable table{};
    const bool isLoaded = loadKitInto(&table, path);
    // Section markers are entries of the table too; inih's map has none.
    const auto properties = static_cast<size_t>(SCfgTable_GetLength(&table) - sectionsOf(lines));
    const bool isSame = isLoaded && holdsFile(lines, properties, [&table](const char *pKey) -> const char * {
        const char *pValue = nullptr;
        return SCfgTable_GetProperty(&table, pKey, &pValue) == 0 ? pValue : nullptr;
    });
    SCfgTable_Release(&table);
    return isSame;
}

#ifdef PEV_BENCH_WITH_INIH
int storeEntry(void *pUser, const char *pSection, const char *pName, const char *pValue) {
    auto &map = *static_cast<std::unordered_map<std::string, std::string> *>(pUser);
    map[std::string(pSection) + "." + pName] = pValue;
    return 1;
}

bool loadPeerInto(std::unordered_map<std::string, std::string> *pMap, const char *path) {
    const bool isLoaded = ini_parse(path, storeEntry, pMap) == 0;
    benchmark::DoNotOptimize(pMap->size());
    return isLoaded;
}

bool loadPeer(const char *path) {
    std::unordered_map<std::string, std::string> map;
    return loadPeerInto(&map, path);
}

bool checkPeer(const char *path, int lines) {
    std::unordered_map<std::string, std::string> map;
    return loadPeerInto(&map, path) && holdsFile(lines, map.size(), [&map](const char *pKey) -> const char * {
        const auto found = map.find(pKey);
        return found != map.end() ? found->second.c_str() : nullptr;
    });
}
#endif

// The loads a row times must have stored the file whole; checked once per row, untimed.
template <bool (*kLoad)(const char *)>
bool checkLoad(const char *path, int lines) {
#ifdef PEV_BENCH_WITH_INIH
    if (kLoad == loadPeer) {
        return checkPeer(path, lines);
    }
#endif
    return checkKit(path, lines);
}

template <bool (*kLoad)(const char *)>
void reload(benchmark::State &state) {
    const int lines = static_cast<int>(state.range(0));
    const char *path = iniPath(lines);
    if (!checkLoad<kLoad>(path, lines)) {
        state.SkipWithError("the load does not hold the file's keys and values");
        return;
    }
    for (auto _ : state) {
        if (!kLoad(path)) {
            state.SkipWithError("load failed");
            break;
        }
    }
}

// What a fresh process reports of its one load: its time and how much its resident memory grew.
struct FirstLoadResult {
    double seconds;
    double touchedKiB;
};

constexpr char kFirstLoadFlag[] = "--pev-first-load=";

// The peak resident size of this process image (VmHWM). Not getrusage's ru_maxrss: that one
// survives exec and so starts at the size of the parent the process was forked from.
long peakResidentKiB() {
    FILE *fp = fopen("/proc/self/status", "r");
    long kib = 0;
    char line[256];
    while (fp && fgets(line, sizeof(line), fp)) {
        if (sscanf(line, "VmHWM: %ld kB", &kib) == 1) {
            break;
        }
    }
    if (fp) {
        fclose(fp);
    }
    return kib;
}

// In the fresh process: one load, its result written to descriptor 3.
int runFirstLoad(const char *pArg) {
    const bool isKit = strncmp(pArg, "kit:", 4) == 0;
    const char *pColon = strchr(pArg, ':');
    if (!pColon) {
        return 1;
    }
    const char *path = pColon + 1;
    const long peakBefore = peakResidentKiB();
    const auto start = std::chrono::steady_clock::now();
#ifdef PEV_BENCH_WITH_INIH
    const bool isLoaded = isKit ? loadKit(path) : loadPeer(path);
#else
    const bool isLoaded = isKit && loadKit(path);
#endif
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Growth of the peak resident size: counts huge pages whole, as fault counts would not.
    const FirstLoadResult result{isLoaded ? seconds : -1.0, static_cast<double>(peakResidentKiB() - peakBefore)};
    return pev_bench::reportFreshResult(result);
}

// One load in a process started afresh for it (this program again), so that neither the
// allocator's state nor pages shared with the parent help it.
template <bool (*kLoad)(const char *)>
void firstLoad(benchmark::State &state) {
    constexpr bool kIsKit = kLoad == loadKit;
    const int lines = static_cast<int>(state.range(0));
    const char *path = iniPath(lines);
    if (!checkLoad<kLoad>(path, lines)) {
        state.SkipWithError("the load does not hold the file's keys and values");
        return;
    }
    const std::string arg = std::string(kFirstLoadFlag) + (kIsKit ? "kit:" : "peer:") + path;
    double touchedKiB = 0;
    for (auto _ : state) {
        FirstLoadResult result{-1.0, 0.0};
        const bool isRead = pev_bench::runInFreshProcess(arg, &result);
        if (!isRead || result.seconds < 0) {
            state.SkipWithError("load in a fresh process failed");
            break;
        }
        state.SetIterationTime(result.seconds);
        touchedKiB += result.touchedKiB;
    }
    state.counters["touched_KiB"] = benchmark::Counter(touchedKiB, benchmark::Counter::kAvgIterations);
}

}  // namespace

// A row per size: the cost of a line must not grow with the file.
#define PEV_CFG_LOAD_ROWS(kLoad, side)                                                                              \
    BENCHMARK(reload<kLoad>)->Name("cfg_load_ini_1k_reload/" side)->Arg(1000)->Unit(benchmark::kMicrosecond);      \
    BENCHMARK(reload<kLoad>)->Name("cfg_load_ini_10k_reload/" side)->Arg(10000)->Unit(benchmark::kMicrosecond);    \
    BENCHMARK(reload<kLoad>)->Name("cfg_load_ini_30k_reload/" side)->Arg(30000)->Unit(benchmark::kMicrosecond);    \
    BENCHMARK(reload<kLoad>)->Name("cfg_load_ini_100k_reload/" side)->Arg(100000)->Unit(benchmark::kMicrosecond);  \
    BENCHMARK(firstLoad<kLoad>)->Name("cfg_load_ini_1k_first/" side)->Arg(1000)->UseManualTime()->Iterations(20)   \
            ->Unit(benchmark::kMicrosecond);                                                                        \
    BENCHMARK(firstLoad<kLoad>)->Name("cfg_load_ini_10k_first/" side)->Arg(10000)->UseManualTime()->Iterations(20) \
            ->Unit(benchmark::kMicrosecond);                                                                        \
    BENCHMARK(firstLoad<kLoad>)->Name("cfg_load_ini_100k_first/" side)->Arg(100000)->UseManualTime()              \
            ->Iterations(10)->Unit(benchmark::kMicrosecond)

PEV_CFG_LOAD_ROWS(loadKit, "kit");
#ifdef PEV_BENCH_WITH_INIH
PEV_CFG_LOAD_ROWS(loadPeer, "peer");
#endif

int main(int argc, char **argv) {
    if (argc == 2 && strncmp(argv[1], kFirstLoadFlag, sizeof(kFirstLoadFlag) - 1) == 0) {
        return runFirstLoad(argv[1] + sizeof(kFirstLoadFlag) - 1);
    }
    return pev_bench::runBenchmarks(argc, argv);
}
