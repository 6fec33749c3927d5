/*
 * Drives the configuration handle through its whole life: initialise, merge or override a second
 * source, reload, edit, iterate, save and release. The fixture gives each test its own temporary
 * directory, two small INI files and a zeroed handle that TearDown releases. Results are checked
 * through return codes (0 or a negative errno), through values read back, and through the handle's
 * source slots. Options may be set on a handle before it is initialised, and an initialised handle
 * must be released before it can be initialised again.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

#include "config/nuv_cfg_getters.h"
#include "config/nuv_configurator.h"
#include "support/process_helpers.hpp"

namespace {

using pev_test::TempDir;

void writeFile(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Passes "<missing>" to the getter, and makes "<error>" itself when the call returns non-zero or
// leaves v null, so a failed comparison shows which of the two happened.
std::string valueOf(SCfgInfo *cfg, const char *key) {
    const char *v = nullptr;
    return SCfg_GetString(cfg, key, "<missing>", &v) == 0 && v ? std::string(v) : std::string("<error>");
}

// Two files over the same keys: x only in a, z only in b, y in both.
class CfgHandle : public ::testing::Test {
protected:
    void SetUp() override {
        a_ = dir_.file("a.ini");
        b_ = dir_.file("b.ini");
        writeFile(a_, "[s]\nx = 1\ny = 1\n");
        writeFile(b_, "[s]\ny = 2\nz = 2\n");
    }
    // Also runs after tests that released the handle themselves; the result is ignored.
    void TearDown() override { SCfg_Release(&cfg_); }
    TempDir dir_;
    std::string a_;
    std::string b_;
    // Must start zeroed, because tests call option setters and SCfg_IsInitialized on it before any
    // initialisation.
    SCfgInfo cfg_{};
};

}  // namespace

TEST_F(CfgHandle, MergeOverrideAndReload) {
    ASSERT_EQ(SCfg_Initialize(&cfg_, a_.c_str(), SCFG_SOURCE_INI_FILE), 0);
    EXPECT_EQ(cfg_.sources[0].isLoaded, 1);
    ASSERT_EQ(SCfg_MergeLoad(&cfg_, b_.c_str(), SCFG_SOURCE_INI_FILE), 0);
    EXPECT_EQ(valueOf(&cfg_, "s.x"), "1");
    EXPECT_EQ(valueOf(&cfg_, "s.y"), "1") << "a merge keeps present keys";
    EXPECT_EQ(valueOf(&cfg_, "s.z"), "2");
    // The merge took the next slot and recorded its keep-existing flag there, so a later reload
    // can apply b in the same way.
    EXPECT_EQ(cfg_.sources[1].opFlag, 1);

    // A separate handle, so that the override starts from a's values alone and not from the merged
    // table.
    SCfgInfo over{};
    ASSERT_EQ(SCfg_Initialize(&over, a_.c_str(), SCFG_SOURCE_INI_FILE), 0);
    ASSERT_EQ(SCfg_OverrideLoad(&over, b_.c_str(), SCFG_SOURCE_INI_FILE), 0);
    EXPECT_EQ(valueOf(&over, "s.y"), "2") << "an override replaces them";
    EXPECT_EQ(SCfg_Release(&over), 0);

    // Reload reads the slots again in order, picking up a changed file.
    writeFile(b_, "[s]\nz = 3\nw = 3\n");
    ASSERT_EQ(SCfg_ReloadAll(&cfg_), 0);
    // Slot 1 keeps existing keys, yet z goes from 2 to 3: the old entries must be dropped before
    // the slots are read again. y is still 1 because a supplies it.
    EXPECT_EQ(valueOf(&cfg_, "s.z"), "3");
    EXPECT_EQ(valueOf(&cfg_, "s.w"), "3");
    EXPECT_EQ(valueOf(&cfg_, "s.y"), "1");

    // A failing slot stops the reload there, with what came before it kept.
    remove(a_.c_str());
    EXPECT_EQ(SCfg_ReloadAll(&cfg_), -ENOENT);
    EXPECT_EQ(cfg_.sources[0].isLoaded, 0);
    // The failing slot is the first one, so nothing came before it and the table ends up empty.
    EXPECT_EQ(SCfg_IsEmpty(&cfg_), 1);
}

TEST_F(CfgHandle, DefaultOpFlagAppliesToThePrimary) {
    // Has to precede SCfg_Initialize, which loads the primary source. With flag 1 the first k
    // stays, so the result is "1"; with flag 0 the second line would win.
    ASSERT_EQ(SCfg_SetDefaultOpFlag(&cfg_, 1), 0);
    ASSERT_EQ(SCfg_Initialize(&cfg_, "k = 1\nk = 2\n", SCFG_SOURCE_PROPERTIES_BUFFER), 0);
    EXPECT_EQ(valueOf(&cfg_, "k"), "1");
    EXPECT_EQ(cfg_.sources[0].pSourceBuffer != nullptr, true);
}

TEST_F(CfgHandle, LifecycleAndSourceSlots) {
    EXPECT_EQ(SCfg_IsInitialized(&cfg_), 0);
    // A null source with type 0 makes the handle ready without loading anything.
    EXPECT_EQ(SCfg_Initialize(&cfg_, nullptr, 0), 0);
    EXPECT_EQ(SCfg_IsInitialized(&cfg_), 1);
    EXPECT_EQ(SCfg_IsEmpty(&cfg_), 1);
    EXPECT_EQ(SCfg_Initialize(&cfg_, a_.c_str(), 2), -EEXIST);
    EXPECT_NE(cfg_.pMacroMap, nullptr) << "the default macro map is selected";

    int32_t index = -1;
    // A handle has four source slots, filled in order as indices 0 to 3; a fifth add fails with
    // -ENOSPC.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(SCfg_AddCfgSource(&cfg_, a_.c_str(), 2, 0, &index), 0);
        EXPECT_EQ(index, i);
    }
    EXPECT_EQ(SCfg_AddCfgSource(&cfg_, a_.c_str(), 2, 0, &index), -ENOSPC);
    // Setting a source replaces the whole list: b lands in slot 0 and the other three slots go
    // back to type 0.
    EXPECT_EQ(SCfg_SetCfgSource(&cfg_, b_.c_str(), 2, 0), 0);
    EXPECT_STREQ(cfg_.sources[0].sourcePath, b_.c_str());
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(cfg_.sources[i].type, 0) << i;
    }

    struct Case { const char *source; SCfgSourceType type; int32_t result; };
    const std::string longPath(256, 'p');
    // Type 2 takes a path, so null, blank and 256-character sources are refused; type 12 takes
    // text, so the same 256 characters pass. The order matters: the last case leaves type 13 in
    // slot 0, which the SCfg_LoadPrimary check below relies on.
    for (const Case &c : {Case{"x", 0, -EINVAL}, Case{"x", 14, -EINVAL}, Case{"x", -1, -EINVAL},
                          Case{nullptr, 2, -EINVAL}, Case{"  ", 2, -EINVAL}, Case{longPath.c_str(), 2, -EINVAL},
                          Case{longPath.c_str(), 12, 0}, Case{"x", 13, 0}}) {
        EXPECT_EQ(SCfg_SetCfgSource(&cfg_, c.source, c.type, 0), c.result) << c.type;
    }
    EXPECT_EQ(SCfg_LoadPrimary(&cfg_), -EINVAL) << "type 13 has no format";
    EXPECT_EQ(SCfg_MergeLoad(&cfg_, "k = v", 3), -EINVAL);

    EXPECT_EQ(SCfg_Release(&cfg_), 0);
    EXPECT_EQ(SCfg_IsInitialized(&cfg_), 0);
    EXPECT_EQ(SCfg_Release(nullptr), -EINVAL);
    EXPECT_EQ(SCfg_InitializeOnly(nullptr), -EINVAL);
    EXPECT_EQ(SCfg_IsEmpty(nullptr), 1);

    SCfgInfo unready{};
    EXPECT_EQ(SCfg_SetCfgSource(&unready, a_.c_str(), 2, 0), -EINVAL);
    EXPECT_EQ(SCfg_Clear(&unready), -EINVAL);
}

TEST_F(CfgHandle, FailedInitializeLeavesTheHandleReleased) {
    EXPECT_EQ(SCfg_SetSectionDelimiter(&cfg_, ':'), 0);
    EXPECT_EQ(SCfg_Initialize(&cfg_, dir_.file("none.ini").c_str(), 2), -ENOENT);
    EXPECT_EQ(SCfg_IsInitialized(&cfg_), 0);
    // The failed source must not stay in its slot, and the handle must count as uninitialised, or
    // the later attempts would return -EEXIST.
    EXPECT_EQ(cfg_.sources[0].type, 0);
    EXPECT_EQ(SCfg_Initialize(&cfg_, "k = v", 7), -EINVAL);
    EXPECT_EQ(SCfg_IsInitialized(&cfg_), 0);
    ASSERT_EQ(SCfg_Initialize(&cfg_, a_.c_str(), 2), 0) << "may be initialised anew";
}

TEST_F(CfgHandle, OptionsSetBeforeInitialisationStay) {
    SCfg_SetSectionDelimiter(&cfg_, ':');
    SCfg_SetIgnoreCaseAble(&cfg_, 1);
    SCfg_SetSectionArrayable(&cfg_, 1);
    ASSERT_EQ(SCfg_Initialize(&cfg_, "[S]\nK = 1\n[S]\nK = 2\n", SCFG_SOURCE_INI_BUFFER), 0);
    // Lookups in lower case find [S] and K, and ':' joins section and key. The first occurrence of
    // a section carries no number and the second becomes s[1], so K = 2 does not replace K = 1.
    EXPECT_EQ(valueOf(&cfg_, "s:k"), "1");
    EXPECT_EQ(valueOf(&cfg_, "s[1]:k"), "2");
    EXPECT_EQ(SCfg_IsContainsIniSection(&cfg_, "s"), 1);
    EXPECT_EQ(SCfg_IsContainsIniSection(&cfg_, nullptr), 0);
    EXPECT_EQ(SCfg_IsContainsKey(&cfg_, nullptr), 0);
}

TEST_F(CfgHandle, PrintAndSave) {
    ASSERT_EQ(SCfg_Initialize(&cfg_, nullptr, 0), 0);
    const std::string emptyOut = dir_.file("empty.ini");
    EXPECT_EQ(SCfg_SaveAs(&cfg_, emptyOut.c_str(), 2), 0);
    EXPECT_EQ(pev_test::readFile(emptyOut), "");
    {
        pev_test::FdCapture out(1);
        EXPECT_EQ(SCfg_PrintAs(&cfg_, nullptr, 2), 0);
        EXPECT_EQ(out.text(), "");
    }
    // Without this release the next SCfg_Initialize would fail with -EEXIST.
    ASSERT_EQ(SCfg_Release(&cfg_), 0);

    ASSERT_EQ(SCfg_Initialize(&cfg_, a_.c_str(), 2), 0);
    ASSERT_EQ(SCfg_AddProperty(&cfg_, "s", "first", "0"), 0);
    ASSERT_EQ(SCfg_AddProperty(&cfg_, "t", "k", "v"), 0);
    ASSERT_EQ(SCfg_SetProperty(&cfg_, "s.x", "9"), 0);
    ASSERT_EQ(SCfg_SaveToPrimary(&cfg_), 0);
    // "first" goes to the top of its existing section, x changes in place, and the unknown section
    // t is added at the end with its own header.
    EXPECT_EQ(pev_test::readFile(a_), "[s]\nfirst = 0\nx = 9\ny = 1\n[t]\nk = v\n");

    const std::string flat = dir_.file("flat.properties");
    ASSERT_EQ(SCfg_SaveAs(&cfg_, flat.c_str(), 1), 0);
    // Section markers are table entries too; in the flat format they come out as comment lines
    // such as "#[s] = s".
    EXPECT_EQ(pev_test::readFile(flat), "#[s] = s\ns.first = 0\ns.x = 9\ns.y = 1\n#[t] = t\nt.k = v\n");
    const std::string copy = dir_.file("copy.ini");
    // No type is passed here; the copy matches a_, so it is written in the primary source's
    // format.
    ASSERT_EQ(SCfg_SaveToFile(&cfg_, copy.c_str()), 0);
    EXPECT_EQ(pev_test::readFile(copy), pev_test::readFile(a_));

    EXPECT_EQ(SCfg_SaveAs(&cfg_, dir_.file("no/such/dir.ini").c_str(), 2), -ENOENT);
    EXPECT_EQ(SCfg_SaveAs(&cfg_, " ", 2), -EINVAL);
    EXPECT_EQ(SCfg_SaveAs(&cfg_, copy.c_str(), 5), -EINVAL);
    EXPECT_EQ(SCfg_SaveToFile(&cfg_, nullptr), -EINVAL);
    EXPECT_EQ(SCfg_PrintAs(&cfg_, stdout, 0), -EINVAL);
    // Writing to a full device is a failure, not a short file reported as saved.
    if (access("/dev/full", W_OK) == 0) {
        EXPECT_EQ(SCfg_SaveAs(&cfg_, "/dev/full", 2), -ENOSPC);
    }

    SCfgInfo fromBuffer{};
    ASSERT_EQ(SCfg_Initialize(&fromBuffer, "k = v", SCFG_SOURCE_PROPERTIES_BUFFER), 0);
    // The primary source is a text buffer, so there is no file to write back to.
    EXPECT_EQ(SCfg_SaveToPrimary(&fromBuffer), -EBADF);
    SCfg_Release(&fromBuffer);
}

TEST_F(CfgHandle, PropertiesAndIteration) {
    ASSERT_EQ(SCfg_Initialize(&cfg_, "[s]\nx = 1\ny = 2\n[t]\nz = 3\n", SCFG_SOURCE_INI_BUFFER), 0);
    EXPECT_EQ(SCfg_RemoveProperty(&cfg_, "s.y"), 0);
    EXPECT_EQ(SCfg_RemoveProperty(&cfg_, "s.y"), -ENOENT);
    EXPECT_EQ(SCfg_IsContainsKey(&cfg_, "s.y"), 0);

    SHashNode *cursor = nullptr;
    const char *key = nullptr;
    const char *value = nullptr;
    std::string seen;
    // A null cursor starts the walk. The prefix "s." leaves out the marker "#[s]", which begins
    // with '#'.
    while (SCfg_IterateKeys(&cfg_, "s.", &cursor, &key, &value) == 0) {
        seen += std::string(key) + "=" + value + ";";
    }
    EXPECT_EQ(seen, "s.x=1;");
    cursor = nullptr;
    int count = 0;
    while (SCfg_IterateKeys(&cfg_, nullptr, &cursor, &key, nullptr) == 0) {
        ++count;
    }
    // Four entries remain after the removal: #[s], s.x, #[t] and t.z.
    EXPECT_EQ(count, 4) << "markers included";
    // A cursor that has reached the end keeps reporting -ENOENT and does not start over, so it is
    // reset to null before a new walk.
    EXPECT_EQ(SCfg_IterateKeys(&cfg_, nullptr, &cursor, &key, nullptr), -ENOENT);
    cursor = nullptr;
    EXPECT_EQ(SCfg_IterateKeys(&cfg_, nullptr, &cursor, nullptr, nullptr), -EINVAL);
}
