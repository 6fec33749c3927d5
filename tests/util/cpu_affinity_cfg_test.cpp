// CPU sets read from INI files, and threads bound from a configuration file, read back from the kernel.
#include <sched.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../concurrent/sync_fixture.hpp"
#include "allowed_cpus.hpp"
#include "config/nuv_configurator.h"
#include "support/process_helpers.hpp"
#include "util/nuv_app_info.h"
#include "util/nuv_cpu_bind.h"

namespace {

void writeText(const std::string &path, const std::string &text) {
    std::ofstream(path) << text;
}

// Copies only the entries that SCpu_GetCpusetCount counts, so what lies behind them in the array
// does not affect a comparison.
std::vector<uint16_t> cpusOf(const SCpuSet &set) {
    return std::vector<uint16_t>(set.cpuNo, set.cpuNo + SCpu_GetCpusetCount(&set));
}

// A configuration handle loaded from an INI text written to a temporary file.
class IniCfg {
public:
    // The file has to be written before the handle is loaded from it. A failed load is only
    // remembered in loaded_, so a test must check loaded() before it uses get().
    explicit IniCfg(const std::string &text) {
        writeText(dir_.file("cpu.conf"), text);
        loaded_ = SCfg_Initialize(&cfg_, dir_.file("cpu.conf").c_str(), SCFG_SOURCE_INI_FILE) == 0;
    }
    ~IniCfg() {
        // Only a handle that was set up successfully is released.
        if (loaded_) {
            SCfg_Release(&cfg_);
        }
    }
    // A copy would release the same handle a second time.
    IniCfg(const IniCfg &) = delete;
    IniCfg &operator=(const IniCfg &) = delete;
    bool loaded() const { return loaded_; }
    SCfgInfo *get() { return &cfg_; }

private:
    // Declared first and so destroyed last: the directory with the file is still there while the
    // handle is released.
    pev_test::TempDir dir_;
    SCfgInfo cfg_{};
    bool loaded_ = false;
};

struct CfgCase {
    const char *name;
    const char *ini;
    // Keys a row does not list are null, which stands for "no key given"; a row with {} therefore
    // passes five nulls.
    const char *keys[5];
    // The number of CPUs read, or a negative error: -9 for an unreadable enable flag, -22 for a
    // bad CPU list.
    int32_t result;
    std::vector<uint16_t> cpus;
};
const CfgCase kCfgCases[] = {
    {"first key", "[cpuset]\na = 1, 3 5\nb = 7\ndefault = 9\n", {"cpuset.a", "cpuset.b"}, 3, {1, 3, 5}},
    {"second key when the first is absent", "[cpuset]\nb = 4\ndefault = 9\n", {"cpuset.a", "cpuset.b"}, 1, {4}},
    {"a blank value holds nothing", "[cpuset]\na =   \nb = 4\n", {"cpuset.a", "cpuset.b"}, 1, {4}},
    {"NULL and empty keys skipped", "[cpuset]\ne = 2,6\n", {nullptr, "", nullptr, "cpuset.d", "cpuset.e"}, 2, {2, 6}},
    {"keys of other sections", "[io]\ncpus = 8\n[cpuset]\ndefault = 9\n", {"io.cpus"}, 1, {8}},
    {"default when no key holds a value", "[cpuset]\ndefault = 2 3\n", {"cpuset.a", "cpuset.b"}, 2, {2, 3}},
    {"default without keys", "[cpuset]\ndefault = 11\n", {}, 1, {11}},
    {"nothing configured", "[cpuset]\nother = 1\n", {"cpuset.a"}, 0, {}},
    {"an empty value parses to no CPU", "[cpuset]\na = ,,\n", {"cpuset.a"}, 0, {}},
    {"enabled explicitly", "[cpuset]\nenable = yes\na = 5\n", {"cpuset.a"}, 1, {5}},
    {"disabled ignores bad values", "[cpuset]\nenable = false\na = 0\ndefault = x\n", {"cpuset.a"}, 0, {}},
    {"a bad enable flag", "[cpuset]\nenable = maybe\na = 5\n", {"cpuset.a"}, -9, {}},
    {"a bad value wins over a good later key", "[cpuset]\na = 1025\nb = 4\n", {"cpuset.a", "cpuset.b"}, -22, {}},
    {"a bad default", "[cpuset]\ndefault = 2-4\n", {"cpuset.a"}, -22, {}},
    {"too many CPUs", "[cpuset]\na = 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 "
            "30 31 32 33\n", {"cpuset.a"}, -22, {}},
};

// The rows pin the order of decisions: the enable flag first, then the keys from left to right,
// then cpuset.default. The first key holding a value settles the result, even a bad one: with "a =
// 1025" and "b = 4" the call gives -22 and never falls back to 4. A blank value counts as absent,
// so "a = " with "b = 4" gives CPU 4.
TEST(CpuAffinityCfg, Table) {
    LogCapture capture;
    for (const auto &c : kCfgCases) {
        IniCfg cfg(c.ini);
        ASSERT_TRUE(cfg.loaded()) << c.name;
        SCpuSet set;
        // Filled with ones so that the call has to write the set itself. Rows that fail or are
        // disabled expect an empty set, and stale contents would show there.
        memset(&set, 0xFF, sizeof(set));
        EXPECT_EQ(SCpu_ParseCpuAffinityCfg5(cfg.get(), c.keys[0], c.keys[1], c.keys[2], c.keys[3], c.keys[4], &set),
                c.result) << c.name;
        EXPECT_EQ(cpusOf(set), c.cpus) << c.name;
    }
}

TEST(CpuAffinityCfg, ShorterFormsPassTheirKeysInOrder) {
    IniCfg cfg("[cpuset]\nk1 = 1\nk2 = 2\nk3 = 3\nk4 = 4\ndefault = 9\n");
    ASSERT_TRUE(cfg.loaded());
    // Each form's last key is the only one present, so a dropped or moved key shows.
    using Read = std::function<int32_t(SCpuSet *)>;
    // The CPU read back tells which key was used, as k1 to k4 hold 1 to 4. In the last row none of
    // the keys exists, so the 9 comes from the default.
    const std::vector<std::pair<Read, uint16_t>> forms = {
        {[&](SCpuSet *p) { return SCpu_ParseCpuAffinityCfg(cfg.get(), "cpuset.k1", p); }, 1},
        {[&](SCpuSet *p) { return SCpu_ParseCpuAffinityCfg2(cfg.get(), "x", "cpuset.k2", p); }, 2},
        {[&](SCpuSet *p) { return SCpu_ParseCpuAffinityCfg3(cfg.get(), "x", "y", "cpuset.k3", p); }, 3},
        {[&](SCpuSet *p) { return SCpu_ParseCpuAffinityCfg4(cfg.get(), "x", "y", "z", "cpuset.k4", p); }, 4},
        {[&](SCpuSet *p) { return SCpu_ParseCpuAffinityCfg4(cfg.get(), "x", "y", "z", "w", p); }, 9},
    };
    // Every form reads exactly one CPU, so the count is 1 in each row and only the CPU number
    // differs.
    for (const auto &[read, cpu] : forms) {
        SCpuSet set{};
        EXPECT_EQ(read(&set), 1) << cpu;
        EXPECT_EQ(cpusOf(set), std::vector<uint16_t>{cpu});
    }
}

// One capture spans all the blocks, so each count of 1 also relies on no other block logging the
// same text. The texts may be just a part of a line, which is why they can start in the middle of
// one.
TEST(CpuAffinityCfg, LinesNameKeysAndValues) {
    LogCapture capture;
    SCpuSet set;
    {
        IniCfg cfg("[cpuset]\nb = 4\n");
        EXPECT_EQ(SCpu_ParseCpuAffinityCfg2(cfg.get(), "cpuset.a", "cpuset.b", &set), 1);
        EXPECT_EQ(LogCapture::count("DEBUG", "Parse CPU affinity config success! theFinalKey[cpuset.b], "
                "theValue['4'], ret[1]"), 1);
    }
    {
        IniCfg cfg("[cpuset]\ndefault = 3\n");
        // An empty key is logged as "key2[]" and a missing one as "NULL", so the two can be told
        // apart in the log although both are skipped.
        EXPECT_EQ(SCpu_ParseCpuAffinityCfg2(cfg.get(), "cpuset.a", "", &set), 1);
        EXPECT_EQ(LogCapture::count("DEBUG", "Use default CPU affinity config! key1[cpuset.a], key2[], key3[NULL], "
                "key4[NULL], key5[NULL], default[cpuset.default], value[3]"), 1);
        EXPECT_EQ(LogCapture::count("DEBUG", "theFinalKey[cpuset.default], theValue['3'], ret[1]"), 1);
    }
    {
        IniCfg cfg("[cpuset]\nenable = N\n");
        EXPECT_EQ(SCpu_ParseCpuAffinityCfg(cfg.get(), "cpuset.a", &set), 0);
        EXPECT_EQ(LogCapture::count("INFO", "Disable CPU affinity config by 'cpuset.enable' flag!"), 1);
    }
    {
        IniCfg cfg("[other]\nx = 1\n");
        EXPECT_EQ(SCpu_ParseCpuAffinityCfg(cfg.get(), "cpuset.a", &set), 0);
        EXPECT_EQ(LogCapture::count("DEBUG", "Can not found CPU affinity config! key1[cpuset.a], key2[NULL], "
                "key3[NULL], key4[NULL], key5[NULL], default[cpuset.default]"), 1);
    }
    {
        IniCfg cfg("[cpuset]\nenable = maybe\n");
        EXPECT_EQ(SCpu_ParseCpuAffinityCfg(cfg.get(), "cpuset.a", &set), -9);
        EXPECT_EQ(LogCapture::count("ERROR", "Parse CPU affinity config (cpuset.enable) failure! ret[-9], "
                "__lastError[-9], __lastValue[maybe]"), 1);
    }
    {
        IniCfg cfg("[cpuset]\na = 1, x\n");
        EXPECT_EQ(SCpu_ParseCpuAffinityCfg(cfg.get(), "cpuset.a", &set), -22);
        // The index counts fields from zero: "1" is field 0 and "x" is field 1.
        EXPECT_EQ(LogCapture::count("ERROR", "Invalid CPU No! index[1]"), 1);
        EXPECT_EQ(LogCapture::count("ERROR", "Parse CPUSET string failure! ret[-22], pStrValue['1, x']"), 1);
    }
}

TEST(CpuAffinityCfg, RefusesMissingHandleOrSet) {
    IniCfg cfg("[cpuset]\na = 1\n");
    SCpuSet set;
    EXPECT_EQ(SCpu_ParseCpuAffinityCfg(nullptr, "cpuset.a", &set), -22);
    EXPECT_EQ(SCpu_ParseCpuAffinityCfg(cfg.get(), "cpuset.a", nullptr), -22);
}

// Binding from a file: each case starts with the thread on every CPU it had.
class LoadAndSet : public ::testing::Test {
protected:
    // The set is read anew for every test, so the expectations follow whatever the thread may use
    // at that moment, even if an earlier test in the same process has narrowed it.
    void SetUp() override {
        before_ = allowedCpus();
        // A fatal failure here keeps the test body from running; back() on an empty vector would
        // be undefined.
        ASSERT_FALSE(before_.empty());
        // One-based numbers: the kernel's CPU k is number k + 1.
        target_ = std::to_string(before_.back() + 1);
    }
    std::string writeCfg(const std::string &text) {
        writeText(dir_.file("cpu.conf"), text);
        return dir_.file("cpu.conf");
    }

