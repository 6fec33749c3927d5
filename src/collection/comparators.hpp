// The stock comparators of the collections. They are not exported: every module that installs
// one includes this header and so carries its own private copy under the same name.
#ifndef PEV_COLLECTION_COMPARATORS_HPP
#define PEV_COLLECTION_COMPARATORS_HPP

#include <cstdint>
#include <cstring>

#include "collection/collection_base.h"
#include "util/string_helpers.h"

inline int32_t SComparator_Binary(const void *pLhs, const void *pRhs, int32_t len) {
    return len > 0 ? memcmp(pLhs, pRhs, static_cast<size_t>(len)) : 0;
}

// A negative len compares whole texts, as the unsigned count it becomes.
inline int32_t SComparator_String(const void *pLhs, const void *pRhs, int32_t len) {
    return strncmp(static_cast<const char *>(pLhs), static_cast<const char *>(pRhs),
            static_cast<uint32_t>(len));
}

inline int32_t SComparator_IgnoreCaseString(const void *pLhs, const void *pRhs, int32_t len) {
    // Folds through the kit's table, so it agrees with the ignore-case hash functions in every locale.
    return SStr_Strncasecmp(static_cast<const char *>(pLhs), static_cast<const char *>(pRhs),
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
