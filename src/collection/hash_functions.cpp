#include "collection/hash_functions.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "util/charmap.h"

namespace {

constexpr uint32_t kFnvPrime = 16777619u;
constexpr uint32_t kDjbSeed = 5381u;

// Byte views: as-is, folded through the kit's case table, or sign-extended as the two older
// hashes read them.
struct AsUnsigned {
    static uint32_t get(uint8_t c) { return c; }
};
struct AsFolded {
    static uint32_t get(uint8_t c) { return _charmap[c]; }
};
struct AsSigned {
    static uint32_t get(uint8_t c) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c))); }
};

// kMultiplier: non-zero for the multiply-add steps, whose rounds may be folded together.
struct Times33Step {
    static constexpr uint32_t kMultiplier = 33;
    static uint32_t next(uint32_t h, uint32_t c) { return h * 33u + c; }
};
struct Times31Step {
    static constexpr uint32_t kMultiplier = 31;
    static uint32_t next(uint32_t h, uint32_t c) { return h * 31u + c; }
};
struct FnvStep {
    static constexpr uint32_t kMultiplier = 0;
    static uint32_t next(uint32_t h, uint32_t c) { return (h * kFnvPrime) ^ c; }
};
struct PjwStep {
    static constexpr uint32_t kMultiplier = 0;
    static uint32_t next(uint32_t h, uint32_t c) {
        h = (h << 4) + c;
        const uint32_t g = h & 0xF0000000u;
        if (g != 0) {
            h ^= g;
            h ^= g >> 24;
        }
        return h;
    }
};
struct RotateStep {
    static constexpr uint32_t kMultiplier = 0;
    static uint32_t next(uint32_t h, uint32_t c) { return ((h << 9) | (h >> 23)) + c; }
};

// Eight plain bytes c0..c7 as c0 * M^7 + ... + c7, in three multiplies on one word: neighbours
// pair up in 16-bit lanes (c0 * M + c1), pairs in 32-bit lanes (.. * M^2 + ..), then the two
// halves (.. * M^4 + ..). For M below 256 no lane carries into the next, and the last step
// wraps in 32 bits as the byte loop does.
// x holds the bytes in memory order (c0 lowest). Leading zero bytes weigh nothing, so a word whose
// first 8 - r bytes are cleared folds to the polynomial of its last r bytes.
template <uint32_t M>
inline uint32_t foldEightPlain(uint64_t x) {
    static_assert(M < 256 && std::endian::native == std::endian::little, "lanes must not overflow");
    constexpr uint64_t kBytes = 0x00FF00FF00FF00FFull;
    constexpr uint64_t kPairs = 0x0000FFFF0000FFFFull;
    const uint64_t pairs = (x & kBytes) * M + ((x >> 8) & kBytes);
    const uint64_t quads = (pairs & kPairs) * (M * M) + ((pairs >> 16) & kPairs);
    return static_cast<uint32_t>(quads) * (M * M * M * M) + static_cast<uint32_t>(quads >> 32);
}

inline uint64_t loadWord(const uint8_t *p) {
    uint64_t x;
    memcpy(&x, p, sizeof(x));
    return x;
}

template <typename Step, typename View>
inline constexpr bool kFoldsAsWord = std::is_same_v<View, AsUnsigned> && Step::kMultiplier != 0
        && Step::kMultiplier < 256 && std::endian::native == std::endian::little;

// Counted loop, eight bytes a round, finishing the last 0-7 bytes one by one.
template <typename Step, typename View>
inline uint32_t hashBytes(const uint8_t *p, size_t n, uint32_t h) {
    size_t i = 0;
    if constexpr (Step::kMultiplier != 0) {
        // A multiply-add chain is a polynomial in the multiplier, so eight rounds fold into one:
        // h * M^8 + c0 * M^7 + ... + c7. The eight products are independent and overlap, where
        // the byte-by-byte chain waits for each multiply in turn; wrapping arithmetic keeps the
        // result bit-identical.
        constexpr uint32_t m1 = Step::kMultiplier;
        constexpr uint32_t m2 = m1 * m1;
        constexpr uint32_t m3 = m2 * m1;
        constexpr uint32_t m4 = m3 * m1;
        constexpr uint32_t m5 = m4 * m1;
        constexpr uint32_t m6 = m5 * m1;
        constexpr uint32_t m7 = m6 * m1;
        constexpr uint32_t m8 = m7 * m1;
        for (; i + 8 <= n; i += 8) {
            if constexpr (kFoldsAsWord<Step, View>) {
                h = h * m8 + foldEightPlain<m1>(loadWord(p + i));
                continue;
            }
            h = h * m8 + View::get(p[i]) * m7 + View::get(p[i + 1]) * m6 + View::get(p[i + 2]) * m5
                    + View::get(p[i + 3]) * m4 + View::get(p[i + 4]) * m3 + View::get(p[i + 5]) * m2
                    + View::get(p[i + 6]) * m1 + View::get(p[i + 7]);
        }
    } else {
        for (; i + 8 <= n; i += 8) {
            h = Step::next(h, View::get(p[i]));
            h = Step::next(h, View::get(p[i + 1]));
            h = Step::next(h, View::get(p[i + 2]));
            h = Step::next(h, View::get(p[i + 3]));
            h = Step::next(h, View::get(p[i + 4]));
            h = Step::next(h, View::get(p[i + 5]));
            h = Step::next(h, View::get(p[i + 6]));
            h = Step::next(h, View::get(p[i + 7]));
        }
    }
    if constexpr (kFoldsAsWord<Step, View>) {
        // The last 1-7 bytes of a key of eight or more, from the word that ends with them.
        if (i < n && n >= 8) {
            constexpr uint32_t m = Step::kMultiplier;
            constexpr std::array<uint32_t, 8> kPowers = [] {
                std::array<uint32_t, 8> powers{1};
                for (size_t k = 1; k < powers.size(); ++k) {
                    powers[k] = powers[k - 1] * m;
                }
                return powers;
            }();
            const size_t r = n - i;
            return h * kPowers[r] + foldEightPlain<m>(loadWord(p + n - 8) & (~uint64_t{0} << (8 * (8 - r))));
        }
    }
    for (; i < n; ++i) {
        h = Step::next(h, View::get(p[i]));
    }
    return h;
}

