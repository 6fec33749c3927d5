/*
 * Turns text into integers, floating-point values and booleans, formats numbers back into text,
 * and checks number syntax without converting. Integer parsing drops leading zeros, converts to 64
 * bits, requires that only blanks follow, and then narrows to the caller's type; the unit parser
 * trims its text, takes off a unit letter and builds on that same path. Parsers with an output
 * pointer write it only on success and return 0 or a negative error number, while the unit and
 * boolean parsers return the value itself.
 */
#include "util/string_convert.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "util/char_class.hpp"
#include "util/result.hpp"
#include "util/string_helpers.h"

namespace {

using pev::isBlank;

constexpr int32_t kBadText = -EBADF;
constexpr int32_t kOutOfRange = -ERANGE;
constexpr int64_t kUnittedFailure = INT32_MIN;

// Leading zeros are skipped so that the C library never sees an octal prefix; the zero of "0x"
// and of "0." is given back so that hexadecimal and fractions keep their meaning.
const char *skipLeadingZeros(const char *p) {
    // Remembers the last character passed, since a zero can be given back only when it stands
    // directly before the 'x' or '.'. "007" becomes "7", "00x1F" becomes "0x1F" and "0.5" stays
    // whole; "000" ends at the NUL, which parseInteger takes as 0.
    const char *pLastSkipped = nullptr;
    while (*p == '0' || isBlank(*p)) {
        pLastSkipped = p++;
    }
    if ((*p == 'x' || *p == '.') && pLastSkipped && *pLastSkipped == '0') {
        return p - 1;
    }
    return p;
}

inline uint32_t digitValue(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<uint32_t>(c - '0');
    }
    // Setting bit 0x20 folds upper case to lower. Letters past 'f' give 16 or more and other
    // characters 99, so both fail the caller's "less than base" test and end the number.
    const char lower = static_cast<char>(c | 0x20);
    return (lower >= 'a' && lower <= 'z') ? static_cast<uint32_t>(lower - 'a' + 10) : 99;
}

template <uint32_t kBase>
inline uint32_t digitOf(char c) {
    if constexpr (kBase <= 10) {
        // A character below '0', the NUL included, wraps to a huge unsigned value, so the single
        // comparison with the base rejects it as well.
        return static_cast<uint32_t>(static_cast<uint8_t>(c) - '0');
    } else {
        return digitValue(c);
    }
}

// kSafeDigits digits of the base always fit in 64 bits, so only the ones behind them need the
// overflow checks; a constant base lets the compiler turn the multiplications into shifts and adds.
template <uint32_t kBase, int32_t kSafeDigits>
const char *accumulateDigits(const char *s, uint64_t *pMagnitude, bool *pOverflow) {
    uint64_t magnitude = 0;
    uint32_t d;
    for (int32_t n = 0; n < kSafeDigits && (d = digitOf<kBase>(*s)) < kBase; ++n, ++s) {
        magnitude = magnitude * kBase + d;
    }
    bool overflow = false;
    // Reads the current digit again, because the first loop may have stopped on its count without
    // looking at it. The overflow flag is sticky and the loop runs on to the last digit, so the
    // returned end is right even for a number too large.
    for (; (d = digitOf<kBase>(*s)) < kBase; ++s) {
        overflow |= __builtin_mul_overflow(magnitude, kBase, &magnitude);
        overflow |= __builtin_add_overflow(magnitude, d, &magnitude);
    }
    *pMagnitude = magnitude;
    *pOverflow = overflow;
    return s;
}

