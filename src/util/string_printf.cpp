/*
 * Formats printf-style text into a bounded buffer and reports the length of the full text even
 * when it is cut. SStr_VSnprintf walks the format, copies plain runs and parses each conversion
 * into a fresh Spec before fetching its argument. Integers and floating-point values become digit
 * strings that normally meet in putNumber, which places sign, zeros and blanks; strings go through
 * formatString. One Output object takes all characters, so the count and the buffer bound are kept
 * in one place. The '!' flag also makes the width of numbers and strings an upper limit, at the
 * cost of digits or characters.
 */
#include "util/string_printf.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr char kLowerDigits[] = "0123456789abcdef";
constexpr char kUpperDigits[] = "0123456789ABCDEF";

// 2^64 - 1 has 22 octal digits, the longest integer output.
constexpr int32_t kMaxIntegerDigits = 22;
// The largest finite double has 309 integer digits, so only a larger long double can lose leading
// digits to this limit.
constexpr int32_t kMaxFloatIntegerDigits = 311;
constexpr int32_t kMaxFloatPrecision = 16;
constexpr int32_t kDefaultFloatPrecision = 6;
constexpr int32_t kNone = -1;

// Indexed by precision, so the table must reach kMaxFloatPrecision and every precision must be
// capped before it is used here.
constexpr uint64_t kPow10[kMaxFloatPrecision + 1] = {
    1ULL, 10ULL, 100ULL, 1000ULL, 10000ULL, 100000ULL, 1000000ULL, 10000000ULL, 100000000ULL,
    1000000000ULL, 10000000000ULL, 100000000000ULL, 1000000000000ULL, 10000000000000ULL,
    100000000000000ULL, 1000000000000000ULL, 10000000000000000ULL,
};

// Below this bound an integral value converts to uint64_t exactly; from it on that conversion
// would be undefined, and putBigIntegerDigits takes over.
constexpr long double kTwoPow64 = 18446744073709551616.0L;

// Collects the output: characters beyond the buffer are counted but not written.
class Output {
public:
    // One byte is set aside for the NUL, so a size of 1 yields an empty text. With a NULL buffer
    // or a size of 0 the object only counts. The initializer of capacity_ reads pBuf_, so pBuf_
    // must stay declared before it.
    Output(char *pBuf, size_t size) : pBuf_(pBuf && size > 0 ? pBuf : nullptr), capacity_(pBuf_ ? size - 1 : 0) {}

    void put(char c) {
        if (count_ < capacity_) {
            pBuf_[count_] = c;
        }
        ++count_;
    }

    void put(const char *p, size_t n) {
        // The test on n matters because formatInteger passes a null fraction pointer with length
        // 0. As count_ is below capacity_ here, the subtraction cannot wrap.
        if (n != 0 && count_ < capacity_) {
            memcpy(pBuf_ + count_, p, std::min(n, capacity_ - count_));
        }
        count_ += n;
    }

    void fill(char c, size_t n) {
        if (count_ < capacity_) {
            memset(pBuf_ + count_, c, std::min(n, capacity_ - count_));
        }
        count_ += n;
    }

    size_t count() const { return count_; }

    void terminate() {
        // count_ may lie far beyond the buffer, so the NUL goes to the smaller of the two
        // positions.
        if (pBuf_) {
            pBuf_[std::min(count_, capacity_)] = '\0';
        }
    }

private:
    char *pBuf_;
    size_t capacity_;
    size_t count_ = 0;
};

struct Spec {
    bool left = false;
    bool plus = false;
    bool blank = false;
    bool zero = false;
    bool fixed = false;
    // Only %n looks at this; "%hd" prints the whole int.
    bool isShort = false;
    bool isLong = false;
    bool isLongDouble = false;
    // kNone stands for "not given". A width of 0 has the same effect, but a precision of 0 is a
    // value of its own.
    int32_t width = kNone;
    int32_t precision = kNone;

    // The width a fixed-width conversion must not exceed, or kNone.
    int32_t fixedWidth() const { return fixed && width > 0 ? width : kNone; }

    // A minus wins over '+', and '+' over the blank. NUL means that no sign is printed or counted.
    char signOf(bool negative) const {
        return negative ? '-' : (plus ? '+' : (blank ? ' ' : '\0'));
    }
};

