// Directory walks over a temporary tree: the call sequences of sorted and depth-limited walks,
// hidden names, a callback that stops the walk, plain and missing paths, a directory beyond the
// sort tree's capacity, and a symbolic-link cycle.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "util/file_dir_walk.h"
#include "util/file_util.h"
#include "support/process_helpers.hpp"

namespace {

struct Call {
    std::string path;  // relative to the walk's root, "." for the root itself
    int32_t flag;
    int32_t depth;
    bool operator==(const Call &o) const { return path == o.path && flag == o.flag && depth == o.depth; }
};

void PrintTo(const Call &c, std::ostream *os) {
    *os << "(" << c.path << ", " << c.flag << ", " << c.depth << ")";
}

struct Recorder {
    std::string root;
    std::vector<Call> calls;
    int32_t failOnFile = 0;  // the n-th file (1-based) makes the callback return -5
    int32_t files = 0;
};

int32_t record(const char *pPath, int32_t flag, int32_t depth, void *pUserData) {
    auto *r = static_cast<Recorder *>(pUserData);
    std::string p(pPath);
    p = p == r->root ? "." : p.substr(r->root.size() + 1);
    r->calls.push_back({p, flag, depth});
    if (flag == 0 && ++r->files == r->failOnFile) {
        return -5;
    }
    return 0;
}

class DirWalk : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = pev_test::tempTemplate("pev-dirwalk-XXXXXX");
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
    }
    void TearDown() override { SFile_RmDir(root_.c_str(), 1); }

    void touch(const std::string &rel) {
        const int fd = open((root_ + "/" + rel).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << rel;
        close(fd);
    }
    void mkdirRel(const std::string &rel) { ASSERT_EQ(mkdir((root_ + "/" + rel).c_str(), 0700), 0) << rel; }
    // The tree of the walk tables: files b and a, directory c holding file d.
    void makeSample() {
        touch("b");
        touch("a");
        mkdirRel("c");
        touch("c/d");
    }
    int32_t walk(int32_t maxDepth, int32_t sortMode, Recorder *r) {
        r->root = root_;
        return SFile_ForeachInDir(root_.c_str(), maxDepth, sortMode, record, r);
    }

    std::string root_;
};

TEST_F(DirWalk, SortedWalksFollowTheDepthLimit) {
    makeSample();
    struct Case { int32_t maxDepth; std::vector<Call> calls; };
    const Case cases[] = {
        {-1, {{".", 1, 1}, {"a", 0, 1}, {"b", 0, 1}, {"c", 1, 2}, {"c/d", 0, 2}, {"c", -1, 2}, {".", -1, 1}}},
        {1, {{".", 1, 1}, {"a", 0, 1}, {"b", 0, 1}, {"c", 1, 2}, {"c", -1, 2}, {".", -1, 1}}},
        {0, {{".", 1, 1}, {".", -1, 1}}},
    };
    for (const Case &c : cases) {
        Recorder r;
        EXPECT_EQ(walk(c.maxDepth, 1, &r), 0) << c.maxDepth;
        EXPECT_EQ(r.calls, c.calls) << "maxDepth " << c.maxDepth;
    }
}

TEST_F(DirWalk, UnsortedWalkVisitsEverythingOnce) {
    makeSample();
    touch(".hidden");
    Recorder r;
    ASSERT_EQ(walk(-1, 0, &r), 0);
    std::vector<std::string> files;
    for (const Call &c : r.calls) {
        if (c.flag == 0) {
            files.push_back(c.path);
        }
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{".hidden", "a", "b", "c/d"}));
    EXPECT_EQ(r.calls.front(), (Call{".", 1, 1}));
    EXPECT_EQ(r.calls.back(), (Call{".", -1, 1}));
}

