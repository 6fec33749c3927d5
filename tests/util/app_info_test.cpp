/*
 * Checks how the start directory, the home, the numbers and the version texts of an application
 * are resolved, and how files are looked up below the home. The functions under test work on state
 * of the whole process: environment variables, the working directory and values kept from earlier
 * calls. Bodies that change this state are therefore handed to inChild, and within a body the
 * order of calls matters, because later expectations build on what earlier calls stored. Paths are
 * compared as exact strings.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>

#include "log/nuv_log_name.h"
#include "support/checked_child.hpp"
#include "support/process_helpers.hpp"
#include "util/nuv_app_info.h"
#include "util/nuv_default_macro_map.h"
#include "util/nuv_default_macro_map_internal.hpp"
#include "util/nuv_macro.h"

using pev_test::TempDir;

namespace {

// Any result but 0 from the child fails the calling test here. The body has to return void, since
// a failing ASSERT_ macro leaves it with a bare return; that ends the body only, not the
// surrounding TEST.
void inChild(const std::function<void()> &fn) {
    EXPECT_EQ(pev_test::runCheckedInChild(fn), 0);
}

// Cuts the path at each slash and at its end: "/D/bin" gives "/D" at length 2 and "/D/bin" at
// length 6. Starting at 1 passes over the leading slash. The result of mkdir is ignored, so a
// level that already exists does no harm.
void makeDirs(const std::string &path) {
    std::string part;
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            mkdir(path.substr(0, i).c_str(), 0700);
        }
    }
}

// The stream is a temporary, so the file is written and closed when the statement ends and exists
// before the next lookup.
void touch(const std::string &path) {
    std::ofstream(path) << "x";
}

// A failing getcwd gives an empty string, which makes a comparison fail instead of building a
// std::string from null.
std::string cwd() {
    char buf[PATH_MAX];
    return getcwd(buf, sizeof(buf)) ? buf : "";
}

// The temporary directory as getcwd reports it (without links), so paths compare exactly.
std::string realDir(const TempDir &dir) {
    char buf[PATH_MAX];
    return realpath(dir.path().c_str(), buf) ? buf : dir.path();
}

}  // namespace

// With the flag at 0 a program in bin or SBin gets the parent directory as home, while tools is
// its own home; with the flag at 1 the parent is taken for tools too.
TEST(AppInfo, HomeFromStartDirectory) {
    struct HomeCase {
        const char *programDir;     // below the temporary directory
        int32_t useParent;
        const char *home;           // below the temporary directory ("" for itself)
    };
    const HomeCase kCases[] = {
        {"/D/bin", 0, "/D"},
        {"/D/SBin", 0, "/D"},
        {"/D/tools", 1, "/D"},
        {"/D/tools", 0, "/D/tools"},
        {"/D/bin/", 0, "/D"},
    };
    // A child for each row is needed because a resolved start directory is kept, so a second row
    // in the same process would get the first row's directory.
    for (const auto &c : kCases) {
        inChild([&] {
            TempDir tmp;
            const std::string base = realDir(tmp);
            makeDirs(base + c.programDir);
            // An APP_HOME inherited from the test run's environment would name the home before the
            // start directory is considered.
            unsetenv("APP_HOME");
            SEnv_SetUseParentPathAsHome(c.useParent);
            // Only the directory exists, not the program in it. The last row yields
            // "/D/bin//prog", and the doubled slash must not change the home.
            const std::string program = base + c.programDir + "/prog";
            ASSERT_NE(SEnv_ResolveStartDir(program.c_str()), nullptr) << program;
            EXPECT_EQ(cwd(), std::string(SEnv_GetStartDir())) << "the process changes into it";
            EXPECT_EQ(SEnv_GetOriginalHome(), nullptr);
            EXPECT_EQ(std::string(SEnv_GetHome()), base + c.home) << c.programDir;
            EXPECT_EQ(SEnv_IsHomeValid(), 1);
        });
    }
}

TEST(AppInfo, StartDirectoryOfRelativeAndMissingPaths) {
    inChild([] {
        TempDir tmp;
        const std::string base = realDir(tmp);
        makeDirs(base + "/bin");
        ASSERT_EQ(chdir(base.c_str()), 0);
        EXPECT_STREQ(SEnv_ResolveStartDir("bin/prog"), (base + "/bin").c_str());
        EXPECT_STREQ(SEnv_ResolveStartDir("other"), (base + "/bin").c_str()) << "cached";
        // Null drops the kept directory. The working directory has to be set back as well, since
        // the first resolve moved the process into bin.
        SEnv_SetStartDir(nullptr);
        ASSERT_EQ(chdir(base.c_str()), 0);
        // The slash in front of "prog" stays in the result here, unlike in the result for
        // "bin/prog".
        EXPECT_STREQ(SEnv_ResolveStartDir("./prog"), (base + "/").c_str());
        // A blank text counts as no directory, so the null program path that follows yields the
        // working directory.
        SEnv_SetStartDir("  ");
        EXPECT_STREQ(SEnv_ResolveStartDir(nullptr), base.c_str());
        SEnv_SetStartDir(nullptr);
        EXPECT_EQ(SEnv_GetStartDir(), nullptr);
        // A start directory cut at 255 characters would be another directory.
        const std::string longPath = "/" + std::string(300, 'a') + "/prog";
        // The directory part has 301 characters. The refusal must leave no start directory behind
        // either.
        EXPECT_EQ(SEnv_ResolveStartDir(longPath.c_str()), nullptr);
        EXPECT_EQ(SEnv_GetStartDir(), nullptr);
    });
}

TEST(AppInfo, HomeFromVariable) {
    inChild([] {
        setenv("APP_HOME", "  /opt/x/  ", 1);
        EXPECT_STREQ(SEnv_GetOriginalHome(), "/opt/x/");
        EXPECT_STREQ(SEnv_GetHome(), "/opt/x/");
        SEnv_SetHome(" /a/b ");
        EXPECT_STREQ(SEnv_GetHome(), "/a/b");
        // The argument comes from the getter itself, so it may point at the storage being set; the
        // value has to survive that.
        SEnv_SetHome(SEnv_GetHome());
        EXPECT_STREQ(SEnv_GetHome(), "/a/b");
        SEnv_SetHome(nullptr);
        EXPECT_STREQ(SEnv_GetHome(), "/opt/x/") << "resolved again";
    });
    // The working-directory variable never names the home, in any letter case.
    inChild([] {
        TempDir tmp;
        const std::string base = realDir(tmp);
        makeDirs(base + "/D/bin");
        setenv("PWD", "/elsewhere", 1);
        SEnv_SetAppHomeVar(" pWd ");
        EXPECT_STREQ(SEnv_GetAppHomeVar(), "pWd");
        ASSERT_NE(SEnv_ResolveStartDir((base + "/D/bin/prog").c_str()), nullptr);
        EXPECT_EQ(SEnv_GetOriginalHome(), nullptr);
        EXPECT_EQ(std::string(SEnv_GetHome()), base + "/D");
    });
}

TEST(AppInfo, ConfigFileLookupOrder) {
    inChild([] {
        TempDir tmp;
        const std::string base = realDir(tmp);
        const std::string home = base + "/home";
        makeDirs(home + "/conf");
        makeDirs(home + "/bin");
        makeDirs(base + "/work");
        // The working directory lies outside the home, so the third candidate, a relative name,
        // cannot be the same file as the first.
        ASSERT_EQ(chdir((base + "/work").c_str()), 0);
        setenv("APP_HOME", home.c_str(), 1);
        const std::string candidates[] = {home + "/pev.conf", home + "/conf/pev.conf", "pev.conf"};
        for (const auto &c : candidates) {
            touch(c);
        }
        char buf[SENV_MAX_PATH_SIZE];
        // All three files exist at first. Each round must find the first one left and then deletes
        // it, which pushes the next round on to the following candidate.
        for (const auto &c : candidates) {
            ASSERT_EQ(SEnv_GetCfgFilePath(buf, "  ${APP_NAME}.conf"), buf);
            EXPECT_EQ(std::string(buf), c);
            unlink(c.c_str());
        }
        EXPECT_EQ(SEnv_GetCfgFilePath(buf, "  ${APP_NAME}.conf "), nullptr);
        EXPECT_STREQ(buf, "${APP_NAME}.conf") << "the name as given, for the caller's message";

        touch(home + "/bin/tool");
        touch(home + "/conf/tool");
        // The tool exists in both bin and conf, so the result shows that bin comes first for
        // executables.
        EXPECT_EQ(SEnv_GetExecFilePath(buf, "tool"), buf);
        EXPECT_EQ(std::string(buf), home + "/bin/tool");

        // A blank or null name must be refused before the buffer is written.
        strcpy(buf, "untouched");
        EXPECT_EQ(SEnv_GetCfgFilePath(buf, "   "), nullptr);
        EXPECT_EQ(SEnv_GetCfgFilePath(buf, nullptr), nullptr);
        EXPECT_STREQ(buf, "untouched");
    });
}

TEST(AppInfo, LookupRefusesCandidatesCutToAnotherFile) {
    inChild([] {
        TempDir tmp;
        const std::string home = realDir(tmp);
        setenv("APP_HOME", home.c_str(), 1);
        ASSERT_EQ(chdir(home.c_str()), 0);
        // home/<prefix> is exactly 255 characters and exists; asking for a longer name must not find it.
        const std::string prefix(255 - home.size() - 1, 'p');
        touch(home + "/" + prefix);
        char buf[SENV_MAX_PATH_SIZE];
        // With a home of 20 characters the prefix has 234, and 20 + 1 + 234 = 255 still fits, so
        // this lookup must succeed.
        ASSERT_NE(SEnv_GetCfgFilePath(buf, prefix.c_str()), nullptr);
        EXPECT_EQ(SEnv_GetCfgFilePath(buf, (prefix + "XYZ").c_str()), nullptr);
        // An expanded name cut at 255 characters counts as absent too.
        const std::string name255(255, 'n');
        // The working directory is the home, so this bare name is also an existing relative file,
        // which a name of 256 characters cut by one would hit.
        touch(home + "/" + name255);
        EXPECT_EQ(SEnv_GetCfgFilePath(buf, (name255 + "Z").c_str()), nullptr);
    });
}

TEST(AppInfo, NumberFallbacks) {
    inChild([] {
        unsetenv("ENV_NUM");
        unsetenv("HOST_NUM");
        unsetenv("SET_NUM");
        EXPECT_EQ(SEnv_GetOriginalEnvNum(), nullptr);
        EXPECT_STREQ(SEnv_GetEnvNum(), "00");
        EXPECT_EQ(SEnv_GetOriginalEnvNumValue(), -1);
        EXPECT_EQ(SEnv_GetEnvNumValue(), 0);
        EXPECT_STREQ(SEnv_GetSetNum(), "00");
        EXPECT_STREQ(SEnv_GetHostNum(), "00");
    });
    inChild([] {
        setenv("ENV_NUM", " 3 ", 1);
        EXPECT_STREQ(SEnv_GetOriginalEnvNum(), "3");
        EXPECT_STREQ(SEnv_GetEnvNum(), "3");
        EXPECT_EQ(SEnv_GetEnvNumValue(), 3);
        // The setter returns the length of the text it stores: 7 becomes "07", hence 2. A result
        // of 0 means the set value was dropped, as for -1 and for "abc" below.
        EXPECT_EQ(SEnv_SetEnvNumValue(7), 2);
        EXPECT_STREQ(SEnv_GetEnvNum(), "07");
        EXPECT_EQ(SEnv_GetEnvNumValue(), 7);
        EXPECT_EQ(SEnv_SetEnvNumValue(-1), 0);
        EXPECT_EQ(SEnv_GetEnvNumValue(), 3) << "back to the variable";
        EXPECT_EQ(SEnv_SetEnvNum("123"), 3);
        EXPECT_EQ(SEnv_GetOriginalEnvNumValue(), 123);
        EXPECT_EQ(SEnv_SetEnvNum("abc"), 0);
        EXPECT_STREQ(SEnv_GetEnvNum(), "3");
    });
    inChild([] {
        setenv("ENV_NUM", "5", 1);
        unsetenv("HOST_NUM");
        EXPECT_EQ(SEnv_GetOriginalHostNum(), nullptr);
        // Without a host number of its own, the environment number is used.
        EXPECT_STREQ(SEnv_GetHostNum(), "5");
        EXPECT_EQ(SEnv_GetHostNumValue(), 5);
        setenv("SET_NUM", "x9", 1);
        EXPECT_STREQ(SEnv_GetSetNum(), "x9");
        EXPECT_EQ(SEnv_GetSetNumValue(), -1) << "no integer: tried again next time";
        SEnv_SetAppSetNumVar("MY_SET");
        setenv("MY_SET", "0012345678901234567", 1);
        // Drops the kept "x9"; only then is the newly named variable read. Its 19 digits are cut
        // to 15.
        SEnv_SetSetNum(nullptr);
        EXPECT_STREQ(SEnv_GetOriginalSetNum(), "001234567890123") << "15 characters kept";
    });
}

TEST(AppInfo, DateAndTimeAreThoseOfUtcPlus8) {
    struct TimeCase {
        int64_t seconds;
        const char *date;
        const char *time;
    };
    // Eight hours are added before the date is taken: 16:30:00 UTC becomes 00:30:00 of the next
    // day, while 15:59:59 UTC in the second row is still 23:59:59 of the same day.
    const TimeCase kCases[] = {
        {1616517000, "20210324", "003000"},  // 2021-03-23 16:30:00 UTC: the next day
        {1616515199, "20210323", "235959"},
        {1582907400, "20200229", "003000"},  // leap day
        {1609430400, "20210101", "000000"},  // new year
        {0, "19700101", "080000"},
        {4107513600, "21000301", "000000"},  // 2100 is no leap year
    };
    for (const auto &c : kCases) {
        char buf[16];
        EXPECT_STREQ(pev::env::formatSysDate(buf, c.seconds), c.date) << c.seconds;
        EXPECT_STREQ(pev::env::formatSysTime(buf, c.seconds), c.time) << c.seconds;
    }
    // These read the current time, so only the lengths can be checked.
    EXPECT_EQ(strlen(SEnv_DefaultSysDateGetter()), 8u);
    EXPECT_EQ(strlen(SEnv_DefaultSysTimeGetter()), 6u);
}

TEST(AppInfo, TextsAndVersionInfo) {
    inChild([] {
        SEnv_SetAppName("  gw  ");
        SEnv_SetAppFullname("Gateway");
        SEnv_SetAppVersion("1.2.3");
        SEnv_SetAppVersionDetail("v1");
        SEnv_SetAppVersionTag(nullptr);
        EXPECT_STREQ(SEnv_GetAppName(), "gw");
        EXPECT_STREQ(SEnv_GetAppVersionTag(), "");
        EXPECT_STREQ(SEnv_GetAppFullVersionInfo(), "gw (Gateway)\nVersion: 1.2.3 (v1)");
        char buf[32];
        EXPECT_EQ(SEnv_GetAppSimplifyVersionInfo(buf, sizeof(buf)), buf);
        EXPECT_STREQ(buf, "gw 1.2.3 (v1)");
        // The size includes the closing NUL, so 5 leaves room for four characters.
        EXPECT_STREQ(SEnv_GetAppSimplifyVersionInfo(buf, 5), "gw 1");
        EXPECT_EQ(SEnv_GetAppSimplifyVersionInfo(nullptr, 5), nullptr);
        SEnv_SetAppName(std::string(100, 'n').c_str());
        EXPECT_EQ(strlen(SEnv_GetAppName()), 63u);
        SEnv_SetAppFullname(std::string(200, 'f').c_str());
        EXPECT_EQ(strlen(SEnv_GetAppFullname()), 127u);
        char out[64];
        // The form with "=" sets the value and expands to nothing itself, so the output is the
        // second variable alone.
        EXPECT_STREQ(SStr_ReplaceAllVar(out, 63, "${APP_VERSION=9.9}${APP_VERSION}"), "9.9");
    });
}

TEST(AppInfo, DefaultMacroMapRows) {
    const char *kNames[] = {"APP_HOME", "ENV_NUM", "@@", "HOST_NUM", "!!", "SET_NUM", "++", "APP_NAME",
        "APP_FULLNAME", "APP_VERSION", "APP_VERSION_TAG", "APP_VERSION_DETAIL", "APP_FULL_VERSION_INFO",
        "SYSTEM_NAME", "SYSTEM_FULLNAME", "PROCESS_NAME", "LOG_SYSTEM_NAME", "SYS_DATE", "SYS_TIME",
        "FIRST_LOCALHOST_IP"};
    // An ASSERT, because the loop below indexes the map up to row 19.
    ASSERT_EQ(SEnv_GetDefaultMacroNumber(), 20);
    const SMacroMapItem *pMap = SEnv_GetDefaultMacroMap();
    for (int i = 0; i < 20; ++i) {
        EXPECT_STREQ(pMap[i].name, kNames[i]);
        EXPECT_NE(pMap[i].getter, nullptr) << kNames[i];
        // Row 12, the full version text, and rows 17 to 19, date, time and address, can only be
        // read, so they have no setter.
        EXPECT_EQ(pMap[i].setter == nullptr, i == 12 || i >= 17) << kNames[i];
    }
    const std::string ip = SEnv_DefaultFirstLocalIpGetter();
    unsigned a, b, c, d;
    EXPECT_EQ(sscanf(ip.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d), 4) << ip;
    inChild([] {
        char out[64];
        EXPECT_STREQ(SStr_ReplaceAllVar(out, 63, "${LOG_SYSTEM_NAME=gw}@{LOG_SYSTEM_NAME}"), "gw");
        EXPECT_STREQ(SLog_GetLogSystemName(), "gw");
        EXPECT_STREQ(SStr_ReplaceAllVar(out, 63, "${PROCESS_NAME=p1}${PROCESS_NAME}"), "p1");
    });
}