    // The directory is created for each test, so files written by one test are not found by the
    // next.
    pev_test::TempDir dir_;
    std::vector<int> before_;
    std::string target_;
};

TEST_F(LoadAndSet, BindsOnlyTheCallingThread) {
    const std::string path = writeCfg("[cpuset]\nio = " + target_ + "\n");
    std::vector<int> inThread;
    // Starts at a value the test does not expect, so a call that never ran could not pass for
    // success.
    int32_t ret = 1;
    // The binding happens in a thread of its own, which is joined at once, so ret and inThread can
    // be read afterwards without a race. The main thread must still have its old set.
    std::thread([&] {
        ret = SCpu_LoadAndSetCpuAffinity(path.c_str(), "cpuset.io");
        inThread = allowedCpus();
    }).join();
    EXPECT_EQ(ret, 0);
    EXPECT_EQ(inThread, std::vector<int>{before_.back()});
    EXPECT_EQ(allowedCpus(), before_);
}

TEST_F(LoadAndSet, FindsTheFileInTheHomeConfDirectory) {
    ASSERT_EQ(mkdir(dir_.file("conf").c_str(), 0700), 0);
    // The name passed below has no directory, so the file can be found only through conf below the
    // home set here.
    writeText(dir_.file("conf/tester.conf"), "[cpuset]\ndefault = " + target_ + "\n");
    SEnv_SetHome(dir_.path().c_str());
    // This call runs on the test's own thread, whose set stays narrowed afterwards.
    EXPECT_EQ(SCpu_LoadAndSetCpuAffinity2("tester.conf", "cpuset.a", "cpuset.b"), 0);
    EXPECT_EQ(allowedCpus(), std::vector<int>{before_.back()});
}

TEST_F(LoadAndSet, EveryFormPassesItsKeys) {
    const std::string path = writeCfg("[cpuset]\nk = " + target_ + "\n");
    const char *p = path.c_str();
    const std::vector<std::function<int32_t()>> forms = {
        [&] { return SCpu_LoadAndSetCpuAffinity(p, "cpuset.k"); },
        [&] { return SCpu_LoadAndSetCpuAffinity2(p, "x", "cpuset.k"); },
        [&] { return SCpu_LoadAndSetCpuAffinity3(p, "x", "y", "cpuset.k"); },
        [&] { return SCpu_LoadAndSetCpuAffinity4(p, "x", "y", "z", "cpuset.k"); },
        [&] { return SCpu_LoadAndSetCpuAffinity5(p, "x", "y", "z", "w", "cpuset.k"); },
    };
    for (size_t i = 0; i < forms.size(); ++i) {
        std::vector<int> inThread;
        int32_t ret = 1;
        // A new thread for each form starts with the main thread's unchanged set. On a shared
        // thread the binding left by the first form would hide a later form that binds nothing.
        std::thread([&] {
            ret = forms[i]();
            inThread = allowedCpus();
        }).join();
        EXPECT_EQ(ret, 0) << i;
        EXPECT_EQ(inThread, std::vector<int>{before_.back()}) << i;
    }
}

struct NoBindCase {
    const char *name;
    const char *ini;
    // Having nothing to bind is a success with 0. Bad contents give -1 here, not the -22 or -9 of
    // the parsing functions.
    int32_t result;
};
const NoBindCase kNoBindCases[] = {
    {"nothing configured", "[cpuset]\nother = 1\n", 0},
    {"disabled", "[cpuset]\nenable = 0\nio = 1\n", 0},
    {"an empty set", "[cpuset]\nio = ,\n", 0},
    {"a bad CPU number", "[cpuset]\nio = 0\n", -1},
    {"a bad enable flag", "[cpuset]\nenable = perhaps\nio = 1\n", -1},
};

TEST_F(LoadAndSet, KeepsTheAffinityWhenNothingIsBound) {
    LogCapture capture;
    for (const auto &c : kNoBindCases) {
        // Each round overwrites the same file. The path returned by writeCfg is a temporary that
        // lives until the whole expression ends, so the pointer stays valid during the call.
        EXPECT_EQ(SCpu_LoadAndSetCpuAffinity(writeCfg(c.ini).c_str(), "cpuset.io"), c.result) << c.name;
        EXPECT_EQ(allowedCpus(), before_) << c.name;
    }
    // A result of 0 alone would not tell "nothing to do" from "bound", so the log is checked as
    // well.
    EXPECT_EQ(LogCapture::count("INFO", "Set CPU affinity success!"), 0);
}

TEST_F(LoadAndSet, MissingFile) {
    LogCapture capture;
    // Points the home at an empty directory, so no file of that name can turn up there and the
    // home in the message is known.
    SEnv_SetHome(dir_.path().c_str());
    // A file that cannot be found gives -22, as do a null and an empty name, while a file with bad
    // contents gives -1.
    EXPECT_EQ(SCpu_LoadAndSetCpuAffinity("absent.conf", "cpuset.io"), -22);
    EXPECT_EQ(LogCapture::count("ERROR", "Can not found config file! cfgFile[absent.conf], APP_HOME[" +
            dir_.path() + "]"), 1);
    EXPECT_EQ(SCpu_LoadAndSetCpuAffinity(nullptr, "cpuset.io"), -22);
    EXPECT_EQ(SCpu_LoadAndSetCpuAffinity("", "cpuset.io"), -22);
    EXPECT_EQ(allowedCpus(), before_);
}

TEST_F(LoadAndSet, RefusedBinding) {
    // Number 1024 means the kernel's CPU 1023. Where the thread may use that CPU the binding would
    // succeed, and there would be no refusal to test.
    if (before_.back() >= 1023) {
        GTEST_SKIP() << "the machine has CPU 1023";
    }
    LogCapture capture;
    // 1024 is the highest number the parser accepts, so the failure comes from the binding and not
    // from reading the file.
    const std::string path = writeCfg("[cpuset]\nio = 1024\n");
    EXPECT_EQ(SCpu_LoadAndSetCpuAffinity2(path.c_str(), "cpuset.io", "cpuset.x"), -1);
    EXPECT_EQ(LogCapture::count("ERROR", "Set CPU affinity failure! ret[-1], configFile[" + path +
            "], key1[cpuset.io], key2[cpuset.x], key3[NULL], key4[NULL], key5[NULL]"), 1);
    EXPECT_EQ(allowedCpus(), before_);
}

}  // namespace
