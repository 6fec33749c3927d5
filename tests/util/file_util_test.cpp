/*
 * Checks path editing, file attribute tests, directory creation and removal, and the write
 * helpers. The path tests are tables of input and expected text and need no files, while the
 * others work in a TempDir that each test creates for itself. Failure messages are checked by
 * capturing descriptor 2 while the log masks are disabled, and the masks are reset afterwards. The
 * permission check needs a child process, because giving up root cannot be undone in the test
 * process.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "log/nuv_log.h"
#include "support/process_helpers.hpp"
#include "util/file_util.h"

using pev_test::FdCapture;
using pev_test::TempDir;
using pev_test::readFile;
using pev_test::runInChild;

namespace {

// The functions under test edit their argument in place, so the literal is copied first. The
// result is read from buf, not from the function's return value, and leaves as a std::string
// because buf ends with the call.
std::string apply(char *(*fn)(char *), const char *input) {
    char buf[256];
    snprintf(buf, sizeof(buf), "%s", input);
    fn(buf);
    return buf;
}

}  // namespace

TEST(FilePath, BaseNames) {
    struct Case { const char *path; const char *base; };
    // A slash at the very end does not separate: "x/a/" gives "a/" and "/" gives itself.
    const Case kCases[] = {
        {"a/b", "b"}, {"/a", "a"}, {"a//b", "b"}, {"x/a/", "a/"}, {"/", "/"}, {"abc", "abc"}, {"", ""},
    };
    for (const auto &c : kCases) {
        EXPECT_STREQ(SFile_GetBaseName(c.path), c.base) << c.path;
    }
    // The second argument is the number of characters searched, from their end backwards. A slash
    // at index 0 does not count as a separator here, so "/a" stays whole, unlike with
    // SFile_GetBaseName.
    EXPECT_STREQ(SFile_GetBaseNameReverse("/a", 2), "/a");
    EXPECT_STREQ(SFile_GetBaseNameReverse("/usr/bin/tool", 13), "tool");
    EXPECT_STREQ(SFile_GetBaseNameReverse("/usr/bin/tool", 4), "/usr/bin/tool") << "only the first 4 characters are examined";
}

TEST(FilePath, BaseAndParentPaths) {
    struct Case { const char *path; const char *basePath; };
    // The result is the text before the last slash. It is empty both when there is no slash and
    // when the only one leads the path.
    const Case kCases[] = {{"/usr/bin", "/usr"}, {"/usr", ""}, {"a/", "a"}, {"abc", ""}, {"a/b/c", "a/b"}};
    for (const auto &c : kCases) {
        char buf[64];
        EXPECT_STREQ(SFile_GetBasePath(buf, c.path), c.basePath) << c.path;
    }

    struct ParentCase { const char *path; int32_t bufSize; const char *parent; };
    // Unlike SFile_GetBasePath, a path without a parent comes back unchanged: "abc" and "/abc"
    // stay as they are. Leading blanks are dropped, and the result is cut to bufSize - 1
    // characters, so size 4 leaves "abc".
    const ParentCase kParents[] = {
        {"a/b/c", 64, "a/b"}, {"abc", 64, "abc"}, {"/abc", 64, "/abc"}, {"  x/y", 64, "x"},
        {"abcdef", 4, "abc"}, {"abcdefgh/i", 4, "abc"}, {"", 64, ""},
    };
    for (const auto &c : kParents) {
        char buf[64];
        EXPECT_STREQ(SFile_GetParentPath(buf, c.bufSize, c.path), c.parent) << c.path;
    }
    char buf[8];
    EXPECT_EQ(SFile_GetParentPath(nullptr, 8, "a"), nullptr);
    EXPECT_EQ(SFile_GetParentPath(buf, 8, nullptr), nullptr);
}

TEST(FilePath, TrimAndBackward) {
    struct Case { const char *path; const char *trimmed; };
    // Trailing slashes and "." components go, and each trailing ".." takes one component with it:
    // "ab/cd/../.." loses both cd and ab. Dots that merely end a name, as in "a." or "x..", are
    // kept.
    const Case kTrims[] = {
        {"a/b/", "a/b"}, {"a/b/./", "a/b"}, {"a/b/..", "a"}, {"ab/cd/../..", ""}, {"/", ""}, {".", ""},
        {"a.", "a."}, {"x..", "x.."}, {"a/..", "a"}, {"a/b  ", "a/b"}, {"", ""},
    };
    for (const auto &c : kTrims) {
        EXPECT_EQ(apply(SFile_TrimPath, c.path), c.trimmed) << c.path;
    }
    // A trailing slash is ignored before the last component is removed, so "a/b/" gives "a". A
    // name without a slash becomes empty, except the single character "a", which stays.
    const Case kBackward[] = {{"a/b/c", "a/b"}, {"/a/b", "/a"}, {"/abc", ""}, {"abc", ""}, {"a", "a"}, {"a/b/", "a"}};
    for (const auto &c : kBackward) {
        EXPECT_EQ(apply(SFile_BackwardParentPath, c.path), c.trimmed) << c.path;
    }
    EXPECT_EQ(SFile_TrimPath(nullptr), nullptr);
    EXPECT_EQ(SFile_BackwardParentPath(nullptr), nullptr);
}

TEST(FileAttributes, TestsAndSizes) {
    TempDir dir;
    const std::string file = dir.file("f");
    const std::string link = dir.file("l");
    // The file does not exist yet. Length -1 means missing, while the 0 checked after its creation
    // means empty.
    EXPECT_EQ(SFile_GetFileLength(file.c_str()), -1);
    EXPECT_EQ(SFile_GetFileTime(file.c_str()), -1);
    ASSERT_EQ(SFile_TruncWriteToFile(file.c_str(), "", 0), 1);
    EXPECT_EQ(SFile_GetFileLength(file.c_str()), 0);
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);

    EXPECT_EQ(SFile_IsFileExist(file.c_str()), 1);
    // The regular-file test follows the link to its target, whereas SFile_IsLink looks at the link
    // itself; the same path therefore passes both.
    EXPECT_EQ(SFile_IsRegular(link.c_str()), 1);
    EXPECT_EQ(SFile_IsLink(link.c_str()), 1);
    EXPECT_EQ(SFile_IsLink(file.c_str()), 0);
    EXPECT_EQ(SFile_IsDir(dir.path().c_str()), 1);
    EXPECT_EQ(SFile_IsDir(file.c_str()), 0);
    EXPECT_GT(SFile_GetFileTime(file.c_str()), 0);
    struct tm tm;
    EXPECT_EQ(SFile_GetFileTm(&tm, file.c_str()), &tm);
    EXPECT_EQ(SFile_GetFileTm(&tm, dir.file("missing").c_str()), nullptr);
    for (const char *bad : {static_cast<const char *>(nullptr), ""}) {
        EXPECT_EQ(SFile_IsFileExist(bad), 0);
        EXPECT_EQ(SFile_IsRegular(bad), 0);
        EXPECT_EQ(SFile_IsDir(bad), 0);
        EXPECT_EQ(SFile_IsLink(bad), 0);
        EXPECT_EQ(SFile_GetFileLength(bad), -1);
    }
    EXPECT_EQ(SFile_IsAbsolutePath("/x"), 1);
    EXPECT_EQ(SFile_IsAbsolutePath("x"), 0);
}

TEST(FileDirs, MkDirRecursiveAndRmDir) {
    TempDir dir;
    const std::string deep = dir.file("x/y/");
    // Surrounding blanks and the trailing slash must not become part of a directory name.
    EXPECT_EQ(SFile_MkDirRecursive(("  " + deep + "  ").c_str()), 1);
    EXPECT_EQ(SFile_IsDir(dir.file("x/y").c_str()), 1);
    EXPECT_EQ(SFile_MkDirRecursive(deep.c_str()), 1) << "an existing chain is no error";
    EXPECT_EQ(SFile_MkDirRecursive("   "), 0);
    EXPECT_EQ(SFile_MkDirRecursive(nullptr), 0);
    // The recursive removal has to cope with a hidden name and with files on two levels; one left
    // behind would make the removal of its directory fail.
    SFile_TruncWriteToFile(dir.file("x/y/.hidden").c_str(), "h", 1);
    SFile_TruncWriteToFile(dir.file("x/top").c_str(), "t", 1);

    SLog_DisableAllMask();
    FdCapture err(2);
    // Without the recursive flag a non-empty directory is refused and stays intact, which the next
    // removal depends on.
    EXPECT_EQ(SFile_RmDir(dir.file("x").c_str(), 0), 0);
    EXPECT_NE(err.text().find("rmdir fail! rmPath["), std::string::npos) << err.text();
    EXPECT_EQ(SFile_RmDir(dir.file("x").c_str(), 1), 1);
    EXPECT_EQ(SFile_IsFileExist(dir.file("x").c_str()), 0);
    SLog_ResetLogMask();
}

// A symbolic link inside the tree is removed as a link; what it points to stays.
TEST(FileDirs, RmDirDoesNotFollowLinks) {
    TempDir outside;
    TempDir tree;
    SFile_TruncWriteToFile(outside.file("keep").c_str(), "k", 1);
    ASSERT_EQ(symlink(outside.path().c_str(), tree.file("link").c_str()), 0);
    // The tree's own root is removed along with its contents.
    EXPECT_EQ(SFile_RmDir(tree.path().c_str(), 1), 1);
    EXPECT_EQ(readFile(outside.file("keep")), "k");
    mkdir(tree.path().c_str(), 0700);  // for TempDir's own cleanup
}

TEST(FileWrite, TruncWrite) {
    TempDir dir;
    const std::string file = dir.file("t");
    // NULL data with a length writes that many zero bytes. The shorter "abc" written next shows
    // that the old ten bytes are cut off.
    EXPECT_EQ(SFile_TruncWriteToFile(file.c_str(), nullptr, 10), 1);
    EXPECT_EQ(readFile(file), std::string(10, '\0'));
    EXPECT_EQ(SFile_TruncWriteToFile(file.c_str(), "abc", 3), 1);
    EXPECT_EQ(readFile(file), "abc");
    EXPECT_EQ(SFile_TruncWriteToFile(file.c_str(), "", 0), 1);
    EXPECT_EQ(readFile(file), "");
    // Missing parent directories are not created; the write fails.
    EXPECT_EQ(SFile_TruncWriteToFile(dir.file("no/such/t").c_str(), "x", 1), 0);
}

TEST(FileWrite, AppendKeepsDescriptor) {
    TempDir dir;
    const std::string file = dir.file("a");
    // -1 means not yet opened. The first append opens the file and stores the descriptor, later
    // ones reuse it, and the caller closes it. A failed open leaves -1, so another attempt stays
    // possible.
    int32_t fd = -1;
    EXPECT_EQ(SFile_AppendToOpenedFile(&fd, file.c_str(), "one", 3), 1);
    const int32_t first = fd;
    EXPECT_GE(first, 0);
    EXPECT_EQ(SFile_AppendToOpenedFile(&fd, file.c_str(), "two", 3), 1);
    EXPECT_EQ(fd, first) << "opened once";
    close(fd);
    EXPECT_EQ(SFile_AppendToFile(file.c_str(), "3", 1), 1);
    EXPECT_EQ(readFile(file), "onetwo3");
    int32_t bad = -1;
    EXPECT_EQ(SFile_AppendToOpenedFile(&bad, dir.file("no/x").c_str(), "x", 1), 0);
    EXPECT_EQ(bad, -1);
}

TEST(FileWrite, TestPathWriteable) {
    TempDir dir;
    // The log file need not exist: the check creates a probe file beside it and removes that
    // again.
    EXPECT_EQ(SFile_TestPathWriteable(dir.file("app.log").c_str()), 1);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "the probe file is removed";
    EXPECT_EQ(SFile_TestPathWriteable(""), 0);
    EXPECT_EQ(SFile_TestPathWriteable(nullptr), 0);

    SLog_DisableAllMask();
    FdCapture err(2);
    EXPECT_EQ(SFile_TestPathWriteable(dir.file("missing/app.log").c_str()), 0);
    EXPECT_NE(err.text().find("Create temporary file failure, the path is not writeable!"), std::string::npos);
    SLog_ResetLogMask();
}

// Root ignores permission bits, so a child that drops to nobody does the check.
TEST(FileWrite, NotWritableForAnotherUser) {
    TempDir dir;
    // With mode 0755 the nobody user can enter the directory but not create files in it, so the
    // refusal comes from the missing write permission.
    chmod(dir.path().c_str(), 0755);
    struct passwd *pw = getpwnam("nobody");
    if (getuid() != 0 || !pw) {
        GTEST_SKIP() << "needs root and the nobody user";
    }
    int status = runInChild([&] {
        // The group has to change first, since after setuid the process may no longer change it.
        // Exit code 2 keeps a failed switch apart from the expected 0 and from 1 for writable.
        if (setgid(pw->pw_gid) != 0 || setuid(pw->pw_uid) != 0) return 2;
        return SFile_TestPathWriteable((dir.path() + "/app.log").c_str());
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}
