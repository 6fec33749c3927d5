/*
 * Checks the DBF helper against real files in a temporary home. The fixture writes a template and
 * fixes the clock; the tests then open or create data files through the helper and compare the raw
 * bytes on disk with hand-built headers and records. The clock matters because opening for writing
 * can compare the date in a file's header with today's and start the file anew. The expected
 * layout is the header, then fixed-length records numbered from 1, then one 0x1A byte once a
 * record has been appended.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "log/nuv_log_instance.h"
#include "support/checked_child.hpp"
#include "support/process_helpers.hpp"
#include "util/nuv_app_info.h"
#include "util/nuv_dbf_helper.h"
#include "util/nuv_dbf_helper_internal.hpp"

using pev_test::FdCapture;
using pev_test::TempDir;

namespace {

constexpr int64_t kDay = 86400;
// 2026-12-17 10:00 UTC+8, and the same day at other hours.
constexpr int64_t kNoon = 1797472800;
// Shared by the fixture and testClock: a test moves the day by assigning here, and SetUp puts it
// back before the next one.
int64_t _now = kNoon;

int64_t testClock() {
    return _now;
}

// One column of a header under test. It has no position, since working that out from the lengths
// is the loader's job.
struct FieldSpec {
    const char *name;
    char type;
    uint8_t length;
};

// The three-field layout of the tests: 32 + 3 * 32 + 1 header bytes, 1 + 4 + 10 + 1 record bytes.
const std::vector<FieldSpec> kFields = {{"ID", 'N', 4}, {"NAME", 'C', 10}, {"FLAG", 'L', 1}};
constexpr int32_t kHeaderLen = 129;
constexpr int32_t kRecordLen = 16;

// A header as a dBase writer leaves it, with the lengths its fields give unless told otherwise.
std::string makeHeader(const std::vector<FieldSpec> &fields, uint32_t recordCount = 0, int32_t headerLen = -1,
        int32_t recordLen = -1) {
    // Value-initialised, so the header bytes not set below are zero in the file.
    DbfHeader header{};
    header.head.version = 0x03;
    // 1999-01-02, a day no test expects, so a header that still carries it shows that the date was
    // not refreshed.
    header.head.year = 99;
    header.head.month = 1;
    header.head.day = 2;
    header.head.recordCount = recordCount;
    int32_t fieldsLen = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        strncpy(header.fields[i].name, fields[i].name, sizeof(header.fields[i].name));
        header.fields[i].type = fields[i].type;
        header.fields[i].length = fields[i].length;
        // A junk position: a correct one after loading can only have been computed from the field
        // lengths.
        header.fields[i].position = 0xDEAD;
        fieldsLen += fields[i].length;
    }
    // With three fields this is 32 + 96 + 1 = 129, the last byte being the 0x0D mark added below.
    const int32_t naturalLen = 32 + 32 * static_cast<int32_t>(fields.size()) + 1;
    // Any negative argument selects the natural length, so 0 remains usable as a deliberately bad
    // value. The field has 16 bits.
    header.head.headerLen = static_cast<uint16_t>(headerLen >= 0 ? headerLen : naturalLen);
    header.head.recordLen = static_cast<uint16_t>(recordLen >= 0 ? recordLen : 1 + fieldsLen);
    // Copies only the descriptors in use. This relies on the 32-byte head and the 32-byte
    // descriptors lying in DbfHeader without gaps, just as they do on disk.
    std::string bytes(reinterpret_cast<const char *>(&header), 32 + 32 * fields.size());
    bytes += '\x0D';
    return bytes;
}

// The leading space is the dBase flag of a record that is not deleted; the other 15 bytes repeat
// c, which makes records easy to tell apart.
std::string record(char c) {
    return " " + std::string(kRecordLen - 1, c);
}

// Reads the record count straight from bytes 4 to 7, so the check does not go through the helper.
// The string must hold at least 8 bytes.
uint32_t countOf(const std::string &bytes) {
    uint32_t count = 0;
    memcpy(&count, bytes.data() + 4, sizeof(count));
    return count;
}

// A temporary home that holds the template, and a fixed clock.
class DbfTest : public testing::Test {
protected:
    void SetUp() override {
        // The tests name templates without a directory, as in "tmpl.dbf"; the home set here is
        // where those names are found.
        SEnv_SetHome(home_.path().c_str());
        _now = kNoon;
        pev::dbf::setClock(testClock);
        // The template claims 7 records but holds none, so a count taken over from it would show
        // up in the tests.
        write("tmpl.dbf", makeHeader(kFields, 7) + "\x1A");
    }
    void TearDown() override {
        // Removes the hook so that the fixed clock does not outlast the test.
        pev::dbf::setClock(nullptr);
    }
    void write(const std::string &name, const std::string &bytes) {
        std::ofstream(home_.file(name), std::ios::binary) << bytes;
    }
    std::string read(const std::string &name) const {
        return pev_test::readFile(home_.file(name));
    }
    // A data file of n records written through the kit; the descriptor is closed.
    void writeRecords(const std::string &name, int32_t n) {
        // The last three arguments are the field count (0 leaves the file's own), the length check
        // and the date check.
        const int32_t fd = DbfHelper_OpenForWrite(&header_, home_.file(name).c_str(), "tmpl.dbf", kHeaderLen, kRecordLen, 0, 1, 1);
        ASSERT_GE(fd, 0);
        for (int32_t i = 1; i <= n; ++i) {
            // Record 1 is filled with 'a', record 2 with 'b' and so on. A failed ASSERT leaves
            // only this helper, and the calling test goes on.
            ASSERT_EQ(DbfHelper_AppendRecord(fd, record(static_cast<char>('a' + i - 1)).data(), i, kHeaderLen,
                    kRecordLen), 0);
        }
        close(fd);
    }

    TempDir home_;
    DbfHeader header_{};
};

}  // namespace

// Positions start at 1, after the delete flag, and each adds the length before it. With lengths
// 255, 0 and 2 they are 1, 1 + 255 = 256 and 256 + 0 = 256, so a position must be able to exceed
// one byte.
TEST_F(DbfTest, TemplateGivesPositionsDateAndCount) {
    struct TemplateCase {
        std::vector<FieldSpec> fields;
        std::vector<uint32_t> positions;
    };
    const TemplateCase kCases[] = {
        {kFields, {1, 5, 15}},
        {{}, {}},
        {{{"A", 'C', 255}, {"B", 'C', 0}, {"C", 'C', 2}}, {1, 256, 256}},
    };
    for (const auto &c : kCases) {
        write("t.dbf", makeHeader(c.fields, 5));
        DbfHeader header{};
        ASSERT_EQ(DbfHelper_LoadTemplateFile(&header, "t.dbf", 0, 0, 0, 0), 1);
        ASSERT_EQ(header.fieldCount, static_cast<int32_t>(c.fields.size()));
        for (size_t i = 0; i < c.positions.size(); ++i) {
            EXPECT_EQ(header.fields[i].position, c.positions[i]) << i;
        }
        // The file says 5, but a template only lends its layout, so the loaded image starts with
        // no records.
        EXPECT_EQ(header.head.recordCount, 0u);
        EXPECT_EQ(header.head.version, 0x03);
        // Years are stored as an offset from 1900: 2026 gives 126.
        EXPECT_EQ(header.head.year, 126);
        EXPECT_EQ(header.head.month, 12);
        EXPECT_EQ(header.head.day, 17);
    }

    // The day is that of UTC+8: 23:30 UTC is already the next day there.
    struct DateCase {
        int64_t seconds;
        uint8_t year, month, day;
    };
    // The third entry is midnight UTC+8 on a leap day, the first second that counts as 29 February
    // 2000. The last is 08:00 there on 1 January 1970.
    const DateCase kDates[] = {
        {1797550200, 126, 12, 18},      // 2026-12-17 23:30 UTC
        {1797463800, 126, 12, 17},      // 2026-12-16 23:30 UTC
        {951782400 - 8 * 3600, 100, 2, 29},
        {0, 70, 1, 1},
    };
    for (const auto &d : kDates) {
        _now = d.seconds;
        DbfHeader header{};
        DbfHelper_UpdateHeaderDate(&header);
        EXPECT_EQ(header.head.year, d.year) << d.seconds;
        EXPECT_EQ(header.head.month, d.month) << d.seconds;
        EXPECT_EQ(header.head.day, d.day) << d.seconds;
    }

    // Overrides change the image only; the length check compares what the template says.
    DbfHeader header{};
    // With the check off, 20 and 2 replace the template's 16 and 3. With it on, as in the 17-byte
    // case below, the same argument is an expected value and a mismatch gives 0.
    ASSERT_EQ(DbfHelper_LoadTemplateFile(&header, "tmpl.dbf", 0, 20, 2, 0), 1);
    EXPECT_EQ(header.head.recordLen, 20);
    EXPECT_EQ(header.fieldCount, 2);
    EXPECT_EQ(DbfHelper_LoadTemplateFile(&header, "tmpl.dbf", kHeaderLen, kRecordLen + 1, 0, 1), 0);
    EXPECT_EQ(DbfHelper_LoadTemplateFile(&header, "missing.dbf", 0, 0, 0, 0), 0);
    EXPECT_EQ(DbfHelper_LoadTemplateFile(&header, "tmpl.dbf", 0, 0, DBF_MAX_FIELD_COUNT + 1, 0), 0);
}

TEST_F(DbfTest, AppendReadAndUpdate) {
    writeRecords("out.dbf", 3);
    const std::string bytes = read("out.dbf");
    // 129 + 3 * 16 + 1 = 178 bytes: the single end mark shows that each append overwrote the one
    // before it.
    ASSERT_EQ(bytes.size(), static_cast<size_t>(kHeaderLen + 3 * kRecordLen + 1));
    EXPECT_EQ(bytes.back(), '\x1A');
    EXPECT_EQ(countOf(bytes), 3u);
    EXPECT_EQ(bytes.substr(kHeaderLen + kRecordLen, kRecordLen), record('b'));
    EXPECT_EQ(bytes.substr(0, 1), "\x03") << "the template's version byte";

    const int32_t fd = DbfHelper_OpenForRead(&header_, home_.file("out.dbf").c_str(), kHeaderLen, kRecordLen, 0, 1);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(header_.fieldCount, 3);
    EXPECT_EQ(header_.head.recordCount, 3u);
    EXPECT_EQ(DbfHelper_SeekLastRecord(fd, kHeaderLen, kRecordLen), 3);
    char buf[kRecordLen + 1] = {};
    EXPECT_EQ(DbfHelper_ReadFirstRecord(fd, buf, kHeaderLen, kRecordLen), kRecordLen);
    EXPECT_EQ(std::string(buf, kRecordLen), record('a'));
    // Reading on depends on the descriptor's position, which the previous read left at the start
    // of record 2.
    EXPECT_EQ(DbfHelper_ReadNextRecord(fd, buf, kHeaderLen, kRecordLen), kRecordLen);
    EXPECT_EQ(std::string(buf, kRecordLen), record('b'));
    EXPECT_EQ(DbfHelper_ReadRecord(fd, buf, 3, kHeaderLen, kRecordLen), kRecordLen);
    EXPECT_EQ(std::string(buf, kRecordLen), record('c'));
    EXPECT_EQ(DbfHelper_ReadNextRecord(fd, buf, kHeaderLen, kRecordLen), -ENODATA) << "only the end mark is left";
    // Record 5 would start at 129 + 4 * 16 = 193, past the end of the 178-byte file.
    EXPECT_EQ(DbfHelper_ReadRecord(fd, buf, 5, kHeaderLen, kRecordLen), -ENODATA);
    // Seeking to record 0 lands on the first record, offset 129. Record 2 is at 129 + 16 = 145.
    EXPECT_EQ(DbfHelper_SeekRecord(fd, 0, kHeaderLen, kRecordLen), kHeaderLen);
    EXPECT_EQ(DbfHelper_SeekRecord(fd, 2, kHeaderLen, kRecordLen), kHeaderLen + kRecordLen);
    EXPECT_EQ(DbfHelper_UpdateRecord(fd, record('z').data(), 2, kHeaderLen, kRecordLen), -EBADF) << "read-only";
    close(fd);

    // Reopened for writing the same day, the file is kept and rewritten in place.
    const int32_t wfd = DbfHelper_OpenForWrite(&header_, home_.file("out.dbf").c_str(), "tmpl.dbf", kHeaderLen, kRecordLen, 0, 1, 1);
    ASSERT_GE(wfd, 0);
    EXPECT_EQ(header_.head.recordCount, 3u);
    EXPECT_EQ(DbfHelper_UpdateRecord(wfd, record('z').data(), 2, kHeaderLen, kRecordLen), 0);
    EXPECT_EQ(DbfHelper_ReadRecord(wfd, buf, 2, kHeaderLen, kRecordLen), kRecordLen);
    EXPECT_EQ(std::string(buf, kRecordLen), record('z'));
    EXPECT_EQ(DbfHelper_AppendRecord(wfd, record('d').data(), 4, kHeaderLen, kRecordLen), 0);
    // Unlike a seek, an append takes no record number 0.
    EXPECT_EQ(DbfHelper_AppendRecord(wfd, record('d').data(), 0, kHeaderLen, kRecordLen), -EINVAL);
    close(wfd);
    const std::string after = read("out.dbf");
    EXPECT_EQ(after.size(), static_cast<size_t>(kHeaderLen + 4 * kRecordLen + 1)) << "the old end mark is gone";
    EXPECT_EQ(countOf(after), 4u);
    // Record 4 starts at 177, exactly where the old end mark stood, so the tail is the new record
    // and a new mark.
    EXPECT_EQ(after.substr(kHeaderLen + 3 * kRecordLen), record('d') + "\x1A");
}

TEST_F(DbfTest, ADateOtherThanTodayRecreatesTheFile) {
    writeRecords("out.dbf", 2);
    const std::string path = home_.file("out.dbf");
    const std::string before = read("out.dbf");

    // The header on disk still says 17 December while the clock now says the 18th.
    _now = kNoon + kDay;
    int32_t fd = DbfHelper_OpenForWrite(&header_, path.c_str(), "tmpl.dbf", kHeaderLen, kRecordLen, 0, 1, 0);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(read("out.dbf"), before) << "without the date check the file is reused";

    fd = DbfHelper_OpenForWrite(&header_, path.c_str(), "tmpl.dbf", kHeaderLen, kRecordLen, 0, 1, 1);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::string after = read("out.dbf");
    // A recreated file is the 129-byte header alone; the end mark arrives with the first append.
    ASSERT_EQ(after.size(), static_cast<size_t>(kHeaderLen));
    EXPECT_EQ(countOf(after), 0u);
    EXPECT_EQ(after.substr(1, 3), std::string("\x7E\x0C\x12", 3)) << "dated 2026-12-18";
    EXPECT_EQ(header_.fieldCount, 3);

    // Without a template the new file is empty, and an empty file is created anew too.
    _now += kDay;
    // A blank name counts as no template. The file is dated the 18th and the clock says the 19th,
    // so it is emptied with nothing to put in its place.
    fd = DbfHelper_OpenForWrite(&header_, path.c_str(), " ", 0, 0, 0, 0, 1);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(read("out.dbf"), "");
    fd = DbfHelper_OpenForWrite(&header_, path.c_str(), "tmpl.dbf", kHeaderLen, kRecordLen, 0, 1, 1);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(read("out.dbf").size(), static_cast<size_t>(kHeaderLen));
}

TEST_F(DbfTest, OpenFailures) {
    SLog_SetLogMask(0);
    // The messages are checked as well as the codes, so descriptor 2 has to be captured before the
    // first failing open.
    FdCapture err(2);
    const std::string missing = home_.file("missing.dbf");
    EXPECT_EQ(DbfHelper_OpenForRead(&header_, missing.c_str(), 0, 0, 0, 0), -EEXIST);
    EXPECT_EQ(DbfHelper_OpenForWrite(&header_, home_.file("new.dbf").c_str(), "nothere.dbf", 0, 0, 0, 0, 0), -EINVAL);
    EXPECT_EQ(access(home_.file("new.dbf").c_str(), F_OK), -1) << "nothing is created without its template";
    writeRecords("out.dbf", 1);
    const std::string path = home_.file("out.dbf");
    EXPECT_EQ(DbfHelper_OpenForRead(&header_, path.c_str(), kHeaderLen, kRecordLen + 1, 0, 1), -EINVAL);
    // 129 + 32 = 161 is the length of a header with one more field. The messages below print the
    // file's value first and the expected one second.
    EXPECT_EQ(DbfHelper_OpenForWrite(&header_, path.c_str(), nullptr, kHeaderLen + 32, kRecordLen, 0, 1, 0),
            -EINVAL);
    EXPECT_EQ(DbfHelper_OpenForRead(&header_, home_.path().c_str(), 0, 0, 0, 0), -EINVAL) << "a directory";
    EXPECT_EQ(DbfHelper_OpenForWrite(&header_, "", nullptr, 0, 0, 0, 0, 0), -EINVAL);
    const std::string text = err.text();
    EXPECT_NE(text.find("文件不存在! filePath[" + missing + "]"), std::string::npos) << text;
    EXPECT_NE(text.find("未找到DBF模版文件! filePath[nothere.dbf]"), std::string::npos) << text;
    EXPECT_NE(text.find("DBF模版文件不匹配! filePath[" + path + "], headerLen[129 / 129], recordLen[16 / 17]"),
            std::string::npos) << text;
    EXPECT_NE(text.find("DBF文件不匹配! filePath[" + path + "], headerLen[129 / 161], recordLen[16 / 16]"),
            std::string::npos) << text;
}

// Lengths and counts come from the file: a header that disagrees with its file is refused at every
// open, before any of them is used, and the file is left as it was.
TEST_F(DbfTest, CorruptHeadersAreRefused) {
    std::vector<FieldSpec> noMark(64, {"X", 'C', 1});
    // Each case breaks one rule and keeps the file plausible otherwise. The count is the one rule
    // that a data file must keep and a template need not.
    struct CorruptCase {
        const char *what;
        std::string bytes;
        int32_t templateResult = 0;     // a template's count is not used: it may be anything
    };
    // Two whole records and the mark, 33 bytes. A count of 3 needs 48, which is why that case is
    // refused as a data file.
    const std::string records = record('a') + record('b') + "\x1A";
    // The 3000-byte case has enough file behind it, so only the size of the in-memory header can
    // refuse it, while 400 exceeds a 129-byte file. A length of 64 cannot hold three descriptors,
    // which end at 128. The 64 descriptors end at 2080, leaving the mark just outside that header.
    // Fields needing 16 bytes do not fit a record of 8. The 12-byte string gets an explicit length
    // because it contains zero bytes.
    const CorruptCase kCases[] = {
        {"record length 0", makeHeader(kFields, 2, -1, 0) + records},
        {"header beyond the image", makeHeader(kFields, 0, 3000) + std::string(3000, ' ')},
        {"header beyond the file", makeHeader(kFields, 0, 400)},
        {"descriptors beyond the header", makeHeader(kFields, 0, 64) + records},
        {"no end mark", makeHeader(noMark, 0, 2080) + std::string(100, ' ')},
        {"fields beyond the record", makeHeader(kFields, 2, -1, 8) + records},
        {"more records counted than held", makeHeader(kFields, 3) + records, 1},
        {"short header", std::string("\x03\x7E\x0C\x11\x00\x00\x00\x00\x81\x00\x10\x00", 12)},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.what);
        write("bad.dbf", c.bytes);
        const std::string path = home_.file("bad.dbf");
        DbfHeader header{};
        EXPECT_EQ(DbfHelper_OpenForRead(&header, path.c_str(), 0, 0, 0, 0), -EINVAL);
        EXPECT_EQ(DbfHelper_OpenForWrite(&header, path.c_str(), nullptr, 0, 0, 0, 0, 0), -EINVAL);
        EXPECT_EQ(DbfHelper_LoadTemplateFile(&header, "bad.dbf", 0, 0, 0, 0), c.templateResult);
        EXPECT_EQ(read("bad.dbf"), c.bytes);
    }
    // An override can make the image unsafe as well.
    EXPECT_EQ(DbfHelper_LoadTemplateFile(&header_, "tmpl.dbf", 4000, 0, 0, 0), 0);
    // The header length has 16 bits: 70000 would be stored as 70000 - 65536 = 4464, so it has to
    // be refused before it is narrowed.
    EXPECT_EQ(DbfHelper_LoadTemplateFile(&header_, "tmpl.dbf", 70000, 0, 0, 0), 0);
    EXPECT_EQ(DbfHelper_LoadTemplateFile(&header_, "tmpl.dbf", 0, 0, 4, 0), 0) << "a fourth field has no position";

    // The record functions refuse what would divide by zero or seek before the file.
    const int32_t fd = open(home_.file("tmpl.dbf").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    char buf[kRecordLen];
    EXPECT_EQ(DbfHelper_SeekLastRecord(fd, kHeaderLen, 0), -EINVAL);
    EXPECT_EQ(DbfHelper_SeekRecord(fd, 1, -1, kRecordLen), -EINVAL);
    EXPECT_EQ(DbfHelper_ReadRecord(fd, buf, 1, kHeaderLen, 0), -EINVAL);
    EXPECT_EQ(DbfHelper_ReadRecord(fd, nullptr, 1, kHeaderLen, kRecordLen), -EINVAL);
    // The offset would be 129 + (2^31 - 2) * 16, about 34 GB, far beyond what 32 bits can express.
    EXPECT_EQ(DbfHelper_SeekRecord(fd, INT32_MAX, kHeaderLen, kRecordLen), -EFBIG);
    // The answer comes from the file size, (130 - 129) / 16 = 0, and not from the 7 in the header.
    EXPECT_EQ(DbfHelper_SeekLastRecord(fd, kHeaderLen, kRecordLen), 0);
    EXPECT_EQ(DbfHelper_ReadFirstRecord(fd, buf, kHeaderLen, kRecordLen), -ENODATA);
    close(fd);
    EXPECT_EQ(DbfHelper_SeekRecord(-1, 1, kHeaderLen, kRecordLen), -EBADF);
}

// A write that stops part-way (here at the file-size limit) fails the append and leaves the count
// at the records that are whole.
TEST_F(DbfTest, TornAppendKeepsTheCount) {
    writeRecords("out.dbf", 1);
    const std::string path = home_.file("out.dbf");
    // The file-size limit and the signal setting apply to a whole process, so they are changed in
    // a child and end with it.
    EXPECT_EQ(pev_test::runCheckedInChild([&] {
        // By default SIGXFSZ kills the process; ignored, it lets the write fail with EFBIG.
        signal(SIGXFSZ, SIG_IGN);
        // The limit is 129 + 16 + 5 = 150. Record 2 starts at 145, over the old mark, so 5 of its
        // bytes fit before the write stops.
        const rlimit limit{kHeaderLen + kRecordLen + 5, RLIM_INFINITY};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        const int32_t fd = DbfHelper_OpenForWrite(&header_, path.c_str(), nullptr, 0, 0, 0, 0, 0);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(DbfHelper_AppendRecord(fd, record('b').data(), 2, kHeaderLen, kRecordLen), -EFBIG);
        close(fd);
    }), 0);
    const std::string bytes = read("out.dbf");
    // The count must therefore be raised only after the record is completely written; otherwise it
    // would cover the 5-byte fragment.
    EXPECT_EQ(countOf(bytes), 1u);
    EXPECT_EQ(bytes.size(), static_cast<size_t>(kHeaderLen + kRecordLen + 5)) << "the write went as far as allowed";
}
