// INI and properties sources in memory, read through every typed getter, plain and sectional.
//
// Input: a byte choosing the format, three key texts (section and key apart by '.'), then the
// source text.
#include <string>

#include "config/nuv_cfg_getters.h"
#include "config/nuv_cfg_impl_factory.h"
#include "config/nuv_configurator.h"
#include "fuzz_support.hpp"

namespace {

// Runs one key through the getters, first as a whole and then split into section and name. Return
// codes and results are ignored: what matters is that the calls finish without a crash. The
// outputs start with defined values and are reused from call to call.
void readKey(SCfgInfo *pCfg, const std::string &key) {
    const char *pKey = key.c_str();
    const char *pText = nullptr;
    char c = 0;
    int16_t s = 0;
    int32_t i = 0;
    uint32_t u = 0;
    int64_t l = 0;
    float f = 0;
    double d = 0;
    char **ppArray = nullptr;
    int32_t count = 0;
    SCfg_GetString(pCfg, pKey, "default", &pText);
    SCfg_GetChar(pCfg, pKey, 'x', &c);
    SCfg_GetShort(pCfg, pKey, 1, &s);
    SCfg_GetInt(pCfg, pKey, 1, &i);
    SCfg_GetUint(pCfg, pKey, 1, &u);
    SCfg_GetLong(pCfg, pKey, 1, &l);
    SCfg_GetInt64(pCfg, pKey, 1, &l);
    SCfg_GetFloat(pCfg, pKey, 1, &f);
    SCfg_GetDouble(pCfg, pKey, 1, &d);
    SCfg_GetBoolean(pCfg, pKey, 0, &i);
    SCfg_GetBooleanOrInt(pCfg, pKey, 0, &i);
    SCfg_GetStringArray(pCfg, pKey, ", ", &ppArray, &count);
    SCfg_GetAggregatedInt64(pCfg, pKey, ",|", 0, &l);
    SCfg_GetAggregatedInt32(pCfg, pKey, ",|", 0, &i);

    // Splits at the first dot only: "a.b.c" gives section "a" and name "b.c". Without a dot the
    // section is empty and the name is the whole key.
    const size_t dot = key.find('.');
    const std::string section = dot == std::string::npos ? std::string() : key.substr(0, dot);
    const std::string name = dot == std::string::npos ? key : key.substr(dot + 1);
    const char *pSection = section.c_str();
    const char *pName = name.c_str();
    // The sectional string getter gets a null default, where the plain one above gets a text.
    SCfg_GetSectionalString(pCfg, pSection, pName, nullptr, &pText);
    SCfg_GetSectionalChar(pCfg, pSection, pName, 'x', &c);
    SCfg_GetSectionalShort(pCfg, pSection, pName, 1, &s);
    SCfg_GetSectionalInt(pCfg, pSection, pName, 1, &i);
    SCfg_GetSectionalUint(pCfg, pSection, pName, 1, &u);
    SCfg_GetSectionalLong(pCfg, pSection, pName, 1, &l);
    SCfg_GetSectionalInt64(pCfg, pSection, pName, 1, &l);
    SCfg_GetSectionalFloat(pCfg, pSection, pName, 1, &f);
    SCfg_GetSectionalDouble(pCfg, pSection, pName, 1, &d);
    SCfg_GetSectionalBoolean(pCfg, pSection, pName, 0, &i);
    SCfg_GetSectionalBooleanOrInt(pCfg, pSection, pName, 0, &i);
    SCfg_GetSectionalStringArray(pCfg, pSection, pName, " ;", &ppArray, &count);
    SCfg_GetSectionalAggregatedInt64(pCfg, pSection, pName, ",", 0, &l);
    SCfg_GetSectionalAggregatedInt32(pCfg, pSection, pName, ",", 0, &i);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t size) {
    pev_fuzz::ByteReader in(pData, size);
    // The lowest bit of the first byte picks the format: odd means INI, even means properties.
    const SCfgSourceType type = (in.byte() & 1) ? SCFG_SOURCE_INI_BUFFER : SCFG_SOURCE_PROPERTIES_BUFFER;
    // A braced list is evaluated left to right, so the keys are taken from the input in a fixed
    // order and the source text is what remains after them. Changing this order changes the
    // meaning of saved inputs.
    const std::string keys[] = {in.text(40), in.text(40), in.text(40)};
    const std::string text = in.rest();
    // An include of a device or a kernel file would read without end: not the kit's input.
    for (const char *pTree : {"/dev", "/proc", "/sys"}) {
        // Matches the name anywhere in the text, so "/development" is skipped too, not just real
        // includes.
        if (text.find(pTree) != std::string::npos) {
            return 0;
        }
    }

    SCfgInfo cfg;
    // Zeroed first because the release at the end runs even when initialisation fails.
    memset(&cfg, 0, sizeof(cfg));
    if (SCfg_Initialize(&cfg, text.c_str(), type) == 0) {
        for (const auto &key : keys) {
            readKey(&cfg, key);
        }
        // A fixed key with a dot, so that a non-empty section is looked up even if none of the
        // three input keys contains one.
        readKey(&cfg, "a.b");
    }
    SCfg_Release(&cfg);
    return 0;
}