inline void putLength(int32_t *pOutKeyLen, size_t n) {
    if (pOutKeyLen) {
        *pOutKeyLen = static_cast<int32_t>(n);
    }
}

// The bytes a key stands for under each length rule.
inline size_t countedOrText(const void *pKey, int32_t len) {
    if (!pKey) {
        return 0;
    }
    return len > 0 ? static_cast<size_t>(len) : strlen(static_cast<const char *>(pKey));
}

#if defined(__SSE2__)
// A bit for each NUL byte of an aligned 16-byte block.
__attribute__((no_sanitize_address, no_sanitize_thread))
inline unsigned nulsIn(const char *pBlock) {
    const __m128i block = _mm_load_si128(reinterpret_cast<const __m128i *>(pBlock));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_setzero_si128())));
}
#endif

// strlen, without its call for the short texts most keys are: the aligned 16-byte block holding
// the text's first byte usually holds its end too. The load takes bytes before and after the
// text, but an aligned block never straddles a page, so it cannot fault (strlen itself reads so);
// the sanitizers would still report those bytes as overruns or races.
__attribute__((no_sanitize_address, no_sanitize_thread))
inline size_t textOnly(const void *pKey) {
    if (!pKey) {
        return 0;
    }
    const auto *pText = static_cast<const char *>(pKey);
#if defined(__SSE2__)
    const auto offset = static_cast<unsigned>(reinterpret_cast<uintptr_t>(pText) & 15u);
    const unsigned nuls = nulsIn(pText - offset) >> offset;
    if (PEV_LIKELY(nuls != 0)) {
        return static_cast<size_t>(__builtin_ctz(nuls));
    }
    // A second block covers the texts of up to 16 characters wherever they start.
    const char *pNext = pText + (16 - offset);
    const unsigned nextNuls = nulsIn(pNext);
    if (nextNuls != 0) {
        return (16 - offset) + static_cast<size_t>(__builtin_ctz(nextNuls));
    }
    return (32 - offset) + strlen(pNext + 16);
#else
    return strlen(pText);
#endif
}

inline size_t textWithin(const void *pKey, int32_t len) {
    return pKey && len > 0 ? strnlen(static_cast<const char *>(pKey), static_cast<size_t>(len)) : 0;
}

enum class Seed { Zero, Djb, Length };

template <typename Step, typename View, Seed S>
inline uint32_t hashMeasured(const void *pKey, size_t n, int32_t *pOutKeyLen) {
    uint32_t h = 0;
    if constexpr (S == Seed::Djb) {
        h = kDjbSeed;
    } else if constexpr (S == Seed::Length) {
        h = static_cast<uint32_t>(n);
    }
    putLength(pOutKeyLen, n);
    return n ? hashBytes<Step, View>(static_cast<const uint8_t *>(pKey), n, h) : h;
}

template <typename T>
inline T loadKey(const void *pKey) {
    T v{};
    if (pKey) {
        memcpy(&v, pKey, sizeof(T));
    }
    return v;
}

template <typename T>
inline uint32_t hashScalar(const void *pKey, int32_t *pOutKeyLen) {
    putLength(pOutKeyLen, sizeof(T));
    const T v = loadKey<T>(pKey);
    if constexpr (sizeof(T) <= 4) {
        // Sign- or zero-extension to 32 bits follows from T's own signedness.
        return static_cast<uint32_t>(static_cast<std::conditional_t<std::is_signed_v<T>, int32_t, uint32_t>>(v));
    } else {
        const uint64_t u = static_cast<uint64_t>(v);
        return static_cast<uint32_t>(u) ^ static_cast<uint32_t>(u >> 32);
    }
}

