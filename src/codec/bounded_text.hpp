// A text written piece by piece into a caller's buffer with snprintf's semantics: never beyond
// the buffer, always terminated when the buffer has room for a NUL, and length() is what the
// whole text needs. The codecs' line printers and the statistics reports write through it:
// appendf() for the rare lines, the typed pieces of print() and columns() for the lines the
// output threads write per message (printf's format parsing would cost more than the digits).
#ifndef PEV_CODEC_BOUNDED_TEXT_HPP
#define PEV_CODEC_BOUNDED_TEXT_HPP

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "codec/text_copy.hpp"
#include "codec/text_digits.hpp"
#include "util/export.h"

namespace pev::codec {

// The pieces print() and columns() write besides integers (whose type names their conversion,
// as for printf's "%d", "%llu" or "%hhu") and single characters ("%c"):
// a text field up to its NUL or its width ("%.*s" of the field, a control character as '?'),
struct FieldText {
    const char *p;
    size_t width;
};
template <size_t N>
FieldText fieldText(const char (&field)[N]) {
    return {field, N};
}
// a character field ("%c", a control character as '?'; NUL, an unset field, as nothing: printed
// as itself it would end the line for every reader that measures it as a C text),
struct FieldChar {
    char c;
};
// a text of known length (a literal),
struct Literal {
    const char *p;
    size_t n;
};
template <size_t N>
constexpr Literal literal(const char (&text)[N]) {
    return {text, N - 1};
}
// "%0*lld" and "%lld.%09lld".
struct ZeroPadded {
    int64_t v;
    int width;
};
struct SecondsNanos {
    int64_t sec;
    int64_t nsec;
};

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

    // The pieces one after the other.
    template <typename... Pieces>
    void print(const Pieces &...pieces) {
        (add(pieces), ...);
    }
    // The pieces joined by commas.
    template <typename First, typename... Pieces>
    void columns(const First &first, const Pieces &...pieces) {
        add(first);
        ((add(','), add(pieces)), ...);
    }

    // n bytes at the text's end, as much of them as fits.
    void put(const char *p, size_t n) {
        append(p, n, copyRaw);
    }

    template <typename T>
    void add(T v) requires(std::is_integral_v<T> && !std::is_same_v<T, char> && !std::is_same_v<T, bool>) {
        if (cap_ - len_ > static_cast<int64_t>(kMaxNumberText)) {
            // room for any number and its NUL: print in place
            char *const pEnd = putDecimal(pBuf_ + len_, v);
            *pEnd = '\0';
            len_ = pEnd - pBuf_;
        } else {
            char tmp[kMaxNumberText];
            put(tmp, static_cast<size_t>(putDecimal(tmp, v) - tmp));
        }
    }
    void add(char c) {
        if (len_ + 1 < cap_) {
            pBuf_[len_] = c;
            pBuf_[len_ + 1] = '\0';
        }
        len_++;
    }
    void add(const FieldText &t) { append(t.p, strnlen(t.p, t.width), copyPrintable); }
    void add(FieldChar f) {
        if (f.c != '\0') {
            add(printableChar(f.c));
        }
    }
    void add(const Literal &t) { put(t.p, t.n); }
    void add(const ZeroPadded &z) {
        char tmp[kMaxNumberText];
        put(tmp, static_cast<size_t>(putZeroPadded(tmp, z.v, z.width) - tmp));
    }
    void add(const SecondsNanos &t) {
        char tmp[2 * kMaxNumberText];
        put(tmp, static_cast<size_t>(putSecondsNanos(tmp, t.sec, t.nsec) - tmp));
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
    template <typename Copy>
    void append(const char *p, size_t n, Copy copy) {
        if (len_ + 1 < cap_) {
            pBuf_[len_ + static_cast<int64_t>(appendBounded(pBuf_, cap_, len_, p, n, copy))] = '\0';
        }
        len_ += static_cast<int64_t>(n);
    }

    char *pBuf_;
    int64_t cap_;
    int64_t len_ = 0;
};

} // namespace pev::codec

#endif // PEV_CODEC_BOUNDED_TEXT_HPP