// The width must be known to be positive before the cast, since kNone would turn into a huge
// size_t.
inline size_t padding(int32_t width, size_t used) {
    return width > 0 && static_cast<size_t>(width) > used ? static_cast<size_t>(width) - used : 0;
}

// Leading and trailing blanks, the sign and zeros around a number's digits and its fraction
// text; the 0 flag turns the blanks into zeros behind the sign unless the number is left-justified.
struct NumberText {
    char sign;
    size_t zeros;
    const char *pDigits;
    size_t digitCount;
    const char *pFraction;
    size_t fractionLen;
};

// The caller has already subtracted sign, digits and fraction from pad. For -42, "%06d" arrives
// with a pad of 3, which becomes three zeros behind the sign: "-00042".
void putNumber(Output &out, const Spec &spec, const NumberText &number, size_t pad) {
    size_t zeros = number.zeros;
    if (spec.zero && !spec.left) {
        zeros = std::max(zeros, pad);
        pad = 0;
    }
    if (!spec.left) {
        out.fill(' ', pad);
    }
    if (number.sign) {
        out.put(number.sign);
    }
    out.fill('0', zeros);
    out.put(number.pDigits, number.digitCount);
    out.put(number.pFraction, number.fractionLen);
    if (spec.left) {
        out.fill(' ', pad);
    }
}

