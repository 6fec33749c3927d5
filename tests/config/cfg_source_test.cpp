/*
 * Checks the INI and properties formats directly on a SCfgTable, without a configuration handle:
 * parsing from buffers and files, printing, inserting entries and following include lines. Most
 * tests load text into a scoped Table and compare its dump, one string that covers keys, values,
 * order and section markers at once. A section is itself an entry, "#[name]" with the name as
 * value, which is why markers appear in dumps and lengths. Include tests first point the home at a
 * temporary directory, since included names are looked up there.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "config/nuv_cfg_impl_factory.h"
#include "config/nuv_cfg_impl_ini.h"
#include "config/nuv_cfg_impl_properties.h"
#include "config/nuv_cfg_table.h"
#include "log/nuv_log.h"
#include "support/process_helpers.hpp"
#include "util/nuv_app_info.h"

namespace {

using pev_test::FdCapture;
using pev_test::TempDir;

// Owns one table for a scope. The destructor releases it even when an ASSERT leaves the test
// early, while a failed initialisation in the constructor is only recorded and does not stop the
// test.
struct Table {
    SCfgTable t{};
    explicit Table(bool arrayable = false) {
        // Set before SCfgTable_Initialize, so the table is built with the option already in place.
        SCfgTable_SetSectionArrayable(&t, arrayable);
        EXPECT_EQ(SCfgTable_Initialize(&t), 0);
    }
    ~Table() { SCfgTable_Release(&t); }
    // Every entry as "key=value", joined by ';', in insertion order.
    std::string dump() {
        std::string out;
        // The lambda captures nothing, so it converts to the plain function pointer the call
        // takes; the output string travels through the void pointer.
        SCfgTable_Foreach(&t, [](const char *k, const char *v, void *p) -> int32_t {
            auto &s = *static_cast<std::string *>(p);
            s += (s.empty() ? "" : ";") + std::string(k) + "=" + v;
            return 0;
        }, &out);
        return out;
    }
};

void writeFile(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string printedBy(int32_t (*print)(SCfgTable *, FILE *), SCfgTable *t) {
    TempDir dir;
    const std::string path = dir.file("out");
    FILE *fp = fopen(path.c_str(), "w");
    EXPECT_EQ(print(t, fp), 0);
    // Closing flushes the stream's buffer; reading the file before that could miss text.
    fclose(fp);
    return pev_test::readFile(path);
}

enum Kind { kIni, kProp };

int32_t loadBuffer(Kind kind, SCfgTable *t, const char *text, int32_t opFlag) {
    return kind == kIni ? SCFG_INI_LoadFromBuffer(t, text, opFlag) : SCFG_PROP_LoadFromBuffer(t, text, opFlag);
}

struct GrammarCase {
    Kind kind;
    const char *text;
    // What happens to a key that is already present: 0 replaces its value, 1 keeps it, 2 fails the
    // load with -EEXIST.
    int32_t opFlag;
    bool arrayable;
    int32_t result;
    // The expected Table::dump, also for failing loads: entries stored before the failing line
    // stay in the table.
    const char *entries;
};

// Some rows worth tracing. An unclosed "[log" is skipped and leaves the current section alone, so
// after [a] the key k becomes a.k, while "[]" goes back to keys without a section. A line splits
// at its first '=', giving a the value "b = c". Lines with an empty key or value store nothing.
// '\r' alone ends a line. "!INCLUDEX" is no directive and is ignored, but a missing file after
// "!Include" fails the load and only a=1 remains.
const GrammarCase kGrammar[] = {
    {kIni, "[log]\nmode = FILE\nlevel=\n", 0, false, 0, "#[log]=log;log.mode=FILE"},
    {kIni, "[log\nk=v", 0, false, 0, "k=v"},
    {kIni, "[a]\n[log\nk=v", 0, false, 0, "#[a]=a;a.k=v"},
    {kIni, "k=v\n[s]\nx=1", 0, false, 0, "k=v;#[s]=s;s.x=1"},
    {kIni, "[s] ignored text\nx=1", 0, false, 0, "#[s]=s;s.x=1"},
    {kIni, "[ sp ]\nx=1", 0, false, 0, "#[ sp ]= sp ; sp .x=1"},
    {kIni, "[s]\n[]\nx=1", 0, false, 0, "#[s]=s;x=1"},
    {kIni, "a = b = c", 0, false, 0, "a=b = c"},
    {kIni, "noeq\n= v\nk =\n  k2  =  v2  # note\n", 0, false, 0, "k2=v2"},
    {kIni, "a=1#c\n#x=2\n\n   \nb=2", 0, false, 0, "a=1;b=2"},
    {kIni, "a=1\r\nb=2\rc=3", 0, false, 0, "a=1;b=2;c=3"},
    {kIni, "k=v1\nk=v2", 0, false, 0, "k=v2"},
    {kIni, "k=v1\nk=v2", 1, false, 0, "k=v1"},
    {kIni, "k=v1\nk=v2\nz=1", 2, false, -EEXIST, "k=v1"},
    {kIni, "[srv]\nurl=a\n[srv]\nurl=b\n[srv]\nurl=c", 0, true, 0,
            "#[srv]=srv;srv.url=a;srv[1].url=b;srv[2].url=c"},
    {kIni, "[srv]\nurl=a\n[srv]\nurl=b", 0, false, 0, "#[srv]=srv;srv.url=b"},
    {kIni, "[srv]\nurl=a\n[srv]\nurl=b", 1, false, 0, "#[srv]=srv;srv.url=a"},
    {kIni, "!include\nk=v", 0, false, 0, "k=v"},
    {kIni, "!INCLUDEX a.conf\nk=v", 0, false, 0, "k=v"},
    {kIni, "!EXTERNS no-such-file.conf\nk=v", 0, false, 0, "k=v"},
    {kIni, "a=1\n!Include no-such-file.conf\nk=v", 0, false, -EINVAL, "a=1"},
    {kIni, "!CALL ${PEV_CFG_TEST_X=5}\nk=${PEV_CFG_TEST_X}", 0, false, 0, "k=${PEV_CFG_TEST_X}"},
    {kProp, "[log]\nmode=FILE", 0, false, 0, "mode=FILE"},
    {kProp, "log.mode = FILE\n# c\nlog.level=INFO", 0, false, 0, "log.mode=FILE;log.level=INFO"},
    {kProp, "[a=b]", 0, false, 0, "[a=b]"},
    {kProp, "k=1\nk=2", 1, false, 0, "k=1"},
    {kProp, "!externs\tno-such-file.conf\nk=v", 0, false, 0, "k=v"},
};

}  // namespace

TEST(CfgSource, GrammarOfBothFormats) {
    for (const auto &c : kGrammar) {
        Table tab(c.arrayable);
        EXPECT_EQ(loadBuffer(c.kind, &tab.t, c.text, c.opFlag), c.result) << c.text;
        EXPECT_EQ(tab.dump(), c.entries) << c.text;
    }
    // Depends on the !CALL row having run in the loop above. That row also shows that k keeps its
    // macro text unexpanded in the table.
    EXPECT_STREQ(getenv("PEV_CFG_TEST_X"), "5") << "!CALL lines run their assignments";
}

TEST(CfgSource, BufferIsCopiedAndArgumentsChecked) {
    Table tab;
    const char text[] = "[s]\nk = v # c\n";
    ASSERT_EQ(SCFG_INI_LoadFromBuffer(&tab.t, text, 0), 0);
    // The caller's text must read the same after the load, comment and spacing included.
    EXPECT_STREQ(text, "[s]\nk = v # c\n");

    SCfgTable unready{};
    EXPECT_EQ(SCFG_INI_LoadFromBuffer(&unready, "k=v", 0), -EINVAL);
    EXPECT_EQ(SCFG_PROP_LoadFromFile(nullptr, "/tmp/x", 0), -EINVAL);
    EXPECT_EQ(SCFG_INI_LoadFromBuffer(&tab.t, nullptr, 0), -EINVAL);
    // Blank text is refused as an argument, whereas the empty file at the end of this test loads
    // successfully and adds nothing.
    EXPECT_EQ(SCFG_INI_LoadFromBuffer(&tab.t, " \n\t", 0), -EINVAL);
    EXPECT_EQ(SCFG_INI_LoadFromFile(&tab.t, "  ", 0), -EINVAL);
    EXPECT_EQ(SCFG_INI_LoadFromFile(&tab.t, "/nonexistent/dir/x.ini", 0), -ENOENT);

    TempDir dir;
    writeFile(dir.file("empty.ini"), "");
    EXPECT_EQ(SCFG_INI_LoadFromFile(&tab.t, dir.file("empty.ini").c_str(), 0), 0);
}

TEST(CfgSource, FactoryTypes) {
    SCfgImplementor impl{};
    struct Case { SCfgSourceType type; int32_t result; };
    // Only 1, 2, 11 and 12 have an implementation; the values next to them are listed to pin down
    // the edges of both ranges.
    for (const Case &c : {Case{1, 0}, Case{2, 0}, Case{11, 0}, Case{12, 0}, Case{0, -EINVAL}, Case{3, -EINVAL},
                          Case{10, -EINVAL}, Case{13, -EINVAL}, Case{-1, -EINVAL}}) {
        EXPECT_EQ(SCfgFactory_GetImplementor(&impl, c.type), c.result) << c.type;
    }
    ASSERT_EQ(SCfgFactory_GetImplementor(&impl, SCFG_SOURCE_INI_BUFFER), 0);
    // Compares function addresses: what the factory has to get right is which format's functions
    // it hands out for a type.
    EXPECT_EQ(impl.load, &SCFG_INI_LoadFromBuffer);
    EXPECT_EQ(impl.print, &SCFG_INI_PrintConfiguration);
    ASSERT_EQ(SCfgFactory_GetImplementor(&impl, SCFG_SOURCE_PROPERTIES_FILE), 0);
    EXPECT_EQ(impl.load, &SCFG_PROP_LoadFromFile);
    EXPECT_EQ(impl.addNewEntry, &SCFG_PROP_AddNewEntry);
    EXPECT_EQ(SCfgFactory_GetImplementor(nullptr, 2), -EINVAL);
}

// One limit for keys: whatever a source stores, a lookup of the same section and key finds, and
// what cannot be stored whole fails the load instead of being cut.
TEST(CfgSource, KeyLengthLimitIsOneForLoadsAndLookups) {
    struct Case { Kind kind; size_t keyLen; int32_t result; };
    // INI keys are "s." + key: 253 characters make a 255-character key.
    const Case kCases[] = {
        {kIni, 253, 0}, {kIni, 254, -EINVAL}, {kIni, 255, -EINVAL},
        {kProp, 255, 0}, {kProp, 256, -EINVAL}, {kProp, 257, -EINVAL},
    };
    for (const auto &c : kCases) {
        Table tab;
        const std::string key(c.keyLen, 'k');
        const std::string text = (c.kind == kIni ? "[s]\n" : "") + key + " = v\nafter = 1\n";
        EXPECT_EQ(loadBuffer(c.kind, &tab.t, text.c_str(), 0), c.result) << c.keyLen;
        char buf[SCFG_MAX_KEY_SIZE];
        // Builds the full key as a lookup would, "s." plus the key for INI and the bare key for
        // properties. It gives null when the result does not fit the buffer.
        const char *full = SCfgTable_GetSectionedKey(&tab.t, buf, sizeof(buf), c.kind == kIni ? "s" : nullptr,
                key.c_str());
        if (c.result == 0) {
            ASSERT_NE(full, nullptr);
            EXPECT_EQ(SCfgTable_IsContainsKey(&tab.t, full), 1) << c.keyLen;
            EXPECT_EQ(SCfgTable_IsContainsKey(&tab.t, c.kind == kIni ? "s.after" : "after"), 1);
        } else {
            EXPECT_EQ(full, nullptr) << "a key that cannot be stored cannot be looked up either";
            // "after" is on the line behind the long key, so its absence shows that the load ended
            // there and did not skip ahead.
            EXPECT_EQ(SCfgTable_IsContainsKey(&tab.t, c.kind == kIni ? "s.after" : "after"), 0)
                    << "the load stops at the refused key";
        }
    }
    Table tab;
    // Section, dot and k make 252 + 1 + 1 = 254 characters, which fit; with kkk it is 256, one
    // over the limit of 255, so the second key fails the load.
    EXPECT_EQ(SCFG_INI_LoadFromBuffer(&tab.t, ("[" + std::string(252, 's') + "]\nk=v\nkkk=v").c_str(), 0), -EINVAL)
            << "the section's keys would not fit";
    // "#[" and "]" add three characters: a name of 253 makes a marker of 256, while the 252 used
    // above gives exactly 255.
    EXPECT_EQ(SCFG_INI_LoadFromBuffer(&tab.t, ("[" + std::string(253, 's') + "]").c_str(), 0), -EINVAL)
            << "the marker would not fit";
    // Values have a limit of their own, 1023 characters, and exceeding it gives -EDOM where a long
    // key gives -EINVAL.
    EXPECT_EQ(SCFG_INI_LoadFromBuffer(&tab.t, ("k = " + std::string(1023, 'v')).c_str(), 0), 0);
    EXPECT_EQ(SCFG_INI_LoadFromBuffer(&tab.t, ("k = " + std::string(1024, 'v')).c_str(), 0), -EDOM);
}

// For comparing tables whose order may differ. Printing gathers a repeated section in one place,
// so log.file moves up behind log.level once the text is parsed again.
std::string sortedDump(Table &tab) {
    std::vector<std::string> entries;
    SCfgTable_Foreach(&tab.t, [](const char *k, const char *v, void *p) -> int32_t {
        static_cast<std::vector<std::string> *>(p)->push_back(std::string(k) + "=" + v);
        return 0;
    }, &entries);
    std::sort(entries.begin(), entries.end());
    std::string out;
    for (const auto &e : entries) {
        out += e + ";";
    }
    return out;
}

// Saving must not lose keys: bare keys, a section that repeats, keys of numbered occurrences.
TEST(CfgSource, PrintThenParseGivesTheSameTable) {
    // The third [srv] is empty on purpose. With numbered sections it is srv[2], and its bare
    // header must be printed, or the url = d after it would come back as srv[2].url instead of
    // srv[3].url.
    const char *kText =
            "top = 1\n[log]\nmode = FILE\nlevel = INFO\n[srv]\nurl = tcp://127.0.0.1:9000\n"
            "[log]\nfile = ${APP_HOME}/log/a.log\n[srv.sub]\nk = v\n[srv]\nurl = b\n[srv]\n[srv]\nurl = d\n";
    struct Case {
        Kind kind;
        bool arrayable;
        int32_t (*print)(SCfgTable *, FILE *);
        int32_t (*loadFile)(SCfgTable *, const char *, int32_t);
    };
    for (const Case &c : {Case{kIni, false, SCFG_INI_PrintConfiguration, SCFG_INI_LoadFromFile},
                          Case{kIni, true, SCFG_INI_PrintConfiguration, SCFG_INI_LoadFromFile},
                          Case{kProp, false, SCFG_PROP_PrintConfiguration, SCFG_PROP_LoadFromFile}}) {
        Table first(c.arrayable);
        // The source is INI text in all three cases, so the properties case also shows sections
        // turning into dotted keys.
        ASSERT_EQ(loadBuffer(kIni, &first.t, kText, 0), 0);
        const std::string text = printedBy(c.print, &first.t);
        TempDir dir;
        writeFile(dir.file("again"), text);
        Table second(c.arrayable);
        ASSERT_EQ(c.loadFile(&second.t, dir.file("again").c_str(), 0), 0) << text;
        if (c.kind == kIni) {
            EXPECT_EQ(sortedDump(second), sortedDump(first)) << text;
            // Printing the reloaded table must give the same text again, so repeated saves do not
            // drift.
            EXPECT_EQ(printedBy(c.print, &second.t), text);
        } else {
            // Markers print as comment lines in the flat format; every property comes back.
            EXPECT_EQ(second.dump(), "top=1;log.mode=FILE;log.level=INFO;srv.url=d;log.file=${APP_HOME}/log/a.log;"
                    "srv.sub.k=v") << text;
        }
    }
}

// A load sizes the table for its lines up front (once into an empty table, once over entries
// already there): callbacks, the order and the entries before it must come through unchanged.
// Sections of nine keys each, named prefix0, prefix1, ...; values count across the sections.
std::string iniText(const char *prefix, int sections) {
    std::string text;
    for (int s = 0; s < sections; ++s) {
        text += "[" + std::string(prefix) + std::to_string(s) + "]\n";
        for (int k = 0; k < 9; ++k) {
            text += "key" + std::to_string(k) + " = v" + std::to_string(s * 9 + k) + "\n";
        }
    }
    return text;
}

// What SCfgTable_Foreach gives for iniText, each entry preceded by ';'.
std::string expectedDump(const char *prefix, int sections) {
    // Must mirror iniText exactly. The leading ';' on each entry lets the results for several
    // texts be joined by plain concatenation.
    std::string out;
    for (int s = 0; s < sections; ++s) {
        const std::string section = prefix + std::to_string(s);
        out += ";#[" + section + "]=" + section;
        for (int k = 0; k < 9; ++k) {
            out += ";" + section + ".key" + std::to_string(k) + "=v" + std::to_string(s * 9 + k);
        }
    }
    return out;
}

TEST(CfgSource, LargeLoadsKeepCaseRulesOrderAndEarlierEntries) {
    for (bool isIgnoreCase : {false, true}) {
        // A bare SCfgTable rather than Table, because the case option has to be set before
        // initialisation and Table initialises in its constructor.
        SCfgTable t{};
        SCfgTable_SetIgnoreCaseAble(&t, isIgnoreCase);
        ASSERT_EQ(SCfgTable_Initialize(&t), 0);
        ASSERT_EQ(SCFG_INI_LoadFromBuffer(&t, iniText("a", 300).c_str(), 0), 0);
        // Each section adds ten entries, its marker and nine keys: 300 sections make 3000, and the
        // 400 of the second load bring the total to 7000.
        ASSERT_EQ(SCfgTable_GetLength(&t), 3000);
        ASSERT_EQ(SCFG_INI_LoadFromBuffer(&t, iniText("b", 400).c_str(), 0), 0);
        ASSERT_EQ(SCfgTable_GetLength(&t), 7000);
        std::string dump;
        SCfgTable_Foreach(&t, [](const char *k, const char *v, void *p) -> int32_t {
            *static_cast<std::string *>(p) += ";" + std::string(k) + "=" + v;
            return 0;
        }, &dump);
        EXPECT_EQ(dump, expectedDump("a", 300) + expectedDump("b", 400)) << isIgnoreCase;
        const char *pValue = nullptr;
        // The stored key is a17.key3, so the upper-case spelling is found only when case is
        // ignored.
        EXPECT_EQ(SCfgTable_GetProperty(&t, "A17.KEY3", &pValue), isIgnoreCase ? 0 : -ENOENT);
        EXPECT_EQ(SCfgTable_GetProperty(&t, "b399.key8", &pValue), 0);
        // Section 399, key 8: 399 * 9 + 8 = 3599, the last value of the second load.
        EXPECT_STREQ(pValue, "v3599");
        SCfgTable_Release(&t);
    }
}

// Tables built one after another reuse the memory of released ones: each load, larger or
// smaller than the one before, holds exactly its own entries, in its own order.
TEST(CfgSource, ReloadsThatShrinkAndGrowHoldOnlyTheirOwnFile) {
    struct ReloadCase { const char *prefix; int sections; };
    const ReloadCase kCases[] = {{"big", 3000}, {"small", 2}, {"big", 3000}, {"mid", 700}, {"other", 3000}};
    for (const ReloadCase &c : kCases) {
        // Declared inside the loop so that it is released before the next table is built; that is
        // what gives the next load a chance to meet reused memory.
        Table table;
        ASSERT_EQ(SCFG_INI_LoadFromBuffer(&table.t, iniText(c.prefix, c.sections).c_str(), 0), 0);
        EXPECT_EQ(SCfgTable_GetLength(&table.t), c.sections * 10) << c.prefix;
        std::string dump;
        SCfgTable_Foreach(&table.t, [](const char *k, const char *v, void *p) -> int32_t {
            *static_cast<std::string *>(p) += ";" + std::string(k) + "=" + v;
            return 0;
        }, &dump);
        EXPECT_EQ(dump, expectedDump(c.prefix, c.sections)) << c.prefix;
        // One key from each of the four differently named files. No prefix here begins another, so
        // comparing prefixes is enough to tell whether the key belongs to the current file, and it
        // must then be present.
        for (const char *pStale : {"big0.key0", "small1.key8", "mid5.key1", "other2999.key8"}) {
            const bool isOwn = strncmp(pStale, c.prefix, strlen(c.prefix)) == 0;
            EXPECT_EQ(SCfgTable_IsContainsKey(&table.t, pStale), isOwn ? 1 : 0) << c.prefix << " " << pStale;
        }
    }
}

TEST(CfgSource, IniPrintGroupsKeysBySection) {
    struct Case { bool arrayable; const char *text; const char *printed; };
    // The first case gathers both [log] parts under one header. The second keeps the empty middle
    // [srv], which holds the place of srv[1] so that url = c stays in srv[2]. The third keeps a.b
    // a section of its own, not a key of a.
    const Case kCases[] = {
        {false, "[log]\nmode = FILE\n[srv]\nurl = a\n[log]\nfile = x\n",
                "[log]\nmode = FILE\nfile = x\n[srv]\nurl = a\n"},
        {true, "bare = 1\n[srv]\nurl = a\n[srv]\n[srv]\nurl = c\n[a.b]\nk = 1\n",
                "bare = 1\n[srv]\nurl = a\n[srv]\n[srv]\nurl = c\n[a.b]\nk = 1\n"},
        {false, "[a]\nx = 1\n[a.b]\ny = 2\n", "[a]\nx = 1\n[a.b]\ny = 2\n"},
    };
    for (const auto &c : kCases) {
        Table tab(c.arrayable);
        ASSERT_EQ(SCFG_INI_LoadFromBuffer(&tab.t, c.text, 0), 0);
        EXPECT_EQ(printedBy(SCFG_INI_PrintConfiguration, &tab.t), c.printed) << c.text;
    }
    Table tab;
    // Sets a key directly that no INI text would produce. The printer cannot tell its section, so
    // it writes the entry as a comment line and still succeeds.
    ASSERT_EQ(SCfgTable_SetProperty(&tab.t, "[odd", "1"), 0);
    EXPECT_EQ(printedBy(SCFG_INI_PrintConfiguration, &tab.t), "#[odd = 1   ## can't resolve the section\n");
    SCfgTable unready{};
    EXPECT_EQ(SCFG_INI_PrintConfiguration(&unready, stderr), -EINVAL);
}

TEST(CfgSource, IniAddNewEntryGoesFirstInItsSection) {
    Table tab;
    ASSERT_EQ(SCFG_INI_LoadFromBuffer(&tab.t, "[a]\nx = 1\n[a.b]\ny = 2\n[c]\nz = 3\n", 0), 0);
    EXPECT_EQ(SCFG_INI_AddNewEntry(&tab.t, "c", "w", "4"), 0);
    // Without a section the key itself is split. Both a and a.b are sections, and the longer one
    // wins, so the entry goes under a.b as q and not under a as b.q.
    EXPECT_EQ(SCFG_INI_AddNewEntry(&tab.t, nullptr, "a.b.q", "5"), 0) << "longest prefix naming a section";
    EXPECT_EQ(SCFG_INI_AddNewEntry(&tab.t, "", "a.r", "6"), 0);
    EXPECT_EQ(SCFG_INI_AddNewEntry(&tab.t, "new", "n", "7"), 0) << "an unknown section is recorded";
    // Each new key sits directly behind its section's marker, ahead of older keys: a.r before a.x,
    // c.w before c.z.
    EXPECT_EQ(tab.dump(), "#[a]=a;a.r=6;a.x=1;#[a.b]=a.b;a.b.q=5;a.b.y=2;#[c]=c;c.w=4;c.z=3;#[new]=new;new.n=7");
    // Unlike the explicit section "new" above, a section that can only be guessed from the key is
    // not created.
    EXPECT_EQ(SCFG_INI_AddNewEntry(&tab.t, nullptr, "zz.k", "1"), -EINVAL) << "no section matches";
    EXPECT_EQ(SCFG_INI_AddNewEntry(&tab.t, "c", "w", "again"), -EEXIST);
    EXPECT_EQ(SCFG_INI_AddNewEntry(&tab.t, "c", "", "1"), -EINVAL);
    EXPECT_EQ(SCFG_INI_AddNewEntry(&tab.t, "c", "k", nullptr), -EINVAL);
    EXPECT_EQ(SCFG_INI_AddNewEntry(&tab.t, "c", std::string(260, 'k').c_str(), "1"), -EINVAL);
    EXPECT_EQ(SCFG_INI_AddNewEntry(&tab.t, "c", "big", std::string(1024, 'v').c_str()), -EDOM);
}

TEST(CfgSource, PropertiesAddNewEntryGoesNextToItsPrefix) {
    Table tab;
    ASSERT_EQ(SCFG_PROP_LoadFromBuffer(&tab.t, "a.x = 1\nb.y = 2\nb.z = 3\nc = 4\n", 0), 0);
    EXPECT_EQ(SCFG_PROP_AddNewEntry(&tab.t, "b", "w", "5"), 0);
    EXPECT_EQ(SCFG_PROP_AddNewEntry(&tab.t, nullptr, "a.x.deep", "6"), 0) << "falls back to the shorter prefix a";
    EXPECT_EQ(SCFG_PROP_AddNewEntry(&tab.t, nullptr, "q.r", "7"), 0) << "no prefix: at the end";
    EXPECT_EQ(SCFG_PROP_AddNewEntry(&tab.t, "d", "k", "8"), 0);
    // b.w lands behind the first key that starts with "b.", so between b.y and b.z. q.r and d.k
    // match no existing prefix and go to the end, in the order they were added.
    EXPECT_EQ(tab.dump(), "a.x=1;a.x.deep=6;b.y=2;b.w=5;b.z=3;c=4;q.r=7;d.k=8");
    EXPECT_EQ(SCFG_PROP_AddNewEntry(&tab.t, "b", "w", "9"), -EEXIST);
}

// Includes are looked up under a temporary home.
class CfgInclude : public ::testing::Test {
protected:
    void SetUp() override {
        mkdir(home_.file("conf").c_str(), 0700);
        // Must run before a load, as the tests name included files without a directory.
        SEnv_SetHome(home_.path().c_str());
    }
    void write(const std::string &name, const std::string &text) { writeFile(home_.file(name), text); }
    TempDir home_;
};

TEST_F(CfgInclude, RequiredOptionalEmptyAndMacroNames) {
    // This file is in the home's conf directory and empty.conf is in the home itself; both are
    // found by bare name.
    write("conf/inc.conf", "[b]\nz = 3\n");
    write("empty.conf", "");
    setenv("PEV_CFG_TEST_INC", "inc", 1);
    Table tab;
    EXPECT_EQ(SCFG_INI_LoadFromBuffer(&tab.t,
            "[a]\nx = 1\n!INCLUDE ${PEV_CFG_TEST_INC}.conf\ny = 2\n!externs missing.conf\n!INCLUDE empty.conf\nw = 4\n",
            1), 0);
    // Included entries appear at the place of the include line. The [b] opened inside does not
    // leak out: y and w still belong to a.
    EXPECT_EQ(tab.dump(), "#[a]=a;a.x=1;#[b]=b;b.z=3;a.y=2;a.w=4") << "the including file's section goes on";

    Table failing;
    EXPECT_EQ(SCFG_INI_LoadFromBuffer(&failing.t, "x = 1\n!INCLUDE missing.conf\ny = 2\n", 0), -EINVAL);
    EXPECT_EQ(failing.dump(), "x=1");
}

// Large files (read into memory kept across loads) and small ones, loaded one after another and
// one inside another: each load holds exactly its files' entries, whatever the text before it
// left in that memory.
TEST_F(CfgInclude, LargeAndSmallFilesOneAfterAnother) {
    const std::string big = iniText("big", 9000);
    // Guards the test's premise: the text has to exceed 1 MiB to count as a large file here.
    ASSERT_GT(big.size(), 1u << 20);
    write("big.ini", big);
    // big.ini is read while huge.ini is still being parsed, so the outer text must survive the
    // inner load; "last" is on the line after the include to prove it, and it must still fall
    // under [tail].
    write("huge.ini", iniText("huge", 12000) + "[tail]\n!INCLUDE big.ini\nlast = 1\n");
    write("small.ini", iniText("small", 3));
    struct FileCase { const char *name; std::string dump; };
    const FileCase kCases[] = {
        {"big.ini", expectedDump("big", 9000)},
        {"small.ini", expectedDump("small", 3)},
        {"huge.ini", expectedDump("huge", 12000) + ";#[tail]=tail" + expectedDump("big", 9000) + ";tail.last=1"},
        {"big.ini", expectedDump("big", 9000)},
        {"small.ini", expectedDump("small", 3)},
    };
    for (const FileCase &c : kCases) {
        Table tab;
        ASSERT_EQ(SCFG_INI_LoadFromFile(&tab.t, home_.file(c.name).c_str(), 0), 0) << c.name;
        // dump() puts ';' between entries only, while expectedDump also starts with one, hence the
        // added character.
        EXPECT_EQ(";" + tab.dump(), c.dump) << c.name;
    }
}

TEST_F(CfgInclude, IncludeOverridesAKeepLoad) {
    write("over.conf", "x = 3\ny = 3\n");
    Table tab;
    ASSERT_EQ(SCFG_PROP_LoadFromBuffer(&tab.t, "y = 0\n", 0), 0);
    ASSERT_EQ(SCFG_PROP_LoadFromBuffer(&tab.t, "x = 1\ny = 1\n!INCLUDE over.conf\nx = 2\n", 1), 0);
    // The second load keeps existing keys, so its own y = 1 and x = 2 have no effect, but the
    // included file replaces both values with 3. Replacing leaves a key in its position, so y from
    // the first load stays in front.
    EXPECT_EQ(tab.dump(), "y=3;x=3");
}

TEST_F(CfgInclude, ElevenLevelsDeepSkipsTheEleventh) {
    // Each file includes the next and has a key on either side of the include line: k shows that
    // the file was entered, after that parsing went on once the inner file was done.
    for (int i = 1; i <= 11; ++i) {
        write("f" + std::to_string(i) + ".conf", "k" + std::to_string(i) + " = v\n!INCLUDE f" + std::to_string(i + 1)
                + ".conf\nafter" + std::to_string(i) + " = v\n");
    }
    write("f12.conf", "k12 = v\n");
    write("last.conf", "last = 1\n");
    Table tab;
    ASSERT_EQ(SCFG_PROP_LoadFromBuffer(&tab.t, "k0 = v\n!INCLUDE f1.conf\n!INCLUDE last.conf\n", 0), 0);
    for (int i = 0; i <= 10; ++i) {
        EXPECT_EQ(SCfgTable_IsContainsKey(&tab.t, ("k" + std::to_string(i)).c_str()), 1) << i;
    }
    for (int i = 1; i <= 10; ++i) {
        // f10 includes f11, which is one level too deep. That include is skipped without an error,
        // so after10 is still stored and the load returns 0.
        EXPECT_EQ(SCfgTable_IsContainsKey(&tab.t, ("after" + std::to_string(i)).c_str()), 1) << i;
    }
    EXPECT_EQ(SCfgTable_IsContainsKey(&tab.t, "k11"), 0);
    EXPECT_EQ(SCfgTable_IsContainsKey(&tab.t, "last"), 1) << "the count comes back down after the chain";
}

TEST_F(CfgInclude, EmptyIncludesDoNotCount) {
    write("empty.conf", "");
    for (int i = 1; i <= 10; ++i) {
        // Each level includes the empty file before going deeper. If those includes stayed in the
        // depth count, the chain would be cut before g10 and m10 would be missing.
        write("g" + std::to_string(i) + ".conf", "!INCLUDE empty.conf\n!INCLUDE g" + std::to_string(i + 1)
                + ".conf\nm" + std::to_string(i) + " = v\n");
    }
    write("g11.conf", "m11 = v\n");
    Table tab;
    ASSERT_EQ(SCFG_PROP_LoadFromBuffer(&tab.t, "!INCLUDE g1.conf\n", 0), 0);
    EXPECT_EQ(SCfgTable_IsContainsKey(&tab.t, "m10"), 1);
    EXPECT_EQ(SCfgTable_IsContainsKey(&tab.t, "m11"), 0);
}

// Configuration files hold passwords: lines that quote values must not show them.
TEST(CfgSource, FailureLinesMaskPasswords) {
    SLog_SetLogMask(0);
    FdCapture err(2);
    // One table for all three loads: the srv.password stored by the first is what the second
    // load's last line collides with.
    Table tab;
    EXPECT_EQ(SCFG_INI_LoadFromBuffer(&tab.t, "[srv]\npassword = Hunter2Secret\npassword = Hunter2Secret\n", 2),
            -EEXIST);
    // db.PassWd and DB.PASSWD differ in case and are separate keys here, so the load gets as far
    // as srv.password before it fails.
    EXPECT_EQ(SCFG_PROP_LoadFromBuffer(&tab.t, "db.PassWd = Hunter2Secret\nDB.PASSWD = x\nsrv.password = x", 2),
            -EEXIST);
    EXPECT_EQ(SCFG_PROP_LoadFromBuffer(&tab.t, "level = INFO\nlevel = INFO", 2), -EEXIST);
    const std::string text = err.text();
    EXPECT_EQ(text.find("Hunter2Secret"), std::string::npos) << text;
    // The absence check above would also pass if nothing had been logged, so this line requires
    // the masked message itself to be there.
    EXPECT_NE(text.find("key[srv.password], value[******], opFlag[2]"), std::string::npos) << text;
    EXPECT_NE(text.find("key[level], value[INFO]"), std::string::npos) << "other values are still shown";
}
