// An order-side channel connected to the scripted peer, with the logon's fields set by hand, and
// the peer's end of it.
#ifndef PEV_TESTS_PEV_API_PEV_ORDER_FIXTURE_HPP
#define PEV_TESTS_PEV_API_PEV_ORDER_FIXTURE_HPP

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "net/general_client_env/general_client_env.h"
#include "net/nuv_socket_connect.h"
#include "pev_api/pev_api_msg_types.h"
#include "pev_api/pev_api_session_data.h"
#include "net/socket_message/socket_message.h"
#include "support/framed_peer.hpp"

namespace pev_order_test {

inline constexpr char kUsername[] = "trader01";

// SetUp connects, so a test starts with a live channel. connect() may be called again for another
// channel type, and the listening peer stays the same.
class OrderChannelTest : public testing::Test {
protected:
    void SetUp() override {
        // The member has no initializer, and connect() begins by destroying the record, so it must
        // be zeroed first.
        memset(&channel, 0, sizeof(channel));
        connect(PEV_CHANNEL_TYPE_ORDER);
    }
    void TearDown() override { SGeneralClient_Destory(&channel); }

    void connect(uint8_t channelType) {
        SGeneralClient_Destory(&channel);
        SSocketChannelInfo info = {};
        ASSERT_GE(SNet_ConnectToUri3(peer.uri().c_str(), nullptr, &info, nullptr), 0);
        ASSERT_EQ(SGeneralClient_InitBaseSessionData2(&channel, &info, 65536, 1, 1), 1);
        // Client and peer share one thread here: the connection is completed by the system's
        // listen queue before accept() is called.
        conn = peer.accept();
        ASSERT_TRUE(conn.valid());
        channel.channelType = channelType;
        channel.clEnvId = 3;
        snprintf(channel.senderCompId, sizeof(channel.senderCompId), "%s", kUsername);
        // Fixed values, because the key for password changes is derived from these two ids and a
        // test recomputes it.
        data().sessionId = 0x1234567890ull;
        data().preLogonClientId = 77;
    }

    PevApiSessionData &data() { return *reinterpret_cast<PevApiSessionData *>(channel.apiData); }

    // One message from the client: its head and body.
    struct Message {
        SMsgHead head;
        std::string body;
    };
    Message readMessage(int timeoutMs = 3000) {
        Message m = {};
        const std::string head = conn.read(sizeof(SMsgHead), timeoutMs);
        // A timeout or close gives a short head. The body is then skipped, and msgSize -1 marks
        // the failure.
        if (head.size() != sizeof(SMsgHead)) {
            m.head.msgId = 0;
            m.head.msgSize = -1;
            return m;
        }
        memcpy(&m.head, head.data(), sizeof(m.head));
        m.body = conn.read(static_cast<size_t>(m.head.msgSize), timeoutMs);
        return m;
    }
    // True when the client sent nothing within the time.
    bool nothingSent(int timeoutMs = 150) { return conn.read(1, timeoutMs).empty(); }

    pev_test::FramedPeer peer = pev_test::FramedPeer::tcp();
    pev_test::PeerConnection conn;
    SSessionInfo channel;
};

}  // namespace pev_order_test

#endif  // PEV_TESTS_PEV_API_PEV_ORDER_FIXTURE_HPP
