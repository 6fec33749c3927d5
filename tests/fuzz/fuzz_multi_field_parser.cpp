// The multi-field parser over any text: the first byte picks the delimiters and blank keeping, the
// rest is the text; every getter then reads every field of the first records, twice, so that a
// getter which changed the stored field shows in the second round.
#include <cstring>
#include <string>

#include "fuzz_support.hpp"
#include "util/multi_field_parser.h"

namespace {

void readField(SMfp *pParser, int32_t record, int32_t field) {
    char c = 0;
    int16_t s = 0;
    int32_t i = 0;
    long l = 0;
    int64_t ll = 0;
    float f = 0;
    double d = 0;
    const char *pText = nullptr;
    SMfp_GetOrigField(pParser, record, field);
    SMfp_GetField(pParser, record, field);
    SMfp_GetString(pParser, record, field, " default", &pText);
    SMfp_GetChar(pParser, record, field, 'x', &c);
    SMfp_GetShort(pParser, record, field, 1, &s);
    SMfp_GetInt(pParser, record, field, 1, &i);
    SMfp_GetLong(pParser, record, field, 1, &l);
    SMfp_GetInt64(pParser, record, field, 1, &ll);
    SMfp_GetFloat(pParser, record, field, 1, &f);
    SMfp_GetDouble(pParser, record, field, 1, &d);
    SMfp_GetBoolean(pParser, record, field, 1, &i);
    char **ppItems = nullptr;
    int32_t count = 0;
    if (SMfp_GetStringArray(pParser, record, field, ",", &ppItems, &count) != 0) {
        return;
    }
    if (count < 0 || count > SMFP_MAX_FIELD_COUNT) {
        abort();
    }
    for (int32_t k = 0; k < count; ++k) {
        (void) strlen(ppItems[k]);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t size) {
    pev_fuzz::ByteReader in(pData, size);
    const uint8_t flags = in.byte();
    const std::string text = in.rest();
    SMfp parser;
    memset(&parser, 0, sizeof(parser));
    SMfp_SetReserveSpaceAble(&parser, flags & 1);
    SMfp_SetFieldDelimiter(&parser, (flags & 2) ? ",; " : nullptr);
    SMfp_SetLineDelimiter(&parser, (flags & 4) ? "\n" : nullptr);
    SMfp_LoadBuffer(&parser, text.c_str());
    const int32_t records = SMfp_GetRecordNumber(&parser);
    if (records < 0 || records > parser.recordCapacity) {
        abort();
    }
    for (int32_t r = -1; r <= records && r < 8; ++r) {
        for (int32_t f = -1; f < 8; ++f) {
            readField(&parser, r, f);
            readField(&parser, r, f);
        }
    }
    SMfp_Release(&parser);
    return 0;
}