// Digits come out lowest first and are stored from the end of the array, so they need no reversal;
// the do loop gives zero its one digit. For 42, "%6.4d" adds two zeros and two blanks in front.
void formatInteger(Output &out, const Spec &spec, uint64_t magnitude, char sign, uint32_t base, const char *pSet) {
    char digits[kMaxIntegerDigits];
    int32_t n = 0;
    do {
        digits[kMaxIntegerDigits - ++n] = pSet[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0 && n < kMaxIntegerDigits);
    const char *pDigits = digits + kMaxIntegerDigits - n;
    const int32_t signLen = sign ? 1 : 0;
    int32_t precision = spec.precision;

    if (const int32_t width = spec.fixedWidth(); width != kNone) {
        const int32_t room = std::max(0, width - signLen);
        precision = std::min(precision, room);
        // A number too wide for a fixed width keeps its leading digits: "%!4d" prints 12345 as
        // "1234" and -12345 as "-123".
        if (n > room) {
            if (sign) {
                out.put(sign);
            }
            out.put(pDigits, static_cast<size_t>(room));
            return;
        }
    }
    const size_t zeros = precision > n ? static_cast<size_t>(precision - n) : 0;
    const size_t pad = padding(spec.width, static_cast<size_t>(signLen + std::max(precision, n)));
    putNumber(out, spec, {sign, zeros, pDigits, static_cast<size_t>(n), nullptr, 0}, pad);
}

void formatString(Output &out, const Spec &spec, const char *pText) {
    if (!pText) {
        pText = "(NULL)";
    }
    // The length matters only up to the width, so a string cut by a precision may lack its NUL.
    const size_t width = spec.width > 0 ? static_cast<size_t>(spec.width) : 0;
    const size_t pad = width > 0 ? width - strnlen(pText, width) : 0;
    // The limit covers blanks and text together: "%-6.4s" prints "ab" followed by two blanks, and
    // "%!4s" cuts "abcdef" to "abcd". Each subtraction from limit below takes off a count already
    // held to it, so none can wrap.
    size_t limit = SIZE_MAX;
    if (spec.fixedWidth() != kNone) {
        limit = width;
    } else if (spec.precision != kNone) {
        limit = static_cast<size_t>(spec.precision);
    }
    if (spec.left) {
        const size_t n = strnlen(pText, limit);
        out.put(pText, n);
        out.fill(' ', std::min(pad, limit - n));
    } else {
        const size_t blanks = std::min(pad, limit);
        out.fill(' ', blanks);
        out.put(pText, strnlen(pText, limit - blanks));
    }
}

// Decimal digits of an integral value of 2^64 or more, exact, from the lowest up, written
// backwards before pEnd; returns their count (at most kMaxFloatIntegerDigits, the lowest ones).
int32_t putBigIntegerDigits(long double value, char *pEnd) {
    constexpr uint32_t kLimbBase = 1000000000;
    constexpr int32_t kLimbDigits = 9;
    constexpr int32_t kMaxLimbs = (kMaxFloatIntegerDigits + kLimbDigits - 1) / kLimbDigits;
    int exponent = 0;
    const long double fraction = frexpl(value, &exponent);
    // frexpl returns a fraction from 0.5 to below 1, so the mantissa has its top bit set and the
    // value is the mantissa times 2^shift. For 2^64 the mantissa is 2^63 and shift is 1; the
    // caller's lower bound of 2^64 keeps shift positive.
    uint64_t mantissa = static_cast<uint64_t>(ldexpl(fraction, 64));
    int32_t shift = exponent - 64;

    // The value modulo 10^315 in base-10^9 limbs: carries only run upwards, so dropping the limbs
    // above the kept ones leaves the lowest digits exact.
    uint32_t limbs[kMaxLimbs];
    int32_t count = 0;
    bool truncated = false;
    for (; mantissa != 0; mantissa /= kLimbBase) {
        limbs[count++] = static_cast<uint32_t>(mantissa % kLimbBase);
    }
    while (shift > 0) {
        // A limb is below 2^30, so after a shift by 28 bits and with the carry added it stays well
        // inside 64 bits.
        const int32_t step = std::min(shift, 28);
        uint64_t carry = 0;
        for (int32_t i = 0; i < count; ++i) {
            const uint64_t cur = (static_cast<uint64_t>(limbs[i]) << step) + carry;
            limbs[i] = static_cast<uint32_t>(cur % kLimbBase);
            carry = cur / kLimbBase;
        }
        for (; carry != 0; carry /= kLimbBase) {
            if (count == kMaxLimbs) {
                truncated = true;
                break;
            }
            limbs[count++] = static_cast<uint32_t>(carry % kLimbBase);
        }
        shift -= step;
    }
    int32_t n = 0;
    for (int32_t i = 0; i < count && n < kMaxFloatIntegerDigits; ++i) {
        // Inner limbs need all nine digits, zeros included, while the top limb drops its leading
        // zeros. After a truncation the last limb is no longer the real top, so its zeros must be
        // printed too.
        const bool top = (i == count - 1) && !truncated;
        uint32_t limb = limbs[i];
        for (int32_t d = 0; d < kLimbDigits && n < kMaxFloatIntegerDigits && (!top || limb != 0); ++d) {
            *--pEnd = static_cast<char>('0' + limb % 10);
            limb /= 10;
            ++n;
        }
    }
    return n;
}

// A non-negative value split into its integer digits and its fraction rounded to the precision.
struct FixedPoint {
    char digits[kMaxFloatIntegerDigits];
    // Points into digits of the same object, so a copied FixedPoint would still refer to the
    // original's array.
    const char *pInteger;
    int32_t integerLen;
    uint64_t fraction;      // the fraction times 10^precision
};

void toFixedPoint(long double magnitude, int32_t precision, FixedPoint *pOut) {
    long double integral = floorl(magnitude);
    // The cast below cuts off the decimals, so adding a half rounds. The tiny excess over a half
    // also lifts ties stored just too low: the double 0.15 lies slightly under 0.15, yet with
    // precision 1 it gives 2 and prints as "0.2".
    const long double scaled = (magnitude - integral) * static_cast<long double>(kPow10[precision]) + 0.50000000000001;
    pOut->fraction = static_cast<uint64_t>(scaled);
    // Rounding can fill the fraction completely. 9.996 with precision 2 gives 100, which carries
    // over to 10 and 00. With precision 0 the same step rounds the integer part and leaves a
    // fraction of 0.
    if (pOut->fraction >= kPow10[precision]) {
        integral += 1;
        pOut->fraction -= kPow10[precision];
    }
    char *pEnd = pOut->digits + kMaxFloatIntegerDigits;
    if (integral < kTwoPow64) {
        uint64_t value = static_cast<uint64_t>(integral);
        int32_t n = 0;
        do {
            pEnd[-++n] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        pOut->integerLen = n;
    } else {
        pOut->integerLen = putBigIntegerDigits(integral, pEnd);
    }
    pOut->pInteger = pEnd - pOut->integerLen;
}

void formatFloat(Output &out, const Spec &spec, long double value) {
    // Negative zero and NaN are not below zero and get no minus; negative infinity does, and
    // prints as "-0.000000" by default.
    const char sign = spec.signOf(value < 0);
    // NaN and infinities have no digits of their own; they print as a zero magnitude.
    const long double magnitude = std::isfinite(value) ? fabsl(value) : 0.0L;
    int32_t precision = spec.precision < 0 ? kDefaultFloatPrecision : std::min(spec.precision, kMaxFloatPrecision);
    const int32_t signLen = sign ? 1 : 0;
    // The decimal point counts as part of the fraction and disappears together with it at
    // precision 0.
    auto fractionLen = [](int32_t p) { return p > 0 ? p + 1 : 0; };

    FixedPoint fixedPoint;
    toFixedPoint(magnitude, precision, &fixedPoint);
    if (const int32_t width = spec.fixedWidth(); width != kNone) {
        // Round again with fewer fraction digits until the value fits; rounding up may add an
        // integer digit, so the room is measured anew each time.
        while (precision > 0 && signLen + fixedPoint.integerLen + fractionLen(precision) > width) {
            // The room is smaller than the current precision whenever the loop runs, so the loop
            // ends. Each pass rounds the original magnitude, not the shortened digits. "%!6.3f"
            // prints 123.456 as "123.46"; "%!4.2f" takes 99.96 through 100.0 to "100" with one
            // blank before it.
            const int32_t room = width - signLen - fixedPoint.integerLen - 1;
            precision = room >= 1 ? room : 0;
            toFixedPoint(magnitude, precision, &fixedPoint);
        }
        // Even without a fraction the integer part is too wide, so just its leading digits are
        // kept. The width is at least 1 here, so room for the sign is certain.
        if (signLen + fixedPoint.integerLen > width) {
            if (sign) {
                out.put(sign);
            }
            out.put(fixedPoint.pInteger, static_cast<size_t>(width - signLen));
            return;
        }
    }
    char fraction[kMaxFloatPrecision + 1];
    fraction[0] = '.';
    uint64_t rest = fixedPoint.fraction;
    // Filling from the right keeps leading zeros: a fraction of 5 with precision 2 becomes ".05".
    for (int32_t i = precision; i >= 1; --i) {
        fraction[i] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    }
    const auto integerLen = static_cast<size_t>(fixedPoint.integerLen);
    const auto fractionTextLen = static_cast<size_t>(fractionLen(precision));
    const size_t pad = padding(spec.width, static_cast<size_t>(signLen) + integerLen + fractionTextLen);
    putNumber(out, spec, {sign, 0, fixedPoint.pInteger, integerLen, fraction, fractionTextLen}, pad);
}

// A decimal width or precision; saturates instead of overflowing on absurd texts.
int32_t readDecimal(const char **ppFmt) {
    int64_t value = 0;
    const char *p = *ppFmt;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Capping after each digit keeps the next multiplication within int64_t. Without any digit
        // the result is 0, so "%.f" asks for precision 0.
        value = std::min<int64_t>(value * 10 + (*p - '0'), INT32_MAX);
    }
    *ppFmt = p;
    return static_cast<int32_t>(value);
}

// Flags may repeat and come in any order; '#' is accepted without effect.
bool applyFlag(Spec *pSpec, char c) {
    switch (c) {
        case '-': pSpec->left = true; return true;
        case '+': pSpec->plus = true; return true;
        case ' ': pSpec->blank = true; return true;
        case '0': pSpec->zero = true; return true;
        case '!': pSpec->fixed = true; return true;
        case '#': return true;
        default: return false;
    }
}

}  // namespace

