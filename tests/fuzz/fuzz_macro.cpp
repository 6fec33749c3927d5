// Macro expansion of any text, with a map whose rows read and assign values, the process
// environment left alone. The replay's and libFuzzer's per-input time limits catch texts
// whose expansion is no longer linear.
#include <cstdio>
#include <string>

#include "fuzz_support.hpp"
#include "util/nuv_macro.h"

namespace {

char _assigned[64] = "7";

const SMacroMapItem kRows[] = {
    {"A", [] { return "alpha"; }, nullptr},
    {"N", [] { return static_cast<const char *>(_assigned); },
            [](const char *p) { snprintf(_assigned, sizeof(_assigned), "%s", p ? p : ""); }},
    {"EMPTY", [] { return ""; }, nullptr},
    {"LONG", [] { return "0123456789012345678901234567890123456789012345678901234567890123456789"; }, nullptr},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t size) {
    pev_fuzz::ByteReader in(pData, size);
    const int32_t outSize = in.byte() % 2 ? 8191 : in.byte();
    const std::string text = in.rest();
    std::string out(static_cast<size_t>(outSize) + 1, '\x5a');
    snprintf(_assigned, sizeof(_assigned), "7");
    SStr_ReplaceAllVar3(out.data(), outSize, text.c_str(), kRows, 4, 0);
    if (out.find('\0') == std::string::npos) {
        abort();    // no terminator inside the size + 1 bytes
    }
    return 0;
}
