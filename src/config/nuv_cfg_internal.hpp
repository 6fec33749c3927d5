// What the configuration table, its sources and the handle share: the one key limit, section
// marker keys and the masking of secret values in log lines.
#ifndef PEV_CONFIG_NUV_CFG_INTERNAL_HPP
#define PEV_CONFIG_NUV_CFG_INTERNAL_HPP

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "config/nuv_cfg_table.h"
#include "util/charmap.h"

namespace pev::cfg {

// Any text that names a key (sectioned keys, marker keys, the handle's key buffer) is built in
// a buffer of this size, the same as the table's key slot: a key that fits one fits all.
using KeyBuf = char[SCFG_MAX_KEY_SIZE];

inline const char *orNull(const char *p) {
    return p ? p : "NULL";
}

inline const char *nullness(const void *p) {
    return p ? "NOT-NULL" : "IS-NULL";
}

// The pieces one after another in buf, cut and terminated where snprintf would cut them; the
// length they have together (size or more when cut). Keys are built once per line of a loaded
// file, too often for the format machinery.
inline size_t joinPieces(char *pBuf, size_t size, std::initializer_list<std::string_view> pieces) {
    size_t total = 0;
    for (const std::string_view piece : pieces) {
        if (total + 1 < size) {
            memcpy(pBuf + total, piece.data(), std::min(piece.size(), size - 1 - total));
        }
        total += piece.size();
    }
    if (size > 0) {
        pBuf[std::min(total, size - 1)] = '\0';
    }
    return total;
}

// "#[name]" into buf; false when it does not fit a key.
inline bool buildMarkerKey(KeyBuf &buf, const char *pSection) {
    return joinPieces(buf, sizeof(buf), {SCFG_SECTION_MARKER_PREFIX, pSection, "]"}) < sizeof(buf);
}

inline bool isMarkerKey(const char *pKey) {
    return pKey[0] == SCFG_SECTION_MARKER_PREFIX[0] && pKey[1] == SCFG_SECTION_MARKER_PREFIX[1];
}

// Configuration files hold passwords; a key that names one never has its value written to a log.
inline bool isSecretKey(const char *pKey) {
    static const char *const kWords[] = {"passw", "pwd", "secret"};
    if (!pKey) {
        return false;
    }
    for (const char *p = pKey; *p; ++p) {
        for (const char *pWord : kWords) {
            int32_t i = 0;
            while (pWord[i] && _charmap[static_cast<uint8_t>(p[i])] == static_cast<uint8_t>(pWord[i])) {
                ++i;
            }
            if (!pWord[i]) {
                return true;
            }
        }
    }
    return false;
}

// Inserts a new entry right after pAfterNode (appended when NULL) under the table's key and value
// limits. 0, -17 present, or the table's errors.
int32_t insertEntryAfter(SCfgTable *pCfgTable, SHashNode *pAfterNode, const char *pKey, const char *pValue);

// Tries the prefixes of a key cut at its delimiters, longest first, until fn(prefix) gives a node.
template <typename Fn>
SHashNode *findByKeyPrefixes(const SCfgTable *pCfgTable, const char *pKey, Fn fn) {
    KeyBuf prefix;
    snprintf(prefix, sizeof(prefix), "%s", pKey);
    for (char *pCut = strrchr(prefix, pCfgTable->sectionDelimiter); pCut;
            pCut = strrchr(prefix, pCfgTable->sectionDelimiter)) {
        *pCut = '\0';
        if (SHashNode *pNode = fn(prefix)) {
            return pNode;
        }
    }
    return nullptr;
}

// The value as a log line may show it.
inline const char *shownValue(const char *pKey, const char *pValue) {
    return isSecretKey(pKey) ? "******" : orNull(pValue);
}

}  // namespace pev::cfg

#endif  // PEV_CONFIG_NUV_CFG_INTERNAL_HPP
