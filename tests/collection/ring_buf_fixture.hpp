// Queues for the ring-queue tests: owned memory for the data area (heap or shared across fork),
// released with the queue when the test ends.
#ifndef PEV_TESTS_COLLECTION_RING_BUF_FIXTURE_HPP
#define PEV_TESTS_COLLECTION_RING_BUF_FIXTURE_HPP

#include <sys/mman.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "collection/ring_buf/ring_buf.h"

inline SRingBufCfg makeCfg(int32_t maxItem, int32_t maxDataSize, bool unsyncWrite = false, bool unsyncRead = false,
        bool overwrite = false, bool blocking = false) {
    SRingBufCfg cfg{};
    cfg.isUnsyncWrite = unsyncWrite;
    cfg.isUnsyncRead = unsyncRead;
    cfg.isOverlayWrite = overwrite;
    cfg.isBlockingWait = blocking;
    cfg.maxItem = maxItem;
    cfg.maxDataSize = maxDataSize;
    cfg.blockingWaitNsec = SRINGBUF_DEFAULT_WAIT_NSEC;
    return cfg;
}

// A queue whose header and slots lie in one block, as a shared segment holds them; with
// shared = true the block is an anonymous shared mapping that forked children reach.
class QueueBlock {
public:
    QueueBlock(const SRingBufCfg &cfg, bool shared = false) : shared_(shared) {
        const int64_t dataSize = SRingBuf_CalcExpectDataAreaSize(static_cast<uint32_t>(cfg.maxItem), cfg.maxDataSize);
        size_ = static_cast<size_t>(SRINGBUF_HEAD_SIZE + dataSize);
        if (shared_) {
            void *p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
            block_ = p == MAP_FAILED ? nullptr : static_cast<char *>(p);
        } else {
            heap_.assign(size_, 0);
            block_ = heap_.data();
        }
        initResult_ = block_ ? SRingBuf_InitAndAttach2(&queue_, head(), &cfg, data(), dataSize) : -12;
    }
    ~QueueBlock() {
        if (SRingBuf_IsInitialized(&queue_)) {
            SRingBuf_Release(&queue_);
        }
        if (shared_ && block_) {
            munmap(block_, size_);
        }
    }
    QueueBlock(const QueueBlock &) = delete;
    QueueBlock &operator=(const QueueBlock &) = delete;

    SRingBuf *queue() { return &queue_; }
    SRingBufHead *head() { return reinterpret_cast<SRingBufHead *>(block_); }
    char *data() { return block_ + SRINGBUF_HEAD_SIZE; }
    int32_t initResult() const { return initResult_; }

private:
    bool shared_;
    size_t size_ = 0;
    std::vector<char> heap_;
    char *block_ = nullptr;
    SRingBuf queue_{};
    int32_t initResult_ = 0;
};

// Puts a text record through the handle's put method.
inline int64_t putText(SRingBuf *pQueue, const std::string &text) {
    return pQueue->fnPut(pQueue, text.data(), static_cast<int32_t>(text.size()));
}

inline std::string pollText(SRingBuf *pQueue, int32_t dstSize = 256) {
    std::string buf(static_cast<size_t>(dstSize), '\0');
    const int32_t len = pQueue->fnPoll(pQueue, buf.data(), dstSize);
    return len < 0 ? "<" + std::to_string(len) + ">" : buf.substr(0, static_cast<size_t>(len));
}

#endif  // PEV_TESTS_COLLECTION_RING_BUF_FIXTURE_HPP
