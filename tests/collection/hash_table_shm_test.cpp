// A static table in one shared-memory object mapped at two addresses: built through one
// mapping, attached and used through the other.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "collection/hash_table.h"
#include "collection_test_util.hpp"

namespace {

constexpr uint32_t kCapacity = 1000;
constexpr uint32_t kMaxTableSize = 1400;
// Exactly the size of the uint64_t keys. Records such as "record-799" take 10 bytes and fit well
// within kMaxData.
constexpr int32_t kMaxKey = 8;
constexpr int32_t kMaxData = 32;
// Has to be at least sizeof(SHashTableInfo), or the node area would overlap the header.
constexpr size_t kHeaderSize = 64;
constexpr size_t kNodeBytes = kMaxTableSize * sizeof(SHashNode);
constexpr size_t kKeyBytes = kMaxTableSize * kMaxKey;
constexpr size_t kDataBytes = kMaxTableSize * kMaxData;
constexpr size_t kSegmentSize = kHeaderSize + kNodeBytes + kKeyBytes + kDataBytes;

// Computes the area addresses from its own base, so both mappings use the same offsets: header,
// nodes, keys, data. The order here must match the sum in kSegmentSize.
struct Mapping {
    char *base = nullptr;
    SHashTableInfo *header() const { return reinterpret_cast<SHashTableInfo *>(base); }
    char *nodes() const { return base + kHeaderSize; }
    char *keys() const { return nodes() + kNodeBytes; }
    char *data() const { return keys() + kKeyBytes; }
};

class SharedTable : public ::testing::Test {
protected:
    void SetUp() override {
        fd_ = memfd_create("pev-hash-test", MFD_CLOEXEC);
        ASSERT_GE(fd_, 0);
        // A new memfd is empty, and touching a mapped page beyond the end of the object raises
        // SIGBUS, so it is sized before mapping.
        ASSERT_EQ(ftruncate(fd_, static_cast<off_t>(kSegmentSize)), 0);
        for (Mapping *m : {&a_, &b_}) {
            // MAP_SHARED on the same descriptor makes both mappings show the same bytes; private
            // mappings would each keep their own changes.
            void *p = mmap(nullptr, kSegmentSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
            ASSERT_NE(p, MAP_FAILED);
            m->base = static_cast<char *>(p);
        }
        // At equal addresses, a raw pointer stored in the table would work by accident and the
        // test would prove nothing.
        ASSERT_NE(a_.base, b_.base);
    }
    // Also runs after a failed SetUp, so it releases just what was obtained, going by the null
    // bases and the -1 descriptor.
    void TearDown() override {
        for (Mapping *m : {&a_, &b_}) {
            if (m->base) {
                munmap(m->base, kSegmentSize);
            }
        }
        if (fd_ >= 0) {
            close(fd_);
        }
    }

    int fd_ = -1;
    Mapping a_;
    Mapping b_;
};

// The base exceeds 32 bits, so the keys need their full eight bytes. The step keeps them distinct:
// keyOf(1) is the base plus 7919.
uint64_t keyOf(int i) {
    return 0x1000000000ull + static_cast<uint64_t>(i) * 7919;
}

std::string recordOf(int i) {
    return "record-" + std::to_string(i);
}

TEST_F(SharedTable, BuiltAtOneAddressFoundAtTheOther) {
    SHashTable builder{};
    ASSERT_EQ(SHash_InitAndAttach(&builder, a_.header(), kCapacity, kMaxTableSize, kMaxKey, kMaxData,
            a_.nodes(), kNodeBytes, a_.keys(), kKeyBytes, a_.data(), kDataBytes), 0);
    for (int i = 0; i < 800; ++i) {
        const uint64_t k = keyOf(i);
        const std::string r = recordOf(i);
        ASSERT_EQ(SHash_Insert(&builder, &k, r.data(), static_cast<int32_t>(r.size())), 0);
    }
    // Removes 0, 3, up to 798, which is 267 keys and leaves 533. The reader thus attaches to a
    // table that already has gaps.
    for (int i = 0; i < 800; i += 3) {
        const uint64_t k = keyOf(i);
        ASSERT_EQ(SHash_Remove(&builder, &k), 0);
    }

    SHashTable reader{};
    // Neither handle calls SHash_SetHashFunction, so finding the keys depends on both using the
    // same hash.
    ASSERT_EQ(SHash_Attach(&reader, b_.header(), b_.nodes(), b_.keys(), b_.data()), 0);
    EXPECT_EQ(SHash_GetLength(&reader), SHash_GetLength(&builder));
    for (int i = 0; i < 800; ++i) {
        const uint64_t k = keyOf(i);
        void *pData = nullptr;
        int32_t dataLen = 0;
        const int32_t ret = SHash_Find(&reader, &k, &pData, &dataLen);
        if (i % 3 == 0) {
            EXPECT_EQ(ret, -2) << i;
            continue;
        }
        ASSERT_EQ(ret, 0) << i;
        // Together with the upper limit below, this shows that the address was worked out from the
        // reader's base and not taken from the builder.
        EXPECT_GE(static_cast<char *>(pData), b_.data()) << "records are reached through the reader's own mapping";
        EXPECT_LT(static_cast<char *>(pData), b_.data() + kDataBytes);
        EXPECT_EQ(std::string(static_cast<char *>(pData), static_cast<size_t>(dataLen)), recordOf(i));
    }

    // Changes through either mapping are seen through the other, order included.
    const uint64_t added = keyOf(5000);
    ASSERT_EQ(SHash_Insert(&reader, &added, "from-b", 6), 0);
    EXPECT_EQ(SHash_IsContainsKey(&builder, &added), 1);
    SHashNode *pLastA = nullptr;
    SHashNode *pLastB = nullptr;
    void *pKeyA = nullptr;
    void *pKeyB = nullptr;
    ASSERT_EQ(SHash_GetLastNode(&builder, &pLastA, &pKeyA, nullptr), 0);
    ASSERT_EQ(SHash_GetLastNode(&reader, &pLastB, &pKeyB, nullptr), 0);
    // The node pointers lie in different mappings and cannot be compared directly, whereas the
    // index means the same in both.
    EXPECT_EQ(pLastA->index, pLastB->index);
    EXPECT_EQ(memcmp(pKeyA, &added, sizeof(added)), 0);
    EXPECT_EQ(memcmp(pKeyB, &added, sizeof(added)), 0);

    // Releasing a static handle empties the shared table for everyone attached.
    EXPECT_EQ(SHash_Release(&builder), 0);
    EXPECT_EQ(SHash_GetLength(&reader), 0u);
    EXPECT_EQ(SHash_IsContainsKey(&reader, &added), 0);
}

}  // namespace
