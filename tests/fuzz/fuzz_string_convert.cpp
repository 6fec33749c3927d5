// The integer and float conversions, the validators and the multi-field splitter over any text.
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "util/multi_field_string.h"
#include "util/string_convert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t size) {
    pev_fuzz::ByteReader in(pData, size);
    // This one byte sets every option below: bits 0 and 1 the validators' flags, bits 2 and 3 the
    // splitters', and its remainders the numeric arguments.
    const uint8_t choice = in.byte();
    const std::string delims = in.text(4);
    const std::string endChars = in.text(3);
    const std::string text = in.rest();
    const char *pText = text.c_str();

    // Zeroed so that the formatting calls below read defined values even when a conversion stores
    // nothing.
    int32_t i = 0;
    long l = 0;
    int64_t ll = 0;
    float f = 0;
    double d = 0;
    long double ld = 0;
    SStr_Strtoi(pText, &i);
    SStr_Strtol(pText, &l);
    SStr_Strtoll(pText, &ll);
    SStr_Strtof(pText, &f);
    SStr_Strtod(pText, &d);
    SStr_Strtold(pText, &ld);
    SStr_IsDecimalInteger(pText);
    SStr_IsHexInteger(pText);
    SStr_IsInteger(pText, choice & 1);
    SStr_IsNumeric(pText, choice & 2);
    SStr_ParseUnittedInteger2(pText, 5);
    SStr_ParseBoolean2(pText, 2);

    // The long double forms have no size: room for the widest value, LDBL_MAX in fixed notation.
    char number[5200];
    SStr_ItoStr(number, i);
    SStr_LltoStr(number, ll);
    SStr_XtoStr(number, i);
    SStr_LdtoStr(number, choice % 20, ld);
    SStr_FixedLdtoStr(number, choice % 40, choice % 20, ld);

    const int32_t maxCount = choice % 17;
    // maxCount runs from 0 to 16; the extra slot keeps data() pointing at a real element when it
    // is 0.
    std::vector<char *> fields(static_cast<size_t>(maxCount) + 1);
    // The splitters take a writable buffer, so each starts from a fresh copy of the text, whatever
    // the one before did to it.
    std::string work = text;
    const int32_t n = SStr_ParseMFStringToArray(fields.data(), maxCount, work.data(), delims.c_str());
    if (n > maxCount) {
        abort();
    }
    work = text;
    // Taken after work is reassigned, since the assignment may move its storage; work must then
    // stay unassigned while the cursor is in use.
    char *pCursor = work.data();
    while (pCursor && SStr_ParseMFStringToArray2(fields.data(), maxCount, &pCursor, delims.c_str(), choice & 4) > 0) {
    }
    work = text;
    SStr_ParseMFStringToArrayThroughEnd(fields.data(), maxCount, work.data(), delims.c_str(), endChars.c_str());
    work = text;
    pCursor = work.data();
    // Ends on a null cursor or a count of 0 or less, and after 1000 rounds at the latest, even if
    // the cursor stops advancing.
    for (int round = 0; pCursor && round < 1000; ++round) {
        if (SStr_ParseMFStringToArrayThroughEnd2(fields.data(), maxCount, &pCursor, delims.c_str(), endChars.c_str(),
                    choice & 8) <= 0) {
            break;
        }
    }
    return 0;
}
