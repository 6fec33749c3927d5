/*
 * Checks how a log ini file is turned into configuration items, category names and a root level,
 * and how a logger built from such a file picks its output files. Each test writes its ini text to
 * a temporary directory and passes the path in. The loader tests inspect the arrays and counts
 * that come back. The instance tests run in a child process, because building a logger sets state
 * that later calls read without a handle, and that state then ends with the child.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "log/nuv_log_config.h"
#include "log/nuv_log_instance.h"
#include "log/nuv_log_instance_build.h"
#include "log/nuv_log_name.h"
#include "support/checked_child.hpp"
#include "support/process_helpers.hpp"

namespace {

// Owns a fresh directory holding log.ini for as long as the object lives. Do not copy it: the
// destructor of either copy would remove the directory the other still uses.
struct TempIni {
    std::string dir;
    std::string path;
    explicit TempIni(const std::string &text) {
        // mkdtemp replaces the X characters in place, so it needs this writable buffer rather than
        // a literal.
        std::string tmpl = pev_test::tempTemplate("logcfgXXXXXX");
        dir = mkdtemp(tmpl.data());
        path = dir + "/log.ini";
        FILE *fp = fopen(path.c_str(), "w");
        fputs(text.c_str(), fp);
        // Closing flushes the text, so the loader finds the whole file when it opens the path.
        fclose(fp);
    }
    // The negation uses the result of system, which a bare void cast does not do for GCC's
    // unused-result warning.
    ~TempIni() { std::string cmd = "rm -rf " + dir; (void) !system(cmd.c_str()); }
};
// One body for the [app] section and what loading it must give. With items at 0 the remaining
// fields are not compared.
struct ItemCase {
    const char *section;
    int32_t items;
    int32_t maxFileLength;
    int32_t maxBackupCount;
    const char *minLevel;
};

// Lengths up to 2047 count in units of 1048576: 2047 gives 2146435072, which still fits int32_t.
// 2048 units would be 2147483648, one past the maximum, and that row expects the plain 2048
// instead. A length of -1 or a backup count of 1001 drops the item, while a backup count of -7
// falls back to 3. The last row sets no log.mode and yields no item.
const ItemCase kItemCases[] = {
    {"log.mode = FILE\nlog.file.max_file_length = 1\n", 1, 1048576, 3, "TRACE"},
    {"log.mode = FILE\nlog.file.max_file_length = 2047\n", 1, 2146435072, 3, "TRACE"},
    {"log.mode = FILE\nlog.file.max_file_length = 2048\n", 1, 2048, 3, "TRACE"},
    {"log.mode = FILE\nlog.file.max_file_length = 0\n", 1, 0, 3, "TRACE"},
    {"log.mode = FILE\nlog.file.max_file_length = -1\n", 0, 0, 0, ""},
    {"log.mode = FILE\nlog.file.max_backup_count = 5\n", 1, 300 * 1048576, 5, "TRACE"},
    {"log.mode = FILE\nlog.file.max_backup_count = -7\n", 1, 300 * 1048576, 3, "TRACE"},
    {"log.mode = FILE\nlog.file.max_backup_count = 1001\n", 0, 0, 0, ""},
    {"log.mode = FILE\nlog.threshold = WARN\n", 1, 300 * 1048576, 3, "WARN"},
    {"log.file = x.log\n", 0, 0, 0, ""},
};

}  // namespace

TEST(LogConfig, SectionTable) {
    for (const ItemCase &c : kItemCases) {
        TempIni ini(std::string("[log]\nlog.root_category = INFO, app\n[app]\n") + c.section);
        SLogConfigItem items[4];
        char names[4][SLOGCFG_SECTION_NAME_SIZE];
        // The counts go in as the array sizes; nameCount comes back as the number of names found.
        int32_t itemCount = 4;
        int32_t nameCount = 4;
        const SLogLevel *pLevel = nullptr;
        EXPECT_EQ(SLogCfg_LoadAllConfigAndCategoryList(ini.path.c_str(), nullptr, nullptr, items, &itemCount, names,
                &nameCount, &pLevel), c.items) << c.section;
        // Level and category name are checked for rejected rows too: a bad [app] section does not
        // spoil what [log] supplied.
        ASSERT_NE(pLevel, nullptr);
        EXPECT_STREQ(pLevel->name, "INFO");
        ASSERT_EQ(nameCount, 1);
        EXPECT_STREQ(names[0], "app");
        if (c.items == 1) {
            EXPECT_EQ(items[0].maxFileLength, c.maxFileLength) << c.section;
            EXPECT_EQ(items[0].maxBackupCount, c.maxBackupCount) << c.section;
            EXPECT_STREQ(items[0].minLevel, c.minLevel) << c.section;
            EXPECT_STREQ(items[0].maxLevel, "FATAL");
        }
    }
}

TEST(LogConfig, CategoryListRules) {
    // INFO, a, b and the repeated a fill the four name slots, so c has no room. Only [a] has a
    // section, hence one item from four names.
    TempIni ini("[log]\nlog.root_category = INFO , a, b ,a,  ,c\n[a]\nlog.mode=CONSOLE\n");
    SLogConfigItem items[4];
    char names[4][SLOGCFG_SECTION_NAME_SIZE];
    int32_t itemCount = 4;
    int32_t nameCount = 4;
    const SLogLevel *pLevel = nullptr;
    EXPECT_EQ(SLogCfg_LoadAllConfigAndCategoryList(ini.path.c_str(), nullptr, nullptr, items, &itemCount, names,
            &nameCount, &pLevel), 1);
    EXPECT_EQ(pLevel, nullptr);  // "INFO " is compared untrimmed
    ASSERT_EQ(nameCount, 4);
    EXPECT_STREQ(names[0], "INFO");
    EXPECT_STREQ(names[1], "a");
    EXPECT_STREQ(names[2], "b");
    EXPECT_STREQ(names[3], "");  // the repeated "a"
}

// Without log.root_category the [log] section itself serves as the single category, and a null
// level pointer is accepted.
TEST(LogConfig, RootSectionWithoutCategory) {
    TempIni ini("[log]\nlog.mode = CONSOLE_STDOUT\n");
    SLogConfigItem items[2];
    char names[2][SLOGCFG_SECTION_NAME_SIZE];
    int32_t itemCount = 2;
    int32_t nameCount = 2;
    EXPECT_EQ(SLogCfg_LoadAllConfigAndCategoryList(ini.path.c_str(), nullptr, nullptr, items, &itemCount, names,
            &nameCount, nullptr), 1);
    EXPECT_EQ(nameCount, 1);
    EXPECT_STREQ(names[0], "log");
    EXPECT_EQ(SLogCfg_LoadAllConfigAndCategoryList("", nullptr, nullptr, items, &itemCount, names, &nameCount,
            nullptr), -22);
}

TEST(LogInstance, BuildsFromFileAndThreadsGetOwnFiles) {
    EXPECT_EQ(pev_test::runCheckedInChild([] {
        std::string tmpl = pev_test::tempTemplate("loginstXXXXXX");
        const std::string dir = mkdtemp(tmpl.data());
        TempIni ini("[log]\nlog.root_category = DEBUG, file, other\n[file]\nlog.mode = FILE_ROLLING\n"
                "log.file = " + dir + "/${LOG_SYSTEM_NAME}.log\n[other]\nkey = 1\n");
        // The name "proc" replaces ${LOG_SYSTEM_NAME}, giving proc.log. [other] sets no log.mode,
        // so two categories make one appender.
        ASSERT_EQ(SLog_InitLogger(ini.path.c_str(), nullptr, "proc"), 1);
        ASSERT_EQ(SLog_GetLogAppenderCount(), 1);
        EXPECT_NE(SLog_GetLogAppenderByName("FILE"), nullptr);
        EXPECT_EQ(std::string(SLog_GetLogFile(SLog_GetLogAppender(0))), dir + "/proc.log");
        // After the rebuild, the same appender lookup answers with worker.log inside this thread
        // only.
        std::thread([&] {
            ASSERT_EQ(SLog_RebuildThreadInstance2("worker"), 1);
            EXPECT_EQ(std::string(SLog_GetLogFile(SLog_GetLogAppender(0))), dir + "/worker.log");
            _SLog_InfoSimpleness("from worker");
        }).join();
        _SLog_InfoSimpleness("from main");
        EXPECT_EQ(access((dir + "/worker.log").c_str(), F_OK), 0);
        EXPECT_EQ(access((dir + "/proc.log").c_str(), F_OK), 0);
        (void) !system(("rm -rf " + dir).c_str());
    }), 0);
}

// No log file stays open between lines, whichever path a line took: a thread's own file, one
// the thread renamed itself away from, the process's file before and after a rebuild renamed it.
TEST(LogInstance, NoFileStaysOpenWhateverThePath) {
    EXPECT_EQ(pev_test::runCheckedInChild([] {
        std::string tmpl = pev_test::tempTemplate("loginstXXXXXX");
        const std::string dir = mkdtemp(tmpl.data());
        TempIni ini("[log]\nlog.root_category = DEBUG, file\n[file]\nlog.mode = FILE_ROLLING\n"
                "log.file = " + dir + "/${LOG_SYSTEM_NAME}.log\n");
        ASSERT_EQ(SLog_InitLogger(ini.path.c_str(), nullptr, "proc"), 1);
        // Taken after the logger is built, so anything that step leaves open is in the baseline
        // and the later counts show only what lines and rebuilds add.
        const int fdsBefore = pev_test::openFdCount();
        _SLog_InfoSimpleness("as proc");
        EXPECT_EQ(pev_test::openFdCount(), fdsBefore);
        std::thread([&] {
            ASSERT_EQ(SLog_RebuildThreadInstance2("first"), 1);
            _SLog_InfoSimpleness("as first");
            ASSERT_EQ(SLog_RebuildThreadInstance2("second"), 1);
            _SLog_InfoSimpleness("as second");
            // Counted while the thread still runs, since its end could close a file it had kept
            // and hide the difference.
            EXPECT_EQ(pev_test::openFdCount(), fdsBefore) << "in the thread";
        }).join();
        EXPECT_EQ(pev_test::openFdCount(), fdsBefore) << "after the thread ended";
        ASSERT_EQ(SLog_RebuildLogInstance2("renamed"), 1);
        _SLog_InfoSimpleness("as renamed");
        EXPECT_EQ(pev_test::openFdCount(), fdsBefore) << "after the rebuild";
        // Each line carries the name in force when it was written, so "as first" must be in
        // first.log even though the thread later became "second".
        for (const char *name : {"first", "second", "proc", "renamed"}) {
            const std::string text = pev_test::readFile(dir + "/" + name + ".log");
            EXPECT_NE(text.find(std::string("as ") + name), std::string::npos) << name << ": " << text;
        }
        (void) !system(("rm -rf " + dir).c_str());
    }), 0);
}

TEST(LogInstance, AssigningTemplateFinishesAndFailedResolveKeepsDefault) {
    EXPECT_EQ(pev_test::runCheckedInChild([] {
        std::string tmpl = pev_test::tempTemplate("loginstXXXXXX");
        const std::string dir = mkdtemp(tmpl.data());
        TempIni ini("[log]\nlog.root_category = a\n[a]\nlog.mode = FILE\n"
                "log.file = " + dir + "/${LOG_SYSTEM_NAME=assigned}.log\n");
        // No system name is passed; the template's own "=assigned" part supplies it, and it stays
        // readable afterwards.
        ASSERT_EQ(SLog_InitLogger(ini.path.c_str(), nullptr, nullptr), 1);
        EXPECT_STREQ(SLog_GetLogSystemName(), "assigned");
        TempIni bad("[log]\nlog.root_category = a\n[a]\nlog.mode = FILE\nlog.file = /nonexistent/dir/x.log\n");
        // The directory does not exist, so this second build in the same process returns 0 with
        // errno 2 (ENOENT on Linux). The logger then counts as uninitialized, despite the earlier
        // success.
        EXPECT_EQ(SLog_InitLogger(bad.path.c_str(), nullptr, nullptr), 0);
        EXPECT_EQ(errno, 2);
        EXPECT_EQ(SLog_IsInstanceInitialized(), 0);
        (void) !system(("rm -rf " + dir).c_str());
    }), 0);
}
