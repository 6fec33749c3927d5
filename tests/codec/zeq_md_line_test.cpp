// The line of one recorded market-data message in each format, as the asynchronous output thread
// (with its pick time) and the tester's writer (without) write it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/zeq_md_line.hpp"
#include "support/zeq_md_sim.hpp"
#include "zeq_api/zeq_api_msg_types.h"

namespace {

struct LineCase {
    int32_t format;
    int32_t isSimplify;
    bool hasPick;
    uint8_t msgId;
    const char *pPrefix;    // the line starts with it
    const char *pSuffix;    // and ends with it
    bool isRefused;
};

TEST(ZeqMdLine, FormatTable) {
    const ZeqL1Snapshot snapshot = pev_test::mdSimSnapshot(1, 1, 600000, 3);
    const std::string l1(reinterpret_cast<const char *>(&snapshot), sizeof(snapshot));
    const LineCase cases[] = {
        {1, 0, false, ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT, "{\"msgType\":0x0A,\"clRecvTime\":12.000000034,\"msgData\":{",
                "}\n", false},
        {1, 0, true, ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT,
                "{\"msgType\":0x0A,\"clRecvTime\":12.000000034,\"ioPickTime\":13.000000056,\"msgData\":{", "}\n", false},
        // The simplified line carries no times, picked or not.
        {1, 1, false, ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT, "{\"msgType\":0x0A,\"msgData\":{", "}\n", false},
        {1, 1, true, ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT, "{\"msgType\":0x0A,\"msgData\":{", "}\n", false},
        {2, 0, false, ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT, "0x0A,12000000034,1,1,", "\n", false},
        {2, 0, true, ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT, "0x0A,12000000034,1,1,", "\n", false},
        {2, 1, false, ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT, "0x0A,1,1,", "\n", false},
        // A heartbeat has an empty JSON text: null stands in its place.
        {1, 0, true, ZEQ_MSGTYPE_HEARTBEAT,
                "{\"msgType\":0x01,\"clRecvTime\":12.000000034,\"ioPickTime\":13.000000056,\"msgData\":null}\n", "",
                false},
        // A type without a form: JSON keeps the line with null, CSV leaves it out.
        {1, 0, false, 0x70, "{\"msgType\":0x70,\"clRecvTime\":12.000000034,\"msgData\":null}\n", "", true},
        {2, 0, false, 0x70, "", "", true},
        {0, 0, false, ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT, "", "", false},
        {5, 0, true, ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT, "", "", false},
    };
    const ZeqTimespec32 recv = {12, 34};
    const ZeqTimespec32 pick = {13, 56};
    for (const LineCase &c : cases) {
        const int32_t bodySize = c.msgId == ZEQ_MSGTYPE_HEARTBEAT ? 0 : static_cast<int32_t>(l1.size());
        SMsgHead head = {0, c.msgId, 0, 0, bodySize};
        std::vector<char> buf(ZEQ_MD_LINE_MAX_TEXT, '\0');
        int32_t pocLineNo = 0;
        const ZeqMdLine line = ZeqMdLine_Append(buf.data(), c.format, c.isSimplify, head, l1.data(), recv,
                c.hasPick ? &pick : nullptr, &pocLineNo);
        const std::string text(buf.data(), static_cast<size_t>(line.length));
        const std::string name = std::to_string(c.format) + "/" + std::to_string(c.isSimplify) + "/"
                + std::to_string(c.hasPick) + "/" + std::to_string(c.msgId) + " " + text;
        EXPECT_EQ(line.isRefused, c.isRefused) << name;
        EXPECT_EQ(text.rfind(c.pPrefix, 0), 0u) << name;
        const std::string suffix = c.pSuffix;
        EXPECT_TRUE(text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0)
                << name;
        if (std::string(c.pPrefix).empty()) {
            EXPECT_EQ(line.length, 0) << name;
        }
    }
}

// Binary is the head and body as received; acceptance-test lines count themselves.
TEST(ZeqMdLine, BinaryAndPoc) {
    const ZeqL1Snapshot snapshot = pev_test::mdSimSnapshot(1, 1, 600000, 3);
    SMsgHead head = {0, ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT, 0, 0, static_cast<int32_t>(sizeof(snapshot))};
    std::vector<char> buf(ZEQ_MD_LINE_MAX_TEXT, '\0');
    const ZeqTimespec32 recv = {1, 2};
    int32_t pocLineNo = 0;
    ZeqMdLine line = ZeqMdLine_Append(buf.data(), 3, 0, head, &snapshot, recv, nullptr, &pocLineNo);
    ASSERT_EQ(line.length, static_cast<int32_t>(sizeof(head) + sizeof(snapshot)));
    EXPECT_EQ(memcmp(buf.data(), &head, sizeof(head)), 0);
    EXPECT_EQ(memcmp(buf.data() + sizeof(head), &snapshot, sizeof(snapshot)), 0);

    line = ZeqMdLine_Append(buf.data(), 4, 0, head, &snapshot, recv, nullptr, &pocLineNo);
    EXPECT_GT(line.length, 1);
    EXPECT_EQ(buf[static_cast<size_t>(line.length) - 1], '\n');
    EXPECT_EQ(pocLineNo, 1);
    // A type the acceptance-test format does not carry appends nothing and counts no line.
    head.msgId = ZEQ_MSGTYPE_TRADING_SESSION_STATUS;
    line = ZeqMdLine_Append(buf.data(), 4, 0, head, &snapshot, recv, nullptr, &pocLineNo);
    EXPECT_EQ(line.length, 0);
    EXPECT_FALSE(line.isRefused);
    EXPECT_EQ(pocLineNo, 1);
}

}  // namespace