// The C library's base-0 conversion (optional sign, "0x" or "0X" hexadecimal, leading 0 octal,
// all digits consumed even past the range), written out so that the hot configuration and wire
// paths avoid the locale lookups of strtoll and never depend on a stale errno. *ppEnd is where
// the number ends, or p itself when there is none.
bool convertBase0(const char *p, int64_t *pValue, const char **ppEnd) {
    const char *s = p;
    const bool negative = *s == '-';
    if (*s == '-' || *s == '+') {
        ++s;
    }
    uint32_t base = 10;
    // A hex digit must follow the prefix. For a bare "0x" only the "0" is converted, as octal, and
    // the end is left at the 'x', which parseInteger then refuses as bad text.
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && pev::isHexDigit(s[2])) {
        base = 16;
        s += 2;
    } else if (s[0] == '0') {
        base = 8;
    }
    const char *pDigits = s;
    uint64_t magnitude = 0;
    bool overflow = false;
    switch (base) {
        // The safe counts follow from 64 bits: nineteen nines stay below 2^64, 16 hex digits fill
        // exactly 64 bits and 21 octal digits take 63. Raising one of them would let an overflow
        // pass unnoticed.
        case 10: s = accumulateDigits<10, 19>(s, &magnitude, &overflow); break;
        case 16: s = accumulateDigits<16, 16>(s, &magnitude, &overflow); break;
        default: s = accumulateDigits<8, 21>(s, &magnitude, &overflow); break;
    }
    // Without digits the end goes back before the sign, so a lone "-" is left over as unconverted
    // text and the caller reports it as bad.
    if (s == pDigits) {
        *ppEnd = p;
        return true;
    }
    *ppEnd = s;
    // The negative range reaches one further, so "-9223372036854775808" is accepted while the same
    // digits without the sign are out of range. The negation is done unsigned because that
    // magnitude has no positive int64_t.
    const uint64_t limit = negative ? (UINT64_C(1) << 63) : static_cast<uint64_t>(INT64_MAX);
    if (overflow || magnitude > limit) {
        return false;
    }
    *pValue = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

template <typename R>
int32_t parseInteger(const char *pText, R *pOut) {
    if (unlikely(!pText || !pOut)) {
        return pev::fail(EINVAL);
    }
    const char *p = skipLeadingZeros(pText);
    // Empty, blank and all-zero texts end up here and count as a successful 0.
    if (*p == '\0') {
        *pOut = 0;
        return 0;
    }
    int64_t value = 0;
    const char *pEnd = nullptr;
    if (!convertBase0(p, &value, &pEnd)) {
        // The C library reports this in errno too, and callers may look there.
        errno = ERANGE;
        return kOutOfRange;
    }
    if (!pev::isOnlyBlanks(pEnd)) {
        return kBadText;
    }
    // Narrows to the caller's type: "3000000000" converts well in 64 bits but is out of range for
    // an int32_t.
    if (value < std::numeric_limits<R>::min() || value > std::numeric_limits<R>::max()) {
        return kOutOfRange;
    }
    *pOut = static_cast<R>(value);
    return 0;
}

template <typename R, R (*kConvert)(const char *, char **)>
int32_t parseFloat(const char *pText, R *pOut) {
    if (unlikely(!pText || !pOut)) {
        return pev::fail(EINVAL);
    }
    if (*pText == '\0') {
        *pOut = 0;
        return 0;
    }
    // The strto functions set errno on a range error but never clear it, so a leftover ERANGE
    // would look like a failure of this conversion. Other errno values are left as they were.
    if (errno == ERANGE) {
        errno = 0;
    }
    char *pEnd = nullptr;
    const R value = kConvert(pText, &pEnd);
    if (errno == ERANGE) {
        return kOutOfRange;
    }
    if (!pev::isOnlyBlanks(pEnd)) {
        return kBadText;
    }
    *pOut = value;
    return 0;
}

// to_chars writes no terminator but returns the end of its output, which is where the NUL goes.
// The longest decimal text is INT64_MIN with 20 characters.
template <typename T>
char *integerToText(char *pBuf, T value, int base) {
    // 24 bytes hold any 64-bit value in decimal or hexadecimal; callers size their buffers for that.
    *std::to_chars(pBuf, pBuf + 24, value, base).ptr = '\0';
    return pBuf;
}

// Says whether "0x" is not recognised, selects hexadecimal when present, or must be there.
enum class HexPrefix { kNever, kOptional, kRequired };

