// The recorder's line of one message in each format, in-process through the tester's library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/zeq_md_sim.hpp"
#include "zeq_api/zeq_api_msg_types.h"
#include "zeq_tester/zeq_tester_line.hpp"

namespace {

struct LineCase {
    int32_t format;
    int32_t isSimplify;
    uint8_t msgId;
    const char *pPrefix;    // the line starts with it
    const char *pSuffix;    // and ends with it
    bool isRefused;
};

TEST(ZeqTesterLine, FormatTable) {
    const ZeqL1Snapshot snapshot = pev_test::mdSimSnapshot(1, 1, 600000, 3);
    const std::string l1(reinterpret_cast<const char *>(&snapshot), sizeof(snapshot));
    const LineCase cases[] = {
        {1, 0, ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT, "{\"msgType\":0x0A,\"clRecvTime\":12.000000034,\"msgData\":{", "}\n",
                false},
        {1, 1, ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT, "{\"msgType\":0x0A,\"msgData\":{", "}\n", false},
        {2, 0, ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT, "0x0A,12000000034,1,1,", "\n", false},
        {2, 1, ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT, "0x0A,1,1,", "\n", false},
        // A type without a form: JSON keeps the line with null, CSV leaves it out.
        {1, 0, 0x70, "{\"msgType\":0x70,\"clRecvTime\":12.000000034,\"msgData\":null}\n", "", true},
        {2, 0, 0x70, "", "", true},
        {0, 0, ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT, "", "", false},
    };
    for (const LineCase &c : cases) {
        SMsgHead head = {0, c.msgId, 0, 0, static_cast<int32_t>(l1.size())};
        std::vector<char> buf(ZEQ_TESTER_LINE_ENCODE_ROOM + 256, '\0');
        int32_t pocLineNo = 0;
        const ZeqTesterLine line = ZeqTesterLine_Append(buf.data(), c.format, c.isSimplify, head, l1.data(), 12, 34,
                &pocLineNo);
        const std::string text(buf.data(), static_cast<size_t>(line.length));
        EXPECT_EQ(line.isRefused, c.isRefused) << c.format << " " << text;
        EXPECT_EQ(text.rfind(c.pPrefix, 0), 0u) << c.format << " " << text;
        const std::string suffix = c.pSuffix;
        EXPECT_TRUE(text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0)
                << c.format << " " << text;
        if (std::string(c.pPrefix).empty()) {
            EXPECT_EQ(line.length, 0) << c.format;
        }
    }
}

// Binary is the head and body as received; acceptance-test lines count themselves.
TEST(ZeqTesterLine, BinaryAndPoc) {
    const ZeqL1Snapshot snapshot = pev_test::mdSimSnapshot(1, 1, 600000, 3);
    SMsgHead head = {0, ZEQ_MSGTYPE_L1_MARKET_DATA_SNAPSHOT, 0, 0, static_cast<int32_t>(sizeof(snapshot))};
    std::vector<char> buf(ZEQ_TESTER_LINE_ENCODE_ROOM + 256, '\0');
    int32_t pocLineNo = 0;
    ZeqTesterLine line = ZeqTesterLine_Append(buf.data(), 3, 0, head, &snapshot, 1, 2, &pocLineNo);
    ASSERT_EQ(line.length, static_cast<int32_t>(sizeof(head) + sizeof(snapshot)));
    EXPECT_EQ(memcmp(buf.data(), &head, sizeof(head)), 0);
    EXPECT_EQ(memcmp(buf.data() + sizeof(head), &snapshot, sizeof(snapshot)), 0);

    line = ZeqTesterLine_Append(buf.data(), 4, 0, head, &snapshot, 1, 2, &pocLineNo);
    EXPECT_GT(line.length, 1);
    EXPECT_EQ(buf[static_cast<size_t>(line.length) - 1], '\n');
    EXPECT_EQ(pocLineNo, 1);
    // A type the acceptance-test format does not carry appends nothing and counts no line.
    head.msgId = ZEQ_MSGTYPE_TRADING_SESSION_STATUS;
    line = ZeqTesterLine_Append(buf.data(), 4, 0, head, &snapshot, 1, 2, &pocLineNo);
    EXPECT_EQ(line.length, 0);
    EXPECT_FALSE(line.isRefused);
    EXPECT_EQ(pocLineNo, 1);
}

}  // namespace
