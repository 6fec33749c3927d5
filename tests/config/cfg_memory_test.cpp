// What loading a configuration costs in memory once it is released, and what a load reports
// when memory runs out.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <barrier>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "collection/resident_memory.hpp"
#include "config/nuv_cfg_getters.h"
#include "config/nuv_configurator.h"
#include "support/process_helpers.hpp"

namespace {

using pev_test::TempDir;
using pevtest::kMiB;
using pevtest::residentProgramBytes;

constexpr int kKeysPerSection = 9;

std::string keyOf(const std::string &prefix, int section, int key) {
    return prefix + std::to_string(section) + ".key" + std::to_string(key);
}

std::string valueOf(const std::string &prefix, int section, int key) {
    return "tcp://127.0.0.1:" + std::to_string(9000 + section % 50000) + "/" + prefix + std::to_string(key);
}

// An INI file of about `lines` lines: sections named prefix0, prefix1, ... of nine keys each.
// Written line by line, so that the test's own heap stays small next to what is measured.
std::string writeIni(const TempDir &dir, const std::string &prefix, int lines) {
    const std::string path = dir.file(prefix + ".ini");
    FILE *fp = fopen(path.c_str(), "w");
    if (!fp) {
        return path;
    }
    for (int s = 0; s < lines / (kKeysPerSection + 1); ++s) {
        fprintf(fp, "[%s%d]\n", prefix.c_str(), s);
        for (int k = 0; k < kKeysPerSection; ++k) {
            fprintf(fp, "key%d = %s\n", k, valueOf(prefix, s, k).c_str());
        }
    }
    fclose(fp);
    return path;
}

int sectionsOf(int lines) {
    return lines / (kKeysPerSection + 1);
}

// The handle holds its own file's first, middle and last sections, and none of another's.
bool holdsOnly(SCfgInfo *pCfg, const std::string &prefix, int lines, const std::string &otherPrefix) {
    const int sections = sectionsOf(lines);
    for (const int s : {0, sections / 2, sections - 1}) {
        for (int k = 0; k < kKeysPerSection; ++k) {
            const char *pValue = nullptr;
            if (SCfg_GetString(pCfg, keyOf(prefix, s, k).c_str(), "<missing>", &pValue) != 0 || !pValue
                    || valueOf(prefix, s, k) != pValue) {
                return false;
            }
        }
    }
    return SCfg_IsContainsKey(pCfg, keyOf(otherPrefix, 0, 0).c_str()) == 0;
}

// Large files: one of 100k lines, then three different ones.
struct LargeFile {
    const char *prefix;
    int         lines;
};
const LargeFile kLargeFiles[] = {{"first", 100000}, {"wide", 150000}, {"mid", 60000}, {"last", 100000}};

TEST(CfgMemory, ReleasedConfigurationsGiveTheirMemoryBack) {
    TempDir dir;
    std::vector<std::string> paths;
    for (const LargeFile &f : kLargeFiles) {
        paths.push_back(writeIni(dir, f.prefix, f.lines));
    }
    const int64_t before = residentProgramBytes();
    ASSERT_GT(before, 0) << "VmRSS unreadable";
    for (size_t i = 0; i < paths.size(); ++i) {
        const LargeFile &f = kLargeFiles[i];
        SCfgInfo cfg{};
        ASSERT_EQ(SCfg_Initialize(&cfg, paths[i].c_str(), SCFG_SOURCE_INI_FILE), 0) << f.prefix;
        EXPECT_TRUE(holdsOnly(&cfg, f.prefix, f.lines, kLargeFiles[(i + 1) % paths.size()].prefix)) << f.prefix;
        // The measure must see the table at all, or the check below proves nothing.
        EXPECT_GT(residentProgramBytes() - before, 64 * kMiB) << f.prefix << ": a loaded table is not resident";
        ASSERT_EQ(SCfg_Release(&cfg), 0);
        const int64_t kept = residentProgramBytes() - before;
        EXPECT_LE(kept, 16 * kMiB) << f.prefix << ": " << kept / kMiB << " MiB stay resident after the release";
    }
}

// Each thread's configuration lives in memory of its own while both are loaded, and holds
// exactly its own file, round after round of loads and releases.
TEST(CfgMemory, TwoThreadsLoadingAtOnceNeverShareMemory) {
    TempDir dir;
    constexpr int kLines = 30000;
    const std::string prefixes[2] = {"left", "right"};
    const std::string paths[2] = {writeIni(dir, prefixes[0], kLines), writeIni(dir, prefixes[1], kLines)};
    struct Span {
        uintptr_t begin = 0;
        uintptr_t end = 0;
    };
    Span spans[2];
    int failures[2] = {0, 0};
    int overlaps = 0;
    std::barrier loaded(2, [&]() noexcept {
        overlaps += spans[0].begin < spans[1].end && spans[1].begin < spans[0].end ? 1 : 0;
    });
    auto run = [&](int t) {
        for (int round = 0; round < 4; ++round) {
            SCfgInfo cfg{};
            const bool isLoaded = SCfg_Initialize(&cfg, paths[t].c_str(), SCFG_SOURCE_INI_FILE) == 0;
            const SHashTable &htab = cfg.cfgTable.htab;
            const SHashTableInfo *pInfo = htab.pHtabInfo;
            if (isLoaded && pInfo) {
                const auto nodes = reinterpret_cast<uintptr_t>(htab.pNodeArea);
                const auto keys = reinterpret_cast<uintptr_t>(htab.pKeyArea);
                const auto data = reinterpret_cast<uintptr_t>(htab.pDataArea);
                spans[t].begin = std::min({nodes, keys, data});
                spans[t].end = std::max({nodes + static_cast<uintptr_t>(pInfo->nodeAreaSize),
                        keys + static_cast<uintptr_t>(pInfo->keyAreaSize),
                        data + static_cast<uintptr_t>(pInfo->dataAreaSize)});
            }
            loaded.arrive_and_wait();
            if (!isLoaded || !holdsOnly(&cfg, prefixes[t], kLines, prefixes[1 - t])) {
                ++failures[t];
            }
            // Both have checked before either releases, so a checked table was never freed under it.
            loaded.arrive_and_wait();
            SCfg_Release(&cfg);
        }
    };
    std::thread left(run, 0);
    std::thread right(run, 1);
    left.join();
    right.join();
    EXPECT_EQ(failures[0], 0);
    EXPECT_EQ(failures[1], 0);
    EXPECT_EQ(overlaps, 0) << "the two threads' tables shared memory";
}

// A process's address space limited to what it maps now plus headroom, so that the next large
// mapping fails as it would on a machine out of memory.
bool limitAddressSpace(int64_t headroom) {
    const int64_t mapped = pevtest::processStatusBytes("VmSize");
    if (mapped < 0) {
        return false;
    }
    const auto limit = static_cast<rlim_t>(mapped + headroom);
    const rlimit rl{limit, limit};
    return setrlimit(RLIMIT_AS, &rl) == 0;
}

// Where a load of a large file runs out of memory: its first table, its text, or the table it
// grows into. Each fails with -12 and leaves ENOMEM in errno, not the error of a later step.
struct OutOfMemoryCase {
    const char  *where;
    int64_t     headroom;
    bool        isTableBuiltFirst;  // the handle initialised before the limit
};
const OutOfMemoryCase kOutOfMemoryCases[] = {
    {"first table", 1 * kMiB, false},
    {"file text", 2 * kMiB, true},
    {"grown table", 48 * kMiB, true},
    {"grown table of a new handle", 48 * kMiB, false},
};

constexpr int kNotLimited = 250;
constexpr int kNotOutOfMemory = 251;

TEST(CfgMemory, LoadsThatRunOutOfMemoryReportEnomem) {
    TempDir dir;
    const std::string path = writeIni(dir, "huge", 100000);
    for (const OutOfMemoryCase &c : kOutOfMemoryCases) {
        const int status = pev_test::runInChild([&]() {
            SCfgInfo cfg{};
            if (c.isTableBuiltFirst && SCfg_InitializeOnly(&cfg) != 0) {
                return kNotLimited;
            }
            if (!limitAddressSpace(c.headroom)) {
                return kNotLimited;
            }
            const int32_t ret = c.isTableBuiltFirst ? SCfg_LoadAsPrimary(&cfg, path.c_str(), SCFG_SOURCE_INI_FILE)
                    : SCfg_Initialize(&cfg, path.c_str(), SCFG_SOURCE_INI_FILE);
            const int err = errno;
            return ret == -ENOMEM ? err : kNotOutOfMemory;
        });
        ASSERT_NE(status, kNotLimited) << c.where << ": the address space could not be limited";
        ASSERT_NE(status, kNotOutOfMemory) << c.where << ": the load did not fail with -12";
        EXPECT_EQ(status, ENOMEM) << c.where << ": errno after the failed load";
    }
}

}  // namespace
