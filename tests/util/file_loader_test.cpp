/*
 * Checks how configuration text is cut into items and how file contents reach memory. The table
 * tests pass a text and its delimiters to readAll, which drives one reader until it returns NULL,
 * then compare the items and the line count. The loading tests write a file into a TempDir and
 * compare the text with the return code: a byte or line count on success, 0 for an empty file, a
 * negative errno value on failure. Cases that set environment variables run in a child process, so
 * the test process keeps its own environment.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/checked_child.hpp"
#include "support/process_helpers.hpp"
#include "util/nuv_file_loader.h"

using pev_test::TempDir;

namespace {

void writeFile(const std::string &path, const std::string &content) {
    std::ofstream(path, std::ios::binary) << content;
}

using ItemReader = char *(*)(char **, const char *, int32_t *);

// Every item a reader returns from the text, and the line count after the final NULL.
std::vector<std::string> readAll(ItemReader reader, const std::string &text, const char *pDelims, int32_t *pCount) {
    // The reader advances a char ** cursor and terminates items inside the text, so it needs a
    // writable, NUL-terminated copy instead of the case's literal.
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    char *pCursor = buf.data();
    std::vector<std::string> items;
    *pCount = 0;
    while (char *pItem = reader(&pCursor, pDelims, pCount)) {
        items.emplace_back(pItem);
    }
    // A NULL cursor marks the end. The extra call receives the same pCount, so the expected counts
    // in the tables also show that a finished reader adds no further line.
    EXPECT_EQ(pCursor, nullptr);
    EXPECT_EQ(reader(&pCursor, pDelims, pCount), nullptr) << "stays at the end";
    return items;
}

// A NULL delims selects the reader's default line ends. The count includes blank and comment-only
// lines, so it can be larger than the number of items.
struct ItemCase {
    const char *text;
    const char *delims;
    std::vector<std::string> items;
    int32_t count;
};

}  // namespace

TEST(FileLoader, ConfigItems) {
    // Only "\r\n" counts as one line end: "a\r\rb\n\r" splits into a, an empty line, b and two
    // more empty lines, hence 5. With caller delimiters a '#' starts a comment only if it is among
    // them: ",#" skips "#c" in "a,b#c,d", while "," keeps "a#b" whole. A byte order mark stays
    // part of the first item.
    const ItemCase kCases[] = {
        {"key = value # note\r\nnext", nullptr, {"key = value", "next"}, 2},
        {"a#b#c\nd", nullptr, {"a", "d"}, 2},
        {"pwd=ab#cd", nullptr, {"pwd=ab"}, 1},
        {"\n\n  \n# only a comment\nx", nullptr, {"x"}, 5},
        {"a\n", nullptr, {"a"}, 2},
        {"a\r\rb\n\r", nullptr, {"a", "b"}, 5},
        {"", nullptr, {}, 1},
        {"  \t  ", "", {}, 1},
        {"a,b#c,d", ",#", {"a", "b", "d"}, 3},
        {"a#b,c", ",", {"a#b", "c"}, 2},
        {"\xEF\xBB\xBF" "x", nullptr, {"\xEF\xBB\xBF" "x"}, 1},
    };
    for (const auto &c : kCases) {
        int32_t count = 0;
        EXPECT_EQ(readAll(SFile_NextBufferedConfigItem3, c.text, c.delims, &count), c.items) << c.text;
        EXPECT_EQ(count, c.count) << c.text;
    }
}

TEST(FileLoader, LinesKeepComments) {
    // Here '#' has no meaning of its own. Listed as a delimiter it separates like the others, so
    // "a#b\nc" gives three items and nothing is skipped. Blanks around x are trimmed, and the
    // empty piece after the last "\r\n" makes the fourth line.
    const ItemCase kCases[] = {
        {"a # b\r\nc", nullptr, {"a # b", "c"}, 2},
        {"a#b\nc", "#\n", {"a", "b", "c"}, 3},
        {"\r\n\r\n x \r\n", nullptr, {"x"}, 4},
    };
    for (const auto &c : kCases) {
        int32_t count = 0;
        EXPECT_EQ(readAll(SFile_NextBufferedLine3, c.text, c.delims, &count), c.items) << c.text;
        EXPECT_EQ(count, c.count) << c.text;
    }
}

TEST(FileLoader, CallableItemsRunTheirCallLines) {
    EXPECT_EQ(pev_test::runCheckedInChild([] {
        unsetenv("PEVT_X");
        unsetenv("PEVT_Y");
        int32_t count = 0;
        // The call word matches in either case but needs a blank and an argument after it, so
        // "!CALLX" and a bare "!CALL" come back as ordinary items. Executed call lines yield no
        // item yet still count: five lines plus the empty rest after the last newline make 6.
        const auto items = readAll(SFile_NextBufferedCallableItem3,
                "!call ${PEVT_X=1}\ny\n!CALLX\n!CALL\n  !Call\t  ${PEVT_Y:=2} # why\n", nullptr, &count);
        EXPECT_EQ(items, (std::vector<std::string>{"y", "!CALLX", "!CALL"}));
        EXPECT_EQ(count, 6);
        EXPECT_STREQ(getenv("PEVT_X"), "1");
        EXPECT_STREQ(getenv("PEVT_Y"), "2");
    }), 0);
}

TEST(FileLoader, CuttingPieces) {
    // An array, because the cuts write terminators into the text.
    char text[] = "a\r\nb#c\n";
    char *pCursor = text;
    EXPECT_STREQ(SFile_StrsepLineTerm(&pCursor), "a");
    EXPECT_STREQ(pCursor, "b#c\n");
    // The cut at '#' also drops the comment and its line end, so the cursor lands on the empty
    // rest and not on "c".
    EXPECT_STREQ(SFile_StrsepCommentTerm(&pCursor), "b");
    EXPECT_STREQ(pCursor, "");
    // As with strsep, an empty rest is still one piece; only after it does the cursor become NULL.
    EXPECT_STREQ(SFile_StrsepCommentTerm(&pCursor), "");
    EXPECT_EQ(pCursor, nullptr);
    EXPECT_EQ(SFile_StrsepCommentTerm(&pCursor), nullptr);
    EXPECT_EQ(SFile_StrsepLineTerm2(nullptr, nullptr), nullptr);
    EXPECT_EQ(SFile_NextBufferedConfigItem(nullptr), nullptr);
}

TEST(FileLoader, LoadWholeFile) {
    TempDir tmp;
    struct LoadCase {
        std::string content;
        int32_t result;
        std::string text;
    };
    // The bytes of a complete byte order mark are overwritten with blanks, not removed, so the
    // length stays that of the file: 3 + 3 = 6 for the "k=v" case. Two bytes of the three-byte
    // mark are left as they are.
    const LoadCase kCases[] = {
        {"", 0, ""},
        {"abc\n", 4, "abc\n"},
        {"\xEF\xBB\xBF" "k=v", 6, "   k=v"},
        {"\xFF\xFE" "k", 3, "  k"},
        {"\xEF\xBB", 2, "\xEF\xBB"},
    };
    for (const auto &c : kCases) {
        writeFile(tmp.file("f"), c.content);
        // A non-NULL start value shows that loading an empty file sets the pointer to NULL itself.
        // After a positive result the buffer belongs to the caller, who frees it.
        char *pBuf = reinterpret_cast<char *>(1);
        ASSERT_EQ(SFile_LoadFileToBuffer(&pBuf, tmp.file("f").c_str()), c.result);
        if (c.result == 0) {
            EXPECT_EQ(pBuf, nullptr);
        } else {
            EXPECT_EQ(std::string(pBuf), c.text);
            free(pBuf);
        }
    }
    char *pBuf = nullptr;
    EXPECT_EQ(SFile_LoadFileToBuffer(&pBuf, tmp.file("missing").c_str()), -ENOENT);
    EXPECT_EQ(SFile_LoadFileToBuffer(nullptr, tmp.file("f").c_str()), -EINVAL);
    EXPECT_EQ(SFile_LoadFileToBuffer(&pBuf, nullptr), -EINVAL);
}

TEST(FileLoader, LoadIntoStaticBuffer) {
    TempDir tmp;
    const std::string twenty = "0123456789abcdefghij";
    writeFile(tmp.file("f"), twenty);
    struct StaticCase {
        int32_t bufSize;
        int32_t result;
        std::string text;
    };
    // The result is the smaller of file length and bufSize, but the last byte of the buffer is
    // kept for the terminator. With size 10 the result is 10 and the text has 9 characters; size
    // 21 is the first to hold all 20.
    const StaticCase kCases[] = {
        {10, 10, "012345678"},
        {20, 20, "0123456789abcdefghi"},
        {21, 20, twenty},
        {64, 20, twenty},
        {1, 1, ""},
    };
    for (const auto &c : kCases) {
        // The extra '#' bytes are a guard area; the one right behind bufSize must survive the
        // load.
        std::vector<char> buf(static_cast<size_t>(c.bufSize) + 8, '#');
        EXPECT_EQ(SFile_LoadFileToStaticBuffer(buf.data(), c.bufSize, tmp.file("f").c_str()), c.result);
        EXPECT_EQ(std::string(buf.data()), c.text) << c.bufSize;
        EXPECT_EQ(buf[static_cast<size_t>(c.bufSize)], '#') << "nothing written past the buffer";
    }
    // Old content shows that an empty file still writes a terminator.
    char buf[8] = "old";
    writeFile(tmp.file("empty"), "");
    EXPECT_EQ(SFile_LoadFileToStaticBuffer(buf, sizeof(buf), tmp.file("empty").c_str()), 0);
    EXPECT_STREQ(buf, "");
    writeFile(tmp.file("bom"), "\xEF\xBB\xBFx");
    EXPECT_EQ(SFile_LoadFileToStaticBuffer(buf, sizeof(buf), tmp.file("bom").c_str()), 4);
    EXPECT_STREQ(buf, "   x");
    EXPECT_EQ(SFile_LoadFileToStaticBuffer(buf, 0, tmp.file("f").c_str()), -EINVAL);
    EXPECT_EQ(SFile_LoadFileToStaticBuffer(nullptr, 8, tmp.file("f").c_str()), -EINVAL);
    EXPECT_EQ(SFile_LoadFileToStaticBuffer(buf, 8, tmp.file("missing").c_str()), -ENOENT);
}

TEST(FileLoader, LoadEnvironFromFile) {
    EXPECT_EQ(pev_test::runCheckedInChild([] {
        TempDir tmp;
        unsetenv("PEVT_A");
        unsetenv("PEVT_B");
        writeFile(tmp.file("env"), "# c\n!CALL ${PEVT_A=1}\nignored\n!call ${PEVT_B:=2}\n");
        // The result is the line count: four lines plus the empty rest after the last newline. The
        // plain line "ignored" is read and counted but sets nothing.
        EXPECT_EQ(SFile_LoadEnvironFromFile(tmp.file("env").c_str()), 5);
        EXPECT_STREQ(getenv("PEVT_A"), "1");
        EXPECT_STREQ(getenv("PEVT_B"), "2");
        EXPECT_EQ(getenv("ignored"), nullptr);
        writeFile(tmp.file("empty"), "");
        EXPECT_EQ(SFile_LoadEnvironFromFile(tmp.file("empty").c_str()), 0);
        EXPECT_EQ(SFile_LoadEnvironFromFile(tmp.file("missing").c_str()), -ENOENT);
        EXPECT_EQ(SFile_LoadEnvironFromFile(nullptr), -EINVAL);
        EXPECT_EQ(SFile_LoadEnvironFromFile(" \t"), -EINVAL);
    }), 0);
}

TEST(FileLoader, OpenFiles) {
    TempDir tmp;
    writeFile(tmp.file("f"), "a\n");
    FILE *pFile = nullptr;
    EXPECT_EQ(SFile_IsFileOpen(&pFile), 0);
    EXPECT_EQ(SFile_OpenFile(&pFile, tmp.file("f").c_str()), 1);
    EXPECT_EQ(SFile_IsFileOpen(&pFile), 1);
    EXPECT_EQ(SFile_OpenFile(&pFile, tmp.file("missing").c_str()), 0) << "closes the held file first";
    EXPECT_EQ(pFile, nullptr);
    EXPECT_EQ(SFile_OpenFile(nullptr, tmp.file("f").c_str()), 0);
    // Root bypasses permission bits, so the read-only file would open and the check would fail.
    if (geteuid() != 0) {
        chmod(tmp.file("f").c_str(), 0444);
        EXPECT_EQ(SFile_OpenFile(&pFile, tmp.file("f").c_str()), 0) << "opened for writing too";
    }
    SFile_CloseFile(&pFile);
    SFile_CloseFile(nullptr);
    SFile_RewindFile(&pFile);
    EXPECT_EQ(SFile_IsFileOpen(nullptr), 0);
}

TEST(FileLoader, FileItemsThroughTheLineBuffer) {
    TempDir tmp;
    const std::string longLine(1500, 'L');
    const std::string longComment(1500, 'c');
    writeFile(tmp.file("f"), "# head\r\n\n  key = v # note\r\n" + longLine + "\nk2=#" + longComment + "\nlast # x");
    FILE *pFile = nullptr;
    ASSERT_EQ(SFile_OpenFile(&pFile, tmp.file("f").c_str()), 1);
    char buf[SFILE_LINE_BUFFER_SIZE];
    std::vector<std::string> items;
    while (char *pItem = SFile_NextFileConfigItem(&pFile, buf)) {
        items.emplace_back(pItem);
    }
    // One read holds at most 1023 characters, so the 1500-character line arrives as two items of
    // 1023 and 477. For "k2=#..." the reader must remember that it is inside a comment, or the
    // tail of the c's would look like a new item.
    EXPECT_EQ(items, (std::vector<std::string>{"key = v", longLine.substr(0, 1023), longLine.substr(1023), "k2=",
            "last"})) << "a comment past the buffer never comes back as an item";
    EXPECT_EQ(pFile, nullptr) << "closed at the end";
    EXPECT_EQ(SFile_NextFileConfigItem(&pFile, buf), nullptr);

    ASSERT_EQ(SFile_OpenFile(&pFile, tmp.file("f").c_str()), 1);
    EXPECT_STREQ(SFile_NextFileLine(&pFile, buf), "# head");
    EXPECT_STREQ(SFile_NextFileLine(&pFile, buf), "key = v # note");
    // Two lines have been consumed, so getting "# head" again shows that reading restarts at the
    // beginning of the file.
    SFile_RewindFile(&pFile);
    EXPECT_STREQ(SFile_NextFileLine(&pFile, buf), "# head");
    SFile_CloseFile(&pFile);
    EXPECT_EQ(SFile_NextFileLine(&pFile, nullptr), nullptr);
}