struct NumberForm {
    HexPrefix hexPrefix;
    bool allowPoint;
};

bool isUnitLetter(char c, bool hex) {
    switch (c) {
        case 'B': case 'b':
            // Digits are consumed before the unit is looked at, so this matters after a blank:
            // "0x1 B" is refused while "1 B" passes.
            return !hex;    // after "0x" a B is a hex digit, never a unit
        case 'G': case 'g': case 'K': case 'k': case 'M': case 'm': case 'W': case 'w':
            return true;
        default:
            return false;
    }
}

// Checks the form only, not the range: a hundred digits match although SStr_Strtoll would refuse
// them. Blanks may stand before the sign, after the sign or prefix, and around the unit, and just
// the lower-case "0x" counts as a prefix.
bool matchesNumber(const char *p, NumberForm form, bool allowUnit) {
    if (!p || !*p) {
        return false;
    }
    p = pev::skipBlanks(p);
    if (*p == '+' || *p == '-') {
        ++p;
    }
    const bool hex = form.hexPrefix != HexPrefix::kNever && p[0] == '0' && p[1] == 'x';
    if (hex) {
        p += 2;
    } else if (form.hexPrefix == HexPrefix::kRequired) {
        return false;
    }
    p = pev::skipBlanks(p);
    int32_t digits = 0;
    bool point = false;
    for (;; ++p) {
        if (hex ? pev::isHexDigit(*p) : pev::isDigit(*p)) {
            ++digits;
        } else if (*p == '.' && form.allowPoint && !point) {
            point = true;
        } else {
            break;
        }
    }
    // At least one digit is needed, so with a point allowed "5." and ".5" match but "." does not;
    // blank text fails too, unlike in the parsers.
    if (digits == 0) {
        return false;
    }
    p = pev::skipBlanks(p);
    if (allowUnit && isUnitLetter(*p, hex)) {
        p = pev::skipBlanks(p + 1);
    }
    // One unit letter at most: in "10KB" the 'B' is left over and the text is refused.
    return *p == '\0';
}

int64_t unitMultiplier(char c) {
    switch (c) {
        case 'K': case 'k': return 1024;
        case 'M': case 'm': return 1048576;
        case 'G': case 'g': return 1073741824;
        case 'W': case 'w': return 10000;
        case 'B': case 'b': return 1;
        // 0 marks a letter that is no unit, distinct from the 1 of 'B', which still has to be
        // stripped.
        default: return 0;
    }
}

}  // namespace

