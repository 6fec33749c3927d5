// The codecs' printer of one JSON object into a caller's buffer with snprintf's semantics: it
// never writes more than the buffer's size (NUL included), always terminates a non-empty buffer,
// and counts the length the whole text would have had, so a caller spots a cut text by
// length >= size. Texts go out as they stand, bounded by their field, without escaping; only a
// control character prints as '?', so that an object stays on its one line.
#ifndef PEV_CODEC_JSON_TEXT_WRITER_HPP
#define PEV_CODEC_JSON_TEXT_WRITER_HPP

#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "codec/text_copy.hpp"
#include "codec/text_digits.hpp"
#include "pev_api/pev_api_base_records.h"

namespace pev::codec {

// A record read from a body of len bytes: bytes the body lacks read as zeros.
template <typename R>
R loadRecord(const void *pBody, int64_t len) {
    static_assert(std::is_trivially_copyable_v<R>);
    R r;
    memset(&r, 0, sizeof(R));
    if (pBody != nullptr && len > 0) {
        memcpy(&r, pBody, len < static_cast<int64_t>(sizeof(R)) ? static_cast<size_t>(len) : sizeof(R));
    }
    return r;
}

class JsonTextWriter {
public:
    JsonTextWriter(char *pBuf, int32_t bufSize) : pBuf_(pBuf), cap_(bufSize > 0 ? bufSize : 0) {
        raw("{", 1);
    }

    // Integers in decimal, as "%d" and "%u" of their value print them.
    void u8(const char *pKey, uint8_t v) { integer(pKey, v); }
    void i8(const char *pKey, int8_t v) { integer(pKey, v); }
    void i32(const char *pKey, int32_t v) { integer(pKey, v); }
    void u32(const char *pKey, uint32_t v) { integer(pKey, v); }
    void i64(const char *pKey, int64_t v) { integer(pKey, v); }
    void u64(const char *pKey, uint64_t v) { integer(pKey, v); }

    // Seconds, a point and nine-digit nanoseconds ("%d.%09d").
    void time(const char *pKey, const PevTimespec32 &t) {
        char tmp[2 * kMaxNumberText];
        keyed(pKey, tmp, static_cast<size_t>(putSecondsNanos(tmp, t.tv_sec, t.tv_nsec) - tmp));
    }

    // One integer without key, as an array element.
    template <typename T>
    void value(T v) {
        char tmp[kMaxNumberText];
        raw(tmp, static_cast<size_t>(putDecimal(tmp, v) - tmp));
    }

    // The field's text up to its NUL or its width, whichever comes first, in double quotes.
    void text(const char *pKey, const char *pText, size_t width) {
        key(pKey);
        raw("\"", 1);
        append(pText, strnlen(pText, width), copyPrintable);
        raw("\"", 1);
    }

    // Closes the object (with the trailing blank unless told otherwise) and terminates the text;
    // the full would-be length.
    int32_t finish(bool withBlank = true) {
        raw("} ", withBlank ? 2 : 1);
        return terminate();
    }
    // Terminates the text as it stands (an opening part left open for its caller to continue).
    int32_t terminate() {
        if (cap_ > 0) {
            pBuf_[len_ < cap_ ? len_ : cap_ - 1] = '\0';
        }
        return len_ > INT32_MAX ? INT32_MAX : static_cast<int32_t>(len_);
    }

    // Nesting: a keyed object or array, and objects as array elements.
    void beginObject(const char *pKey) {
        key(pKey);
        raw("{", 1);
        first_ = true;
    }
    void beginArray(const char *pKey) {
        key(pKey);
        raw("[", 1);
        first_ = true;
    }
    void beginElement() {
        if (!first_) {
            raw(",", 1);
        }
        raw("{", 1);
        first_ = true;
    }
    void end(char closer) {
        raw(&closer, 1);
        first_ = false;
    }

    // A list stops when fewer than 5 bytes of room remain after an element.
    bool isNearlyFull() const { return cap_ - len_ <= 4; }
    // Ends a list that overflowed: the text ends where the written length ends (bytes between it
    // and the buffer's last byte are the caller's old ones and no part of the text), and the
    // buffer's last byte is NUL.
    void cutAtEnd() {
        if (cap_ > 0) {
            terminate();
            pBuf_[cap_ - 1] = '\0';
        }
    }
    int64_t length() const { return len_; }

    void raw(const char *p, size_t n) {
        append(p, n, copyRaw);
    }


    void hex64(const char *pKey, uint64_t v) { number(pKey, "%" PRIX64, v); }

    // A value formatted by the caller (a fixed width, a hexadecimal prefix), printed unquoted.
    void keyed(const char *pKey, const char *pValue, size_t n) {
        key(pKey);
        raw(pValue, n);
    }

private:
    template <typename Copy>
    void append(const char *p, size_t n, Copy copy) {
        appendBounded(pBuf_, cap_, len_, p, n, copy);
        len_ += static_cast<int64_t>(n);
    }

    template <typename T>
    void integer(const char *pKey, T v) {
        char tmp[kMaxNumberText];
        keyed(pKey, tmp, static_cast<size_t>(putDecimal(tmp, v) - tmp));
    }

    template <typename T>
    void number(const char *pKey, const char *pFmt, T v) {
        char tmp[32];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        const int n = snprintf(tmp, sizeof(tmp), pFmt, v);
#pragma GCC diagnostic pop
        keyed(pKey, tmp, static_cast<size_t>(n));
    }

    void key(const char *pKey) {
        if (!first_) {
            raw(",", 1);
        }
        first_ = false;
        raw("\"", 1);
        raw(pKey, strlen(pKey));
        raw("\":", 2);
    }


    char *pBuf_;
    int64_t cap_;
    int64_t len_ = 0;
    bool first_ = true;
};

} // namespace pev::codec

#endif // PEV_CODEC_JSON_TEXT_WRITER_HPP
