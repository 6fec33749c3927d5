/*
 * Holds one process-wide pair of key constants, copied in and out by value.
 */
#include "zeq_api/zeq_api_query_keys.h"

namespace {

constexpr ZeqApiQryKeys kDefaultQryKeys = {73619842, 41926357};
ZeqApiQryKeys _qryKeys = kDefaultQryKeys;

}  // namespace

int32_t ZeqApi_SetQryKeys(const ZeqApiQryKeys *pKeys) {
    _qryKeys = pKeys ? *pKeys : kDefaultQryKeys;
    return 1;
}

void ZeqApi_GetQryKeys(ZeqApiQryKeys *pOutKeys) {
    // With NULL, nothing is written and nothing reported.
    if (pOutKeys) {
        *pOutKeys = _qryKeys;
    }
}
