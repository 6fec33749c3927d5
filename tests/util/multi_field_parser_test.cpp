/*
 * Tests the parser that splits a text into records and fields, from loading through the getters to
 * printing and logged errors. A load takes a file or a text in memory, puts the records of
 * included files in place of their directives, and replaces what the parser held before. Getters
 * then address a field by record and field index and convert, trim, split or expand it. The
 * fixture points the application home at a temporary directory, so the relative file names used
 * here resolve inside it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "log/nuv_log_instance.h"
#include "support/process_helpers.hpp"
#include "util/multi_field_parser.h"
#include "util/nuv_app_info.h"

using pev_test::FdCapture;
using pev_test::TempDir;

namespace {

using Records = std::vector<std::vector<std::string>>;

// Every record's fields as the parser holds them.
Records recordsOf(SMfp *pParser) {
    // The index check matters for included files: their records must be numbered by their place in
    // the whole result, not by their place in their own file.
    Records records;
    for (int32_t i = 0; i < SMfp_GetRecordNumber(pParser); ++i) {
        EXPECT_EQ(pParser->records[i].recordIndex, i);
        std::vector<std::string> fields;
        for (int32_t j = 0; j < pParser->records[i].fieldCount; ++j) {
            fields.emplace_back(SMfp_GetOrigField(pParser, i, j));
        }
        records.push_back(fields);
    }
    return records;
}

// Walks the whole array of included texts rather than the first extBufCount entries, so a pointer
// left behind in a slot is noticed even when the count is zero. Delimiters are not looked at,
// because settings survive a release.
void expectEmpty(const SMfp &parser) {
    EXPECT_EQ(parser.records, nullptr);
    EXPECT_EQ(parser.buffer, nullptr);
    EXPECT_EQ(parser.recordCount, 0);
    EXPECT_EQ(parser.recordCapacity, 0);
    EXPECT_EQ(parser.extBufCount, 0);
    for (const char *pExt : parser.extBuffers) {
        EXPECT_EQ(pExt, nullptr);
    }
}

// A parser that owns its texts for the test's length, and a temporary home its files are found in.
class MfpTest : public testing::Test {
protected:
    void SetUp() override {
        // The conf directory must exist before a test writes into it; one included file is placed
        // there to show that it is searched as well as the home itself.
        mkdir(home_.file("conf").c_str(), 0700);
        SEnv_SetHome(home_.path().c_str());
    }
    void TearDown() override {
        // Release must succeed after every test, also when the last load failed and left nothing
        // to free.
        EXPECT_EQ(SMfp_Release(&parser_), 0);
    }
    void write(const std::string &name, const std::string &content) {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a load reads it. Binary mode keeps the line ends as given.
        std::ofstream(home_.file(name), std::ios::binary) << content;
    }

    TempDir home_;
    SMfp parser_{};
};

}  // namespace

TEST_F(MfpTest, SplitsLinesAndFields) {
    // Seventy fields against a limit of 64 per record: f0 to f63 are kept, and f64 to f69 are
    // dropped without an error.
    std::string seventy;
    for (int i = 0; i < 70; ++i) {
        seventy += (i ? "|f" : "f") + std::to_string(i);
    }
    std::vector<std::string> first64;
    for (int i = 0; i < 64; ++i) {
        first64.push_back("f" + std::to_string(i));
    }
    struct SplitCase {
        std::string text;
        const char *fieldDelims;
        const char *lineDelims;
        int32_t reserveSpace;
        Records records;
    };
    // Null delimiters select the defaults. In the second text, "a|b#c|d" loses everything from the
    // # on and gives a and b, "!ordinary" is no directive and stays a field, and a lone "|" gives
    // two empty fields. With reserved space, only the blanks at the ends of the line go, so " a ;
    // b ;c " gives "a ", " b " and "c". With ";" as the line delimiter, # is plain text and "d#e"
    // stays whole.
    const SplitCase kCases[] = {
        {"a|b| c \n# comment\n\nx|1K", nullptr, nullptr, 0, {{"a", "b", "c"}, {"x", "1K"}}},
        {"a|b#c|d\r\n!ordinary|x\r\n|", nullptr, nullptr, 0, {{"a", "b"}, {"!ordinary", "x"}, {"", ""}}},
        {" a ; b ;c ", ";", nullptr, 1, {{"a ", " b ", "c"}}},
        {"a,b;c,d#e", ",", ";", 0, {{"a", "b"}, {"c", "d#e"}}},
        {"a|\"b|c\"|d", nullptr, nullptr, 0, {{"a", "b|c", "d"}}},
        {seventy, nullptr, nullptr, 0, {first64}},
    };
    for (const auto &c : kCases) {
        SMfp parser{};
        SMfp_SetFieldDelimiter(&parser, c.fieldDelims);
        SMfp_SetLineDelimiter(&parser, c.lineDelims);
        SMfp_SetReserveSpaceAble(&parser, c.reserveSpace);
        ASSERT_EQ(SMfp_LoadBuffer(&parser, c.text.c_str()), 0) << c.text;
        EXPECT_EQ(recordsOf(&parser), c.records) << c.text;
        EXPECT_EQ(SMfp_Release(&parser), 0);
        expectEmpty(parser);
        EXPECT_STREQ(parser.fieldDelimiters, c.fieldDelims ? c.fieldDelims : "|") << "settings outlive a release";
    }
}

TEST_F(MfpTest, IncludedRecordsTakeTheDirectivesPlace) {
    // Directive words match in any case and may be followed by a tab or several blanks. The
    // difference between them is in a missing file: externs skips it, while include fails the
    // load. The path may hold a macro, as ${APP_HOME} does here.
    write("main.txt", "m1|a\n!include more.txt\nm2\n!EXTERNS missing.txt\n!Externs\t${APP_HOME}/opt.txt\nm3");
    write("conf/more.txt", "i1|x\n!INCLUDE  nested.txt # comment\ni2\n");
    write("nested.txt", "n1\n");
    write("opt.txt", "o1|y\n");
    ASSERT_EQ(SMfp_LoadFile(&parser_, "main.txt"), 0);
    EXPECT_EQ(recordsOf(&parser_),
            (Records{{"m1", "a"}, {"i1", "x"}, {"n1"}, {"i2"}, {"m2"}, {"o1", "y"}, {"m3"}}));
    // The three texts are more.txt, nested.txt and opt.txt. The skipped missing.txt takes no slot,
    // and neither does the main file.
    EXPECT_EQ(parser_.extBufCount, 3);

    // A new load replaces everything, included texts too.
    write("other.txt", "z\n");
    ASSERT_EQ(SMfp_LoadFile(&parser_, "other.txt"), 0);
    EXPECT_EQ(recordsOf(&parser_), (Records{{"z"}}));
    EXPECT_EQ(parser_.extBufCount, 0);
}

// Every failure leaves the parser empty; a nested failure is reported through every level without
// any of them reading on in a text that the release freed (the address sanitizer watches).
TEST_F(MfpTest, FailedLoadsLeaveTheParserEmpty) {
    write("one.txt", "r\n");
    std::string sixteen, seventeen;
    // Sixteen included texts are the limit for one load, and repeats of the same file count each
    // time. The seventeenth directive makes the load fail with -ERANGE, and a file that includes
    // itself ends with the same error.
    for (int i = 0; i < 16; ++i) {
        sixteen += "!include one.txt\n";
    }
    seventeen = sixteen + "!include one.txt\nlast\n";
    write("sixteen.txt", sixteen);
    write("seventeen.txt", seventeen);
    write("outer.txt", "o1\n!include middle.txt\no2\no3\n");
    write("middle.txt", "m1\n!include inner.txt\nm2\n");
    write("inner.txt", "i1\n!include missing.txt\ni2\n");
    write("self.txt", "s\n!include self.txt\n");

    ASSERT_EQ(SMfp_LoadFile(&parser_, "sixteen.txt"), 0);
    EXPECT_EQ(SMfp_GetRecordNumber(&parser_), 16);

    struct FailCase {
        const char *path;
        int32_t result;
    };
    const FailCase kCases[] = {
        {"missing.txt", -ENOENT},
        {"seventeen.txt", -ERANGE},
        {"outer.txt", -ENOENT},
        {"self.txt", -ERANGE},
        {"   ", -EINVAL},
        {nullptr, -EINVAL},
    };
    for (const auto &c : kCases) {
        // Each case starts from a loaded parser, so the check for emptiness proves that the failed
        // load cleared the old record and not just that nothing was added.
        ASSERT_EQ(SMfp_LoadFile(&parser_, "one.txt"), 0);
        EXPECT_EQ(SMfp_LoadFile(&parser_, c.path), c.result) << (c.path ? c.path : "NULL");
        expectEmpty(parser_);
        EXPECT_EQ(SMfp_GetField(&parser_, 0, 0), nullptr);
    }
    // A text in memory may include files as well.
    EXPECT_EQ(SMfp_LoadBuffer(&parser_, "b1\n!include outer.txt\nb2"), -ENOENT);
    expectEmpty(parser_);
    // Blank or null text in memory is an invalid argument, unlike an empty file, which loads
    // successfully with no records.
    EXPECT_EQ(SMfp_LoadBuffer(&parser_, " \n "), -EINVAL);
    EXPECT_EQ(SMfp_LoadBuffer(&parser_, nullptr), -EINVAL);
    EXPECT_EQ(SMfp_LoadFile(nullptr, "one.txt"), -EINVAL);
    EXPECT_EQ(SMfp_Release(nullptr), -EINVAL);
}

TEST_F(MfpTest, EmptyFileLoadsNoRecords) {
    write("empty.txt", "");
    ASSERT_EQ(SMfp_LoadBuffer(&parser_, "old|record"), 0);
    EXPECT_EQ(SMfp_LoadFile(&parser_, "empty.txt"), 0);
    EXPECT_EQ(SMfp_GetRecordNumber(&parser_), 0) << "the previous records are gone";
    // An empty file is also valid as an include: its directive disappears and the records around
    // it become neighbours.
    write("main.txt", "a\n!include empty.txt\nb\n");
    ASSERT_EQ(SMfp_LoadFile(&parser_, "main.txt"), 0);
    EXPECT_EQ(recordsOf(&parser_), (Records{{"a"}, {"b"}}));
}

TEST_F(MfpTest, LoadBufferMayReloadItsOwnText) {
    ASSERT_EQ(SMfp_LoadBuffer(&parser_, "a|b\nc"), 0);
    // Source and target are the same buffer, so the text must be copied before the old one is
    // freed. Only "a" comes back because the first load cut the buffer in place, ending the string
    // after the first field.
    ASSERT_EQ(SMfp_LoadBuffer(&parser_, parser_.buffer), 0);
    EXPECT_EQ(recordsOf(&parser_), (Records{{"a"}}));
}

TEST_F(MfpTest, TypedGetters) {
    ASSERT_EQ(SMfp_LoadBuffer(&parser_,
            "40000|12abc|ab| a |1K| -40000 |32767|2G|0x10|1.5|1000.25|1.5K|yes|maybe|-2147483648|  |\n"), 0);
    enum Kind { kChar, kShort, kInt, kLong, kInt64, kFloat, kDouble, kBoolean };
    struct GetterCase {
        Kind kind;
        int32_t record;
        int32_t field;
        int32_t result;
        double value;       // the value after the call; every output starts at 99
    };
    // Suffixes scale integers: 1K is 1024, and 2G is 2147483648, one more than an int32_t holds
    // but fine for long. They are not accepted for doubles, so 1.5K is -EBADF. Blank, empty and
    // absent fields, and record indexes out of range, give the default 7 with result 0. An -ERANGE
    // result leaves the output at 99, but -EBADF may still store something, so a caller must check
    // the result before using the value.
    const GetterCase kCases[] = {
        {kShort, 0, 0, -ERANGE, 99},   {kInt, 0, 0, 0, 40000},      {kInt, 0, 1, -EBADF, 99},
        {kChar, 0, 2, -ERANGE, 99},    {kChar, 0, 3, 0, 'a'},       {kInt, 0, 4, 0, 1024},
        {kShort, 0, 5, -ERANGE, 99},   {kInt, 0, 5, 0, -40000},     {kShort, 0, 6, 0, 32767},
        {kInt, 0, 7, -ERANGE, 99},     {kLong, 0, 7, 0, 2147483648.0}, {kInt64, 0, 8, 0, 16},
        {kDouble, 0, 9, 0, 1.5},       {kFloat, 0, 10, 0, 1000.25},    {kDouble, 0, 11, -EBADF, 99},
        {kBoolean, 0, 12, 0, 1},       {kBoolean, 0, 13, -EBADF, -EBADF},
        {kInt64, 0, 14, -EBADF, -2147483648.0},                     {kLong, 0, 14, -EBADF, 99},
        {kInt, 0, 15, 0, 7},           {kDouble, 0, 16, 0, 7},      {kInt, 0, 17, 0, 7},
        {kInt, 1, 0, 0, 7},            {kBoolean, -1, 0, 0, 7},     {kChar, 0, 99, 0, 7},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " field " << c.field);
        // The start value 99 differs from the default 7, so an output left alone can be told from
        // one that received the default.
        char ch = 99;
        int16_t s = 99;
        int32_t i = 99;
        long l = 99;
        int64_t ll = 99;
        float f = 99;
        double d = 99;
        double value = 0;
        int32_t ret = 0;
        // Each getter writes its own type, and the result is widened to double so one table column
        // serves all of them. The expected values are exact in both float and double, which makes
        // the plain equality check valid.
        switch (c.kind) {
        case kChar: ret = SMfp_GetChar(&parser_, c.record, c.field, 7, &ch); value = ch; break;
        case kShort: ret = SMfp_GetShort(&parser_, c.record, c.field, 7, &s); value = s; break;
        case kInt: ret = SMfp_GetInt(&parser_, c.record, c.field, 7, &i); value = i; break;
        case kLong: ret = SMfp_GetLong(&parser_, c.record, c.field, 7, &l); value = static_cast<double>(l); break;
        case kInt64: ret = SMfp_GetInt64(&parser_, c.record, c.field, 7, &ll); value = static_cast<double>(ll); break;
        case kFloat: ret = SMfp_GetFloat(&parser_, c.record, c.field, 7, &f); value = f; break;
        case kDouble: ret = SMfp_GetDouble(&parser_, c.record, c.field, 7, &d); value = d; break;
        case kBoolean: ret = SMfp_GetBoolean(&parser_, c.record, c.field, 7, &i); value = i; break;
        }
        EXPECT_EQ(ret, c.result);
        EXPECT_EQ(value, c.value);
    }
}

TEST_F(MfpTest, StringGetters) {
    // Stored fields keep their blanks here, which makes the trimming done by the getters
    // themselves visible.
    SMfp_SetReserveSpaceAble(&parser_, 1);
    ASSERT_EQ(SMfp_LoadBuffer(&parser_, "x| padded |  |1, 2 ,3| z, \"x,y\""), 0);
    EXPECT_STREQ(SMfp_GetOrigField(&parser_, 0, 1), " padded ");
    const char *pOut = "unset";
    // The leading blank is skipped by moving the returned pointer, while the trailing one is cut
    // from the stored text. The original field therefore changes from " padded " to " padded"
    // after this call.
    EXPECT_EQ(SMfp_GetString(&parser_, 0, 1, "def", &pOut), 0);
    EXPECT_STREQ(pOut, "padded");
    EXPECT_STREQ(SMfp_GetOrigField(&parser_, 0, 1), " padded") << "trailing blanks were cut in place";
    // The field exists, so the default is not used although only blanks are in it. The numeric
    // getters differ: they take the default for a blank field.
    EXPECT_EQ(SMfp_GetString(&parser_, 0, 2, "def", &pOut), 0);
    EXPECT_STREQ(pOut, "") << "an empty field is returned empty";
    // The default is trimmed like a field. A null default for an absent field is passed on as
    // null, still with result 0, so callers must be ready for a null string.
    EXPECT_EQ(SMfp_GetString(&parser_, 0, 9, "  def", &pOut), 0);
    EXPECT_STREQ(pOut, "def");
    EXPECT_EQ(SMfp_GetString(&parser_, 0, 9, nullptr, &pOut), 0);
    EXPECT_EQ(pOut, nullptr);
    EXPECT_EQ(SMfp_GetField(&parser_, 3, 0), nullptr);
    EXPECT_EQ(SMfp_GetOrigField(&parser_, 0, -1), nullptr);

    // The split works on a copy: the field stays whole, so a second split gives the same items.
    for (int round = 0; round < 2; ++round) {
        char **ppItems = nullptr;
        int32_t count = -1;
        ASSERT_EQ(SMfp_GetStringArray(&parser_, 0, 3, ",", &ppItems, &count), 0);
        ASSERT_EQ(count, 3) << "round " << round;
        EXPECT_STREQ(ppItems[0], "1");
        EXPECT_STREQ(ppItems[1], "2");
        EXPECT_STREQ(ppItems[2], "3");
        EXPECT_STREQ(SMfp_GetField(&parser_, 0, 3), "1, 2 ,3");
    }
    char **ppItems = nullptr;
    int32_t count = -1;
    // Without given delimiters the text is split at commas outside quotes, and the quotes are
    // removed: z, "x,y" gives two items, not three.
    ASSERT_EQ(SMfp_GetStringArray(&parser_, 0, 4, nullptr, &ppItems, &count), 0);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(ppItems[0], "z");
    EXPECT_STREQ(ppItems[1], "x,y");
    // A blank field is a success with no items, while an absent field is -ENOENT.
    ASSERT_EQ(SMfp_GetStringArray(&parser_, 0, 2, ",", &ppItems, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(SMfp_GetStringArray(&parser_, 0, 5, ",", &ppItems, &count), -ENOENT);
    EXPECT_EQ(SMfp_GetStringArray(&parser_, 0, 3, ",", nullptr, &count), -EINVAL);

    // A field longer than the copy buffer is refused, not cut short.
    const std::string longField(SMFP_MACRO_BUFFER_SIZE, 'x');
    ASSERT_EQ(SMfp_LoadBuffer(&parser_, (longField + "|y").c_str()), 0);
    // The field has exactly SMFP_MACRO_BUFFER_SIZE characters, which leaves no room for a
    // terminator. The refusal concerns the split alone; the field can still be read whole.
    EXPECT_EQ(SMfp_GetStringArray(&parser_, 0, 0, ",", &ppItems, &count), -ERANGE);
    EXPECT_EQ(SMfp_GetField(&parser_, 0, 0), longField);
}

TEST_F(MfpTest, MacrosExpandWhenAsked) {
    SEnv_SetAppName("mfpapp");
    ASSERT_EQ(SMfp_LoadBuffer(&parser_, "${APP_NAME}.log|${APP_NAME}/1K| ${APP_NAME}, b "), 0);
    EXPECT_STREQ(SMfp_GetField(&parser_, 0, 0), "${APP_NAME}.log");
    SMfp_SetStringVarAble(&parser_, 1);
    // The pointer is kept across the next getter call on purpose: expanded texts share one buffer
    // in the parser, so a caller that needs two of them must copy the first.
    const char *pFirst = SMfp_GetField(&parser_, 0, 0);
    EXPECT_STREQ(pFirst, "mfpapp.log");
    EXPECT_STREQ(SMfp_GetOrigField(&parser_, 0, 1), "mfpapp/1K");
    EXPECT_STREQ(pFirst, "mfpapp/1K") << "the next getter call replaces the text";
    EXPECT_STREQ(parser_.records[0].fields[0], "${APP_NAME}.log") << "the stored field is not changed";
    char **ppItems = nullptr;
    int32_t count = 0;
    ASSERT_EQ(SMfp_GetStringArray(&parser_, 0, 2, ",", &ppItems, &count), 0);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(ppItems[0], "mfpapp");
    EXPECT_STREQ(ppItems[1], "b");

    // An entry in the map takes precedence over the built-in macro of the same name, so APP_NAME
    // now gives "mapped" and no longer the application name set above.
    const SMacroMapItem map[] = {{"APP_NAME", [] { return "mapped"; }, nullptr}};
    SMfp_SetMacroMap(&parser_, map, 1);
    EXPECT_STREQ(SMfp_GetField(&parser_, 0, 0), "mapped.log");
    EXPECT_STREQ(SMfp_ResolveMacrosDirect(&parser_, SMfp_GetField(&parser_, 0, 0)), "mapped.log")
            << "a text from the parser's own buffer expands from a copy";
    EXPECT_EQ(SMfp_ResolveMacrosDirect(&parser_, nullptr), nullptr);
}

TEST_F(MfpTest, PrintsRecords) {
    // The blank line makes no record, so x is printed with index 1. Each printed line holds the
    // index, the field count and the fields joined by "|".
    ASSERT_EQ(SMfp_LoadBuffer(&parser_, "a|b|c\n\nx"), 0);
    const std::string path = home_.file("print.txt");
    FILE *pFile = fopen(path.c_str(), "w");
    ASSERT_NE(pFile, nullptr);
    EXPECT_EQ(SMfp_Print(&parser_, pFile), 0);
    // Closing flushes the stream, which must happen before the file is read back.
    fclose(pFile);
    EXPECT_EQ(pev_test::readFile(path), "[0] 3:\ta|b|c\n[1] 1:\tx\n");
}

TEST_F(MfpTest, FailureLines) {
    SLog_SetLogMask(0);
    // The capture of standard error must be in place before the failing calls, since their log
    // lines are what is checked.
    FdCapture err(2);
    write("main.txt", "!include nothere.txt\n");
    EXPECT_EQ(SMfp_LoadFile(&parser_, "main.txt"), -ENOENT);
    ASSERT_EQ(SMfp_LoadBuffer(&parser_, "abc|70000"), 0);
    int16_t s = 0;
    // The two fields fail differently: abc is no number at all, while 70000 is a valid integer
    // above the short limit of 32767. The range message therefore shows both the text and the
    // parsed value.
    EXPECT_EQ(SMfp_GetShort(&parser_, 0, 0, 0, &s), -EBADF);
    EXPECT_EQ(SMfp_GetShort(&parser_, 0, 1, 0, &s), -ERANGE);
    const std::string text = err.text();
    EXPECT_NE(text.find("待加载的文件不存在! pFilePath[nothere.txt]"), std::string::npos) << text;
    EXPECT_NE(text.find("_SMfp_GetInt64Impl> - 配置项的值不是有效的整型数值字符串! value[abc]"), std::string::npos)
            << text;
    EXPECT_NE(text.find("配置项的值超出允许的最大数值范围! strValue[70000], value[70000], maxValue[32767]"),
            std::string::npos) << text;
}
