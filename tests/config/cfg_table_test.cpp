/*
 * Exercises a configuration table that holds text keys and values in insertion order, calling its
 * C functions directly and comparing return codes, stored text and walk order. Many of the tests
 * go through the Table fixture, which sets the options, initialises on construction, releases on
 * destruction and turns lookups and walks into strings that are easy to compare. Bad arguments are
 * expected to come back as error codes, zero or null. The lifecycle test holds a bare zeroed table
 * instead, because the uninitialised state is itself under test. Tables are local to a test, so
 * entries do not carry over between tests.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/nuv_cfg_table.h"
#include "log/nuv_log.h"
#include "support/process_helpers.hpp"

namespace {

using pev_test::FdCapture;
using pev_test::TempDir;

// A table the test owns; options are set before it is built, as a handle does.
struct Table {
    SCfgTable t{};
    explicit Table(bool ignoreCase = false, int delimiter = 0) {
        SCfgTable_SetIgnoreCaseAble(&t, ignoreCase);
        SCfgTable_SetSectionDelimiter(&t, delimiter);
        // Initialisation must come after the two setters: the ignore-case option is only picked up
        // here, and a delimiter of 0 is stored as '.'.
        EXPECT_EQ(SCfgTable_Initialize(&t), 0);
    }
    ~Table() { SCfgTable_Release(&t); }
    // Copies the value out, so the result stays valid after the entry is replaced or removed. Any
    // non-zero return code reads as "<missing>", so tests that care which error came back call
    // SCfgTable_GetProperty themselves.
    std::string get(const char *key) {
        const char *v = nullptr;
        return SCfgTable_GetProperty(&t, key, &v) == 0 ? std::string(v) : std::string("<missing>");
    }
    std::vector<std::string> keys() {
        std::vector<std::string> out;
        // The lambda captures nothing, which lets it convert to the plain function pointer the C
        // interface takes; the vector travels through the void pointer instead. Returning 0 keeps
        // the walk going, since a non-zero result ends it.
        SCfgTable_Foreach(&t, [](const char *k, const char *, void *p) -> int32_t {
            static_cast<std::vector<std::string> *>(p)->push_back(k);
            return 0;
        }, &out);
        return out;
    }
};

// Prints the table to a temporary file and returns the text. EXPECT is used because gtest's ASSERT
// macros cannot appear in a function that returns a value.
std::string printed(SCfgTable *t) {
    TempDir dir;
    const std::string path = dir.file("out.txt");
    FILE *fp = fopen(path.c_str(), "w");
    EXPECT_EQ(SCfgTable_PrintConfiguration(t, fp), 0);
    // Closing flushes the buffered output, so it has to happen before the file is read back; dir
    // must also still be in scope at that point.
    fclose(fp);
    return pev_test::readFile(path);
}

}  // namespace

// Takes one table through zeroed, initialised, reinitialised and released. An uninitialised table
// counts as empty, yet asking for its length is an error, so a caller can tell the two states
// apart by SCfgTable_GetLength but not by SCfgTable_IsEmpty.
TEST(CfgTable, LifecycleAndOptions) {
    SCfgTable t{};
    EXPECT_EQ(SCfgTable_IsInitialized(&t), 0);
    EXPECT_EQ(SCfgTable_IsEmpty(&t), 1);
    EXPECT_EQ(SCfgTable_GetLength(&t), -EINVAL);
    EXPECT_EQ(SCfgTable_AddProperty(&t, "a", "1", 0), -EINVAL);
    EXPECT_EQ(SCfgTable_Initialize(&t), 0);
    EXPECT_EQ(t.sectionDelimiter, '.');
    EXPECT_EQ(SCfgTable_Initialize(&t), -EINVAL) << "already initialised";
    EXPECT_EQ(SCfgTable_AddProperty(&t, "a", "1", 0), 0);
    // Reinitialising an initialised table is allowed where a second Initialize is refused, and it
    // drops the entries: "a" is gone afterwards.
    EXPECT_EQ(SCfgTable_Reinitialize(&t), 0);
    EXPECT_EQ(SCfgTable_IsEmpty(&t), 1);
    EXPECT_EQ(SCfgTable_Release(&t), 0);
    EXPECT_EQ(SCfgTable_Release(&t), 0) << "releasing a released table is no error";
    EXPECT_EQ(SCfgTable_IsInitialized(&t), 0);

    EXPECT_EQ(SCfgTable_Initialize(nullptr), -EINVAL);
    EXPECT_EQ(SCfgTable_Release(nullptr), -EINVAL);
    EXPECT_EQ(SCfgTable_IsInitialized(nullptr), 0);
    EXPECT_EQ(SCfgTable_IsEmpty(nullptr), 1);

    // The low byte of the given number is what counts, and it is kept only if it is non-zero
    // ASCII; otherwise '.' is stored. 0x13A has the low byte 0x3A, which is ':', while 0x180
    // leaves 0x80 and falls back to '.'. The setters work here although the table has been
    // released.
    struct DelimCase { int given; char stored; };
    for (const DelimCase &c : {DelimCase{':', ':'}, DelimCase{0, '.'}, DelimCase{-5, '.'}, DelimCase{0xA0, '.'},
                               DelimCase{0x180, '.'}, DelimCase{0x13A, ':'}}) {
        EXPECT_EQ(SCfgTable_SetSectionDelimiter(&t, c.given), 0);
        EXPECT_EQ(t.sectionDelimiter, c.stored) << c.given;
    }
    // Options are normalised to 0 or 1, so 7 and -1 both end up stored as 1.
    EXPECT_EQ(SCfgTable_SetSectionArrayable(&t, 7), 0);
    EXPECT_EQ(t.isSectionArrayable, 1);
    EXPECT_EQ(SCfgTable_SetIgnoreCaseAble(&t, -1), 0);
    EXPECT_EQ(t.isIgnoreCase, 1);
}

TEST(CfgTable, OperationFlagOnPresentKey) {
    struct Case { int32_t opFlag; int32_t result; const char *value; };
    // With operation flag 0 the present entry is replaced and the call returns 0. With 1 the old
    // value stays and the result is positive 17; with 2 or -1 it also stays, but the result is
    // negative, so a caller testing for less than zero sees a failure only there.
    const Case kCases[] = {{0, 0, "new"}, {1, 17, "old"}, {2, -17, "old"}, {-1, -17, "old"}};
    for (const auto &c : kCases) {
        Table tab;
        // "a" and "z" surround the entry, so a replacement done by removing and appending would
        // show up as the order a, z, k.
        ASSERT_EQ(SCfgTable_AddProperty(&tab.t, "a", "x", 0), 0);
        ASSERT_EQ(SCfgTable_AddPropertyWithFlag(&tab.t, "k", "old", 5, 0), 0);
        ASSERT_EQ(SCfgTable_AddProperty(&tab.t, "z", "y", 0), 0);
        EXPECT_EQ(SCfgTable_AddPropertyWithFlag(&tab.t, "k", "new", 9, c.opFlag), c.result) << c.opFlag;
        EXPECT_EQ(tab.get("k"), c.value) << c.opFlag;
        EXPECT_EQ(tab.keys(), (std::vector<std::string>{"a", "k", "z"})) << "the entry keeps its place";
        SHashNode *node = SCfgTable_GetPropertyNode(&tab.t, "k", nullptr);
        ASSERT_NE(node, nullptr);
        // The entry's own flag follows the value: 9 arrives with "new", and 5 remains when the old
        // value is kept.
        EXPECT_EQ(node->flag, c.result == 0 ? 9 : 5);
    }
}

TEST(CfgTable, GetSetRemove) {
    Table tab;
    const char *v = nullptr;
    // Three failures stay distinct: an unknown key gives -ENOENT, an empty key -ENODATA, and a
    // null key or null result pointer -EINVAL.
    EXPECT_EQ(SCfgTable_GetProperty(&tab.t, "none", &v), -ENOENT);
    EXPECT_EQ(SCfgTable_GetProperty(&tab.t, "", &v), -ENODATA);
    EXPECT_EQ(SCfgTable_GetProperty(&tab.t, nullptr, &v), -EINVAL);
    EXPECT_EQ(SCfgTable_GetProperty(&tab.t, "none", nullptr), -EINVAL);
    EXPECT_EQ(SCfgTable_AddProperty(&tab.t, "", "v", 0), -ENODATA);
    EXPECT_EQ(SCfgTable_AddProperty(&tab.t, nullptr, "v", 0), -EINVAL);
    EXPECT_EQ(SCfgTable_AddProperty(&tab.t, "k", nullptr, 0), -EINVAL);

    // SetProperty adds a missing key and overwrites a present one. The second write to "b" changes
    // its value to 3 but leaves it ahead of "a".
    EXPECT_EQ(SCfgTable_SetProperty(&tab.t, "b", "1"), 0);
    EXPECT_EQ(SCfgTable_SetProperty(&tab.t, "a", "2"), 0);
    EXPECT_EQ(SCfgTable_SetProperty(&tab.t, "b", "3"), 0);
    EXPECT_EQ(tab.keys(), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(tab.get("b"), "3");
    SHashNode *node = nullptr;
    EXPECT_EQ(SCfgTable_SetPropertyWithFlag(&tab.t, "a", "4", 3, &node), 0);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->flag, 3);
    // The explicit length 2 limits how much of "hello" is stored, and the stored text is
    // terminated after it, so it reads back as "he".
    EXPECT_EQ(SCfgTable_SetPropertyWithDetail(&tab.t, "c", "hello", 2, 0, nullptr), 0);
    EXPECT_EQ(tab.get("c"), "he");
    // The value pointer is optional: passing null still finds the same node.
    EXPECT_EQ(SCfgTable_GetPropertyNode(&tab.t, "c", &v), SCfgTable_GetPropertyNode(&tab.t, "c", nullptr));
    EXPECT_STREQ(v, "he");
    EXPECT_EQ(SCfgTable_GetPropertyNode(&tab.t, "none", &v), nullptr);
    EXPECT_EQ(SCfgTable_GetPropertyNode(nullptr, "c", &v), nullptr);

    EXPECT_EQ(SCfgTable_IsContainsKey(&tab.t, "a"), 1);
    EXPECT_EQ(SCfgTable_IsContainsKey(&tab.t, "A"), 0);
    EXPECT_EQ(SCfgTable_IsContainsKey(&tab.t, nullptr), 0);
    EXPECT_EQ(SCfgTable_RemoveProperty(&tab.t, "a"), 0);
    EXPECT_EQ(SCfgTable_RemoveProperty(&tab.t, "a"), -ENOENT);
    EXPECT_EQ(SCfgTable_RemoveProperty(&tab.t, ""), -ENODATA);
    EXPECT_EQ(SCfgTable_RemoveProperty(&tab.t, nullptr), -EINVAL);
    // "b" and "c" remain; the failed removals above must not have changed the count.
    EXPECT_EQ(SCfgTable_GetLength(&tab.t), 2);
    EXPECT_EQ(SCfgTable_Clear(&tab.t), 0);
    EXPECT_EQ(SCfgTable_IsEmpty(&tab.t), 1);
}

// Keys and values exactly at and around the slot sizes: whatever is accepted comes back whole and
// terminated; what would leave no room for the terminator is refused.
TEST(CfgTable, KeyAndValueLimits) {
    struct Case { size_t keyLen; size_t valueLen; int32_t result; };
    // The limits are 255 characters for a key and 1023 for a value, leaving one byte for the
    // terminator in slots of 256 and 1024. Too long a key gives -EINVAL and too long a value
    // -EDOM, so the codes tell which one was at fault.
    const Case kCases[] = {
        {255, 10, 0}, {256, 10, -EINVAL}, {257, 10, -EINVAL},
        {10, 1023, 0}, {10, 1024, -EDOM}, {10, 1025, -EDOM}, {255, 1023, 0},
    };
    for (const auto &c : kCases) {
        Table tab;
        const std::string key(c.keyLen, 'k');
        const std::string value(c.valueLen, 'v');
        EXPECT_EQ(SCfgTable_AddProperty(&tab.t, key.c_str(), value.c_str(), 0), c.result) << c.keyLen << "/" << c.valueLen;
        // For accepted sizes this overwrites the entry just added, so the walk below must still
        // show exactly one key. For refused sizes neither call may leave anything behind.
        EXPECT_EQ(SCfgTable_SetProperty(&tab.t, key.c_str(), value.c_str()), c.result) << c.keyLen << "/" << c.valueLen;
        EXPECT_EQ(SCfgTable_IsContainsKey(&tab.t, key.c_str()), c.result == 0 ? 1 : 0);
        if (c.result == 0) {
            EXPECT_EQ(tab.get(key.c_str()), value);
            EXPECT_EQ(tab.keys(), std::vector<std::string>{key});
        }
    }
    Table tab;
    // A negative length is refused; it does not mean that the length should be measured from the
    // text.
    EXPECT_EQ(SCfgTable_AddPropertyWithDetail(&tab.t, "k", "v", -1, 0, 0), -EDOM);
}

// A removed long key's slot may be reused by a short one; the walk must show only the short key.
TEST(CfgTable, ReusedKeySlotShowsNoOldTail) {
    Table tab;
    const std::string longKey(200, 'x');
    // Each round frees a 200-character key and then adds a short one, "s0" to "s49", giving the
    // short key a chance to land in the freed slot.
    for (int round = 0; round < 50; ++round) {
        ASSERT_EQ(SCfgTable_AddProperty(&tab.t, longKey.c_str(), "1", 0), 0);
        ASSERT_EQ(SCfgTable_RemoveProperty(&tab.t, longKey.c_str()), 0);
        const std::string shortKey = "s" + std::to_string(round);
        ASSERT_EQ(SCfgTable_AddProperty(&tab.t, shortKey.c_str(), "2", 0), 0);
    }
    // Repeats the pattern with Clear as well as Remove, since both give slots back. Only "x" is
    // left for the walk. The long key is made of the same letter, so an unterminated "x" in its
    // old slot would read as a run of up to 200 characters and break the limit of 4.
    ASSERT_EQ(SCfgTable_Clear(&tab.t), 0);
    ASSERT_EQ(SCfgTable_AddProperty(&tab.t, longKey.c_str(), "1", 0), 0);
    ASSERT_EQ(SCfgTable_Clear(&tab.t), 0);
    ASSERT_EQ(SCfgTable_AddProperty(&tab.t, longKey.c_str(), "1", 0), 0);
    ASSERT_EQ(SCfgTable_RemoveProperty(&tab.t, longKey.c_str()), 0);
    ASSERT_EQ(SCfgTable_AddProperty(&tab.t, "x", "2", 0), 0);
    for (const std::string &k : tab.keys()) {
        EXPECT_LT(k.size(), 4u) << k;
    }
}

TEST(CfgTable, GrowsKeepingOrderAndText) {
    Table tab;
    for (int i = 0; i < 5000; ++i) {
        const std::string k = "key." + std::to_string(i);
        // The key and value strings die at the end of each iteration, so the later lookups can
        // only succeed if the table holds its own copies.
        ASSERT_EQ(SCfgTable_AddProperty(&tab.t, k.c_str(), std::to_string(i * 7).c_str(), 0), 0);
    }
    EXPECT_EQ(SCfgTable_GetLength(&tab.t), 5000);
    const auto keys = tab.keys();
    ASSERT_EQ(keys.size(), 5000u);
    // Samples eleven positions, 0, 499 and so on up to 4990. At 499 the key must be "key.499" and
    // the value 3493, which checks both walk order and lookup after growth.
    for (int i = 0; i < 5000; i += 499) {
        EXPECT_EQ(keys[static_cast<size_t>(i)], "key." + std::to_string(i));
        EXPECT_EQ(tab.get(keys[static_cast<size_t>(i)].c_str()), std::to_string(i * 7));
    }
}

TEST(CfgTable, IgnoreCaseTakesEffectAtInitialisation) {
    Table tab(true);
    ASSERT_EQ(SCfgTable_AddProperty(&tab.t, "log.mode", "FILE", 0), 0);
    EXPECT_EQ(tab.get("LOG.MODE"), "FILE");
    // With case ignored this is the same key as "log.mode", so operation flag 1 reports it as
    // present instead of adding a second entry.
    EXPECT_EQ(SCfgTable_AddProperty(&tab.t, "Log.Mode", "x", 1), 17);

    Table plain;
    ASSERT_EQ(SCfgTable_AddProperty(&plain.t, "log.mode", "FILE", 0), 0);
    // Changing the option on a live table does not affect its lookups. It applies from the next
    // Reinitialize, which also empties the table, hence the second add below.
    SCfgTable_SetIgnoreCaseAble(&plain.t, 1);
    EXPECT_EQ(SCfgTable_IsContainsKey(&plain.t, "LOG.MODE"), 0);
    ASSERT_EQ(SCfgTable_Reinitialize(&plain.t), 0);
    ASSERT_EQ(SCfgTable_AddProperty(&plain.t, "log.mode", "FILE", 0), 0);
    EXPECT_EQ(SCfgTable_IsContainsKey(&plain.t, "LOG.MODE"), 1);
}

TEST(CfgTable, SectionedKeys) {
    struct Case { int delimiter; const char *section; const char *key; int32_t bufSize; const char *expected; };
    // The case array stores bare pointers into these two strings, so they must outlive it. Joined,
    // they need 200 + 1 + 55 = 256 characters, one more than a 256-byte buffer can hold with its
    // terminator.
    const std::string long200(200, 's');
    const std::string long55(55, 'k');
    // A null expected text means the call must refuse and return null rather than shorten the key.
    // "log.mode" is 8 characters, so size 9 is enough and 8 is not. A null or empty section yields
    // the bare key without a delimiter.
    const Case kCases[] = {
        {0, "log", "mode", 256, "log.mode"},
        {':', "log", "mode", 256, "log:mode"},
        {0, nullptr, "mode", 256, "mode"},
        {0, "", "mode", 256, "mode"},
        {0, "log", "mode", 9, "log.mode"},
        {0, "log", "mode", 8, nullptr},         // would be cut
        {0, nullptr, "mode", 4, nullptr},
        {0, long200.c_str(), long55.c_str(), 256, nullptr},  // 256 characters: no room for the NUL
        {0, "log", "mode", 0, nullptr},
    };
    for (const auto &c : kCases) {
        Table tab(false, c.delimiter);
        char buf[256];
        const char *r = SCfgTable_GetSectionedKey(&tab.t, buf, c.bufSize, c.section, c.key);
        if (c.expected) {
            EXPECT_STREQ(r, c.expected);
        } else {
            EXPECT_EQ(r, nullptr) << c.bufSize;
        }
    }
    char buf[16];
    Table tab;
    EXPECT_EQ(SCfgTable_GetSectionedKey(nullptr, buf, 16, "a", "b"), nullptr);
    EXPECT_EQ(SCfgTable_GetSectionedKey(&tab.t, nullptr, 16, "a", "b"), nullptr);
    EXPECT_EQ(SCfgTable_GetSectionedKey(&tab.t, buf, 16, "a", nullptr), nullptr);
}

TEST(CfgTable, SectionMarkersAndWalks) {
    Table tab;
    // A section marker is an ordinary entry whose key is the name wrapped as "#[name]", with flag
    // 1 and the name as its value. Markers therefore count towards the length: two markers and two
    // properties make 4.
    ASSERT_EQ(SCfgTable_SetPropertyWithFlag(&tab.t, "#[log]", "log", 1, nullptr), 0);
    ASSERT_EQ(SCfgTable_AddProperty(&tab.t, "log.mode", "FILE", 0), 0);
    ASSERT_EQ(SCfgTable_SetPropertyWithFlag(&tab.t, "#[srv]", "srv", 1, nullptr), 0);
    ASSERT_EQ(SCfgTable_AddProperty(&tab.t, "srv.url", "tcp://127.0.0.1:1", 0), 0);
    EXPECT_EQ(SCfgTable_GetLength(&tab.t), 4);
    EXPECT_EQ(SCfgTable_IsContainsIniSection(&tab.t, "log"), 1);
    EXPECT_EQ(SCfgTable_IsContainsIniSection(&tab.t, "mode"), 0);
    // A name longer than a key slot can hold is answered with 0, the same as an unknown section.
    EXPECT_EQ(SCfgTable_IsContainsIniSection(&tab.t, std::string(300, 's').c_str()), 0);
    EXPECT_EQ(SCfgTable_IsContainsIniSection(&tab.t, nullptr), 0);

    std::vector<std::string> seen;
    // The section walk hands over the markers alone, in insertion order, and skips "log.mode" and
    // "srv.url".
    EXPECT_EQ(SCfgTable_ForeachIniSection(&tab.t, [](const char *k, const char *v, void *p) -> int32_t {
        static_cast<std::vector<std::string> *>(p)->push_back(std::string(k) + "=" + v);
        return 0;
    }, &seen), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"#[log]=log", "#[srv]=srv"}));

    int count = 0;
    EXPECT_EQ(SCfgTable_Foreach(&tab.t, [](const char *, const char *, void *p) -> int32_t {
        // A non-zero result from the callback stops the walk and becomes the return value of
        // Foreach: -42 comes back after two of the four entries.
        return ++*static_cast<int *>(p) == 2 ? -42 : 0;
    }, &count), -42);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(SCfgTable_Foreach(&tab.t, nullptr, nullptr), -EINVAL);
}

TEST(CfgTable, PrintsInInsertionOrder) {
    Table tab;
    ASSERT_EQ(SCfgTable_AddProperty(&tab.t, "b", "2", 0), 0);
    ASSERT_EQ(SCfgTable_AddProperty(&tab.t, "a", "1", 0), 0);
    // "b" is added first and must be printed first, so sorted output would fail here.
    EXPECT_EQ(printed(&tab.t), "b = 2\na = 1\n");
    SCfgTable unready{};
    EXPECT_EQ(SCfgTable_PrintConfiguration(&unready, stderr), -EINVAL);
}

TEST(CfgTable, BadCallsAreLogged) {
    SLog_SetLogMask(0);
    // Capture of descriptor 2, standard error, has to begin before the bad calls, or their
    // messages would be missed.
    FdCapture err(2);
    SCfgTable t{};
    // The table exists but was never initialised, so the message must say NOT-NULL; the two calls
    // after it pass null and must say IS-NULL.
    SCfgTable_GetLength(&t);
    SCfgTable_Initialize(nullptr);
    SCfgTable_IsContainsKey(nullptr, "k");
    const std::string text = err.text();
    EXPECT_NE(text.find("参数错误! 配置表指针为空, 或未正确初始化. pCfgTable[NOT-NULL]"), std::string::npos) << text;
    EXPECT_NE(text.find("参数错误, 指针为空! pCfgTable: [IS-NULL]."), std::string::npos) << text;
    EXPECT_NE(text.find("参数错误, 指针为空! pCfgTable[IS-NULL], pKey[NOT-NULL]"), std::string::npos) << text;
}