extern "C" {

int32_t SStr_Strtoi(const char *pText, int32_t *pOut) {
    return parseInteger(pText, pOut);
}

int32_t SStr_Strtol(const char *pText, long *pOut) {
    return parseInteger(pText, pOut);
}

int32_t SStr_Strtoll(const char *pText, int64_t *pOut) {
    return parseInteger(pText, pOut);
}

int32_t SStr_Strtof(const char *pText, float *pOut) {
    const int32_t ret = parseFloat<float, strtof>(pText, pOut);
    // Bad text is reported in errno here as well; the double and long double versions give it only
    // as the return value.
    if (ret == kBadText) {
        errno = EBADF;
    }
    return ret;
}

int32_t SStr_Strtod(const char *pText, double *pOut) {
    return parseFloat<double, strtod>(pText, pOut);
}

int32_t SStr_Strtold(const char *pText, long double *pOut) {
    return parseFloat<long double, strtold>(pText, pOut);
}

char *SStr_ItoStr(char *pBuf, int32_t value) {
    return integerToText(pBuf, value, 10);
}

char *SStr_LtoStr(char *pBuf, long value) {
    return integerToText(pBuf, value, 10);
}

char *SStr_LltoStr(char *pBuf, int64_t value) {
    return integerToText(pBuf, value, 10);
}

char *SStr_XtoStr(char *pBuf, int32_t value) {
    // Converted as unsigned, so -1 gives "ffffffff" instead of a signed "-1".
    return integerToText(pBuf, static_cast<uint32_t>(value), 16);
}

char *SStr_LdtoStr(char *pBuf, int32_t precision, long double value) {
    // The small addend pushes a tie upward: 0.125 with precision 2 prints "0.13", where the exact
    // tie would round to the even "0.12". Nothing bounds the length here, so pBuf must hold the
    // whole text.
    sprintf(pBuf, "%.*Lf", precision, value + 1e-7);
    return pBuf;
}

char *SStr_FixedLdtoStr(char *pBuf, int32_t width, int32_t precision, long double value) {
    // A negative width writes the NUL alone instead of an unbounded text.
    const size_t size = width > 0 ? static_cast<size_t>(width) + 1 : 1;
    // Width is a limit on the characters, not a padding: 123.456 with width 4 and precision 2 is
    // cut from "123.46" to "123.". pBuf needs width + 1 bytes.
    snprintf(pBuf, size, "%.*Lf", precision, value + 1e-7);
    return pBuf;
}

int32_t SStr_IsDecimalInteger(const char *pText) {
    return matchesNumber(pText, {HexPrefix::kNever, false}, false);
}

int32_t SStr_IsHexInteger(const char *pText) {
    return matchesNumber(pText, {HexPrefix::kRequired, false}, false);
}

int32_t SStr_IsInteger(const char *pText, int32_t allowUnit) {
    return matchesNumber(pText, {HexPrefix::kOptional, false}, allowUnit != 0);
}

int32_t SStr_IsNumeric(const char *pText, int32_t allowUnit) {
    return matchesNumber(pText, {HexPrefix::kOptional, true}, allowUnit != 0);
}

int64_t SStr_ParseUnittedInteger2(const char *pText, int32_t defaultValue) {
    char work[64];
    const int32_t len = pev::copyTrimmed(pText, work);
    if (len == 0) {
        return defaultValue;
    }
    int64_t multiplier = 1;
    // A single character is never taken as a unit, so "K" alone goes to the integer parser and
    // fails.
    if (len > 1) {
        const char last = work[len - 1];
        // In "0x1B" the last letter is a digit and the result is 27; stripping it would leave 1.
        // Other units still apply after hexadecimal, so "0x1K" is 1024.
        const bool hexDigitB = work[0] == '0' && work[1] == 'x' && (last == 'B' || last == 'b');
        const int64_t unit = unitMultiplier(last);
        if (unit != 0 && !hexDigitB) {
            multiplier = unit;
            work[len - 1] = '\0';
        }
    }
    int64_t value = 0;
    int64_t product = 0;
    // "2K" gives 2 * 1024 = 2048; "9000000000G" parses but its product passes the 64-bit range and
    // fails.
    if (SStr_Strtoll(work, &value) != 0 || __builtin_mul_overflow(value, multiplier, &product)) {
        return kUnittedFailure;
    }
    return product;
}

int64_t SStr_ParseUnittedInteger(const char *pText) {
    return SStr_ParseUnittedInteger2(pText, 0);
}

// Gives 1, 0, the default for empty text, or the negative kBadText. That last one is non-zero, so
// callers must compare with 1 instead of testing for truth.
int32_t SStr_ParseBoolean2(const char *pText, int32_t defaultValue) {
    char work[64];
    const int32_t len = pev::copyTrimmed(pText, work);
    if (len == 0) {
        return defaultValue;
    }
    if (len == 1) {
        switch (work[0]) {
            case 'Y': case 'y': case '1': return 1;
            case 'N': case 'n': case '0': return 0;
            default: return kBadText;
        }
    }
    static constexpr struct {
        const char *pWord;
        int32_t value;
    } kWords[] = {{"true", 1}, {"yes", 1}, {"false", 0}, {"no", 0}};
    for (const auto &w : kWords) {
        if (SStr_Strncasecmp(work, w.pWord, UINT32_MAX) == 0) {
            return w.value;
        }
    }
    return kBadText;
}

int32_t SStr_ParseBoolean(const char *pText) {
    return SStr_ParseBoolean2(pText, 0);
}

}  // extern "C"
