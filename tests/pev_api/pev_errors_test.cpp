#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pev_api/pev_errors.hpp"

namespace {

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool isValidUtf8(const char *pText) {
    const auto *p = reinterpret_cast<const unsigned char *>(pText);
    while (*p) {
        int extra = 0;
        uint32_t cp = 0;
        if (*p < 0x80) { ++p; continue; }
        if ((*p & 0xE0) == 0xC0) { extra = 1; cp = *p & 0x1F; }
        else if ((*p & 0xF0) == 0xE0) { extra = 2; cp = *p & 0x0F; }
        else if ((*p & 0xF8) == 0xF0) { extra = 3; cp = *p & 0x07; }
        else return false;
        ++p;
        for (int i = 0; i < extra; ++i, ++p) {
            if ((*p & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (*p & 0x3F);
        }
        const uint32_t minCp[] = {0, 0x80, 0x800, 0x10000};
        if (cp < minCp[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    }
    return true;
}

TEST(PevErrors, EveryRowIsConsistent) {
    int groupRows[3] = {0, 0, 0};
    for (int i = 0; i < PEV_API_ERROR_COUNT; ++i) {
        const SErrMsg &row = __ERRS_pevApiErrors[i];
        SCOPED_TRACE("row " + std::to_string(i));
        EXPECT_EQ(row.index, i);
        EXPECT_EQ(row.errCode, row.module * 100 + row.code);
        ASSERT_NE(memchr(row.msg, '\0', sizeof(row.msg)), nullptr);
        EXPECT_EQ(row.msgSize, static_cast<int16_t>(strlen(row.msg) + 1));
        EXPECT_GT(strlen(row.msg), 0u);
        EXPECT_TRUE(isValidUtf8(row.msg));
        ASSERT_GE(row.module, 10);
        ASSERT_LE(row.module, 12);
        ++groupRows[row.module - 10];
        // Each group runs without gaps from detail 1, in ascending groups.
        if (i == 0 || __ERRS_pevApiErrors[i - 1].module != row.module) {
            EXPECT_EQ(row.code, 1);
            if (i > 0) {
                EXPECT_EQ(row.module, __ERRS_pevApiErrors[i - 1].module + 1);
            }
        } else {
            EXPECT_EQ(row.code, __ERRS_pevApiErrors[i - 1].code + 1);
        }
        // The bytes after the text's NUL are zero, so a row copied whole leaks nothing.
        for (size_t k = strlen(row.msg); k < sizeof(row.msg); ++k) {
            ASSERT_EQ(row.msg[k], '\0') << "byte " << k;
        }
    }
    EXPECT_EQ(groupRows[0], 40);
    EXPECT_EQ(groupRows[1], 20);
    EXPECT_EQ(groupRows[2], 90);
}

TEST(PevErrors, EndRowIsAllZero) {
    const SErrMsg zero{};
    EXPECT_EQ(memcmp(&__ERRS_pevApiErrors[PEV_API_ERROR_COUNT], &zero, sizeof(zero)), 0);
}

struct KnownRow { int32_t errCode; int16_t index; const char *text; };
const KnownRow kKnownRows[] = {
    {1001, 0, "报文格式错误"},
    {1009, 8, "非法的客户端登录用户名称"},
    {1014, 13, "客户端密码不正确"},
    {1021, 20, "非法的客户端IP/MAC地址格式"},
    {1026, 25, "流量超出限制范围"},
    {1038, 37, "无此操作权限"},
    {1039, 38, "预留"},
    {1040, 39, "预留"},
    {1101, 40, "登录柜台失败"},
    {1103, 42, "从柜台获取状态失败"},
    {1104, 43, "预留"},
    {1120, 59, "预留"},
    {1201, 60, "非法的证券账户代码"},
    {1216, 75, "可用/可取资金余额不足"},
    {1230, 89, "超过了ETF最大现金替代比例"},
    {1231, 90, "未定义1"},
    {1242, 101, "未定义2"},
    {1268, 127, "机构客户/主柜业务不支持银行转帐"},
    {1290, 149, "股东账户没有交易基础设施基金的权限"},
};

TEST(PevErrors, FindsRowsAtGroupBoundaries) {
    for (const auto &c : kKnownRows) {
        const SErrMsg *pRow = pev::pevErrorsFind(c.errCode);
        ASSERT_NE(pRow, nullptr) << c.errCode;
        EXPECT_EQ(pRow->index, c.index) << c.errCode;
        EXPECT_STREQ(pRow->msg, c.text) << c.errCode;
        EXPECT_EQ(pev::pevErrorsFind2(static_cast<uint8_t>(c.errCode / 100),
                                      static_cast<uint8_t>(c.errCode % 100)), pRow) << c.errCode;
    }
}

TEST(PevErrors, UnknownNumbersFindNothing) {
    // Gaps around each group, the end row's number 0, numbers of other tables, and values whose
    // low 16 bits or low bytes would alias a row.
    const int32_t kUnknown[] = {0, 1, 110, 1000, 1041, 1099, 1100, 1121, 1200, 1291, 1300,
                                -1014, 25501, 65536 + 1001, INT32_MIN, INT32_MAX};
    for (int32_t errCode : kUnknown) {
        EXPECT_EQ(pev::pevErrorsFind(errCode), nullptr) << errCode;
    }
    const uint8_t kUnknown2[][2] = {{0, 0}, {10, 0}, {10, 41}, {11, 21}, {12, 0}, {12, 91},
                                    {9, 99}, {13, 1}, {255, 255}};
    for (const auto &c : kUnknown2) {
        EXPECT_EQ(pev::pevErrorsFind2(c[0], c[1]), nullptr) << int(c[0]) << "/" << int(c[1]);
    }
}

TEST(PevErrors, ScanStopsWhereIndexLeavesPosition) {
    const SErrMsg kTable[] = {
        {0, 10, 1, 1001, 2, "a"},
        {1, 10, 2, 1002, 2, "b"},
        {1, 10, 2, 1002, 2, "c"},   // duplicate: the first row wins
        {7, 10, 4, 1004, 2, "d"},   // breaks the chain: this and later rows are never read
        {4, 10, 5, 1005, 2, "e"},
        {},
    };
    EXPECT_STREQ(pev::errTableFind(kTable, 1002)->msg, "b");
    EXPECT_EQ(pev::errTableFind(kTable, 1004), nullptr);
    EXPECT_EQ(pev::errTableFind(kTable, 1005), nullptr);
    EXPECT_EQ(pev::errTableFind(nullptr, 1001), nullptr);

    // A table that is only its end row holds nothing, not even the number 0 of its end row;
    // a real row 0 with number 0 (the foundation's "Success") is still found.
    const SErrMsg kEmpty[] = {{}};
    EXPECT_EQ(pev::errTableFind(kEmpty, 0), nullptr);
    const SErrMsg kSuccess[] = {{0, 0, 0, 0, 8, "Success"}, {}};
    EXPECT_EQ(pev::errTableFind(kSuccess, 0), &kSuccess[0]);
}

}  // namespace
