/*
 * Checks the expansion of ${...} and @{...} references: operators, output and name limits,
 * nesting, caller-supplied maps and replacement of the default map. Most tests run in a child
 * process, since expansion can assign environment variables and the default map is global to the
 * process. A table row sets up its variables, expands one text, then compares the output and the
 * variables left behind. Further tests bound the nesting depth and the running time for texts that
 * never form a reference.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/checked_child.hpp"
#include "support/process_helpers.hpp"
#include "util/nuv_default_macro_map.h"
#include "util/nuv_macro.h"

using pev_test::runInChild;

namespace {

// A variable of the process environment; a NULL value means unset.
struct EnvVar {
    const char *name;
    const char *value;
};

// Existing values are overwritten, so a case does not depend on what the test process inherited.
void applyEnv(const std::vector<EnvVar> &vars) {
    for (const auto &v : vars) {
        if (v.value) {
            setenv(v.name, v.value, 1);
        } else {
            unsetenv(v.name);
        }
    }
}

// Tells an unset variable from an empty one, which matters for assignments that remove a variable.
void expectEnv(const std::vector<EnvVar> &vars, const std::string &context) {
    for (const auto &v : vars) {
        const char *pNow = getenv(v.name);
        if (v.value) {
            EXPECT_STREQ(pNow, v.value) << context << ": " << v.name;
        } else {
            EXPECT_EQ(pNow, nullptr) << context << ": " << v.name << " should be unset";
        }
    }
}

// The size does not include the terminator, so the buffer has one byte more. Sizes of 0 and below
// still get that byte, where the empty result is written.
std::string expand(const char *pText, int32_t size = 8191) {
    std::vector<char> out(static_cast<size_t>(size > 0 ? size : 0) + 1, '#');
    return SStr_ReplaceAllVar(out.data(), size, pText);
}

// Runs fn in a child of its own, so that every case starts from the process's initial state.
void inChild(const std::function<void()> &fn) {
    // Failed checks inside the child show up here as a non-zero result.
    EXPECT_EQ(pev_test::runCheckedInChild(fn), 0);
}

// Variables listed in before are set or unset ahead of the expansion, and those in after are
// checked behind it. A variable that is not listed in after is not examined.
struct ExpandCase {
    const char *text;
    std::vector<EnvVar> before;
    const char *output;
    std::vector<EnvVar> after;
};

// Arithmetic with '!' only yields its result, while with '=' it is stored too: for X=6, "${X*!7}"
// gives 42 and leaves 6, "${X+=4}" gives 10 and stores it. An unset Y gives 5 for both "*!5" and
// "+!5", but -5 for "-=5". Division by zero gives 0. Operands follow C prefixes, so 0x10 + 010 is
// 16 + 8 = 24. A plain "=" outputs nothing, and a blank value removes the variable. With ":=" the
// blanks before 5 are printed but not stored.
const ExpandCase kOperatorCases[] = {
    {"${APP_NAME}.conf", {}, "pev.conf", {}},
    {"@{APP_NAME}", {}, "pev", {}},
    {"[${PEVT_UNDEF}][@{PEVT_UNDEF}]", {{"PEVT_UNDEF", nullptr}}, "[][]", {}},
    {"${H}|@{H}", {{"H", "/home/u"}}, "/home/u|", {}},
    {"${ H }", {{"H", "v"}}, "v", {}},
    {"${X:-abc}", {{"X", nullptr}}, "abc", {{"X", nullptr}}},
    {"${X:-abc}", {{"X", "1"}}, "1", {}},
    {"${X:+abc}", {{"X", nullptr}}, "", {}},
    {"${X:+abc}", {{"X", "1"}}, "abc", {}},
    {"${X:!abc}", {{"X", nullptr}}, "abc", {}},
    {"${X:!abc}", {{"X", "1"}}, "", {}},
    {"${X:=5}/${X}", {{"X", nullptr}}, "5/5", {{"X", "5"}}},
    {"${X:=  5}", {{"X", nullptr}}, "  5", {{"X", "5"}}},
    {"${X:=5}", {{"X", "7"}}, "7", {{"X", "7"}}},
    {"${X=9}", {{"X", nullptr}}, "", {{"X", "9"}}},
    {"${X= }", {{"X", "3"}}, "", {{"X", nullptr}}},
    {"${X=${Y}z}", {{"Y", "y"}}, "", {{"X", "yz"}}},
    {"${X*!7}", {{"X", "6"}}, "42", {{"X", "6"}}},
    {"${X+=4}", {{"X", "6"}}, "10", {{"X", "10"}}},
    {"${X-!10}", {{"X", "6"}}, "-4", {{"X", "6"}}},
    {"${X/!0}", {{"X", "6"}}, "0", {}},
    {"${X/!4}", {{"X", "6"}}, "1", {}},
    {"${X/!-4}", {{"X", "-6"}}, "1", {}},
    {"${X<!3}", {{"X", "6"}}, "3", {}},
    {"${X>!3}", {{"X", "6"}}, "6", {}},
    {"${Y*!5}", {{"Y", nullptr}}, "5", {{"Y", nullptr}}},
    {"${Y+!5}", {{"Y", nullptr}}, "5", {}},
    {"${Y-=5}", {{"Y", nullptr}}, "-5", {{"Y", "-5"}}},
    {"${X+!010}", {{"X", "0x10"}}, "24", {}},
    {"${X+!12abc}", {{"X", "abc"}}, "12", {}},
    // Arithmetic wraps instead of trapping.
    {"${X/!-1}", {{"X", "-9223372036854775808"}}, "-9223372036854775808", {}},
    {"${X+!1}", {{"X", "9223372036854775807"}}, "-9223372036854775808", {}},
    {"${X-!1}", {{"X", "-9223372036854775808"}}, "9223372036854775807", {}},
    {"${X*!2}", {{"X", "9223372036854775807"}}, "-2", {}},
    {"${X*=-1}", {{"X", "-9223372036854775808"}}, "-9223372036854775808", {{"X", "-9223372036854775808"}}},
    // Not references: copied as text, later references still expanded.
    {"${X+1}|${X-1}", {{"X", "6"}}, "${X+1}|${X-1}", {}},
    {"${X:x}${X}", {{"X", "6"}}, "${X:x}6", {}},
    {"${X", {{"X", "6"}}, "${X", {}},
    {"${}", {}, "", {}},
    {"a$b@c{d}e$", {}, "a$b@c{d}e$", {}},
    {"${A_${B}}", {{"B", "1"}, {"A_1", "hit"}}, "hit", {}},
    {"${A_${B}_C:-none}", {{"B", "1"}, {"A_1_C", nullptr}}, "none", {}},
    {"${X:-${Y:-z}}", {{"X", nullptr}, {"Y", nullptr}}, "z", {}},
    // An unused word is skipped by brace matching, its assignments with it.
    {"${X:-${Y=1}}|${Y}", {{"X", "x"}, {"Y", nullptr}}, "x|", {{"Y", nullptr}}},
    {"${X:+{${Y}}}|", {{"X", "x"}, {"Y", "y"}}, "{y}|", {}},
    {"${X:+a{b}c}", {{"X", "x"}}, "a{bc}", {}},
    // At-references neither read nor write the environment.
    {"@{X:=5}", {{"X", nullptr}}, "5", {{"X", nullptr}}},
    {"@{X=5}", {{"X", nullptr}}, "", {{"X", nullptr}}},
    // The numbers of the default map and their fall-backs.
    {"${@@}|${!!}|${++}", {{"ENV_NUM", "5"}, {"HOST_NUM", nullptr}, {"SET_NUM", nullptr}}, "5|5|00", {}},
    {"[${ENV_NUM}]", {{"ENV_NUM", nullptr}}, "[]", {}},
    {"${++}", {{"SET_NUM", " 3 "}}, "3", {}},
    {"${@@=7}${@@}", {{"ENV_NUM", nullptr}}, "07", {}},
};

}  // namespace

TEST(MacroExpansion, OperatorTable) {
    for (const auto &c : kOperatorCases) {
        // A child for each row keeps an assignment made by one row from reaching the next.
        inChild([&] {
            applyEnv(c.before);
            EXPECT_EQ(expand(c.text), c.output) << c.text;
            expectEnv(c.after, c.text);
        });
    }
}

TEST(MacroExpansion, OutputLimit) {
    struct LimitCase {
        const char *text;
        int32_t size;
        const char *output;
    };
    // The limit counts output characters from literal text and values together: "ab" leaves room
    // for three of L's ten, giving "ababc". Numbers are cut the same way, and sizes 0 and -1 give
    // an empty string.
    const LimitCase kCases[] = {
        {"${L}", 5, "abcde"},
        {"${U:-abcdefghij}", 5, "abcde"},
        {"${U:-abcdefghij}tail", 5, "abcde"},
        {"ab${L}", 5, "ababc"},
        {"${X*!123456}", 3, "123"},
        {"abc", 0, ""},
        {"abc", -1, ""},
        {"abc", 3, "abc"},
    };
    inChild([&] {
        setenv("L", "abcdefghij", 1);
        unsetenv("U");
        for (const auto &c : kCases) {
            EXPECT_EQ(expand(c.text, c.size), c.output) << c.text << " size " << c.size;
        }
        // Once the output is full nothing more is expanded, so later assignments do not happen.
        EXPECT_EQ(expand("12345${Z=1}", 5), "12345");
        EXPECT_EQ(getenv("Z"), nullptr);
    });
}

TEST(MacroExpansion, NullArguments) {
    char out[8] = "xyz";
    EXPECT_EQ(SStr_ReplaceAllVar(nullptr, 5, "abc"), nullptr);
    // A NULL text still empties the output, so the old "xyz" must be gone.
    EXPECT_EQ(SStr_ReplaceAllVar(out, 5, nullptr), out);
    EXPECT_STREQ(out, "");
}

TEST(MacroExpansion, NameLengthLimit) {
    // The name of 127 characters fills a row's name with its terminator and is found; one of 128
    // is not a reference and is copied as text.
    static SMacroMapItem rows[2] = {};
    static std::string name127(127, 'n');
    static std::string name128(128, 'n');
    snprintf(rows[0].name, sizeof(rows[0].name), "%s", name127.c_str());
    rows[0].getter = [] { return "found"; };
    const std::string text127 = "${" + name127 + "}";
    const std::string text128 = "@{" + name128 + "}";
    char out[512];
    // The last argument 0 keeps the environment out of the lookup, so "found" can only come from
    // the row.
    EXPECT_STREQ(SStr_ReplaceAllVar3(out, 511, text127.c_str(), rows, 1, 0), "found");
    EXPECT_EQ(std::string(SStr_ReplaceAllVar3(out, 511, text128.c_str(), rows, 1, 0)), text128);
    // A nested reference counts as one character of the name as written.
    setenv("NEST", "n", 1);
    // 126 letters plus one nested reference count as 127, still within the limit, and the value
    // "n" completes the row's name. The last argument is 1 here because NEST has to be read from
    // the environment.
    const std::string nested = "${" + std::string(126, 'n') + "${NEST}}";
    EXPECT_STREQ(SStr_ReplaceAllVar3(out, 511, nested.c_str(), rows, 1, 1), "found");
}

TEST(MacroExpansion, NestedNameFillingItsBufferIsText) {
    inChild([] {
        setenv("LONG", std::string(300, 'v').c_str(), 1);
        // The inner value of 300 characters does not fit a name, so the outer reference becomes
        // text, but the inner one has already been replaced.
        EXPECT_EQ(expand("${${LONG}}"), "${" + std::string(300, 'v') + "}");
    });
}

TEST(MacroExpansion, DepthLimitCopiesDeeperReferencesAsText) {
    inChild([] {
        unsetenv("X");
        std::string text;
        // X is unset, so each expanded level yields its default word. Of the 40 levels the outer
        // 32 are expanded and the inner 8 remain as written, which plain spells out.
        for (int i = 0; i < 40; ++i) {
            text += "${X:-";
        }
        text += "z" + std::string(40, '}');
        std::string plain;
        for (int i = 0; i < 8; ++i) {
            plain += "${X:-";
        }
        plain += "z" + std::string(8, '}');
        EXPECT_EQ(expand(text.c_str()), plain);

        // Very deep text neither overflows the stack nor loses the rest of the text.
        std::string deep;
        for (int i = 0; i < 100000; ++i) {
            deep += "${X:-";
        }
        deep += "z" + std::string(100000, '}') + "tail";
        // The input is 600005 characters long and the limit 4194304, so a lost tail could not be
        // blamed on the output size.
        const std::string out = expand(deep.c_str(), 1 << 22);
        // The brace before "tail" is the last one of the levels copied as text.
        EXPECT_EQ(out.substr(out.size() - 5), "}tail");
    });
}

std::string repeat(const std::string &piece, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) {
        s += piece;
    }
    return s;
}

// Texts that never form a reference at their outer levels must not re-expand their inner
// levels once per failed outer one: each used to double the time per level, whether the outer
// ones fail by their form or by nested values too long for a name.
TEST(MacroExpansion, FailedReferencesStayLinear) {
    // ":a" is no operator, so none of the 24 levels is a reference and the text must come back
    // unchanged.
    std::string failingNest = "x";
    for (int i = 0; i < 24; ++i) {
        failingNest = "${" + failingNest + ":a}";
    }
    // Names whose nested values overflow the name buffer at every level.
    const std::string longValue(70, 'v');
    // Four values of 70 characters make 280, too long for a name. The 20 outer levels therefore
    // stay as text around the expanded values.
    const std::string overflowingNest = repeat("${", 20) + repeat("${PEV_LONG}", 4) + repeat("}", 20);
    struct Case {
        std::string text;
        std::string out;
    };
    const Case kCases[] = {
        {overflowingNest, repeat("${", 20) + repeat(longValue, 4) + repeat("}", 20)},
        {repeat("${", 30), repeat("${", 30)},
        {repeat("${", 30) + "}", repeat("${", 29)},  // the innermost "${}" is an empty reference
        {repeat("@{${", 15), repeat("@{${", 15)},
        {failingNest, failingNest},
    };
    inChild([&] {
        setenv("PEV_LONG", longValue.c_str(), 1);
        for (const auto &c : kCases) {
            // The steady clock is immune to changes of the system time, and only the expansion
            // itself is timed, not the start of the child.
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(expand(c.text.c_str()), c.out) << c.text;
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
            // Linear work takes well under a millisecond and doubling per level many seconds, so a
            // bound a loaded runner's descheduling cannot reach still tells the two apart.
            EXPECT_LT(ms.count(), 1000) << c.text;
        }
    });
}

namespace {

// The map holds plain function pointers, so its lambdas cannot capture; the setter reports through
// these globals instead.
std::string _assigned;
int _setterCalls = 0;

// The rows cover a getter with an empty value, a row with neither getter nor setter, and a name
// that occurs twice, of which the first row must win.
const SMacroMapItem kRows[] = {
    {"EMPTY", [] { return ""; }, nullptr},
    {"NOVAL", nullptr, nullptr},
    {"R", [] { return "r"; }, [](const char *p) { _assigned = p; ++_setterCalls; }},
    {"R", [] { return "second"; }, nullptr},
};

}  // namespace

TEST(MacroExpansion, CallerMapRows) {
    inChild([] {
        setenv("EMPTY", "from-env", 1);
        setenv("NOVAL", "env2", 1);
        char out[64];
        // An empty value from the map falls back to the environment for "${", but not for "@{".
        EXPECT_STREQ(SStr_ReplaceAllVar2(out, 63, "${EMPTY}|@{EMPTY}", kRows, 4), "from-env|");
        // With the last argument 0 there is no such fall-back, so both names expand to nothing
        // although the environment has them.
        EXPECT_STREQ(SStr_ReplaceAllVar3(out, 63, "${EMPTY}|${NOVAL}|${R}", kRows, 4, 0), "||r");
        EXPECT_STREQ(SStr_ReplaceAllVar2(out, 63, "${NOVAL}", kRows, 4), "env2");

        // A row's setter also runs for an at-reference; only the environment is out of its reach.
        // The assignment itself prints nothing.
        EXPECT_STREQ(SStr_ReplaceAllVar2(out, 63, "@{R=abc}", kRows, 4), "");
        EXPECT_EQ(_assigned, "abc");
        // A blank value reaches the setter as an empty string.
        EXPECT_STREQ(SStr_ReplaceAllVar2(out, 63, "${R= }", kRows, 4), "");
        EXPECT_EQ(_assigned, "");
        // R already has a value, so the default x is not used, yet the setter is called with the
        // current "r". That makes the third call counted below.
        EXPECT_STREQ(SStr_ReplaceAllVar2(out, 63, "${R:=x}", kRows, 4), "r");
        EXPECT_EQ(_assigned, "r");
        EXPECT_EQ(_setterCalls, 3);
        // A row with a setter takes the assignment instead of the environment.
        EXPECT_EQ(getenv("R"), nullptr);

        EXPECT_EQ(SStr_GetVarItemByName(kRows, 4, "R"), &kRows[2]);
        EXPECT_EQ(SStr_GetVarItemByName(kRows, 0, "R"), nullptr);
        EXPECT_EQ(SStr_GetVarItemByName(nullptr, 4, "R"), nullptr);
        EXPECT_EQ(SStr_GetVarValueByName(kRows, 4, "NOVAL", 0), nullptr);
        // NOVAL has no setter and the flag 0 bars the environment, so the assignment has no
        // effect. With flag 1 below, a NULL value removes the variable.
        SStr_SetVarValueByName(kRows, 4, "NOVAL", "x", 0);
        EXPECT_STREQ(getenv("NOVAL"), "env2");
        SStr_SetVarValueByName(kRows, 4, "NOVAL", nullptr, 1);
        EXPECT_EQ(getenv("NOVAL"), nullptr);
    });
}

TEST(MacroExpansion, DefaultMapCanBeReplacedAndRestored) {
    inChild([] {
        EXPECT_EQ(SEnv_GetDefaultMacroNumber(), SENV_DEFAULT_MACRO_COUNT);
        EXPECT_EQ(SEnv_SetDefaultMacroMap(kRows, 4), 1);
        EXPECT_EQ(SEnv_GetDefaultMacroMap(), kRows);
        // APP_NAME belongs to the built-in map, so it expands to nothing while kRows is installed.
        EXPECT_EQ(expand("@{R}@{APP_NAME}"), "r");
        // A count of 0 installs an empty map. A negative count or a NULL map restores the built-in
        // one, as the following calls show.
        EXPECT_EQ(SEnv_SetDefaultMacroMap(kRows, 0), 1);
        EXPECT_EQ(SEnv_GetDefaultMacroNumber(), 0);
        EXPECT_EQ(expand("@{R}"), "");
        EXPECT_EQ(SEnv_SetDefaultMacroMap(kRows, -1), 1);
        EXPECT_EQ(SEnv_GetDefaultMacroNumber(), SENV_DEFAULT_MACRO_COUNT);
        EXPECT_EQ(SEnv_SetDefaultMacroMap(nullptr, 3), 1);
        EXPECT_EQ(expand("@{APP_NAME}"), "pev");
    });
}
