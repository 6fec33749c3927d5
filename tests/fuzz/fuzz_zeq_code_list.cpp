// The code lists of the subscriptions by code text: any list, delimiters and prefixes give
// batches whose every entry is a valid security of the exchange the code names.
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "log/nuv_log.h"
#include "zeq_api/zeq_api_subscribe_by.h"

namespace {

// Stands in as the callback that receives each built request: it leaves the session alone, checks
// the batch and returns 1. A null entry array is accepted only with a count of 0.
int32_t checkBatch(SSessionInfo *, const ZeqMktDataRequestReq *pReq, const ZeqMktDataRequestEntry *pEntries) {
    if (pReq->subSecurityCnt < 0 || pReq->subSecurityCnt > ZEQ_MAX_SUBSCRIBE_ENTRY_COUNT
            || (pReq->subSecurityCnt > 0 && !pEntries)) {
        abort();
    }
    for (int32_t i = 0; i < pReq->subSecurityCnt; ++i) {
        const ZeqMktDataRequestEntry &e = pEntries[i];
        // The exchange must be 1 or 2, the product type 1 to 3 and the instrument id positive; one
        // bad entry aborts the run.
        if ((e.exchId != 1 && e.exchId != 2) || e.mdProductType < 1 || e.mdProductType > 3 || e.instrId <= 0) {
            abort();
        }
    }
    return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t size) {
    // A static initializer runs once per process, so the log level is raised on the first input
    // only.
    static const bool kQuiet = [] {
        SLog_SetMinLogLevel(&__NUV_slogLevels[SLOG_LEVEL_FATAL]);
        return true;
    }();
    (void) kQuiet;
    pev_fuzz::ByteReader in(pData, size);
    const uint8_t choice = in.byte();
    const std::string delims = in.text(6);
    const std::string sse = in.text(64);
    const std::string szse = in.text(64);
    const std::string list = in.rest();
    SSessionInfo session = {};
    // Bits 2 to 7 give 0 to 63, enough to reach all 14 modes: a choice of 61 gives 15 % 14 = 1,
    // and its set bit 0 picks the prefix form.
    const int32_t mode = (choice >> 2) % 14;
    if (choice & 1) {
        __ZeqApi_SubscribeByStringAndPrefixes_Unified(&session, list.c_str(), delims.c_str(),
                (choice & 2) ? sse.c_str() : nullptr, szse.c_str(), 1 + choice % 3, mode, 0, checkBatch);
    } else {
        // Here bit 1 picks 1 or 2, where the prefix form uses it to pass or withhold the first
        // prefix list.
        __ZeqApi_SubscribeByString_Unified(&session, list.c_str(), delims.c_str(), 1 + (choice & 2) / 2,
                1 + choice % 3, mode, 0, checkBatch);
    }
    // The array forms: the list cut at its line ends.
    std::vector<std::string> codes;
    // Only text closed by a line end becomes a code: "a\nb" yields just "a", an empty line yields
    // an empty code, and a list without line ends yields none.
    size_t start = 0;
    for (size_t pos; (pos = list.find('\n', start)) != std::string::npos; start = pos + 1) {
        codes.push_back(list.substr(start, pos - start));
    }
    // These pointers borrow from codes, which must be complete before they are taken and unchanged
    // until the call returns, as growing it could move the strings.
    std::vector<const char *> array;
    for (const std::string &code : codes) {
        array.push_back(code.c_str());
    }
    __ZeqApi_SubscribeByStringAndPrefixes2_Unified(&session, array.data(), static_cast<int32_t>(array.size()),
            sse.c_str(), szse.c_str(), 1, 1, 0, checkBatch);
    return 0;
}
