// A ring queue attached over segment bytes another process may have corrupted: a sound queue is
// built and filled, bytes of its sizes, counters and slots are overwritten from the input, and a
// second handle attaches and peeks, walks and takes records with a time-out of 0. Every call
// must return: the per-input time limit catches a spin. The slots are exactly as large as the
// header says, so a read or write past them is a sanitizer finding.
#include <string>
#include <vector>

#include "collection/ring_buf/ring_buf.h"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t size) {
    pev_fuzz::ByteReader in(pData, size);
    SRingBufCfg cfg{};
    const uint8_t flags = in.byte();
    cfg.isUnsyncRead = flags & 1;
    cfg.isUnsyncWrite = (flags >> 1) & 1;
    cfg.isOverlayWrite = (flags >> 2) & 1;
    cfg.isBlockingWait = (flags >> 3) & 1;
    cfg.maxItem = in.byte() % 9;
    cfg.maxDataSize = 1 + in.byte() % 40;
    cfg.blockingWaitNsec = SRINGBUF_DEFAULT_WAIT_NSEC;
    const int64_t dataSize = SRingBuf_CalcExpectDataAreaSize(static_cast<uint32_t>(cfg.maxItem), cfg.maxDataSize);
    std::vector<char> head(SRINGBUF_HEAD_SIZE);
    std::vector<char> slots(static_cast<size_t>(dataSize));
    auto *pHead = reinterpret_cast<SRingBufHead *>(head.data());
    SRingBuf builder{};
    if (SRingBuf_InitAndAttach2(&builder, pHead, &cfg, slots.data(), dataSize) != 0) {
        return 0;
    }
    const uint8_t puts = in.byte() % 12;
    for (uint8_t i = 0; i < puts && !SRingBuf_IsFull(&builder); ++i) {
        const std::string record = in.text(static_cast<size_t>(cfg.maxDataSize));
        builder.fnPut(&builder, record.data(), static_cast<int32_t>(record.size()));
    }
    const uint8_t polls = in.byte() % 4;
    for (uint8_t i = 0; i < polls && !SRingBuf_IsEmpty(&builder); ++i) {
        builder.fnTryPollHead(&builder, nullptr, 0, 0);
    }

    // Corruption: (region, offset, value) triples over the header's sizes and counters (the
    // part before its process-shared conditions) and over the slots.
    const uint8_t writes = in.byte() % 32;
    for (uint8_t i = 0; i < writes; ++i) {
        const bool isHead = in.byte() & 1;
        const uint16_t offset = in.value<uint16_t>();
        const uint8_t value = in.byte();
        if (isHead) {
            head[offset % 256] = static_cast<char>(value);
        } else {
            slots[offset % slots.size()] = static_cast<char>(value);
        }
    }
    if (pHead->dataAreaSize > dataSize) {
        return 0;   // a process maps what the header says; the harness has only what it built
    }

    SRingBuf reader{};
    if (SRingBuf_Attach(&reader, pHead, slots.data()) != 0) {
        return 0;
    }
    std::vector<char> buf(static_cast<size_t>(pHead->maxDataSize > 0 ? pHead->maxDataSize : 1));
    reader.fnPeekHead(&reader, buf.data(), static_cast<int32_t>(buf.size()));
    int64_t cursor = -1;
    void *pRecord = nullptr;
    int32_t recordLen = 0;
    for (int i = 0; i < 32; ++i) {
        if (reader.fnNext(&reader, &cursor, &pRecord, &recordLen) < 0) {
            break;
        }
        if (recordLen < 0 || recordLen > pHead->maxDataSize) {
            abort();
        }
    }
    cursor = -1;
    __SRingBuf_BlockingNext(&reader, &cursor, &pRecord, &recordLen, 0, nullptr, nullptr);
    SRingBuf_GetLength(&reader);
    SRingBuf_IsFull(&reader);
    SRingBuf_IsEmpty(&reader);
    reader.fnTryPollHead(&reader, buf.data(), static_cast<int32_t>(buf.size()), 0);
    SRingBuf_Detach(&reader);
    SRingBuf_Release(&builder);
    return 0;
}
