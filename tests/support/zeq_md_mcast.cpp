/*
 * Gives each published datagram the next pktSeq and sends it through one UDP socket to the group.
 * publish() decides by sequence number what happens to a datagram; one held back stays in held_
 * until publish() next sends something or flush() is called. Hostile datagrams with a head draw on
 * the same counter but leave held_ alone.
 */
#include "support/zeq_md_mcast.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "net/socket_message/socket_message.h"
#include "zeq_api/zeq_api_session_records.h"

namespace pev_test {
namespace {

std::string headBytes(int32_t msgSize, uint8_t msgId) {
    SMsgHead head = {};
    head.msgId = msgId;
    head.msgSize = msgSize;
    return std::string(reinterpret_cast<const char *>(&head), sizeof(head));
}

}  // namespace

ZeqMdMcast::ZeqMdMcast(std::string group, int port, uint64_t firstSeq)
        : group_(std::move(group)), port_(port), nextSeq_(firstSeq) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        throw std::runtime_error("multicast sender socket");
    }
}

ZeqMdMcast::~ZeqMdMcast() {
    close(fd_);
}

std::string ZeqMdMcast::uri() const {
    return "udp-mcast://" + group_ + ":" + std::to_string(port_);
}

std::string ZeqMdMcast::datagram(uint64_t pktSeq, const std::vector<MdSimMessage> &messages) {
    ZeqUdpPktHead head = {};
    head.msgCnt = static_cast<int32_t>(messages.size());
    head.pktSeq = pktSeq;
    std::string bytes(reinterpret_cast<const char *>(&head), sizeof(head));
    for (const MdSimMessage &m : messages) {
        bytes += headBytes(static_cast<int32_t>(m.body.size()), m.msgId) + m.body;
    }
    return bytes;
}

void ZeqMdMcast::sendBytes(const std::string &bytes) {
    struct sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port_));
    inet_pton(AF_INET, group_.c_str(), &to.sin_addr);
    if (sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<struct sockaddr *>(&to), sizeof(to))
            != static_cast<ssize_t>(bytes.size())) {
        throw std::runtime_error("multicast send to " + group_);
    }
}

uint64_t ZeqMdMcast::publish(const std::vector<MdSimMessage> &messages) {
    const uint64_t seq = nextSeq_++;
    // A dropped number is still used up, so receivers see a gap: with 5 dropped, 4 is followed by
    // 6. Returning here also leaves a held datagram waiting.
    if (faults_.dropped.count(seq) != 0) {
        return seq;
    }
    const std::string bytes = datagram(seq, messages);
    // Only one datagram can wait. With 3 and 4 both set to be reordered, 3 is held, 4 goes out at
    // once and flush() then sends 3.
    if (faults_.reordered.count(seq) != 0 && !held_) {
        held_ = bytes;
        return seq;
    }
    sendBytes(bytes);
    if (faults_.duplicated.count(seq) != 0) {
        sendBytes(bytes);
    }
    flush();
    return seq;
}

void ZeqMdMcast::flush() {
    if (held_) {
        // Emptied before the send, so that a send that throws does not leave the datagram to go
        // out later.
        const std::string bytes = std::move(*held_);
        held_.reset();
        sendBytes(bytes);
    }
}

void ZeqMdMcast::sendHostile(MdMcastHostile kind) {
    const MdSimMessage good = {1, "good"};
    switch (kind) {
    case MdMcastHostile::kEmpty:
        sendBytes(std::string());
        return;
    case MdMcastHostile::kShort:
        sendBytes(std::string(10, '\1'));
        return;
    case MdMcastHostile::kNegativeSize:
        // Offset 28 is the second message's head, after 16 bytes of datagram head, 8 of the first
        // message's head and its 4-byte body. msgCnt still says 2.
        sendBytes(datagram(nextSeq_++, {good, good}) .replace(16 + 8 + 4, 8, headBytes(-8, 2)));
        return;
    case MdMcastHostile::kPastEnd:
        sendBytes(datagram(nextSeq_++, {good, good}).replace(16 + 8 + 4, 8, headBytes(5, 2)));
        return;
    }
}

}  // namespace pev_test
