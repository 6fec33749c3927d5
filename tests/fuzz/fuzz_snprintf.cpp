// SStr_Snprintf over fuzzed conversions and arguments: each input builds conversions from the
// format grammar (flags, width, precision, length, conversion) with literal text around them,
// and passes each the argument of the type it reads.
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "util/string_printf.h"

namespace {

// Doubles each '%' and drops NUL bytes, so random text can neither open a conversion of its own
// nor cut the format short at c_str(): the raw text "5%d" becomes "5%%d" and prints as it was,
// reading no argument.
std::string literal(const std::string &raw) {
    std::string s;
    for (char c : raw) {
        if (c == '%') {
            s += "%%";
        } else if (c != '\0') {
            s += c;
        }
    }
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t size) {
    pev_fuzz::ByteReader in(pData, size);
    static const char kFlags[] = "-+ 0#!";
    static const char kConversions[] = "diuoxXpcsfeEgGn%";
    static const char *const kLengths[] = {"", "h", "l", "ll", "L"};
    char buf[512];
    while (!in.empty()) {
        // text() takes a length byte even when it returns nothing, so each pass uses up input and
        // the loop ends.
        std::string fmt = literal(in.text(8)) + "%";
        const uint8_t flags = in.byte();
        // Bits 0 to 5 each add one flag, in the order of kFlags: 0x09 gives "-0". Bits 6 and 7 are
        // ignored.
        for (int b = 0; b < 6; ++b) {
            if (flags & (1 << b)) {
                fmt += kFlags[b];
            }
        }
        const uint8_t width = in.byte();
        // An even byte leaves the width out; an odd one gives 1 to 199, so 255 becomes 55.
        if (width % 2) {
            fmt += std::to_string(width % 200);
        }
        const uint8_t precision = in.byte();
        if (precision % 2) {
            fmt += "." + std::to_string(precision % 40);
        }
        // The array's closing NUL is left out of the modulus; strchr below would find a NUL and
        // take it for a float conversion.
        const char conversion = kConversions[in.byte() % (sizeof(kConversions) - 1)];
        const char *pLength = kLengths[in.byte() % 5];
        const bool isFloat = strchr("feEgG", conversion) != nullptr;
        // The length must agree with the argument passed further down: floats keep only "L", and
        // "L" on anything else becomes "ll".
        if (isFloat) {
            pLength = *pLength == 'L' ? "L" : "";
        } else if (*pLength == 'L') {
            pLength = "ll";
        }
        fmt += pLength;
        fmt += conversion;
        fmt += literal(in.text(8));
        // An odd byte offers the whole buffer. An even one reads a second byte as the size, 0 to
        // 255, which brings in truncation and the zero size.
        const size_t outSize = in.byte() % 2 ? sizeof(buf) : in.byte() % sizeof(buf);
        const std::string text = in.text(64);
        const int64_t integer = in.value<int64_t>();
        const double real = in.value<double>();
        const bool isLong = pLength[0] == 'l';

        int32_t n = 0;
        switch (conversion) {
            // "h" shares the int call, since a short passes through variable arguments as an int.
            case 'd': case 'i': case 'u': case 'o': case 'x': case 'X': case 'c':
                n = isLong ? SStr_Snprintf(buf, outSize, fmt.c_str(), static_cast<long long>(integer))
                           : SStr_Snprintf(buf, outSize, fmt.c_str(), static_cast<int>(integer));
                break;
            case 'p':
                n = SStr_Snprintf(buf, outSize, fmt.c_str(), reinterpret_cast<void *>(static_cast<intptr_t>(integer)));
                break;
            case 's':
                // An odd integer passes a null string instead of the text.
                n = SStr_Snprintf(buf, outSize, fmt.c_str(), (integer & 1) ? nullptr : text.c_str());
                break;
            case 'n': {
                // As wide as the longest integer length, so a store of any shorter one stays
                // inside it.
                long long target = 0;
                n = SStr_Snprintf(buf, outSize, fmt.c_str(), &target);
                break;
            }
            case '%':
                n = SStr_Snprintf(buf, outSize, fmt.c_str());
                break;
            default:
                n = pLength[0] == 'L' ? SStr_Snprintf(buf, outSize, fmt.c_str(), static_cast<long double>(real))
                                      : SStr_Snprintf(buf, outSize, fmt.c_str(), real);
                break;
        }
        // A size of 0 leaves no room for a terminator, so only the return value is checked then.
        if (n < 0 || (outSize > 0 && memchr(buf, '\0', outSize) == nullptr)) {
            abort();
        }
    }
    return 0;
}