extern "C" {

int32_t SStr_VSnprintf(char *pBuf, size_t size, const char *pFmt, va_list args) {
    Output out(pBuf, size);
    if (!pFmt) {
        out.terminate();
        return 0;
    }
    va_list ap;
    // Arguments are taken from a copy, so the caller's list is not advanced and stays the caller's
    // to end.
    va_copy(ap, args);
    const char *p = pFmt;
    while (*p) {
        if (*p != '%') {
            // strchrnul returns the terminating NUL when no '%' is left, so the last run needs no
            // special case.
            const char *pRun = strchrnul(p, '%');
            out.put(p, static_cast<size_t>(pRun - p));
            p = pRun;
            continue;
        }
        ++p;
        Spec spec;
        // A leading 0 is taken as a flag here, so "%08d" leaves just the 8 for the width.
        while (applyFlag(&spec, *p)) {
            ++p;
        }
        if (*p == '*') {
            const int32_t width = va_arg(ap, int);
            // A negative width from the arguments counts as not given and does not switch on left
            // justification.
            spec.width = width < 0 ? kNone : width;
            ++p;
        } else if (*p >= '0' && *p <= '9') {
            spec.width = readDecimal(&p);
        }
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                const int32_t precision = va_arg(ap, int);
                spec.precision = precision < 0 ? kNone : precision;
                ++p;
            } else {
                spec.precision = readDecimal(&p);
            }
        }
        // Length letters may be repeated and mixed. One 'l' has the same effect as two: integer
        // conversions then read a 64-bit argument.
        for (;; ++p) {
            if (*p == 'h') {
                spec.isShort = true;
            } else if (*p == 'l') {
                spec.isLong = true;
            } else if (*p == 'L') {
                spec.isLongDouble = true;
            } else {
                break;
            }
        }
        const char conversion = *p;
        // A format that ends inside a conversion drops that conversion and keeps the text produced
        // so far.
        if (conversion == '\0') {
            break;
        }
        ++p;
        switch (conversion) {
            case 'd':
            case 'i': {
                const int64_t value = spec.isLong ? va_arg(ap, long long) : va_arg(ap, int);
                // Negating in unsigned arithmetic avoids overflow for the lowest value, whose
                // magnitude of 2^63 does not fit an int64_t.
                const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
                formatInteger(out, spec, magnitude, spec.signOf(value < 0), 10, kLowerDigits);
                break;
            }
            case 'p': {
                // Pointers print as signed hexadecimal without a "0x" prefix, so an address with
                // its top bit set appears with a minus.
                const auto value = static_cast<int64_t>(reinterpret_cast<intptr_t>(va_arg(ap, void *)));
                const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
                formatInteger(out, spec, magnitude, spec.signOf(value < 0), 16, kLowerDigits);
                break;
            }
            case 'u':
            case 'o':
            case 'x':
            case 'X': {
                const uint64_t value = spec.isLong ? va_arg(ap, unsigned long long) : va_arg(ap, unsigned int);
                const uint32_t base = conversion == 'u' ? 10 : (conversion == 'o' ? 8 : 16);
                // The NUL sign makes '+' and the blank flag ineffective for unsigned conversions.
                formatInteger(out, spec, value, '\0', base, conversion == 'X' ? kUpperDigits : kLowerDigits);
                break;
            }
            case 'c':
                // Width and flags are ignored here, and a NUL character is written and counted
                // like any other.
                out.put(static_cast<char>(va_arg(ap, int)));
                break;
            case 's':
                formatString(out, spec, va_arg(ap, const char *));
                break;
            // All five letters print in plain decimal notation; none produces an exponent.
            case 'f':
            case 'e':
            case 'E':
            case 'g':
            case 'G':
                formatFloat(out, spec, spec.isLongDouble ? va_arg(ap, long double) : va_arg(ap, double));
                break;
            case 'n': {
                // The count includes characters that did not fit the buffer. A null pointer skips
                // the store but still uses up its argument, which keeps later conversions in step.
                const size_t count = out.count();
                if (spec.isLong) {
                    if (auto *pCount = va_arg(ap, int64_t *)) {
                        *pCount = static_cast<int64_t>(count);
                    }
                } else if (spec.isShort) {
                    if (auto *pCount = va_arg(ap, short *)) {
                        *pCount = static_cast<short>(count);
                    }
                } else if (auto *pCount = va_arg(ap, int *)) {
                    *pCount = static_cast<int>(std::min<size_t>(count, INT32_MAX));
                }
                break;
            }
            case '%':
                out.put('%');
                break;
            case 'w':
                // Swallows the character after it, but never the end of the format.
                if (*p) {
                    ++p;
                }
                break;
            // An unknown letter prints nothing and takes no argument; parsing resumes right behind
            // it, so "%zu" prints just "u".
            default:
                break;
        }
    }
    va_end(ap);
    out.terminate();
    // A result of size or more tells the caller that the text was cut.
    return static_cast<int32_t>(std::min<size_t>(out.count(), INT32_MAX));
}

int32_t SStr_Snprintf(char *pBuf, size_t size, const char *pFmt, ...) {
    va_list args;
    va_start(args, pFmt);
    const int32_t ret = SStr_VSnprintf(pBuf, size, pFmt, args);
    va_end(args);
    return ret;
}

}  // extern "C"
