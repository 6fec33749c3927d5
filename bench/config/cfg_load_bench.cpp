// Loading a 10,000-line INI file (1,000 sections of 9 keys) into a table that can be looked up by
// section and key: the kit's configuration table against inih feeding a std::unordered_map. The
// kit's cost is mostly memory: every entry takes a 256-byte key slot and a 1 KiB value slot, and
// the table doubles (and zero-fills) its areas as it grows.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>

#ifdef PEV_BENCH_WITH_INIH
#include <ini.h>
#endif

#include "config/nuv_cfg_impl_ini.h"
#include "config/nuv_cfg_table.h"

namespace {

constexpr int kSections = 1000;
constexpr int kKeysPerSection = 9;

// The file lives as long as the process; every case reads the same bytes.
class IniFile {
public:
    IniFile() {
        char path[] = "/tmp/pev_cfg_bench_XXXXXX";
        const int fd = mkstemp(path);
        path_ = path;
        std::string text;
        for (int s = 0; s < kSections; ++s) {
            text += "[channel_" + std::to_string(s) + "]\n";
            for (int k = 0; k < kKeysPerSection; ++k) {
                text += "key_" + std::to_string(k) + " = tcp://127.0.0.1:" + std::to_string(9000 + s) + "/"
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

const IniFile &iniFile() {
    static const IniFile file;
    return file;
}

void loadIni(benchmark::State &state) {
    const char *path = iniFile().path();
    for (auto _ : state) {
        SCfgTable table{};
        SCfgTable_Initialize(&table);
        if (SCFG_INI_LoadFromFile(&table, path, 0) != 0) {
            state.SkipWithError("load failed");
        }
        benchmark::DoNotOptimize(SCfgTable_GetLength(&table));
        SCfgTable_Release(&table);
    }
}
BENCHMARK(loadIni)->Name("cfg_load_ini_10k_lines/kit")->Unit(benchmark::kMicrosecond);

#ifdef PEV_BENCH_WITH_INIH
int storeEntry(void *pUser, const char *pSection, const char *pName, const char *pValue) {
    auto &map = *static_cast<std::unordered_map<std::string, std::string> *>(pUser);
    map[std::string(pSection) + "." + pName] = pValue;
    return 1;
}

void loadIniPeer(benchmark::State &state) {
    const char *path = iniFile().path();
    for (auto _ : state) {
        std::unordered_map<std::string, std::string> map;
        if (ini_parse(path, storeEntry, &map) != 0) {
            state.SkipWithError("load failed");
        }
        benchmark::DoNotOptimize(map.size());
    }
}
BENCHMARK(loadIniPeer)->Name("cfg_load_ini_10k_lines/peer")->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
