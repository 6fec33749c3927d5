// Texts written into a too-small buffer: for every buffer size up to a few bytes beyond the whole
// text, the buffer is pre-filled with a marker byte and the encoder's text must be terminated
// within the buffer, be the start of the whole text and carry none of the marker; nor may any log
// line written meanwhile (the overflow lines quote the cut text).
#ifndef PEV_TESTS_CODEC_CUT_TEXT_SUPPORT_HPP
#define PEV_TESTS_CODEC_CUT_TEXT_SUPPORT_HPP

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "log/nuv_log_instance.h"
#include "support/process_helpers.hpp"

namespace cut_text {

constexpr char kMarker = '~';

// encode(pBuf, bufSize) writes one text; fromSize is the smallest buffer size tried.
inline void expectCutTextsEndAtTheirLength(const std::function<void(char *, int32_t)> &encode,
        int32_t fromSize = 1) {
    std::vector<char> big(1 << 20, kMarker);
    encode(big.data(), static_cast<int32_t>(big.size()));
    const std::string whole(big.data(), strnlen(big.data(), big.size()));
    ASSERT_LT(whole.size(), big.size() - 1);
    ASSERT_EQ(whole.find(kMarker), std::string::npos) << "the whole text holds the marker itself";

    SLog_SetLogMask(0);
    std::string logged;
    std::string failure;
    {
        pev_test::FdCapture out(1);
        pev_test::FdCapture err(2);
        for (int32_t size = fromSize; size <= static_cast<int32_t>(whole.size()) + 3 && failure.empty(); ++size) {
            std::vector<char> buf(static_cast<size_t>(size), kMarker);
            encode(buf.data(), size);
            const size_t len = strnlen(buf.data(), buf.size());
            const std::string text(buf.data(), len);
            if (len == buf.size()) {
                failure = "unterminated";
            } else if (text.find(kMarker) != std::string::npos) {
                failure = "the marker in the text";
            } else if (whole.compare(0, len, text) != 0) {
                failure = "not the start of the whole text";
            }
            if (!failure.empty()) {
                failure += " at bufSize " + std::to_string(size) + ": " + text;
            }
        }
        logged = out.text() + err.text();
    }
    SLog_SetLogMask(-1);
    EXPECT_EQ(failure, "");
    EXPECT_EQ(logged.find(kMarker), std::string::npos) << logged.substr(0, 4096);
}

} // namespace cut_text

#endif // PEV_TESTS_CODEC_CUT_TEXT_SUPPORT_HPP
