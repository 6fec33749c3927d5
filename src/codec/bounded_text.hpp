// A text written piece by piece into a caller's buffer with snprintf's semantics: never beyond
// the buffer, always terminated when the buffer has room for a NUL, and length() is what the
// whole text needs. The codecs' line printers and the statistics reports write through it.
#ifndef PEV_CODEC_BOUNDED_TEXT_HPP
#define PEV_CODEC_BOUNDED_TEXT_HPP

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "util/export.h"

namespace pev::codec {

class BoundedText {
public:
    BoundedText(char *pBuf, int32_t bufSize) : pBuf_(pBuf), cap_(pBuf != nullptr && bufSize > 0 ? bufSize : 0) {
        if (cap_ > 0) {
            pBuf_[0] = '\0';
        }
    }

    void appendf(const char *pFmt, ...) PEV_PRINTF(2, 3) {
        va_list ap;
        va_start(ap, pFmt);
        int n;
        if (len_ < cap_) {
            n = vsnprintf(pBuf_ + len_, static_cast<size_t>(cap_ - len_), pFmt, ap);
        } else {
            n = vsnprintf(nullptr, 0, pFmt, ap);
        }
        va_end(ap);
        if (n > 0) {
            len_ += n;
        }
    }

    // The text has reached the buffer's size: it was cut (or lacks room for its NUL).
    bool isCut() const { return len_ >= cap_; }
    // Drops the last character when it lies inside the buffer.
    void dropLast() {
        if (len_ > 0 && len_ < cap_) {
            pBuf_[--len_] = '\0';
        }
    }
    // Overwrites the last character when it lies inside the buffer; the length stays.
    void replaceLast(char c) {
        if (len_ > 0 && len_ < cap_) {
            pBuf_[len_ - 1] = c;
        }
    }
    // Terminates a cut text at the buffer's last byte.
    void cutAtEnd() {
        if (cap_ > 0) {
            pBuf_[cap_ - 1] = '\0';
        }
    }
    int64_t length64() const { return len_; }
    int32_t length() const { return len_ > INT32_MAX ? INT32_MAX : static_cast<int32_t>(len_); }

private:
    char *pBuf_;
    int64_t cap_;
    int64_t len_ = 0;
};

} // namespace pev::codec

#endif // PEV_CODEC_BOUNDED_TEXT_HPP
