/*
 * Checks an environment store that keeps each value in a file of its own, at home/.env/system/key.
 * Each test runs in a child process with a fresh home, opens the store with SEnv_InitSysEnv where
 * it needs one, and then compares the API's answers with the files on disk. Process ids and
 * running states are entries of the same kind, so they follow the same rules for names and missing
 * values. The later tests make sure that a name or a link cannot lead a write outside the store.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>

#include "support/checked_child.hpp"
#include "support/process_helpers.hpp"
#include "util/file_util.h"
#include "util/nuv_app_info.h"
#include "util/nuv_env_store.h"
#include "util/nuv_runtime_env.h"

using pev_test::readFile;
using pev_test::TempDir;

namespace {

// A child process whose home is a fresh temporary directory.
void inHome(const std::function<void(const std::string &home)> &fn) {
    // The open store and APP_HOME belong to the process, so a child keeps one test's settings from
    // reaching the next. Failed checks inside it show up here as a result other than 0.
    EXPECT_EQ(pev_test::runCheckedInChild([&] {
        TempDir tmp;
        // Has to come before the first SEnv call of the test, because the store is placed under
        // this home.
        setenv("APP_HOME", tmp.path().c_str(), 1);
        fn(tmp.path());
    }), 0);
}

}  // namespace

TEST(EnvStore, NothingWorksWithoutAnOpenStore) {
    inHome([](const std::string &) {
        errno = 0;
        EXPECT_EQ(SEnv_SetEnv("K", "v", 1), -1);
        EXPECT_EQ(errno, ENODEV);
        char buf[8] = "old";
        // Without a store the buffer itself comes back, emptied of "old". With an open store a
        // missing key gives nullptr instead, so callers can tell the two apart.
        EXPECT_EQ(SEnv_GetEnv(buf, sizeof(buf), "K"), buf);
        EXPECT_STREQ(buf, "");
        EXPECT_EQ(SEnv_GetMainProcessId(), 0);
        EXPECT_EQ(SEnv_IsShutdown(), 1);
        EXPECT_STREQ(SEnv_GetSystemName(), "");
    });
}

TEST(EnvStore, SystemEnvironmentRecordsItsName) {
    inHome([](const std::string &home) {
        ASSERT_EQ(SEnv_InitSysEnv("gw"), 1);
        EXPECT_EQ(std::string(SEnv_GetRootEnvStorage()), home + "/.env");
        EXPECT_EQ(std::string(SEnv_GetEnvStorage()), home + "/.env/gw");
        EXPECT_EQ(readFile(home + "/.env/gw/ENV_SYSTEM_NAME"), "gw");
        EXPECT_STREQ(SEnv_GetSystemName(), "gw");
        // Until they are set separately, the full name and the process name both read as the
        // system name.
        EXPECT_STREQ(SEnv_GetSystemFullname(), "gw");
        EXPECT_STREQ(SEnv_GetProcessName(), "gw");
        SEnv_SetProcessName("worker");
        EXPECT_STREQ(SEnv_GetProcessName(), "worker");
        EXPECT_EQ(SEnv_SetSystemFullname("Gateway"), 0);
        EXPECT_EQ(readFile(home + "/.env/gw/ENV_SYSTEM_FULLNAME"), "Gateway");
        EXPECT_EQ(SEnv_InitSysEnv(nullptr), 1) << "reopens the current system";

        char buf[64];
        EXPECT_EQ(std::string(SEnv_GetEnvStorageSpecific(buf, sizeof(buf), "other")), home + "/.env/other");
        // An empty name means the current system here, unlike in the calls that create or reset a
        // system.
        EXPECT_EQ(std::string(SEnv_GetEnvStorageSpecific(buf, sizeof(buf), "")), home + "/.env/gw");

        // Resetting one system removes only its own directory; the root goes with
        // SEnv_ResetAllSysEnv.
        EXPECT_EQ(SEnv_ResetSysEnv("gw"), 1);
        EXPECT_FALSE(SFile_IsDir((home + "/.env/gw").c_str()));
        EXPECT_TRUE(SFile_IsDir((home + "/.env").c_str()));
        EXPECT_EQ(SEnv_ResetAllSysEnv(), 1);
        EXPECT_FALSE(SFile_IsDir((home + "/.env").c_str()));
    });
}

TEST(EnvStore, KeepOverwriteAndShorterValues) {
    inHome([](const std::string &home) {
        ASSERT_EQ(SEnv_InitSysEnv("gw"), 1);
        EXPECT_EQ(SEnv_SetEnv("K", "old", 0), 0);
        // A last argument of 0 keeps an existing value, and the result 1 tells the caller so. It
        // is neither success (0) nor failure (-1).
        EXPECT_EQ(SEnv_SetEnv("K", "new", 0), 1);
        EXPECT_EQ(readFile(home + "/.env/gw/K"), "old");
        EXPECT_EQ(SEnv_SetEnv("K", "123456789", 1), 0);
        // Shorter than the value before it: if the file were not cut, the old tail would remain
        // and it would still read "123456789".
        EXPECT_EQ(SEnv_SetEnv("K", "1234", 1), 0);
        char buf[16] = "zzzzzzzzzzzzzzz";
        EXPECT_STREQ(SEnv_GetEnv(buf, sizeof(buf), "K"), "1234");
        // A size of 3 leaves room for two characters and the terminator, so the value is cut
        // without an error.
        EXPECT_STREQ(SEnv_GetEnv(buf, 3, "K"), "12");
        EXPECT_EQ(SEnv_GetEnv(buf, sizeof(buf), "MISSING"), nullptr);
        EXPECT_EQ(SEnv_SetEnv("E", nullptr, 1), 0);
        EXPECT_STREQ(SEnv_GetEnv(buf, sizeof(buf), "E"), "");
    });
}

TEST(EnvStore, IdsAndRunningStatus) {
    inHome([](const std::string &home) {
        ASSERT_EQ(SEnv_InitSysEnv("gw"), 1);
        EXPECT_EQ(SEnv_IsShutdown(), 1);
        // The first poll finds no running system, returns 0 and records this process and its group
        // as the running one. That is why the second poll returns 1.
        EXPECT_EQ(SEnv_PollSystemRunningStatusInMaster(), 0);
        EXPECT_EQ(SEnv_GetMainProcessId(), getpid());
        EXPECT_EQ(SEnv_GetMainPGroupId(), getpgrp());
        EXPECT_EQ(SEnv_IsRunning(), 1);
        EXPECT_EQ(SEnv_PollSystemRunningStatusInMaster(), 1);
        EXPECT_EQ(SEnv_SetSystemStatus(0), 0);
        EXPECT_EQ(SEnv_IsShutdown(), 1);

        const std::string longName(60, 's');
        EXPECT_EQ(SEnv_SetSubProcessId(longName.c_str(), 4321), 0);
        // Only the first 55 characters of the name are used, making a key of 8 + 55 = 63
        // characters. Reading cuts the name the same way, so it finds the entry.
        EXPECT_EQ(readFile(home + "/.env/gw/SUB_PID_" + longName.substr(0, 55)), "4321");
        EXPECT_EQ(SEnv_GetSubProcessId(longName.c_str()), 4321);

        EXPECT_EQ(SEnv_SetSubsystemStatus("other", 1), -1) << "its directory is made by its own start";
        ASSERT_TRUE(SFile_MkDirRecursive((home + "/.env/other").c_str()));
        EXPECT_EQ(SEnv_SetSubsystemStatus("other", 1), 0);
        EXPECT_EQ(SEnv_SetSubsystemMainProcessId("other", 77), 0);
        EXPECT_EQ(readFile(home + "/.env/other/SENV_SYSTEM_STATUS"), "1");
        EXPECT_EQ(SEnv_IsSubsystemRunning("other"), 1);
        EXPECT_EQ(SEnv_GetSubsystemMainProcessId("other"), 77);
        EXPECT_EQ(SEnv_IsSubsystemShutdown("missing"), 1);

        // A value with trailing text is rejected whole, so "12x" gives 0 and not 12.
        EXPECT_EQ(SEnv_SetEnv(SENV_KEY_MAIN_PID, "12x", 1), 0);
        EXPECT_EQ(SEnv_GetMainProcessId(), 0) << "no integer reads as 0";
    });
}

TEST(EnvStore, TraversalNamesAreRefused) {
    inHome([](const std::string &home) {
        ASSERT_EQ(SEnv_InitSysEnv("gw"), 1);
        // Lies outside the store but inside the home, where a reset that climbed up through ".."
        // would delete it.
        std::ofstream(home + "/sentinel") << "keep";
        // The last entry is a single file name with no separator, yet it is refused too because it
        // begins with two dots.
        const char *kBadNames[] = {"", ".", "..", "../x", "a/b", "/abs", "x/..", "..hidden"};
        char buf[64];
        for (const char *pName : kBadNames) {
            // Cleared on each pass, so that EINVAL must come from this call and not from the
            // previous name.
            errno = 0;
            EXPECT_EQ(SEnv_SetEnv(pName, "v", 1), -1) << pName;
            EXPECT_EQ(errno, EINVAL) << pName;
            EXPECT_EQ(SEnv_GetEnv(buf, sizeof(buf), pName), nullptr) << pName;
            EXPECT_EQ(SEnv_SetEnvFully("gw", pName, "v", 1), -1) << pName;
            EXPECT_EQ(SEnv_SetSubProcessId(pName, 1), -1) << pName;
            EXPECT_EQ(SEnv_InitSysEnv(pName), 0) << pName;
            EXPECT_EQ(SEnv_ResetSysEnv(pName), 0) << pName;
            EXPECT_EQ(SEnv_SetSubsystemStatus(pName, 1), -1) << pName;
            // The empty name is left out of this group because it is not an error for all of these
            // calls: SEnv_GetEnvStorageSpecific takes it as the current system.
            if (pName[0]) {
                EXPECT_EQ(SEnv_SetEnvFully(pName, "K", "v", 1), -1) << pName;
                EXPECT_EQ(SEnv_GetEnvFully(buf, sizeof(buf), pName, "K"), nullptr) << pName;
                EXPECT_EQ(SEnv_InitEnv(SEnv_GetRootEnvStorage(), pName), -1) << pName;
                EXPECT_EQ(SEnv_ResetEnv(SEnv_GetRootEnvStorage(), pName), -1) << pName;
                EXPECT_EQ(SEnv_GetEnvStorageSpecific(buf, sizeof(buf), pName), nullptr) << pName;
            }
        }
        // The refused SEnv_InitSysEnv calls in the loop must not have closed or switched the
        // store.
        EXPECT_EQ(std::string(SEnv_GetEnvStorage()), home + "/.env/gw") << "the open store stays";
        EXPECT_EQ(readFile(home + "/sentinel"), "keep");
        EXPECT_TRUE(SFile_IsDir((home + "/.env/gw").c_str()));
        EXPECT_FALSE(SFile_IsFileExist((home + "/v").c_str()));

        // The current system name is used for NULL: an empty one is refused, not the whole store.
        ASSERT_EQ(SEnv_SetSystemName(""), 0);
        EXPECT_EQ(SEnv_ResetSysEnv(nullptr), 0);
        EXPECT_TRUE(SFile_IsDir((home + "/.env").c_str()));

        // Paths that would be cut are refused rather than written elsewhere.
        errno = 0;
        // Most file systems allow 250 characters in one name, so it is the joined path that is too
        // long here.
        EXPECT_EQ(SEnv_SetEnv(std::string(250, 'k').c_str(), "v", 1), -1);
        EXPECT_EQ(errno, ENAMETOOLONG);
        const std::string longRoot = "/" + std::string(300, 'r');
        // This call reports nothing, so the refusal shows only in the root that is still in place
        // afterwards.
        SEnv_SetRootEnvStorage(longRoot.c_str());
        EXPECT_EQ(std::string(SEnv_GetRootEnvStorage()), home + "/.env");
    });
}

TEST(EnvStore, PlantedLinkIsNotWrittenThrough) {
    inHome([](const std::string &home) {
        ASSERT_EQ(SEnv_InitSysEnv("gw"), 1);
        std::ofstream(home + "/target") << "keep";
        ASSERT_EQ(symlink((home + "/target").c_str(), (home + "/.env/gw/K").c_str()), 0);
        // Overwriting is requested, so the -1 comes from the link; keeping an existing value would
        // have returned 1.
        EXPECT_EQ(SEnv_SetEnv("K", "evil", 1), -1);
        EXPECT_EQ(readFile(home + "/target"), "keep");
    });
}
