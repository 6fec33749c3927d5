// The context block, channel registration, lookups, walks and symbiotic sessions.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "collection/collection_test_util.hpp"
#include "collection/resident_memory.hpp"
#include "net/general_endpoint/_nuv_general_endpoint.hpp"
#include "net/general_endpoint/nuv_general_endpoint.h"
#include "net/net_test_util.hpp"

// Checks the context block, the channel table built on it and the walks and steps that use both,
// without starting a communication or callback thread. Most tests build a context with
// makeContext, register channels with addChannel, then compare return values, stored fields and
// the thread's last error. A context must exist before its channels, and the ContextPtr that owns
// it releases it when the test ends. The later tests call the internal time-out, connect and
// disconnect steps directly on registered channels, setting session fields by hand to reach each
// branch.
extern "C" int endpointCUsage(void);

namespace {

// The C function returns the number of the step that failed, so a failing comparison prints where
// the C walk-through stopped.
TEST(EndpointContext, UsableFromC) {
    EXPECT_EQ(endpointCUsage(), 0);
}

// Registration refuses a null logon callback with EINVAL, so even channels that are never
// connected need this one.
int32_t dummyLogon(SSessionInfo *, SSocketChannelInfo *, const SAddrInfo *, const SSocketOptionCfg *, void *) {
    return 0;
}

// Zeroing the struct first leaves the heartbeat interval and socket options at 0; only one address
// and the cluster type are filled in. Tests that need another value change their own copy.
SRemoteCfg remoteCfg(uint8_t clusterType = SCLUSTER_TYPE_PEER_NODES) {
    SRemoteCfg cfg = {};
    cfg.addrCnt = 1;
    cfg.clusterType = clusterType;
    snprintf(cfg.addrList[0].uri, sizeof(cfg.addrList[0].uri), "tcp://127.0.0.1:9");
    cfg.addrList[0].hostNum = 1;
    return cfg;
}

// Lets ContextPtr release the context even when an ASSERT leaves the test early. Channels are held
// as raw pointers and are not released one by one, so none may be used after its context is gone.
struct ContextDeleter {
    void operator()(SAsyncContext *p) const { SEndpoint_ReleaseContext(p); }
};
using ContextPtr = std::unique_ptr<SAsyncContext, ContextDeleter>;

// With the defaults the context has no record queue and no per-channel extension areas, which is
// enough for tests that only register channels.
ContextPtr makeContext(int32_t extCtx = 0, int32_t extChannel = 0, int32_t queueLength = 0, int32_t dataSize = 0) {
    return ContextPtr(SEndpoint_CreateContext(extCtx, extChannel, queueLength, dataSize, 0));
}

// The default configuration is a temporary that ends with the calling statement, so later checks
// must read the channel's own copy in pChannelCfg. SCLUSTER_TYPE_REPLICA_SET is passed as the
// default cluster type, used when the configuration's own type is not acceptable.
SAsyncChannel *addChannel(SAsyncContext *ctx, int32_t type, const char *tag, const SRemoteCfg &cfg = remoteCfg(),
        const void *ext = nullptr, int32_t extSize = 0) {
    return SEndpoint_AddChannel(ctx, type, tag, &cfg, SCLUSTER_TYPE_REPLICA_SET, nullptr, nullptr, nullptr, nullptr,
            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, dummyLogon, ext, extSize);
}

// The context area is rounded up to a multiple of 256 with a floor of 512, so 0 and 511 give 512
// and 513 gives 768. The channel area is rounded up to a multiple of 8, so 9 gives 16, while zero
// or negative sizes give no area.
TEST(EndpointContext, ExtendedAreasAreRounded) {
    const struct { int32_t ctx, channel, ctxArea, channelArea; } kCases[] = {
        {0, 1, 512, 8}, {511, 0, 512, 0}, {512, -5, 512, 0}, {513, 9, 768, 16},
    };
    for (const auto &c : kCases) {
        ContextPtr ctx = makeContext(c.ctx, c.channel);
        ASSERT_TRUE(ctx) << c.ctx;
        const SAsyncContextCfg *cfg = SEndpoint_GetContextCfg(ctx.get());
        EXPECT_EQ(cfg->extendedContextCfgSize, c.ctxArea) << c.ctx;
        EXPECT_EQ(cfg->extendedChannelCfgSize, c.channelArea) << c.channel;
        char *base = reinterpret_cast<char *>(ctx.get());
        EXPECT_EQ(static_cast<char *>(SEndpoint_GetExtendedContextData(ctx.get())), base + sizeof(SAsyncContext));
        // One area is reserved for each of the 128 possible channels, used or not. For {513, 9}
        // that is 768 + 128 * 16 = 2816 bytes after the context struct.
        EXPECT_EQ(cfg->totalContextSize, static_cast<int32_t>(sizeof(SAsyncContext)) + c.ctxArea + 128 * c.channelArea);
        if (c.channelArea == 0) {
            // Cleared first because a null result alone is ambiguous: the last error tells a
            // context without channel areas from a bad index.
            __SGeneralClient_threadLastError = 0;
            EXPECT_EQ(SEndpoint_GetExtendedChannelCfg(ctx.get(), 3), nullptr);
            EXPECT_EQ(__SGeneralClient_threadLastError, 0) << "no area is no error";
        } else {
            // Channel areas follow the context area back to back. With 16-byte areas, channel 3
            // starts 48 bytes after the context area ends.
            EXPECT_EQ(static_cast<char *>(SEndpoint_GetExtendedChannelCfg(ctx.get(), 3)),
                    base + sizeof(SAsyncContext) + c.ctxArea + 3 * c.channelArea);
        }
        // 128 is one past the last valid index. It is an error even in a context without channel
        // areas, so the range check does not depend on the area size.
        EXPECT_EQ(SEndpoint_GetExtendedChannelCfg(ctx.get(), 128), nullptr);
        EXPECT_EQ(__SGeneralClient_threadLastError, EINVAL);
    }
}

TEST(EndpointContext, BlockSizesAreSixtyFourBit) {
    // 10,000,000 records of 480 bytes: 2^24 slots of 504 bytes, past 8 GB.
    const pev::endpoint::BlockSizes sizes = pev::endpoint::computeBlockSizes(0, 0, 10000000, 480);
    // The record count is rounded up to a power of two, here 2^24 = 16777216, and each slot takes
    // 24 bytes more than its data. The LL suffix makes the expected product 64-bit: 8,455,716,864
    // does not fit in 32 bits.
    EXPECT_EQ(sizes.queueDataAreaSize, 16777216LL * 504);
    // The queue area is the slots plus 896 bytes, rounded up to a multiple of 256.
    EXPECT_EQ(sizes.queueAreaSize, (16777216LL * 504 + 896 + 255) / 256 * 256);
    EXPECT_EQ(sizes.blockSize, sizes.contextSize + sizes.queueAreaSize);
    EXPECT_GT(sizes.blockSize, 8000000000LL);

    const pev::endpoint::BlockSizes none = pev::endpoint::computeBlockSizes(0, 0, 0, 480);
    EXPECT_EQ(none.queueAreaSize, 0);
    EXPECT_EQ(none.blockSize, none.contextSize);
}

// The context and its queue share one allocation, so the queue's addresses must stay within the
// block. The head starts right where the context part ends, and the slots must end no later than
// totalBlockSize.
TEST(EndpointContext, QueueLivesInTheBlock) {
    ContextPtr ctx = makeContext(0, 0, 16, 64);
    ASSERT_TRUE(ctx);
    EXPECT_EQ(SRingBuf_IsInitialized(&ctx->asyncQueue), 1);
    EXPECT_EQ(ctx->asyncQueue.pUserData, ctx.get());
    char *base = reinterpret_cast<char *>(ctx.get());
    const SAsyncContextCfg &cfg = ctx->contextCfg;
    EXPECT_EQ(reinterpret_cast<char *>(ctx->asyncQueue.pHead), base + cfg.totalContextSize);
    EXPECT_LE(ctx->asyncQueue.pDataArea + SRingBuf_CalcExpectDataAreaSize(16, 64), base + cfg.totalBlockSize);
    EXPECT_EQ(SRingBuf_GetLength(&ctx->asyncQueue), 0);
    // The first record gets sequence number 1, which is what a successful put returns; numbering
    // does not start at 0.
    EXPECT_EQ(ctx->asyncQueue.fnPut(&ctx->asyncQueue, "abc", 3), 1);

    // A queue needs both a length and a record size. If either is 0, context creation still
    // succeeds, but the queue stays uninitialized and its stored length is 0.
    for (const auto &[length, size] : {std::pair{0, 64}, std::pair{16, 0}}) {
        ContextPtr plain = makeContext(0, 0, length, size);
        ASSERT_TRUE(plain);
        EXPECT_EQ(SRingBuf_IsInitialized(&plain->asyncQueue), 0);
        EXPECT_EQ(plain->contextCfg.asyncQueueLength, 0);
    }
}

TEST(EndpointContext, QueueBecomesResidentOnlyWhereUsed) {
    if (pevtest::kCallocTouchesLargeBlocks) {
        GTEST_SKIP() << "the sanitizer's allocator writes what it hands out";
    }
    // The default queues of the two APIs: 100,000 records of 4,872 bytes (609 MiB of slots) and of
    // 480 bytes (63 MiB). Only the slots that records pass through may take memory.
    using pevtest::kMiB;
    using pevtest::residentBytes;
    for (const int32_t dataSize : {4872, 480}) {
        // Measured before the context exists, so that memory touched anywhere during creation
        // counts, not just pages of the slot area.
        const int64_t rssBefore = pevtest::residentProcessBytes();
        ContextPtr ctx = makeContext(0, 0, 100000, dataSize);
        ASSERT_TRUE(ctx) << dataSize;
        SRingBuf *queue = &ctx->asyncQueue;
        const int64_t areaSize = queue->pHead->dataAreaSize;
        EXPECT_LT(residentBytes(queue->pDataArea, areaSize), kMiB) << dataSize;
        // The whole process too; under AddressSanitizer its own bookkeeping counts as well, which
        // the bound leaves room for.
        EXPECT_LT(pevtest::residentProcessBytes() - rssBefore, 64 * kMiB) << dataSize;

        // Slots never written are free: records pass through them in order.
        std::vector<char> record(static_cast<size_t>(dataSize), 'r');
        std::vector<char> out(static_cast<size_t>(dataSize));
        // Each record is polled before the next is put, so at most one is waiting. Its sequence
        // number is written into its first bytes, which shows that put's return value, the polled
        // content and the order all agree.
        for (int64_t seq = 1; seq <= 3 * 1024; ++seq) {
            memcpy(record.data(), &seq, sizeof(seq));
            ASSERT_EQ(queue->fnPut(queue, record.data(), dataSize), seq);
            ASSERT_EQ(queue->fnPoll(queue, out.data(), dataSize), dataSize);
            int64_t got = 0;
            memcpy(&got, out.data(), sizeof(got));
            ASSERT_EQ(got, seq);
        }
        // 3072 records stay within the first 3072 slots, since the queue is longer than that. For
        // 4872-byte data the bound is 3072 * 4896 bytes plus 1 MiB, about 15.3 MiB.
        EXPECT_LT(residentBytes(queue->pDataArea, areaSize), 3 * 1024 * (dataSize + 24) + kMiB) << dataSize;
    }
}

// Uses a raw pointer because the release itself is under test. A context that was never started
// must already count as terminated and not as running.
TEST(EndpointContext, HugePagesFallBackAndAreFreedTheirWay) {
    // Whatever the machine gives, the flag says how the block is freed (ASan checks the match).
    SAsyncContext *ctx = SEndpoint_CreateContext(0, 0, 1024, 256, 1);
    ASSERT_NE(ctx, nullptr);
    EXPECT_LE(ctx->contextCfg.hugepageFlag, 1);
    EXPECT_EQ(ctx->pInternalRefs, ctx);
    EXPECT_EQ(SEndpoint_IsAllTerminated(ctx), 1);
    EXPECT_EQ(SEndpoint_IsRunning(ctx), 0);
    SEndpoint_ReleaseContext(ctx);
    // Releasing null does nothing, and a null context counts as fully terminated, so cleanup code
    // may call both without a check.
    SEndpoint_ReleaseContext(nullptr);
    EXPECT_EQ(SEndpoint_IsAllTerminated(nullptr), 1);
}

// Every row holds a single fault: null context, null configuration, an all-zero context, no logon
// callback, or an address count of 0.
TEST(EndpointChannels, RegistrationChecks) {
    ContextPtr ctx = makeContext();
    const SRemoteCfg good = remoteCfg();
    SRemoteCfg bad = good;
    bad.addrCnt = 0;
    SAsyncContext stale = {};
    struct Case { SAsyncContext *ctx; const SRemoteCfg *cfg; SLogonWithConnectedCallback logon; };
    const Case kCases[] = {
        {nullptr, &good, dummyLogon}, {ctx.get(), nullptr, dummyLogon}, {&stale, &good, dummyLogon},
        {ctx.get(), &good, nullptr}, {ctx.get(), &bad, dummyLogon},
    };
    for (const Case &c : kCases) {
        // Reset in each round so that the EINVAL seen below comes from this call and not from the
        // row before.
        __SGeneralClient_threadLastError = 0;
        EXPECT_EQ(SEndpoint_AddChannel(c.ctx, 1, "x", c.cfg, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, c.logon, nullptr, 0), nullptr);
        EXPECT_EQ(__SGeneralClient_threadLastError, EINVAL);
    }
    // An extension larger than the context's slot is refused; one that fits is copied.
    ContextPtr withExt = makeContext(0, 12);
    // The text takes 10 bytes with its terminator, so the accepted copy of 10 reads back as a
    // complete string. The requested 12 bytes are rounded up to 16, which still cannot hold the 20
    // bytes of the refused call.
    const char ext[20] = "extension";
    EXPECT_EQ(addChannel(withExt.get(), 1, "big", good, ext, 20), nullptr);
    SAsyncChannel *ch = addChannel(withExt.get(), 1, "fit", good, ext, 10);
    ASSERT_NE(ch, nullptr);
    EXPECT_STREQ(static_cast<char *>(SEndpoint_GetChannelExtCfg(ch)), "extension");
    // Refused registrations must not use up a slot. Counting the all-zero context's channels gives
    // an error code, not 0.
    EXPECT_EQ(SEndpoint_GetChannelCount(ctx.get()), 0);
    EXPECT_EQ(SEndpoint_GetChannelCount(&stale), -EINVAL);
}

// Channels take slots in registration order, and the index is kept both in the channel and in its
// configuration; the two must agree.
TEST(EndpointChannels, SlotsAreFilledAndTheTableHolds128) {
    ContextPtr ctx = makeContext();
    for (int i = 0; i < 128; ++i) {
        const std::string tag = "ch" + std::to_string(i);
        SAsyncChannel *ch = addChannel(ctx.get(), 1 + i % 2, tag.c_str());
        ASSERT_NE(ch, nullptr) << i;
        EXPECT_EQ(ch->channelIndex, i);
        EXPECT_EQ(ch->pChannelCfg->channelIndex, i);
        EXPECT_EQ(ch->magicNumber, static_cast<uint32_t>(PEV_VALIDITY_MARK));
        EXPECT_EQ(ch->pContext, ctx.get());
        EXPECT_EQ(ch->pSessionInfo->pAsyncChannel, ch);
        // Descriptor 0 is a valid one, so "no socket" has to be -1. Both copies in the session
        // must start that way.
        EXPECT_EQ(ch->pSessionInfo->socketFd, -1);
        EXPECT_EQ(ch->pSessionInfo->channelInfo.socketFd, -1);
        // A channel lies in memory directly behind its session.
        EXPECT_EQ(reinterpret_cast<char *>(ch), reinterpret_cast<char *>(ch->pSessionInfo) + sizeof(SSessionInfo));
        EXPECT_EQ(SEndpoint_IsChannelConnected(ch), 0);
    }
    __SGeneralClient_threadLastError = 0;
    {
        pevtest::LogCapture log;
        EXPECT_EQ(addChannel(ctx.get(), 1, "one too many"), nullptr);
        EXPECT_TRUE(log.has("SEndpoint_AddChannel", "Too many channel! channelCount[128], MAX_COUNT[128]")) << log.all();
    }
    EXPECT_EQ(__SGeneralClient_threadLastError, ERANGE);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(SEndpoint_GetChannelCount(ctx.get()), 128);
    // Type 0 matches channels of either type, and the upper-case tags show that the lookup ignores
    // case. The refused 129th channel must not have disturbed the earlier entries.
    for (int i = 0; i < 128; ++i) {
        const std::string tag = "CH" + std::to_string(i);
        SAsyncChannel *ch = SEndpoint_GetChannelByTag(ctx.get(), 0, tag.c_str());
        ASSERT_NE(ch, nullptr) << tag;
        EXPECT_EQ(ch->channelIndex, i);
    }
}

TEST(EndpointChannels, FromAConfigurationFile) {
    net_test::TempDir dir;
    const std::string path = dir.file("client.conf");
    // The address and heartbeat interval come from the named section, and the socket options from
    // a subsection named after the section and the key.
    std::ofstream(path) << "[pev_client]\nrptServer = tcp://127.0.0.1:7002\nheartBtInt = 9\n"
            "[pev_client.rptServer]\nsoRcvbuf = 256\n";
    ContextPtr ctx = makeContext();
    SAsyncChannel *ch = SEndpoint_AddChannelFromFile(ctx.get(), 2, " rpt ", path.c_str(), "pev_client", "rptServer",
            nullptr, nullptr, SCLUSTER_TYPE_REPLICA_SET, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
            nullptr, nullptr, nullptr, nullptr, nullptr, dummyLogon, nullptr, 0);
    ASSERT_NE(ch, nullptr);
    const SRemoteCfg &cfg = ch->pChannelCfg->remoteCfg;
    EXPECT_STREQ(ch->pChannelCfg->channelTag, "rpt");
    EXPECT_EQ(cfg.addrCnt, 1);
    EXPECT_EQ(cfg.heartBtInt, 9);
    // The file names no cluster type, so the default passed to the call is stored.
    EXPECT_EQ(cfg.clusterType, SCLUSTER_TYPE_REPLICA_SET);
    EXPECT_EQ(cfg.socketOptions.soRcvbuf, 256);

    const std::string absent = dir.file("absent.conf");
    // In order: a missing file, a blank section name, a null file name and a key the section does
    // not contain. None may leave a channel behind, so the count afterwards is still 1.
    const struct { const char *file, *section, *key; } kBad[] = {
        {absent.c_str(), "pev_client", "rptServer"}, {path.c_str(), " ", "rptServer"}, {nullptr, "pev_client", "x"},
        {path.c_str(), "pev_client", "ordServer"},
    };
    for (const auto &c : kBad) {
        EXPECT_EQ(SEndpoint_AddChannelFromFile(ctx.get(), 2, "x", c.file, c.section, c.key, nullptr, nullptr, 1,
                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                nullptr, dummyLogon, nullptr, 0), nullptr) << (c.file ? c.file : "NULL") << " " << c.key;
        EXPECT_NE(__SGeneralClient_threadLastError, 0);
    }
    EXPECT_EQ(SEndpoint_GetChannelCount(ctx.get()), 1);
}

TEST(EndpointChannels, TagsAreTrimmedAndCut) {
    const std::string forty(40, 'x');
    // Cutting at 31 characters leaves 30 letters and one blank, so the result must be trimmed
    // after the cut as well.
    const std::string blankAt31 = std::string(30, 'y') + "  tail";
    const struct { const char *in; std::string out; } kCases[] = {
        {"  order 1  ", "order 1"}, {forty.c_str(), std::string(31, 'x')}, {blankAt31.c_str(), std::string(30, 'y')},
        {"\t \n", ""}, {nullptr, ""}, {"", ""},
    };
    ContextPtr ctx = makeContext();
    for (const auto &c : kCases) {
        SAsyncChannel *ch = addChannel(ctx.get(), 1, c.in);
        ASSERT_NE(ch, nullptr);
        EXPECT_EQ(std::string(ch->pChannelCfg->channelTag), c.out) << (c.in ? c.in : "NULL");
    }
    // A NULL tag finds the first channel whose tag is empty.
    EXPECT_EQ(SEndpoint_GetChannelByTag(ctx.get(), 0, nullptr)->channelIndex, 3);
    // Case is ignored, but the whole tag must match, and a nonzero type must match too: the
    // channel has type 1, so asking for type 2 finds nothing.
    EXPECT_EQ(SEndpoint_GetChannelByTag(ctx.get(), 0, "ORDER 1")->channelIndex, 0);
    EXPECT_EQ(SEndpoint_GetChannelByTag(ctx.get(), 2, "order 1"), nullptr);
    EXPECT_EQ(SEndpoint_GetChannelByTag(ctx.get(), 0, "order"), nullptr);
}

TEST(EndpointChannels, ClusterTypeFallsBackToTheDefault) {
    // 1, 2 and 126 are stored unchanged, while 0, 127 and 255 lie outside that range and become
    // the default, 1.
    const struct { uint8_t configured, stored; } kCases[] = {{0, 1}, {127, 1}, {255, 1}, {1, 1}, {2, 2}, {126, 126}};
    ContextPtr ctx = makeContext();
    for (const auto &c : kCases) {
        SAsyncChannel *ch = addChannel(ctx.get(), 1, "c", remoteCfg(c.configured));
        ASSERT_NE(ch, nullptr);
        EXPECT_EQ(ch->pChannelCfg->remoteCfg.clusterType, c.stored) << int(c.configured);
    }
}

TEST(EndpointChannels, GetChannelByIndexAndType) {
    ContextPtr ctx = makeContext();
    // An empty context is a valid place to search: finding no channel returns null and leaves the
    // last error alone. Only the null context below sets EINVAL.
    __SGeneralClient_threadLastError = 0;
    EXPECT_EQ(SEndpoint_GetChannel(ctx.get(), 0, -1), nullptr);
    EXPECT_EQ(SEndpoint_GetChannel(ctx.get(), 0, INT_MAX), nullptr);
    EXPECT_EQ(__SGeneralClient_threadLastError, 0);
    for (int type : {1, 2, 1, 2, 3}) {
        ASSERT_NE(addChannel(ctx.get(), type, "t"), nullptr);
    }
    // A negative index means the first channel of the type and INT_MAX the last. Other values are
    // table positions, not positions within the type: {1, 2} finds slot 2, but {1, 1} finds
    // nothing because slot 1 has type 2.
    const struct { int32_t type, index, expected; } kCases[] = {
        {0, -1, 0}, {2, -1, 1}, {3, -5, 4}, {1, INT_MAX, 2}, {2, INT_MAX, 3}, {0, INT_MAX, 4},
        {1, 2, 2}, {1, 1, -1}, {0, 5, -1}, {0, 1000, -1}, {4, -1, -1}, {4, INT_MAX, -1},
    };
    for (const auto &c : kCases) {
        SAsyncChannel *ch = SEndpoint_GetChannel(ctx.get(), c.type, c.index);
        EXPECT_EQ(ch ? ch->channelIndex : -1, c.expected) << c.type << "/" << c.index;
    }
    EXPECT_EQ(SEndpoint_GetChannel(nullptr, 0, 0), nullptr);
    EXPECT_EQ(__SGeneralClient_threadLastError, EINVAL);
}

// Records which channels a walk reached. The default stopAt of -1 equals no channel index, so the
// walk runs to its end.
struct Visits {
    std::vector<int> order;
    int stopAt = -1;
};

// The index is recorded before the stop is decided, so the channel that ends the walk appears in
// the order too.
int32_t visit(SAsyncChannel *ch, void *p) {
    auto *v = static_cast<Visits *>(p);
    v->order.push_back(ch->channelIndex);
    return ch->channelIndex == v->stopAt ? -7 : 0;
}

int32_t visit3(SAsyncChannel *ch, void *p1, void *p2, void *p3) {
    *static_cast<int *>(p2) += 1;
    *static_cast<int *>(p3) += ch->channelIndex;
    return visit(ch, p1);
}

// A walk returns the number of channels visited, or the callback's negative result, which ends it
// at once. A null callback turns it into a count by type.
TEST(EndpointChannels, ForeachFiltersAndStops) {
    ContextPtr ctx = makeContext();
    for (int type : {1, 1, 1, 2}) {
        ASSERT_NE(addChannel(ctx.get(), type, "t"), nullptr);
    }
    Visits all;
    EXPECT_EQ(SEndpoint_ForeachChannel(ctx.get(), 1, visit, &all), 3);
    EXPECT_EQ(all.order, (std::vector<int>{0, 1, 2}));
    Visits stopped;
    stopped.stopAt = 1;
    EXPECT_EQ(SEndpoint_ForeachChannel(ctx.get(), 0, visit, &stopped), -7);
    EXPECT_EQ(stopped.order, (std::vector<int>{0, 1}));
    EXPECT_EQ(SEndpoint_ForeachChannel(ctx.get(), 2, nullptr, nullptr), 1);
    EXPECT_EQ(SEndpoint_ForeachChannel(ctx.get(), 9, nullptr, nullptr), 0);
    Visits three;
    int calls = 0;
    int indexSum = 0;
    EXPECT_EQ(SEndpoint_ForeachChannel3(ctx.get(), 0, visit3, &three, &calls, &indexSum), 4);
    EXPECT_EQ(calls, 4);
    // Indexes 0 + 1 + 2 + 3, which shows that the third parameter reaches the callback separately
    // from the second.
    EXPECT_EQ(indexSum, 6);
    EXPECT_EQ(SEndpoint_ForeachChannel(nullptr, 0, visit, &all), -EINVAL);
}

TEST(EndpointChannels, SymbioticEntriesAreClaimedOnce) {
    ContextPtr ctx = makeContext();
    SAsyncChannel *a = addChannel(ctx.get(), 1, "a");
    SAsyncChannel *b = addChannel(ctx.get(), 1, "b");
    ASSERT_TRUE(a && b);
    // One more than the 256 entries of the table, so the last observer can test the overflow.
    std::vector<SSessionInfo> observers(257);
    for (auto &o : observers) {
        memset(&o, 0, sizeof(o));
        o.socketFd = -1;
    }
    EXPECT_EQ(SEndpoint_RegisterSymbioticSession(a, &observers[0]), 1);
    EXPECT_EQ(SEndpoint_RegisterSymbioticSession(a, &observers[0]), 1);
    // List links are 1-based: head 1 means entry 0, which leaves 0 to mark the end of a list.
    EXPECT_EQ(a->symbioticHead, 1);
    EXPECT_EQ(ctx->symbioticEntries[1].inUse, 0) << "the second registration used no entry";

    // A channel's own session cannot observe that channel.
    EXPECT_EQ(SEndpoint_RegisterSymbioticSession(a, a->pSessionInfo), 0);
    EXPECT_EQ(SEndpoint_RegisterSymbioticSession(nullptr, &observers[1]), 0);
    EXPECT_EQ(__SGeneralClient_threadLastError, EINVAL);

    // Entries are shared by the context's channels: 255 more fill the table.
    for (int i = 1; i < 256; ++i) {
        ASSERT_EQ(SEndpoint_RegisterSymbioticSession(i % 2 ? b : a, &observers[static_cast<size_t>(i)]), 1) << i;
    }
    EXPECT_EQ(SEndpoint_RegisterSymbioticSession(b, &observers[256]), 0);
    EXPECT_EQ(__SGeneralClient_threadLastError, ERANGE);
    // Each channel's list holds exactly its observers, newest first.
    int countA = 0;
    for (int n = a->symbioticHead; n > 0; n = ctx->symbioticEntries[n - 1].nextIndex) {
        EXPECT_EQ(ctx->symbioticEntries[n - 1].subjectChannelIndex, 0);
        ++countA;
    }
    // Channel a holds observer 0 and the even ones from 2 to 254, so 1 + 127 = 128; b holds the
    // 128 odd ones.
    EXPECT_EQ(countA, 128);
}

TEST(EndpointChannels, SendLockRefusesForeignHandles) {
    ContextPtr ctx = makeContext();
    SAsyncChannel *ch = addChannel(ctx.get(), 1, "a");
    ASSERT_NE(ch, nullptr);
    EXPECT_EQ(SEndpoint_LockChannelSend(ch), 0);
    EXPECT_EQ(SEndpoint_UnlockChannelSend(ch), 0);
    // An all-zero handle has no validity mark or context, so it must be refused before any lock is
    // touched.
    SAsyncChannel foreign = {};
    EXPECT_EQ(SEndpoint_LockChannelSend(&foreign), -EINVAL);
    EXPECT_EQ(SEndpoint_LockChannelSend(nullptr), -EINVAL);
}

// Passed as the callback's parameter: asks counts how often the callback was consulted, and answer
// is what it returns.
struct TimeoutAnswer {
    int asks = 0;
    int32_t answer = 1;
};

int32_t answerTimeout(SAsyncChannel *, int64_t, void *p) {
    auto *t = static_cast<TimeoutAnswer *>(p);
    ++t->asks;
    return t->answer;
}

// A time-out needs a positive interval and silence of strictly more than twice that interval: with
// 10, 20 seconds pass and 21 time out. The callback is asked only then; 0 keeps the session and a
// nonzero answer confirms the time-out, returned as -110 (-ETIMEDOUT on Linux).
TEST(EndpointSteps, TimeOutAfterTwoSilentHeartbeatIntervals) {
    ContextPtr ctx = makeContext();
    TimeoutAnswer answer;
    const SRemoteCfg cfg = remoteCfg();
    SAsyncChannel *ch = SEndpoint_AddChannel(ctx.get(), 1, "t", &cfg, 1, nullptr, nullptr, nullptr, nullptr, nullptr,
            nullptr, nullptr, nullptr, nullptr, nullptr, answerTimeout, &answer, dummyLogon, nullptr, 0);
    SAsyncChannel *plain = addChannel(ctx.get(), 1, "plain");
    ASSERT_TRUE(ch && plain);
    const int64_t lastRecv = 1700000000;
    // heartBtInt 0 (a grant of none) and negative never time out.
    const struct { int32_t heartBtInt; int64_t silentSec; int32_t answer; int32_t expected; int asks; } kCases[] = {
        {0, 100000, 1, 0, 0}, {-1, 100000, 1, 0, 0}, {10, 20, 1, 0, 0}, {10, 21, 1, -110, 1},
        {10, 21, 0, 0, 1}, {2, 5, 2, -110, 1},
    };
    for (const auto &c : kCases) {
        for (SAsyncChannel *channel : {ch, plain}) {
            SSessionInfo *s = channel->pSessionInfo;
            s->heartBtInt = c.heartBtInt;
            s->lastRecvTime.tv_sec = lastRecv;
            // The current time is handed in through the arguments, so silences of any length are
            // tested without waiting.
            int64_t now = lastRecv + c.silentSec;
            // Assigned in place because the channel was registered with this object's address.
            answer = TimeoutAnswer{0, c.answer};
            SAsyncTimeoutArgs args = {channel, &now};
            pevtest::LogCapture log;
            const int32_t ret = __SEndpoint_OnTimeout(s, &args);
            const std::string expectedLine = "heartBtInt[" + std::to_string(c.heartBtInt) + "], recvInterval["
                    + std::to_string(c.silentSec) + "]";
            EXPECT_EQ(log.all().find("Session timeout!") != std::string::npos, ret < 0) << log.all();
            if (ret < 0) {
                EXPECT_NE(log.all().find(expectedLine), std::string::npos) << log.all();
            }
            if (channel == ch) {
                EXPECT_EQ(ret, c.expected) << c.heartBtInt << "/" << c.silentSec;
                EXPECT_EQ(answer.asks, c.asks);
            } else {
                // Without a callback every time-out counts.
                EXPECT_EQ(ret, c.asks ? -110 : 0) << c.heartBtInt << "/" << c.silentSec;
            }
        }
    }
}

TEST(EndpointSteps, RefuseInconsistentChannels) {
    ContextPtr ctx = makeContext();
    SAsyncChannel *a = addChannel(ctx.get(), 1, "a");
    SAsyncChannel *b = addChannel(ctx.get(), 1, "b");
    ASSERT_TRUE(a && b);
    // The session must belong to the channel passed with it; a's session with channel b is
    // refused.
    EXPECT_EQ(__SEndpoint_OnConnect(a->pSessionInfo, b), -EINVAL);
    EXPECT_EQ(__SEndpoint_OnConnect(nullptr, a), -EINVAL);
    // Makes the configuration's index disagree with the channel's own index, 0. Connect and
    // disconnect must both notice, and the value is put back below so that the later checks see a
    // consistent channel.
    a->pChannelCfg->channelIndex = 1;
    EXPECT_EQ(__SEndpoint_OnConnect(a->pSessionInfo, a), -EINVAL);
    EXPECT_EQ(__SEndpoint_OnDisconnect(a->pSessionInfo, ctx.get()), -EINVAL);
    EXPECT_EQ(__SGeneralClient_threadLastError, EINVAL);
    a->pChannelCfg->channelIndex = 0;
    // A channel that is down and closed has nothing to report.
    EXPECT_EQ(__SEndpoint_OnDisconnect(a->pSessionInfo, ctx.get()), 0);
    // A terminating context connects nothing.
    ctx->terminateFlag = 1;
    // -EINTR tells a stopping context from a malformed call, which gives -EINVAL. The reconnect
    // pass treats stopping as nothing to do and returns 0.
    EXPECT_EQ(__SEndpoint_OnConnect(a->pSessionInfo, a), -EINTR);
    EXPECT_EQ(__SEndpoint_ReconnectChannels(ctx.get()), 0);
    EXPECT_EQ(_SEndpoint_DefaultCommChannelMsgLoop(nullptr), -EINVAL);
    EXPECT_EQ(_SEndpoint_DefaultCommGroupMsgLoop(ctx.get()), -EINVAL) << "no receive function";
}

}  // namespace
