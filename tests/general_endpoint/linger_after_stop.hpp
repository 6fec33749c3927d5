// A callback that stops (or releases) its own context from inside and then goes on reading the
// built-in query session's receive buffer for a while before it returns, as a customer's clean-up
// would. Api names the API's stop, release, last error and query-session reference.
#ifndef PEV_TESTS_GENERAL_ENDPOINT_LINGER_AFTER_STOP_HPP
#define PEV_TESTS_GENERAL_ENDPOINT_LINGER_AFTER_STOP_HPP

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "net/general_endpoint/nuv_general_endpoint.h"

namespace endpoint_test {

template <typename Api>
struct LingerAfterStop {
    SAsyncContext *ctx = nullptr;
    bool isRelease = false;             // releases instead of stopping
    std::atomic<bool> isStopped{false};
    std::atomic<bool> isReturned{false};
    std::atomic<bool> hadQueryBuffer{false};
    std::atomic<int32_t> releaseError{-1};

    void run(SAsyncChannel *pChannel) {
        if (isStopped.load()) {
            return;
        }
        SSessionInfo *pQry = Api::queryRef(ctx, pChannel);
        const char *pBuf = pQry ? pQry->recvBuf.buffer : nullptr;
        hadQueryBuffer = pBuf != nullptr;
        if (isRelease) {
            Api::release(ctx);
            releaseError = Api::lastError();
        } else {
            Api::stop(ctx);
        }
        isStopped = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (pBuf) {
            volatile char first = pBuf[0];
            (void) first;
        }
        isReturned = true;
    }

    static int32_t onMsg(SSessionInfo *pSession, SMsgHead *, void *, void *pParams) {
        static_cast<LingerAfterStop *>(pParams)->run(static_cast<SAsyncChannel *>(pSession->pAsyncChannel));
        return 0;
    }
    static int32_t onConnect(SAsyncChannel *pChannel, void *pParams) {
        static_cast<LingerAfterStop *>(pParams)->run(pChannel);
        return 0;
    }

    // Waits generously for a flag of the callback's.
    static bool waitFor(const std::atomic<bool> &flag) {
        for (int i = 0; i < 1500 && !flag.load(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return flag.load();
    }
};

}  // namespace endpoint_test

#endif  // PEV_TESTS_GENERAL_ENDPOINT_LINGER_AFTER_STOP_HPP
