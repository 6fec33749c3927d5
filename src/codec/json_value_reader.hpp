// Reading a cJSON tree into wire records: integers as the 64-bit truncation of the number, texts
// bounded by their field, absent keys left zero. Keys match without regard to case, first wins.
#ifndef PEV_CODEC_JSON_VALUE_READER_HPP
#define PEV_CODEC_JSON_VALUE_READER_HPP

#include <cjson/cJSON.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

namespace pev::codec {

struct CJsonDeleter {
    void operator()(cJSON *p) const { cJSON_Delete(p); }
};
using CJsonPtr = std::unique_ptr<cJSON, CJsonDeleter>;

// valueint stops at 32 bits, so the double is truncated here, clamped so that huge numbers (1e400
// parses as infinity) never reach an undefined conversion; true is 1, anything else 0.
inline int64_t jsonIntOf(const cJSON *pItem) {
    if (cJSON_IsTrue(pItem)) {
        return 1;
    }
    if (!cJSON_IsNumber(pItem)) {
        return 0;
    }
    const double v = pItem->valuedouble;
    if (std::isnan(v)) {
        return 0;
    }
    if (v >= 9223372036854775807.0) {
        return INT64_MAX;
    }
    if (v <= -9223372036854775808.0) {
        return INT64_MIN;
    }
    return static_cast<int64_t>(v);
}

// Stores a key's integer in the field's width (the low-order bytes); false when the key is absent.
template <typename T>
bool readInt(const cJSON *pObj, const char *pKey, T &field) {
    static_assert(std::is_integral_v<T>);
    const cJSON *pItem = cJSON_GetObjectItem(pObj, pKey);
    if (pItem == nullptr) {
        return false;
    }
    field = static_cast<T>(static_cast<uint64_t>(jsonIntOf(pItem)));
    return true;
}

// Copies at most maxChars characters of a text member and a NUL; a member that is not a text
// leaves the field empty. False when the key is absent.
inline bool readText(const cJSON *pObj, const char *pKey, char *pField, size_t maxChars) {
    const cJSON *pItem = cJSON_GetObjectItem(pObj, pKey);
    if (pItem == nullptr) {
        return false;
    }
    pField[0] = '\0';
    if (cJSON_IsString(pItem) && pItem->valuestring != nullptr) {
        const size_t n = strnlen(pItem->valuestring, maxChars);
        memcpy(pField, pItem->valuestring, n);
        pField[n] = '\0';
    }
    return true;
}

template <size_t N>
bool readText(const cJSON *pObj, const char *pKey, char (&field)[N]) {
    return readText(pObj, pKey, field, N - 1);
}

// The decoders' end of text: a last byte ';' or blank becomes the NUL; else the byte behind the
// text must be a NUL. A refused text gets its last byte as NUL, so it can be logged.
inline bool acceptEndOfText(char *pText, int32_t size) {
    char &last = pText[size - 1];
    if (last == ';' || last == ' ') {
        last = '\0';
        return true;
    }
    if (pText[size] == '\0') {
        return true;
    }
    last = '\0';
    return false;
}

} // namespace pev::codec

#endif // PEV_CODEC_JSON_VALUE_READER_HPP
