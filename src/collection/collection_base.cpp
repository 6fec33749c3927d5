/*
 * Supplies the stock key callbacks of the collections, together with the power-of-two arithmetic
 * for sizes. Copiers and printers are thin exported functions, many stamped out by macros, over a
 * few shared templates. Number printers check the buffer, then the key, then copy the key into a
 * local value and format it. Nothing here allocates or keeps state: text goes into the caller's
 * buffer, or is a constant or the key itself.
 */
#include "collection/collection_base.h"

#include <cstdio>
#include <cstring>
#include <type_traits>

namespace {

// Both rounding functions scan this one table so that they always agree on the boundaries.
constexpr uint32_t kPowers[32] = {
    1u << 0, 1u << 1, 1u << 2, 1u << 3, 1u << 4, 1u << 5, 1u << 6, 1u << 7,
    1u << 8, 1u << 9, 1u << 10, 1u << 11, 1u << 12, 1u << 13, 1u << 14, 1u << 15,
    1u << 16, 1u << 17, 1u << 18, 1u << 19, 1u << 20, 1u << 21, 1u << 22, 1u << 23,
    1u << 24, 1u << 25, 1u << 26, 1u << 27, 1u << 28, 1u << 29, 1u << 30, 1u << 31,
};

// Finds the first table entry not below n. For n = 5 the entries 1, 2 and 4 are passed and 8 stops
// the scan, giving 3. Above 2^31 no entry stops it and the result is 32, one past the table.
uint32_t powerIndexFor(uint32_t n) {
    uint32_t k = 0;
    // The bound is tested first, so kPowers[32] is never read.
    while (k < 32 && kPowers[k] < n) {
        ++k;
    }
    return k;
}

// The width is a compile-time constant and memcpy asks no alignment, so keys may sit at any
// address; source and destination must not overlap.
template <size_t Width>
inline void *copyFixed(void *pDst, const void *pSrc) {
    memcpy(pDst, pSrc, Width);
    return pDst;
}

// The text a printer hands back when it has nowhere to write: never a dangling or unterminated buffer.
constexpr char kEmptyText[] = "";

// One byte is enough for the terminator. Passing this test also keeps bufSize - 1 from going
// negative and makes the casts to size_t harmless.
inline bool hasRoom(const char *pBuf, int32_t bufSize) {
    return pBuf && bufSize >= 1;
}

// The shared frame of the value printers: nowhere to write gives the static empty text, a NULL
// key the empty text in pBuf; otherwise print(value) formats into pBuf.
template <typename T, typename Print>
const char *printValue(char *pBuf, int32_t bufSize, const void *pKey, Print print) {
    if (!hasRoom(pBuf, bufSize)) {
        return kEmptyText;
    }
    if (!pKey) {
        pBuf[0] = '\0';
        return pBuf;
    }
    T value;
    // The key may be unaligned, so it is copied out rather than read through a cast pointer.
    memcpy(&value, pKey, sizeof(T));
    print(value);
    return pBuf;
}

template <typename T>
const char *printInteger(char *pBuf, int32_t bufSize, const void *pKey) {
    // Widening to 64 bits lets one format per signedness serve every width. snprintf cuts a long
    // number but still terminates it: 12345 in a 4-byte buffer becomes "123".
    return printValue<T>(pBuf, bufSize, pKey, [&](T value) {
        if constexpr (std::is_signed_v<T>) {
            snprintf(pBuf, static_cast<size_t>(bufSize), "%lld", static_cast<long long>(value));
        } else {
            snprintf(pBuf, static_cast<size_t>(bufSize), "%llu", static_cast<unsigned long long>(value));
        }
    });
}

// Two 8-byte members without padding, so copying this struct reads exactly the 16 bytes of a wide
// key.
struct WideHalves {
    unsigned long long first;
    unsigned long long second;
};

const char *printWide(char *pBuf, int32_t bufSize, const void *pKey) {
    return printValue<WideHalves>(pBuf, bufSize, pKey, [&](WideHalves value) {
        snprintf(pBuf, static_cast<size_t>(bufSize), "0x%llX%llX", value.first, value.second);
    });
}

}  // namespace

