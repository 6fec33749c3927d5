// The codecs' number printers: each writes one number into a scratch of at least kMaxNumberText
// bytes, exactly as the printf conversion named beside it would, and returns the end of what it
// wrote (no NUL). The output threads print every field of every message, and printf's format
// parsing costs more than the digits themselves.
#ifndef PEV_CODEC_TEXT_DIGITS_HPP
#define PEV_CODEC_TEXT_DIGITS_HPP

#include <charconv>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace pev::codec {

// The longest number any printer below writes: 20 digits and a sign.
constexpr size_t kMaxNumberText = 24;

// "%d", "%u", "%lld", "%llu", "%hhu", "%hhd": the value's type chooses the conversion.
template <typename T>
inline char *putDecimal(char *p, T v) {
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, char> && !std::is_same_v<T, bool>);
    return std::to_chars(p, p + kMaxNumberText, v).ptr;
}

// "%0*lld": at least width characters, zeros between the sign and the digits (width at most 20).
inline char *putZeroPadded(char *p, int64_t v, int width) {
    uint64_t magnitude = static_cast<uint64_t>(v);
    if (v < 0) {
        *p++ = '-';
        magnitude = 0 - magnitude;
        width--;
    }
    char digits[kMaxNumberText];
    const int n = static_cast<int>(std::to_chars(digits, digits + sizeof(digits), magnitude).ptr - digits);
    if (n < width) {
        memset(p, '0', static_cast<size_t>(width - n));
        p += width - n;
    }
    memcpy(p, digits, static_cast<size_t>(n));
    return p + n;
}

// "%lld.%09lld": seconds, a point and nanoseconds in nine digits. Takes kMaxNumberText * 2 bytes.
inline char *putSecondsNanos(char *p, int64_t sec, int64_t nsec) {
    p = putDecimal(p, sec);
    *p++ = '.';
    return putZeroPadded(p, nsec, 9);
}

} // namespace pev::codec

#endif // PEV_CODEC_TEXT_DIGITS_HPP
