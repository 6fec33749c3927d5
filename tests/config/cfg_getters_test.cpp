/*
 * Checks the typed getters of a configuration handle: parsing, ranges, defaults, macro expansion,
 * section names and what failure lines reveal. Most conversions come from a table: each row stores
 * a text under key "k", and one dispatcher calls the chosen getter and renders its output as text
 * for comparison. A result of 0 does not prove that the key was there; the handle's __lastError
 * tells a default (2 or 61) from a stored value (0). The later tests cover what the table cannot
 * express, such as null arguments, arrays and sections.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/nuv_cfg_getters.h"
#include "config/nuv_configurator.h"
#include "log/nuv_log.h"
#include "support/process_helpers.hpp"
#include "util/nuv_app_info.h"

namespace {

using pev_test::FdCapture;

// A handle holding one key "k" (or none) through the setter, so blank values can be stored too.
struct Handle {
    SCfgInfo cfg{};
    // Null leaves the key unset and "" stores a blank value; the getters report the two
    // differently, as 2 and 61.
    explicit Handle(const char *pStored = nullptr) {
        EXPECT_EQ(SCfg_Initialize(&cfg, nullptr, 0), 0);
        if (pStored) {
            EXPECT_EQ(SCfg_SetProperty(&cfg, "k", pStored), 0);
        }
    }
    ~Handle() { SCfg_Release(&cfg); }
};

// Failure messages show these as numbers, counted from kString as 0, so "getter 3" is kInt.
enum Getter { kString, kChar, kShort, kInt, kUint, kLong, kInt64, kFloat, kDouble, kBool, kBoolOrInt, kAggr32, kAggr64 };

// Runs one getter on key "k" and renders its output as text ("-" when untouched).
int32_t runGetter(SCfgInfo *cfg, Getter getter, int64_t def, std::string *pOut, bool nullOutput = false) {
    char text[64] = "-";
    int32_t ret = 0;
    switch (getter) {
    case kString: {
        const char *v = "-";
        // Here def only chooses between a default text and none, as an integer cannot carry a
        // string.
        ret = SCfg_GetString(cfg, "k", def ? "dflt" : nullptr, nullOutput ? nullptr : &v);
        snprintf(text, sizeof(text), "%s", v ? v : "<null>");
        break;
    }
    case kChar: {
        char v = '-';
        ret = SCfg_GetChar(cfg, "k", static_cast<int32_t>(def), nullOutput ? nullptr : &v);
        snprintf(text, sizeof(text), "%c", v);
        break;
    }
// One case per numeric getter. Since v starts at 0, an output left alone renders as "0". The
// default is converted to the getter's own type, so -1 for kUint comes out as 4294967295. The cast
// gives snprintf the type its format expects.
#define PEV_CFG_RUN_INT(kind, T, fn, fmt, cast)                                                   \
    case kind: {                                                                              \
        T v = 0;                                                                              \
        ret = fn(cfg, "k", def, nullOutput ? nullptr : &v);                                   \
        snprintf(text, sizeof(text), fmt, static_cast<cast>(v));                              \
        break;                                                                                \
    }
    PEV_CFG_RUN_INT(kShort, int16_t, SCfg_GetShort, "%lld", long long)
    PEV_CFG_RUN_INT(kInt, int32_t, SCfg_GetInt, "%lld", long long)
    PEV_CFG_RUN_INT(kUint, uint32_t, SCfg_GetUint, "%llu", unsigned long long)
    PEV_CFG_RUN_INT(kLong, int64_t, SCfg_GetLong, "%lld", long long)
    PEV_CFG_RUN_INT(kInt64, int64_t, SCfg_GetInt64, "%lld", long long)
    PEV_CFG_RUN_INT(kFloat, float, SCfg_GetFloat, "%g", double)
    PEV_CFG_RUN_INT(kDouble, double, SCfg_GetDouble, "%g", double)
    PEV_CFG_RUN_INT(kBool, int32_t, SCfg_GetBoolean, "%lld", long long)
    PEV_CFG_RUN_INT(kBoolOrInt, int32_t, SCfg_GetBooleanOrInt, "%lld", long long)
#undef PEV_CFG_RUN_INT
    case kAggr32: {
        int32_t v = 0;
        // A null separator list still splits "1,2,4" at the commas, and the parts are joined
        // bitwise: 1|2|4 gives 7.
        ret = SCfg_GetAggregatedInt32(cfg, "k", nullptr, static_cast<int32_t>(def), nullOutput ? nullptr : &v);
        snprintf(text, sizeof(text), "%d", v);
        break;
    }
    case kAggr64: {
        int64_t v = 0;
        // Split at blanks instead, so "0x10 1" gives 16|1, which is 17.
        ret = SCfg_GetAggregatedInt64(cfg, "k", " ", def, nullOutput ? nullptr : &v);
        snprintf(text, sizeof(text), "%lld", static_cast<long long>(v));
        break;
    }
    }
    *pOut = text;
    return ret;
}

constexpr const char *kMissing = nullptr;

struct GetterCase {
    const char *stored;     // nullptr: key missing
    Getter getter;
    int64_t def;
    int32_t result;
    const char *out;        // rendered output; "0" for an untouched number
    // A failed conversion puts the same negative code here as in result; a default leaves a
    // positive one beside result 0.
    int32_t lastError;
};

// Units multiply: 4K is 4*1024 and 3W is 3*10000. A value the type cannot hold gives -34: 2G is
// 2147483648, one more than int32_t allows, and 32K is 32768, one more than int16_t allows. Text
// that does not convert, such as 4KB, gives -9. The lowest int accepted in these rows is
// -2147483647. A small negative uint wraps, so -5 becomes 4294967296-5, or 4294967291. A failed
// kBool writes -9 to its output as well, while a failed kBoolOrInt shows 0.
const GetterCase kGetterCases[] = {
    // Defaults: missing (2) or blank (61) is no error.
    {kMissing, kInt, 5, 0, "5", 2}, {"   ", kInt, 5, 0, "5", 61}, {"", kInt, 5, 0, "5", 61},
    {kMissing, kString, 1, 0, "dflt", 2}, {" \t", kString, 0, 0, "<null>", 61}, {"v", kString, 1, 0, "v", 0},
    {kMissing, kChar, 'x', 0, "x", 2}, {kMissing, kFloat, 2, 0, "2", 2}, {kMissing, kBool, -1, 0, "-1", 2},
    {kMissing, kAggr32, 9, 0, "9", 2}, {" ", kAggr32, 9, 0, "9", 61}, {kMissing, kUint, -1, 0, "4294967295", 2},
    // Integers with units and ranges.
    {"4K", kInt, 0, 0, "4096", 0}, {"2M", kInt, 0, 0, "2097152", 0}, {"1G", kInt, 0, 0, "1073741824", 0},
    {"3W", kInt, 0, 0, "30000", 0}, {"7B", kInt, 0, 0, "7", 0}, {"0x10", kInt, 0, 0, "16", 0},
    {"007", kInt, 0, 0, "7", 0}, {"2147483647", kInt, 0, 0, "2147483647", 0},
    {"-2147483647", kInt, 0, 0, "-2147483647", 0}, {"2G", kInt, 0, -34, "0", -34},
    {"3000000000", kInt, 0, -34, "0", -34}, {"-3000000000", kInt, 0, -34, "0", -34},
    {"-2147483648", kInt, 0, -9, "0", -9}, {"12abc", kInt, 0, -9, "0", -9}, {"4KB", kInt, 0, -9, "0", -9},
    {"32767", kShort, 0, 0, "32767", 0}, {"-32768", kShort, 0, 0, "-32768", 0}, {"32K", kShort, 0, -34, "0", -34},
    {"32768", kShort, 0, -34, "0", -34}, {"-32769", kShort, 0, -34, "0", -34}, {"-70000", kShort, 0, -34, "0", -34},
    {"3000000000", kUint, 0, 0, "3000000000", 0}, {"4294967295", kUint, 0, 0, "4294967295", 0},
    {"-5", kUint, 0, 0, "4294967291", 0}, {"4294967296", kUint, 0, -34, "0", -34}, {"4G", kUint, 0, -34, "0", -34},
    {"-3000000000", kUint, 0, -34, "0", -34},
    {"3000000000", kLong, 0, 0, "3000000000", 0}, {"8G", kLong, 0, 0, "8589934592", 0},
    {"-9000000000", kLong, 0, 0, "-9000000000", 0}, {"x", kLong, 0, -9, "0", -9},
    {"99999999999999999999", kLong, 0, -9, "0", -9}, {"99999999999999999999", kInt64, 0, -9, "-2147483648", -9},
    {"abc", kInt64, 0, -9, "0", -9}, {"8G", kInt64, 0, 0, "8589934592", 0},
    // Characters, reals, booleans.
    {"Y", kChar, 0, 0, "Y", 0}, {"YES", kChar, 0, -34, "-", -34}, {"Y ", kChar, 0, 0, "Y", 0},
    {"1.5", kFloat, 0, 0, "1.5", 0}, {"-0.25", kDouble, 0, 0, "-0.25", 0}, {"1e3", kDouble, 0, -9, "0", -9},
    {"1.5K", kFloat, 0, -9, "0", -9}, {"abc", kDouble, 0, -9, "0", -9},
    {"yes", kBool, 0, 0, "1", 0}, {"TRUE", kBool, 0, 0, "1", 0}, {"N", kBool, 1, 0, "0", 0}, {"0", kBool, 1, 0, "0", 0},
    {"maybe", kBool, 0, -9, "-9", -9}, {"7", kBool, 0, -9, "-9", -9},
    {"maybe", kBoolOrInt, 0, -9, "0", -9}, {"7", kBoolOrInt, 0, 0, "7", 0}, {"no", kBoolOrInt, 5, 0, "0", 0},
    {"1K", kBoolOrInt, 0, 0, "1024", 0}, {"3000000000", kBoolOrInt, 0, -34, "0", -34},
    // Aggregated bits.
    {"1,2,4", kAggr32, 0, 0, "7", 0}, {"1, ,4", kAggr32, 0, 0, "5", 0}, {"0x80000000,1", kAggr32, 0, -34, "0", -34},
    {"1,x", kAggr32, 0, -9, "0", -9}, {"1,-2", kAggr32, 0, -34, "0", -34},
    {"0x10 1", kAggr64, 0, 0, "17", 0}, {"2147483647 0x40000000", kAggr64, 0, 0, "2147483647", 0},
};

std::string caseName(const GetterCase &c) {
    return std::string(c.stored ? c.stored : "<missing>") + " getter " + std::to_string(c.getter);
}

}  // namespace

TEST(CfgGetters, Table) {
    for (const auto &c : kGetterCases) {
        // A new handle per row keeps the last key, value and error of one row out of the next.
        Handle h(c.stored);
        std::string out;
        EXPECT_EQ(runGetter(&h.cfg, c.getter, c.def, &out), c.result) << caseName(c);
        EXPECT_EQ(out, c.out) << caseName(c);
        EXPECT_EQ(h.cfg.__lastError, c.lastError) << caseName(c);
        EXPECT_STREQ(h.cfg.__lastKey, "k");
        if (c.stored) {
            EXPECT_STREQ(h.cfg.__lastValue, c.stored) << "the stored, unexpanded text";
        } else {
            EXPECT_EQ(h.cfg.__lastValue, nullptr);
        }
    }
}

// A missing key would normally give the default and 0. Getting -EINVAL both there and for "1"
// shows that a null output fails the call whatever the lookup found, and that this code is the one
// kept in __lastError.
TEST(CfgGetters, NullOutputComesAfterTheLookup) {
    for (Getter g : {kString, kChar, kShort, kInt, kUint, kLong, kInt64, kFloat, kDouble, kBool, kBoolOrInt, kAggr32,
                     kAggr64}) {
        for (const char *stored : {static_cast<const char *>(nullptr), "1"}) {
            Handle h(stored);
            std::string out;
            EXPECT_EQ(runGetter(&h.cfg, g, 0, &out, true), -EINVAL) << g;
            EXPECT_EQ(h.cfg.__lastError, -EINVAL) << g;
        }
    }
    Handle h("a,b");
    int32_t len = 0;
    char **array = nullptr;
    EXPECT_EQ(SCfg_GetStringArray(&h.cfg, "k", ",", nullptr, &len), -EINVAL);
    EXPECT_EQ(SCfg_GetStringArray(&h.cfg, "k", ",", &array, nullptr), -EINVAL);
    int32_t v = 0;
    EXPECT_EQ(SCfg_GetInt(nullptr, "k", 0, &v), -EINVAL);
    EXPECT_EQ(SCfg_GetInt(&h.cfg, nullptr, 0, &v), -EINVAL);
    // An empty key is a different error from a null one: -ENODATA against -EINVAL.
    EXPECT_EQ(SCfg_GetInt(&h.cfg, "", 0, &v), -ENODATA);
    EXPECT_EQ(h.cfg.__lastError, -ENODATA);
}

// With null separators the text splits at commas. Blanks around b are trimmed and the quotes keep
// "c,d" as one element, so three come out.
TEST(CfgGetters, StringArray) {
    Handle h("a, b ,\"c,d\"");
    char **array = nullptr;
    int32_t len = -1;
    ASSERT_EQ(SCfg_GetStringArray(&h.cfg, "k", nullptr, &array, &len), 0);
    ASSERT_EQ(len, 3);
    EXPECT_STREQ(array[0], "a");
    EXPECT_STREQ(array[1], "b");
    EXPECT_STREQ(array[2], "c,d");
    // The array is the handle's own buffer, so the caller must not free it or use it after the
    // handle is released.
    EXPECT_EQ(array, h.cfg.arrayBuf);

    // A missing key is an empty array, not an error; the old pointer and count are overwritten.
    EXPECT_EQ(SCfg_GetStringArray(&h.cfg, "none", ",", &array, &len), 0);
    EXPECT_EQ(array, nullptr);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(h.cfg.__lastError, 2);
}

TEST(CfgGetters, ExpansionOfValuesAndDefaults) {
    pev_test::TempDir home;
    // Sets the directory that ${APP_HOME} resolves to below.
    SEnv_SetHome(home.path().c_str());
    setenv("PEV_CFG_TEST_DIR", "/data", 1);
    Handle h("${PEV_CFG_TEST_DIR}/x");
    const char *v = nullptr;
    ASSERT_EQ(SCfg_GetString(&h.cfg, "k", nullptr, &v), 0);
    EXPECT_STREQ(v, "/data/x");
    EXPECT_STREQ(h.cfg.__lastValue, "${PEV_CFG_TEST_DIR}/x");
    ASSERT_EQ(SCfg_GetString(&h.cfg, "missing", "${APP_HOME}/log", &v), 0);
    EXPECT_EQ(std::string(v), home.path() + "/log");
    // A text handed out earlier may come back as a default.
    ASSERT_EQ(SCfg_GetString(&h.cfg, "missing", v, &v), 0);
    EXPECT_EQ(std::string(v), home.path() + "/log");
    EXPECT_EQ(SCfg_ResolveMacrosDirect(&h.cfg, nullptr), nullptr);
    EXPECT_EQ(SCfg_ResolveMacrosDirect(nullptr, "x"), nullptr);
    // Relies on the variable being unset, so that the fallback after :- applies: the text becomes
    // 4K and then 4096. Expansion has to run before the unit is parsed.
    ASSERT_EQ(SCfg_SetProperty(&h.cfg, "n", "${PEV_CFG_TEST_NUM:-4}K"), 0);
    int32_t n = 0;
    EXPECT_EQ(SCfg_GetInt(&h.cfg, "n", 0, &n), 0);
    EXPECT_EQ(n, 4096);
}

// Section and key are joined with a dot, so port in srv is looked up as srv.port and then treated
// as by the plain getters.
TEST(CfgGetters, SectionalForms) {
    SCfgInfo cfg{};
    ASSERT_EQ(SCfg_Initialize(&cfg, "[srv]\nport = 9000\nhosts = a b\nflags = 1,8\non = yes\n", SCFG_SOURCE_INI_BUFFER), 0);
    int32_t port = 0;
    EXPECT_EQ(SCfg_GetSectionalInt(&cfg, "srv", "port", 0, &port), 0);
    EXPECT_EQ(port, 9000);
    EXPECT_STREQ(cfg.__lastKey, "srv.port");
    int32_t on = 0;
    EXPECT_EQ(SCfg_GetSectionalBoolean(&cfg, "srv", "on", 0, &on), 0);
    EXPECT_EQ(on, 1);
    int32_t flags = 0;
    // The parts 1 and 8 combine to 9.
    EXPECT_EQ(SCfg_GetSectionalAggregatedInt32(&cfg, "srv", "flags", ",", 0, &flags), 0);
    EXPECT_EQ(flags, 9);
    char **hosts = nullptr;
    int32_t count = 0;
    EXPECT_EQ(SCfg_GetSectionalStringArray(&cfg, "srv", "hosts", " ", &hosts, &count), 0);
    EXPECT_EQ(count, 2);
    const char *raw = nullptr;
    EXPECT_EQ(SCfg_GetSectionalProperty(&cfg, "srv", "port", &raw), 0);
    EXPECT_STREQ(raw, "9000");
    // This getter takes no default, so a missing key is -ENOENT here, where the typed getters
    // return 0.
    EXPECT_EQ(SCfg_GetSectionalProperty(&cfg, "srv", "none", &raw), -ENOENT);
    EXPECT_EQ(cfg.__lastError, -ENOENT);
    EXPECT_STREQ(SCfg_GetSectionedKey(&cfg, nullptr, "port"), "port");
    EXPECT_EQ(SCfg_IsContainsSectionalKey(&cfg, "srv", "port"), 1);
    EXPECT_EQ(SCfg_IsContainsSectionalKey(&cfg, "srv", "none"), 0);

    // A section and key too long for one key fail the get instead of reading a default.
    const std::string longKey(255, 'k');
    // The section, the dot and 255 letters make 259 characters. The default 7 must not stand in
    // for a name that could not be built.
    EXPECT_EQ(SCfg_GetSectionalInt(&cfg, "srv", longKey.c_str(), 7, &port), -EINVAL);
    EXPECT_EQ(cfg.__lastError, -EINVAL);
    EXPECT_EQ(SCfg_GetSectionedKey(nullptr, "a", "b"), nullptr);
    EXPECT_EQ(SCfg_GetSectionalInt(nullptr, "srv", "port", 0, &port), -EINVAL);
    EXPECT_EQ(SCfg_Release(&cfg), 0);
}

// Configuration files hold passwords: no failure line of a getter may show one.
TEST(CfgGetters, FailureLinesMaskPasswords) {
    // Lets the failure lines through, so that the searches below have something to look at.
    SLog_SetLogMask(0);
    FdCapture err(2);
    SCfgInfo cfg{};
    // The first three keys must be masked, whatever the case or suffix of the name; level is the
    // control whose value must stay readable.
    ASSERT_EQ(SCfg_Initialize(&cfg,
            "[srv]\npassword = Hunter2Secret\nPassword.2 = Hunter2Secret\nsecretKey = Hunter2Secret,x\n"
            "level = abc\n", SCFG_SOURCE_INI_BUFFER), 0);
    int32_t i = 0;
    uint32_t u = 0;
    int64_t l = 0;
    char c = 0;
    float f = 0;
    int32_t b = 0;
    EXPECT_EQ(SCfg_GetSectionalInt(&cfg, "srv", "password", 0, &i), -9);
    EXPECT_EQ(SCfg_GetSectionalUint(&cfg, "srv", "Password.2", 0, &u), -9);
    EXPECT_EQ(SCfg_GetSectionalInt64(&cfg, "srv", "password", 0, &l), -9);
    // More than one character is out of range for a char, hence -34 where the number getters give
    // -9.
    EXPECT_EQ(SCfg_GetSectionalChar(&cfg, "srv", "password", 0, &c), -34);
    EXPECT_EQ(SCfg_GetSectionalFloat(&cfg, "srv", "password", 0, &f), -9);
    EXPECT_EQ(SCfg_GetSectionalBoolean(&cfg, "srv", "password", 0, &b), -9);
    // The list is converted part by part, so a part quoted alone in a failure line must be masked
    // too.
    EXPECT_EQ(SCfg_GetSectionalAggregatedInt32(&cfg, "srv", "secretKey", ",", 0, &i), -9);
    EXPECT_EQ(SCfg_GetSectionalInt(&cfg, "srv", "level", 0, &i), -9);
    SCfg_Release(&cfg);
    const std::string text = err.text();
    EXPECT_EQ(text.find("Hunter2Secret"), std::string::npos) << text;
    // Proves that masked lines were written; the check above would also pass on an empty capture.
    EXPECT_NE(text.find("value[******]"), std::string::npos) << text;
    EXPECT_NE(text.find("value[abc]"), std::string::npos) << "other values are still shown";
    // Shows that the inner integer conversion logged too, so its lines are among those searched.
    EXPECT_NE(text.find("_SCfg_GetInt64Impl> - "), std::string::npos) << text;
}
