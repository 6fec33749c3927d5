// Zeroed blocks from huge pages with the heap as fall-back, and the dynamic ring queue on them.
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "../concurrent/sync_fixture.hpp"
#include "collection/ring_buf/ring_buf.h"
#include "util/nuv_malloc.h"

namespace {

long readProcNumber(const char *pPath, const char *pKey = nullptr) {
    std::ifstream in(pPath);
    std::string word;
    long value = -1;
    if (!pKey) {
        in >> value;
        return value;
    }
    while (in >> word) {
        if (word == pKey) {
            in >> value;
            break;
        }
    }
    return value;
}

bool writeNrHugePages(long n) {
    std::ofstream out("/proc/sys/vm/nr_hugepages");
    out << n << std::endl;
    return static_cast<bool>(out);
}

// Reserves a few huge pages for the test when the machine has none and the test may (root),
// and gives them back afterwards.
class HugePageReservation {
public:
    HugePageReservation() {
        saved_ = readProcNumber("/proc/sys/vm/nr_hugepages");
        if (saved_ == 0 && geteuid() == 0 && writeNrHugePages(4)) {
            changed_ = true;
        }
    }
    ~HugePageReservation() {
        if (changed_) {
            writeNrHugePages(saved_);
        }
    }
    bool available() const {
        return readProcNumber("/proc/meminfo", "HugePages_Free:") > 1;
    }

private:
    long saved_ = -1;
    bool changed_ = false;
};

bool allZero(const void *p, int64_t size) {
    const auto *bytes = static_cast<const unsigned char *>(p);
    for (int64_t i = 0; i < size; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

TEST(Malloc, BadArgumentsAndHeapBlocks) {
    LogCapture capture;
    int32_t isHugepage = 1;
    errno = 0;
    EXPECT_EQ(SMalloc_MallocHugepageAble(0, &isHugepage), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(LogCapture::count("ERROR", "Invalid memory size! size[0]"), 1);

    void *p = SMalloc_MallocHugepageAble(4096, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(allZero(p, 4096));
    EXPECT_EQ(LogCapture::count("DEBUG", "Mmap anonymous"), 0);
    SMalloc_FreeHugepageAble(p, 4096, 0);

    errno = 0;
    SMalloc_FreeHugepageAble(nullptr, 4096, 0);
    EXPECT_EQ(errno, EINVAL);
    int dummy = 0;
    errno = 0;
    SMalloc_FreeHugepageAble(&dummy, 0, 1);
    EXPECT_EQ(errno, EINVAL);
}

// With huge pages: the block comes from them, and an odd size is unmapped whole (the pages
// come back to the pool). Without: the heap serves it and the flag says so.
TEST(Malloc, HugePagesOrFallBack) {
    LogCapture capture;
    HugePageReservation reservation;
    const bool haveHugePages = reservation.available();
    const long freeBefore = readProcNumber("/proc/meminfo", "HugePages_Free:");

    const int64_t size = 2 * 1024 * 1024 + 1;
    int32_t isHugepage = 1;
    void *p = SMalloc_MallocHugepageAble(size, &isHugepage);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(isHugepage, haveHugePages ? 1 : 0);
    EXPECT_TRUE(allZero(p, size));
    SMalloc_FreeHugepageAble(p, size, isHugepage);
    EXPECT_EQ(LogCapture::count("ERROR", "munmap failure!"), 0);
    EXPECT_EQ(readProcNumber("/proc/meminfo", "HugePages_Free:"), freeBefore);
    if (!haveHugePages) {
        EXPECT_EQ(LogCapture::count("WARN", "Ignore and try to use malloc method!"), 1);
    }

    SRingBufCfg cfg{};
    cfg.maxItem = 1000;
    cfg.maxDataSize = 100;
    cfg.isDynamicWithHugepageShm = 1;
    cfg.blockingWaitNsec = SRINGBUF_DEFAULT_WAIT_NSEC;
    SRingBuf queue{};
    ASSERT_EQ(SRingBuf_DynamicInit2(&queue, &cfg), 0);
    EXPECT_EQ(queue.pCfg->isDynamicWithHugepageShm, haveHugePages ? 1 : 0);
    EXPECT_EQ(queue.fnPut(&queue, "x", 1), 1);
    EXPECT_EQ(SRingBuf_Release(&queue), 0);
    EXPECT_EQ(readProcNumber("/proc/meminfo", "HugePages_Free:"), freeBefore);
}

}  // namespace
