// The stock comparators of the collections. They are not exported: every module that installs
// one includes this header and so carries its own private copy under the same name.
#ifndef PEV_COLLECTION_COMPARATORS_HPP
#define PEV_COLLECTION_COMPARATORS_HPP

#include <cstdint>
#include <cstring>

#include "collection/collection_base.h"
#include "util/charmap.h"

namespace pev {

// Case-insensitive comparison of at most n characters through the kit's folding table, so that
// it agrees with the ignore-case hash functions whatever locale the program set. Returns the
// difference of the first differing folded bytes; a NULL side gives -1.
inline int32_t foldedCompare(const char *pA, const char *pB, uint32_t n) {
    if (!pA || !pB) {
        return -1;
    }
    const auto *a = reinterpret_cast<const uint8_t *>(pA);
    const auto *b = reinterpret_cast<const uint8_t *>(pB);
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t ca = _charmap[a[i]];
        const int32_t cb = _charmap[b[i]];
        if (ca != cb) {
            return ca - cb;
        }
        if (ca == 0) {
            break;
        }
    }
    return 0;
}

}  // namespace pev

inline int32_t SComparator_Binary(const void *pLhs, const void *pRhs, int32_t len) {
    return len > 0 ? memcmp(pLhs, pRhs, static_cast<size_t>(len)) : 0;
}

// A negative len compares whole texts, as the unsigned count it becomes.
inline int32_t SComparator_String(const void *pLhs, const void *pRhs, int32_t len) {
    return strncmp(static_cast<const char *>(pLhs), static_cast<const char *>(pRhs),
            static_cast<uint32_t>(len));
}

inline int32_t SComparator_IgnoreCaseString(const void *pLhs, const void *pRhs, int32_t len) {
    return pev::foldedCompare(static_cast<const char *>(pLhs), static_cast<const char *>(pRhs),
            static_cast<uint32_t>(len));
}

inline int32_t SComparator_Int32(const void *pLhs, const void *pRhs, int32_t /*len*/) {
    int32_t lhs;
    int32_t rhs;
    memcpy(&lhs, pLhs, sizeof(lhs));
    memcpy(&rhs, pRhs, sizeof(rhs));
    return lhs < rhs ? -1 : (lhs > rhs ? 1 : 0);
}

#endif  // PEV_COLLECTION_COMPARATORS_HPP