extern "C" {

uint32_t SCollectionBase_GetPoweredSize(uint32_t n) {
    const uint32_t k = powerIndexFor(n);
    // Index 32 has no entry, so the size stays at 2^31 and is then smaller than n.
    return k < 32 ? kPowers[k] : kPowers[31];
}

// Not clamped as the size is: a caller must handle 32 before shifting a 32-bit value by it.
uint32_t SCollectionBase_GetPowerCount(uint32_t n) {
    return powerIndexFor(n);
}

#define PEV_DEFINE_COPIER(name, width)                                  \
    void *name(void *pDst, const void *pSrc, int32_t /*len*/) {         \
        return copyFixed<width>(pDst, pSrc);                            \
    }
PEV_DEFINE_COPIER(SCopier_Int8, 1)
PEV_DEFINE_COPIER(SCopier_Uint8, 1)
PEV_DEFINE_COPIER(SCopier_Int16, 2)
PEV_DEFINE_COPIER(SCopier_Uint16, 2)
PEV_DEFINE_COPIER(SCopier_Int32, 4)
PEV_DEFINE_COPIER(SCopier_Uint32, 4)
PEV_DEFINE_COPIER(SCopier_Int64, 8)
PEV_DEFINE_COPIER(SCopier_Uint64, 8)
PEV_DEFINE_COPIER(SCopier_Int128, 16)
PEV_DEFINE_COPIER(SCopier_Uint128, 16)
#undef PEV_DEFINE_COPIER

const char *SPrinter_String(char * /*pBuf*/, int32_t /*bufSize*/, const void *pKey, int32_t /*keyLen*/) {
    // No copy is made, so the text lives as long as the key, and a NULL key comes back as NULL.
    return static_cast<const char *>(pKey);
}

const char *SPrinter_Char(char *pBuf, int32_t bufSize, const void *pKey, int32_t keyLen) {
    if (!hasRoom(pBuf, bufSize)) {
        return kEmptyText;
    }
    int32_t n = 0;
    if (pKey) {
        const char *pText = static_cast<const char *>(pKey);
        // One byte is kept for the terminator: keyLen 10 with bufSize 8 copies at most 7
        // characters. A negative keyLen copies none.
        const int32_t limit = keyLen < bufSize - 1 ? keyLen : bufSize - 1;
        // The limit is tested before the character is read, so a key that fills its field without
        // a NUL is not overrun.
        while (n < limit && pText[n] != '\0') {
            pBuf[n] = pText[n];
            ++n;
        }
    }
    pBuf[n] = '\0';
    return pBuf;
}

const char *SPrinter_Binary(char *pBuf, int32_t bufSize, const void *pKey, int32_t keyLen) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    if (!hasRoom(pBuf, bufSize)) {
        return kEmptyText;
    }
    // Two digits a byte after reserving the terminator: bufSize 8 fits 3 bytes, and sizes 1 and 2
    // fit none.
    const int32_t fit = (bufSize - 1) / 2;
    const int32_t n = pKey ? (keyLen < fit ? keyLen : fit) : 0;
    const uint8_t *pBytes = static_cast<const uint8_t *>(pKey);
    char *p = pBuf;
    for (int32_t i = 0; i < n; ++i) {
        *p++ = kHex[pBytes[i] >> 4];
        *p++ = kHex[pBytes[i] & 0x0F];
    }
    *p = '\0';
    return pBuf;
}

#define PEV_DEFINE_INT_PRINTER(name, type)                                              \
    const char *name(char *pBuf, int32_t bufSize, const void *pKey, int32_t /*keyLen*/) { \
        return printInteger<type>(pBuf, bufSize, pKey);                                 \
    }
PEV_DEFINE_INT_PRINTER(SPrinter_Int8, int8_t)
PEV_DEFINE_INT_PRINTER(SPrinter_Uint8, uint8_t)
PEV_DEFINE_INT_PRINTER(SPrinter_Int16, int16_t)
PEV_DEFINE_INT_PRINTER(SPrinter_Uint16, uint16_t)
PEV_DEFINE_INT_PRINTER(SPrinter_Int32, int32_t)
PEV_DEFINE_INT_PRINTER(SPrinter_Uint32, uint32_t)
PEV_DEFINE_INT_PRINTER(SPrinter_Int64, int64_t)
PEV_DEFINE_INT_PRINTER(SPrinter_Uint64, uint64_t)
#undef PEV_DEFINE_INT_PRINTER

const char *SPrinter_Int128(char *pBuf, int32_t bufSize, const void *pKey, int32_t /*keyLen*/) {
    // The sign is not interpreted: a key of all one bits prints as 0x and 32 F digits, the same as
    // its unsigned twin.
    return printWide(pBuf, bufSize, pKey);
}

const char *SPrinter_Uint128(char *pBuf, int32_t bufSize, const void *pKey, int32_t /*keyLen*/) {
    return printWide(pBuf, bufSize, pKey);
}

}  // extern "C"
