// What a plain decoder on cJSON does with a member: a number truncated into the field, a text
// cut at the field's size; anything else leaves the field as it was. The decode rows' peers
// read their records through these.
#ifndef PEV_BENCH_CODEC_PLAIN_CJSON_READER_HPP
#define PEV_BENCH_CODEC_PLAIN_CJSON_READER_HPP

#include <cjson/cJSON.h>

#include <cstdint>
#include <cstring>

namespace pev_bench {

template <typename T>
void plainInt(const cJSON *pObj, const char *pKey, T &field) {
    const cJSON *p = cJSON_GetObjectItem(pObj, pKey);
    if (cJSON_IsNumber(p)) {
        field = static_cast<T>(static_cast<int64_t>(p->valuedouble));
    }
}

inline void plainText(const cJSON *pObj, const char *pKey, char *pField, size_t maxChars) {
    const char *p = cJSON_GetStringValue(cJSON_GetObjectItem(pObj, pKey));
    if (p != nullptr) {
        strncpy(pField, p, maxChars);
    }
}

template <size_t N>
void plainText(const cJSON *pObj, const char *pKey, char (&field)[N]) {
    plainText(pObj, pKey, field, N - 1);
}

} // namespace pev_bench

#endif // PEV_BENCH_CODEC_PLAIN_CJSON_READER_HPP
