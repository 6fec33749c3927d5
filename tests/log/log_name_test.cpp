/*
 * Checks which name the log reports and how its setters treat odd input. Each scenario runs
 * through inChild, so names set in one do not reach the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "log/nuv_log_instance_lock.hpp"
#include "log/nuv_log_name.h"
#include "support/checked_child.hpp"
#include "util/nuv_runtime_env.h"

namespace {

void inChild(const std::function<void()> &fn) {
    EXPECT_EQ(pev_test::runCheckedInChild(fn), 0);
}

}  // namespace

TEST(LogName, SystemNameSetter) {
    const std::string longName(100, 'n');
    struct NameCase {
        const char *name;
        std::string expected;
    };
    // Blank and null both end as "undefined", while blanks before text stay; of the 100 characters
    // the first 63 are kept.
    const NameCase kCases[] = {
        {"gw", "gw"},
        {"   ", "undefined"},
        {nullptr, "undefined"},
        {"  lead", "  lead"},
        {longName.c_str(), std::string(63, 'n')},
    };
    for (const auto &c : kCases) {
        inChild([&] {
            SLog_SetLogSystemName(c.name);
            EXPECT_EQ(std::string(SLog_GetLogSystemName()), c.expected);
        });
    }
}

TEST(LogName, ThreadNameComesFirstAndFallsBackToTheSystemName) {
    inChild([] {
        SEnv_SetSystemName("runtime");
        EXPECT_STREQ(SLog_GetLogSystemName(), "runtime") << "neither log name set";
        SLog_SetLogSystemName("sys");
        SLog_SetThreadLogName("worker");
        EXPECT_STREQ(SLog_GetLogSystemName(), "worker");
        std::string other;
        std::thread([&] { other = SLog_GetLogSystemName(); }).join();
        EXPECT_EQ(other, "sys");
        // Null drops the thread's name, so "sys" shows again, whereas a null system name reads
        // "undefined".
        SLog_SetThreadLogName(nullptr);
        EXPECT_STREQ(SLog_GetLogSystemName(), "sys");
        // The setter must cope with a source that may be its own storage.
        SLog_SetLogSystemName(SLog_GetLogSystemName());
        EXPECT_STREQ(SLog_GetLogSystemName(), "sys") << "its own text assigned back";
    });
}

TEST(LogName, SettingWhileHoldingTheInstanceLockDoesNotBlock) {
    inChild([] {
        // This thread keeps the lock during the call, so a setter waiting for its release would
        // hang.
        pev::log::InstanceLock outer;
        ASSERT_TRUE(outer.isHeld());
        SLog_SetLogSystemName("nested");
        EXPECT_STREQ(SLog_GetLogSystemName(), "nested");
    });
}
