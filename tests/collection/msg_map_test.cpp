/*
 * Checks a message map, a table of rows that pair a message id with a handler, from validation
 * through sorting to lookup. The precheck walks a table up to its blank end row and returns the
 * row count, or -1 with a logged reason; that count is then passed to every sort and lookup.
 * Linear lookup works on the table as defined, while the binary search needs SMsgMap_SortMap to
 * have run first. Handlers do nothing and are told apart by address alone.
 */
#include <gtest/gtest.h>

#include <vector>

#include "collection/msg_map.h"
#include "collection_test_util.hpp"

namespace {

using pevtest::LogCapture;

void handler5() {}
void handler3() {}
void handler9() {}

SMsgMapEntry row(int32_t index, int32_t msgId, SMsgMapHandler pfn) {
    SMsgMapEntry e{};
    e.index = index;
    e.msgId = msgId;
    e.pfn = pfn;
    return e;
}

const SMsgMapHandler kAny = handler5;

TEST(MsgMap, OnlyTheBlankRowChecksAsEmpty) {
    const SMsgMapEntry table[] = {row(0, 0, nullptr)};
    EXPECT_EQ(SMsgMap_PrecheckMsgMap(table), 0);
}

TEST(MsgMap, SortHitAndMiss) {
    SMsgMapEntry table[] = {row(0, 5, handler5), row(1, 3, handler3), row(2, 9, handler9), row(0, 0, nullptr)};
    // The precheck has to come before the sort: it wants index to follow definition order, and
    // sorting leaves the indexes as 1, 0, 2.
    const int32_t count = SMsgMap_PrecheckMsgMap(table);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(SMsgMap_GetHandler(table, count, 9)->pfn, handler9);
    EXPECT_EQ(SMsgMap_GetHandler(table, count, 4), nullptr);

    SMsgMap_SortMap(table, count);
    EXPECT_EQ(table[0].msgId, 3);
    EXPECT_EQ(table[1].msgId, 5);
    EXPECT_EQ(table[2].msgId, 9);
    const SMsgMapEntry *pRow = SMsgMap_GetHandlerBSearch(table, count, 9);
    ASSERT_NE(pRow, nullptr);
    EXPECT_EQ(pRow->pfn, handler9);
    EXPECT_EQ(SMsgMap_GetHandlerBSearch(table, count, 3)->pfn, handler3);
    EXPECT_EQ(SMsgMap_GetHandlerBSearch(table, count, 4), nullptr);
    EXPECT_EQ(SMsgMap_GetHandlerBSearch(table, 0, 3), nullptr);
}

TEST(MsgMap, LinearLookupTakesTheFirstMatch) {
    const SMsgMapEntry table[] = {row(0, 7, handler3), row(1, 7, handler9), row(0, 0, nullptr)};
    EXPECT_EQ(SMsgMap_GetHandler(table, 2, 7)->pfn, handler3);
    EXPECT_EQ(SMsgMap_GetHandler(table, 0, 7), nullptr);
    EXPECT_EQ(SMsgMap_GetHandler(table, -1, 7), nullptr);
}

TEST(MsgMap, SortToleratesIdsWhoseDifferenceOverflows) {
    // The two extreme ids differ by more than an int32_t holds, so a comparison by subtraction
    // would wrap to -1 and put the largest id first.
    SMsgMapEntry table[] = {row(0, 2147483647, handler5), row(1, -2147483647 - 1, handler3), row(2, 0, handler9)};
    SMsgMap_SortMap(table, 3);
    EXPECT_EQ(table[0].msgId, -2147483647 - 1);
    EXPECT_EQ(table[1].msgId, 0);
    EXPECT_EQ(table[2].msgId, 2147483647);
    EXPECT_EQ(SMsgMap_GetHandlerBSearch(table, 3, 2147483647)->pfn, handler5);
}

struct MalformedCase {
    const char *name;
    std::vector<SMsgMapEntry> rows;
    // The full text expected in the log; a pair such as index[3 / 0] names the repeating row first
    // and the earlier row second.
    const char *message;
};

TEST(MsgMap, MalformedTablesAreRefused) {
    const MalformedCase cases[] = {
        {"index out of order", {row(0, 1, kAny), row(2, 2, kAny), row(0, 0, nullptr)},
            "消息映射表配置不正确, 条目序号必须与定义顺序一致, 且映射表必须以空白条目结束! msgId[2], index[1 / 2]"},
        {"repeated id", {row(0, 8, kAny), row(1, 1, kAny), row(2, 2, kAny), row(3, 8, kAny), row(0, 0, nullptr)},
            "消息映射表配置不正确, 消息代码不能重复! msgId[8], index[3 / 0]"},
        {"negative id", {row(0, 1, kAny), row(1, -4, kAny), row(0, 0, nullptr)},
            "消息映射表配置不正确, 消息代码不能小于0! msgId[-4], index[1]"},
        {"end row with id", {row(0, 1, kAny), row(0, 7, nullptr)},
            "消息映射表配置不正确, 消息映射表必须以空白条目结束! i[1], msgId[7], index[0], pfn[(nil)]"},
        {"end row with index", {row(0, 1, kAny), row(1, 0, nullptr)},
            "消息映射表配置不正确, 消息映射表必须以空白条目结束! i[1], msgId[0], index[1], pfn[(nil)]"},
    };
    for (const auto &c : cases) {
        LogCapture log;
        EXPECT_EQ(SMsgMap_PrecheckMsgMap(c.rows.data()), -1) << c.name;
        EXPECT_TRUE(log.has("SMsgMap_PrecheckMsgMap", c.message)) << c.name << "\n" << log.all();
    }
    // There is no row to read here, so a null table must give the failure code and not 0.
    EXPECT_EQ(SMsgMap_PrecheckMsgMap(nullptr), -1);
}

}  // namespace