TEST_F(DirWalk, SortModeChoosesCaseAndHiddenNames) {
    touch("B");
    touch("a");
    touch(".hidden");
    struct Case { int32_t sortMode; std::vector<std::string> files; };
    const Case cases[] = {
        {1, {"B", "a"}},
        {2, {"a", "B"}},
        {-1, {".hidden", "B", "a"}},
        {-2, {".hidden", "a", "B"}},
    };
    for (const Case &c : cases) {
        Recorder r;
        ASSERT_EQ(walk(-1, c.sortMode, &r), 0);
        std::vector<std::string> files;
        for (const Call &call : r.calls) {
            if (call.flag == 0) {
                files.push_back(call.path);
            }
        }
        EXPECT_EQ(files, c.files) << "sortMode " << c.sortMode;
    }
}

TEST_F(DirWalk, NegativeCallbackResultEndsTheWalkWithoutLeaveCalls) {
    makeSample();
    for (int32_t sortMode : {1, 0}) {
        Recorder r;
        r.failOnFile = 2;
        EXPECT_EQ(walk(-1, sortMode, &r), -5);
        // The failing file is the last call: no directory is left after it. (An unsorted walk
        // may have entered and left c before, in whatever order the file system lists.)
        ASSERT_FALSE(r.calls.empty());
        EXPECT_EQ(r.calls.back().flag, 0) << r.calls.back().path;
        EXPECT_EQ(r.files, 2);
    }
}

TEST_F(DirWalk, PlainFileAndMissingPath) {
    touch("f");
    Recorder r;
    r.root = root_;
    EXPECT_EQ(SFile_ForeachInDir((root_ + "/f").c_str(), -1, 1, record, &r), 0);
    EXPECT_EQ(r.calls, (std::vector<Call>{{"f", 0, 0}}));
    EXPECT_EQ(SFile_ForeachInDir((root_ + "/missing").c_str(), -1, 1, record, &r), -22);
    EXPECT_EQ(SFile_ForeachInDir(nullptr, -1, 1, record, &r), -22);
}

TEST_F(DirWalk, SortedWalkBeyondTheTreeCapacityFails) {
    for (int i = 0; i < 1001; ++i) {
        touch("f" + std::to_string(i));
    }
    Recorder r;
    EXPECT_EQ(walk(-1, 1, &r), -28);
    // Listed in system order, the same directory walks to the end.
    Recorder unsorted;
    EXPECT_EQ(walk(-1, 0, &unsorted), 0);
    EXPECT_EQ(unsorted.files, 1001);
}

TEST_F(DirWalk, SymbolicLinkCycleIsAnEntryNotADirectory) {
    mkdirRel("d");
    ASSERT_EQ(symlink("..", (root_ + "/d/up").c_str()), 0);
    ASSERT_EQ(symlink(root_.c_str(), (root_ + "/d/abs").c_str()), 0);
    for (int32_t sortMode : {1, 0}) {
        Recorder r;
        ASSERT_EQ(walk(-1, sortMode, &r), 0);
        std::vector<Call> calls = r.calls;
        if (sortMode == 0) {
            std::sort(calls.begin() + 2, calls.end() - 2, [](const Call &a, const Call &b) { return a.path < b.path; });
        }
        EXPECT_EQ(calls, (std::vector<Call>{{".", 1, 1}, {"d", 1, 2}, {"d/abs", 0, 2}, {"d/up", 0, 2},
                {"d", -1, 2}, {".", -1, 1}})) << "sortMode " << sortMode;
    }
}

// A path that no longer fits the 512-byte sort key ends the walk instead of being cut short.
TEST_F(DirWalk, EntryPathBeyondTheLimitFailsTheWalk) {
    std::string rel;
    while (root_.size() + rel.size() < 520) {
        rel += (rel.empty() ? "" : "/") + std::string(60, 'n');
        mkdirRel(rel);
    }
    for (int32_t sortMode : {1, 0}) {
        Recorder r;
        EXPECT_EQ(walk(-1, sortMode, &r), -36) << sortMode;
        for (const Call &c : r.calls) {
            EXPECT_NE(c.flag, -1) << c.path;
        }
    }
}

}  // namespace