inline uint32_t hashWide(const void *pKey, int32_t *pOutKeyLen) {
    putLength(pOutKeyLen, 16);
    uint32_t w[4] = {0, 0, 0, 0};
    if (pKey) {
        memcpy(w, pKey, sizeof(w));
    }
    return ((w[0] * 37u + w[1]) * 37u + w[2]) * 37u + w[3];
}

}  // namespace

extern "C" {

uint32_t SHashFunc_HashPJW(const void *pKey, int32_t len, int32_t *pOutKeyLen) {
    return hashMeasured<PjwStep, AsSigned, Seed::Length>(pKey, countedOrText(pKey, len), pOutKeyLen);
}

uint32_t SHashFunc_ComputeHashval(const void *pKey, int32_t len, int32_t *pOutKeyLen) {
    const uint32_t h = hashMeasured<RotateStep, AsSigned, Seed::Length>(pKey, countedOrText(pKey, len), pOutKeyLen);
    return h != 0 ? h : 0xFFFFFFFFu;
}

uint32_t SHashFunc_Times33(const void *pKey, int32_t len, int32_t *pOutKeyLen) {
    return hashMeasured<Times33Step, AsUnsigned, Seed::Zero>(pKey, countedOrText(pKey, len), pOutKeyLen);
}

uint32_t SHashFunc_IgnoreCaseTimes33(const void *pKey, int32_t len, int32_t *pOutKeyLen) {
    return hashMeasured<Times33Step, AsFolded, Seed::Zero>(pKey, countedOrText(pKey, len), pOutKeyLen);
}

uint32_t SHashFunc_DJBX33A(const void *pKey, int32_t len, int32_t *pOutKeyLen) {
    return hashMeasured<Times33Step, AsUnsigned, Seed::Djb>(pKey, countedOrText(pKey, len), pOutKeyLen);
}

uint32_t SHashFunc_IgnoreCaseDJBX33A(const void *pKey, int32_t len, int32_t *pOutKeyLen) {
    return hashMeasured<Times33Step, AsFolded, Seed::Djb>(pKey, countedOrText(pKey, len), pOutKeyLen);
}

uint32_t SHashFunc_Fowler(const void *pKey, int32_t len, int32_t *pOutKeyLen) {
    return hashMeasured<FnvStep, AsUnsigned, Seed::Zero>(pKey, countedOrText(pKey, len), pOutKeyLen);
}

uint32_t SHashFunc_String(const void *pKey, int32_t /*len*/, int32_t *pOutKeyLen) {
    return hashMeasured<Times31Step, AsUnsigned, Seed::Zero>(pKey, textOnly(pKey), pOutKeyLen);
}

uint32_t SHashFunc_IgnoreCaseString(const void *pKey, int32_t /*len*/, int32_t *pOutKeyLen) {
    return hashMeasured<Times31Step, AsFolded, Seed::Zero>(pKey, textOnly(pKey), pOutKeyLen);
}

uint32_t SHashFunc_Char(const void *pKey, int32_t len, int32_t *pOutKeyLen) {
    return hashMeasured<Times31Step, AsUnsigned, Seed::Zero>(pKey, textWithin(pKey, len), pOutKeyLen);
}

uint32_t SHashFunc_IgnoreCaseChar(const void *pKey, int32_t len, int32_t *pOutKeyLen) {
    return hashMeasured<Times31Step, AsFolded, Seed::Zero>(pKey, textWithin(pKey, len), pOutKeyLen);
}

#define PEV_DEFINE_SCALAR_HASH(name, type)                                  \
    uint32_t name(const void *pKey, int32_t /*len*/, int32_t *pOutKeyLen) {  \
        return hashScalar<type>(pKey, pOutKeyLen);                          \
    }
PEV_DEFINE_SCALAR_HASH(SHashFunc_Int8, int8_t)
PEV_DEFINE_SCALAR_HASH(SHashFunc_Uint8, uint8_t)
PEV_DEFINE_SCALAR_HASH(SHashFunc_Int16, int16_t)
PEV_DEFINE_SCALAR_HASH(SHashFunc_Uint16, uint16_t)
PEV_DEFINE_SCALAR_HASH(SHashFunc_Int32, int32_t)
PEV_DEFINE_SCALAR_HASH(SHashFunc_Uint32, uint32_t)
PEV_DEFINE_SCALAR_HASH(SHashFunc_Int64, int64_t)
PEV_DEFINE_SCALAR_HASH(SHashFunc_Uint64, uint64_t)
#undef PEV_DEFINE_SCALAR_HASH

uint32_t SHashFunc_Int128(const void *pKey, int32_t /*len*/, int32_t *pOutKeyLen) {
    return hashWide(pKey, pOutKeyLen);
}

uint32_t SHashFunc_Uint128(const void *pKey, int32_t /*len*/, int32_t *pOutKeyLen) {
    return hashWide(pKey, pOutKeyLen);
}

uint32_t SHashFunc_Binary(const void *pKey, int32_t len, int32_t *pOutKeyLen) {
    const size_t n = pKey && len > 0 ? static_cast<size_t>(len) : 0;
    return hashMeasured<FnvStep, AsUnsigned, Seed::Zero>(pKey, n, pOutKeyLen);
}

}  // extern "C"
