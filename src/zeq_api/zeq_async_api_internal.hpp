// What the asynchronous market-data API's sources share.
#ifndef PEV_ZEQ_API_ZEQ_ASYNC_API_INTERNAL_HPP
#define PEV_ZEQ_API_ZEQ_ASYNC_API_INTERNAL_HPP

#include <cstdint>

#include "zeq_api/zeq_async_api.h"

namespace pev::zeq::async {

// The endpoint's last error becomes the market-data API's (and errno when positive).
void copyEndpointError();
// The market-data API's part of the context, or NULL (with the endpoint's last error) for an
// invalid context.
ZeqAsyncApiContextExt *extOf(SAsyncContext *pAsyncContext);
// The market-data API's part of a channel, or NULL for a channel without one.
ZeqAsyncApiChannelExt *channelExtOf(SAsyncChannel *pAsyncChannel);

// The local list of a channel just registered (its subscription configuration already copied
// by the endpoint): reset and stamped with the library's version. TRUE / FALSE (the list's
// tables could not be set up).
int32_t initChannelExt(ZeqAsyncApiChannelExt *pExt);

// The built-in query channel of a fresh context: its mutex ready, no socket.
int32_t initBuiltinQryChannel(ZeqAsyncApiContextExt *pExt);
// Opens the built-in query channel under its mutex with the stored configuration. TRUE / FALSE.
int32_t initBuiltinQryChannelWithLock(SAsyncContext *pAsyncContext);
// The stop's step: the query socket closed under the mutex when the channel was ever used; the
// session stays.
void closeBuiltinQryChannel(ZeqAsyncApiContextExt *pExt);
// The release's step: the query session destroyed when the channel was ever used.
void releaseBuiltinQryChannel(ZeqAsyncApiContextExt *pExt);

// The lock of a channel's local list: held around each change and by the filter per datagram.
class ListLock {
public:
    explicit ListLock(ZeqAsyncApiChannelExt *pExt) noexcept;
    ~ListLock();
    ListLock(const ListLock &) = delete;
    ListLock &operator=(const ListLock &) = delete;
    ListLock(ListLock &&other) noexcept : pLock_(other.pLock_) { other.pLock_ = nullptr; }

private:
    int32_t *pLock_;
};

// The filter of the Filterable loops: true when the list lets the message through. The list's
// lock must be held.
bool isSubscribed(const ZeqSubscribeList &list, const SMsgHead &head, const void *pBody);

// The filter's verdicts on the messages of one datagram, in their order.
class DatagramVerdicts {
public:
    // A datagram of 64 KiB holds at most this many messages (8-byte heads, empty bodies).
    static constexpr int32_t kMaxMessages = 8192;

    void clear() {
        count_ = 0;
        next_ = 0;
    }
    void add(bool isPassing) {
        if (count_ < kMaxMessages) {
            bits_[count_ >> 6] = isPassing ? bits_[count_ >> 6] | (uint64_t{1} << (count_ & 63))
                                           : bits_[count_ >> 6] & ~(uint64_t{1} << (count_ & 63));
            ++count_;
        }
    }
    // The verdict on the next message handed out; a message beyond the judged ones does not pass.
    bool next() {
        const int32_t i = next_++;
        return i < count_ && ((bits_[i >> 6] >> (i & 63)) & 1);
    }

private:
    uint64_t bits_[kMaxMessages / 64] = {};
    int32_t count_ = 0;
    int32_t next_ = 0;
};

// Judges the unread messages of the session's datagram (framed as the datagram walk frames them)
// under the list's lock, taken once.
void judgeDatagram(DatagramVerdicts &verdicts, ZeqAsyncApiChannelExt *pExt, const SSessionInfo *pSessionInfo);

}  // namespace pev::zeq::async

#endif  // PEV_ZEQ_API_ZEQ_ASYNC_API_INTERNAL_HPP
