// The multicast side of the market-data simulator: datagrams of a 16-byte ZeqUdpPktHead with a
// rising pktSeq and packed messages, sent to one group. Chosen sequence numbers are dropped,
// sent twice or held back behind the next datagram, the sequence restarts on demand, and hostile
// datagrams go out on demand.
// Multicast leaves the host only inside the private network namespace the test entered first.
#ifndef PEV_TESTS_SUPPORT_ZEQ_MD_MCAST_HPP
#define PEV_TESTS_SUPPORT_ZEQ_MD_MCAST_HPP

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/zeq_md_sim.hpp"

namespace pev_test {

// What happens to chosen sequence numbers.
struct MdMcastFaults {
    std::set<uint64_t> dropped;         // never sent
    std::set<uint64_t> duplicated;      // sent twice in a row
    std::set<uint64_t> reordered;       // sent after the next datagram
};

// Datagrams no server should send.
enum class MdMcastHostile : uint8_t {
    kEmpty,             // no byte at all
    kShort,             // 10 bytes, less than the head
    kNegativeSize,      // a good message, then one whose msgSize is -8
    kPastEnd,           // a good message, then one claiming a byte more than the datagram holds
};

class ZeqMdMcast {
public:
    // group: "239.x.y.z"; the first datagram carries pktSeq firstSeq.
    ZeqMdMcast(std::string group, int port, uint64_t firstSeq = 1);
    ~ZeqMdMcast();
    ZeqMdMcast(const ZeqMdMcast &) = delete;
    ZeqMdMcast &operator=(const ZeqMdMcast &) = delete;

    // "udp-mcast://<group>:<port>"
    std::string uri() const;
    void setFaults(MdMcastFaults faults) { faults_ = std::move(faults); }
    // A server restart: the next datagram carries pktSeq firstSeq again.
    void restartSeq(uint64_t firstSeq) { nextSeq_ = firstSeq; }

    // One datagram of the messages under the next pktSeq, as the faults say; returns its pktSeq.
    uint64_t publish(const std::vector<MdSimMessage> &messages);
    // Sends a datagram still held back for reordering.
    void flush();
    // A hostile datagram; it takes the next pktSeq when it has a head.
    void sendHostile(MdMcastHostile kind);

    // The bytes of a datagram: the head with msgCnt and pktSeq, then the messages packed.
    static std::string datagram(uint64_t pktSeq, const std::vector<MdSimMessage> &messages);

private:
    void sendBytes(const std::string &bytes);

    std::string group_;
    int port_;
    int fd_ = -1;
    uint64_t nextSeq_;
    MdMcastFaults faults_;
    std::optional<std::string> held_;
};

}  // namespace pev_test

#endif  // PEV_TESTS_SUPPORT_ZEQ_MD_MCAST_HPP
