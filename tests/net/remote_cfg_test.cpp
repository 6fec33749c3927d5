/*
 * Covers how a client's server settings get from INI text into a remote configuration: address
 * lists, channel keys, socket options, password prefixes, validation and whole files. Most tests
 * are tables run through one parse call each. A channel reads a client section and a sub-section
 * named after the address key, and usable sub-section values win. The parsers return 1 or 0,
 * except the address list parser, which returns a count or a negative errno value. Captured log
 * text is searched too, both for expected messages and for passwords that must not appear.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "config/nuv_cfg_getters.h"
#include "config/nuv_configurator.h"
#include "net/general_client_env/general_client_env.h"
#include "net/general_client_env/remote_cfg.h"
#include "net/nuv_socket_connect.h"
#include "net_test_util.hpp"

namespace {

using net_test::LogCapture;

// ---- Address lists -------------------------------------------------------------------------

std::string repeated(const std::string &piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

// `result` is the number of addresses found, or -22 (negative EINVAL) when the list is refused.
struct ListCase {
    const char *name;
    std::string text;
    int32_t capacity;
    int32_t result;
    std::vector<int> hostNums;      // of the addresses, when the parse succeeds
};

// A number from 1 to 9 applies to the address after it, and later addresses count on from there:
// "3 u1 u2 1 u3" gives 3, 4 and then 1 again. Without a number the count starts at 1. A short
// field that begins with a digit must be such a number, so "1a" and "10" fail, while five digits
// pass as an address. A number with no address after it is not counted, and one address beyond the
// capacity refuses the whole list.
const ListCase kListCases[] = {
    {"plain list", "u1, u2", 8, 2, {1, 2}},
    {"numbered first", "2 u1 u2", 8, 2, {2, 3}},
    {"numbering runs on", "3 u1 u2 1 u3", 8, 3, {3, 4, 1}},
    {"number in the middle", "u1 5 u2 u3", 8, 3, {1, 5, 6}},
    {"every delimiter", " u1;u2\tu3 ,u4 ", 8, 4, {1, 2, 3, 4}},
    {"same number twice", "1 u1 1 u2", 8, 2, {1, 1}},
    {"five digits are an address", "12345", 8, 1, {1}},
    {"trailing number ignored", "u1 7", 8, 1, {1}},
    {"number ten", "10 u1", 8, -22, {}},
    {"number zero", "0 u1", 8, -22, {}},
    {"two numbers in a row", "1 2 u1", 8, -22, {}},
    {"short digit field that is no number", "1a u1", 8, -22, {}},
    {"only blanks", "  \t ", 8, -22, {}},
    {"nine addresses", repeated("u ", 9), 8, -22, {}},
    {"eight numbered addresses", "1 a 2 b 3 c 4 d 5 e 6 f 7 g 8 h", 8, 8, {1, 2, 3, 4, 5, 6, 7, 8}},
    {"eight numbered and one more", "1 a 2 b 3 c 4 d 5 e 6 f 7 g 8 h 9 i", 8, -22, {}},
    {"capacity one", "u1 u2", 1, -22, {}},
};

TEST(AddrList, Table) {
    for (const ListCase &c : kListCases) {
        SAddrInfo list[8];
        // The filler makes sure that the empty targetCompId seen below was written by the parser
        // and was not there by chance.
        memset(list, 0x5A, sizeof(list));
        errno = 0;
        const int32_t ret = SGeneralClient_ParseAddrListString(c.text.c_str(), list, c.capacity);
        EXPECT_EQ(ret, c.result) << c.name;
        EXPECT_EQ(__SGeneralClient_threadLastError, c.result < 0 ? EINVAL : 0) << c.name;
        // Both bounds are needed: a wrong count must not index past the expected numbers, and a
        // negative result must skip the loop.
        for (int32_t i = 0; i < ret && i < static_cast<int32_t>(c.hostNums.size()); ++i) {
            EXPECT_EQ(list[i].hostNum, c.hostNums[static_cast<size_t>(i)]) << c.name << " #" << i;
            EXPECT_EQ(list[i].targetCompId[0], '\0') << c.name;
        }
    }
}

TEST(AddrList, UrisAndTheNumberAfterTheLastAddress) {
    SAddrInfo list[8];
    ASSERT_EQ(SGeneralClient_ParseAddrListString("tcp://127.0.0.1:61010, 12345 ipc:///tmp/a.sock 7", list, 8), 3);
    EXPECT_STREQ(list[0].uri, "tcp://127.0.0.1:61010");
    EXPECT_STREQ(list[1].uri, "12345");
    EXPECT_STREQ(list[2].uri, "ipc:///tmp/a.sock");
    // The trailing 7 is stored in the entry after the last address, with an empty uri, and is not
    // part of the returned 3. That entry exists because the list has room for 8.
    EXPECT_EQ(list[3].hostNum, 7);
    EXPECT_EQ(list[3].uri[0], '\0');
}

// A cut would end "...:61010" as "...:610", another server: text that does not fit is refused.
TEST(AddrList, OverLongTextAndUrisAreRefusedNotCut) {
    const std::string port = "tcp://127.0.0.1:61010";
    // The address has 21 characters, so 1000 blanks between it and "u1" make exactly 1023.
    const std::string fits = "u1" + std::string(1023 - 2 - port.size(), ' ') + port;
    ASSERT_EQ(fits.size(), 1023u);
    SAddrInfo list[8];
    // Blanks around the list do not count towards the limit: this text has 1065 characters and
    // still parses.
    ASSERT_EQ(SGeneralClient_ParseAddrListString(("  " + fits + std::string(40, ' ')).c_str(), list, 8), 2);
    EXPECT_STREQ(list[1].uri, port.c_str());

    LogCapture log;
    // Putting "u1 " in place of "u1" adds one character, which gives 1024 and passes the limit by
    // one.
    EXPECT_EQ(SGeneralClient_ParseAddrListString(("u1 " + fits.substr(2)).c_str(), list, 8), -22);
    EXPECT_EQ(errno, EINVAL);
    // The prefix has 7 characters, so 120 more give 127, the longest uri that is accepted. The
    // extra 'q' below makes 128.
    const std::string uri127 = "ipc:///" + std::string(120, 'p');
    EXPECT_EQ(SGeneralClient_ParseAddrListString(uri127.c_str(), list, 8), 1);
    EXPECT_EQ(strlen(list[0].uri), 127u);
    EXPECT_EQ(SGeneralClient_ParseAddrListString((uri127 + "q").c_str(), list, 8), -22);
    const std::string text = log.text();
    EXPECT_NE(text.find("Invalid addr list string, too long! length[1024], maxLength[1023]"), std::string::npos);
    EXPECT_NE(text.find("Invalid addr list, uri too long (0: '"), std::string::npos);
}

TEST(AddrList, Arguments) {
    SAddrInfo list[2];
    EXPECT_EQ(SGeneralClient_ParseAddrListString(nullptr, list, 2), -22);
    EXPECT_EQ(SGeneralClient_ParseAddrListString("u1", nullptr, 2), -22);
    EXPECT_EQ(SGeneralClient_ParseAddrListString("u1", list, 0), -22);
    EXPECT_EQ(errno, EINVAL);
}

// ---- Channel keys --------------------------------------------------------------------------

// A configuration loaded from INI text; the text lives as long as the handle.
struct LoadedCfg {
    // Declared before `cfg`, so it is destroyed after it and the INI buffer outlasts the handle
    // that was loaded from it.
    std::string text;
    SCfgInfo cfg{};
    explicit LoadedCfg(std::string ini) : text(std::move(ini)) {
        EXPECT_EQ(SCfg_Initialize(&cfg, text.c_str(), SCFG_SOURCE_INI_BUFFER), 0);
    }
    ~LoadedCfg() { SCfg_Release(&cfg); }
    // A copy would release the same configuration a second time.
    LoadedCfg(const LoadedCfg &) = delete;
    LoadedCfg &operator=(const LoadedCfg &) = delete;
};

std::string channelIni(const std::string &clientLines, const std::string &subLines,
        const std::string &addrLine = "ordServer = tcp://127.0.0.1:7001\n") {
    // The sub-section's name is the client section plus the address key. It is written even when
    // `subLines` is empty, so a test can leave it without keys.
    return "[pev_client]\n" + addrLine + clientLines + "\n[pev_client.ordServer]\n" + subLines + "\n";
}

int32_t parseChannel(const std::string &ini, SRemoteCfg *pOut, int32_t isRequireAddr = 1) {
    // The configuration is released on return, so whatever the tests read from `pOut` afterwards
    // has to be stored in it and cannot point into the INI text.
    LoadedCfg loaded(ini);
    return SGeneralClient_ParseRemoteCfg2(&loaded.cfg, "pev_client", "ordServer", pOut, isRequireAddr);
}

TEST(RemoteCfg, EveryFieldFromBothSections) {
    // The two sections overlap on purpose. The sub-section's heartBtInt of -1 and clusterType of 0
    // count as missing, so 20 and 2 come from the client section, while its senderCompId is usable
    // and wins. Keys with a numeric suffix set fields of a single address: ".1" reaches
    // addrList[0] and ".2" reaches addrList[1].
    const std::string ini = channelIni(
            "senderCompId = client-a\ntargetCompId = PEV\nusername = alice\npassword = md5:0123\n"
            "heartBtInt = 20\nclEnvId = 3\nbusinessType = 1\ntargetSetNum = 200\nclusterType = 2\n"
            "soRcvbuf = 2048\nconnTimeoutMs = 3000\nlocalSendingIp = 127.0.0.1\n"
            "targetCompId.1 = PEV1\nusername.2 = bob\npassword.2 = txt:bobpw\n",
            "heartBtInt = -1\nclusterType = 0\ntcpNodelay = 1\nsenderCompId = client-sub\n",
            "ordServer = 1 tcp://127.0.0.1:7001, 2 tcp://127.0.0.1:7002\n");
    SRemoteCfg cfg;
    // With this filler, the checks on entries 2 and 7 prove that unused addresses are cleared as
    // well.
    memset(&cfg, 0x5A, sizeof(cfg));
    ASSERT_EQ(parseChannel(ini, &cfg), 1);
    EXPECT_EQ(__SGeneralClient_threadLastError, 0);
    EXPECT_EQ(cfg.addrCnt, 2);
    EXPECT_STREQ(cfg.addrList[1].uri, "tcp://127.0.0.1:7002");
    EXPECT_EQ(cfg.addrList[1].hostNum, 2);
    EXPECT_STREQ(cfg.senderCompId, "client-sub");
    EXPECT_STREQ(cfg.targetCompId, "PEV");
    EXPECT_STREQ(cfg.username, "alice");
    EXPECT_STREQ(cfg.password, "md5:0123");
    EXPECT_EQ(cfg.heartBtInt, 20);
    EXPECT_EQ(cfg.clEnvId, 3);
    EXPECT_EQ(cfg.businessType, 1);
    EXPECT_EQ(cfg.targetSetNum, 200);
    EXPECT_EQ(cfg.clusterType, SCLUSTER_TYPE_PEER_NODES);
    EXPECT_STREQ(cfg.addrList[0].targetCompId, "PEV1");
    EXPECT_STREQ(cfg.addrList[1].username, "bob");
    EXPECT_STREQ(cfg.addrList[1].password, "txt:bobpw");
    EXPECT_EQ(cfg.addrList[2].hostNum, 0);
    EXPECT_EQ(cfg.addrList[7].password[0], '\0');
    // Socket options are merged key by key: this one comes from the client section, and tcpNodelay
    // below comes from the sub-section.
    EXPECT_EQ(cfg.socketOptions.soRcvbuf, 2048);
    EXPECT_EQ(cfg.socketOptions.tcpNodelay, 1);
    EXPECT_EQ(cfg.socketOptions.connTimeoutMs, 3000);
    EXPECT_EQ(cfg.socketOptions.soSndbuf, 0);
    EXPECT_STREQ(cfg.socketOptions.localSendingIp, "127.0.0.1");
}

// `field` turns the value under test into text, so that one table can hold numbers and strings.
// For rows with `ok` false it is not called and `expected` is not used.
struct KeyCase {
    const char *name;
    const char *clientLines;
    const char *subLines;
    bool ok;
    std::function<std::string(const SRemoteCfg &)> field;
    const char *expected;
};

std::string num(int64_t v) {
    return std::to_string(v);
}

// These selectors have to stand before the table, which copies them. Objects in one source file
// are initialized in the order of their definitions, so a table placed first would copy empty
// functions.
const std::function<std::string(const SRemoteCfg &)> kHeartBtInt = [](const SRemoteCfg &c) { return num(c.heartBtInt); };
const std::function<std::string(const SRemoteCfg &)> kClusterType = [](const SRemoteCfg &c) { return num(c.clusterType); };
const std::function<std::string(const SRemoteCfg &)> kTarget = [](const SRemoteCfg &c) { return std::string(c.targetCompId); };
const std::function<std::string(const SRemoteCfg &)> kRcvbuf = [](const SRemoteCfg &c) { return num(c.socketOptions.soRcvbuf); };

// Sub-section values win, but a negative heartbeat or a cluster type of 0 falls through to the
// client section. A value that cannot be parsed does not fall through and ends the parse. The
// alias with ".0" is tried within its own section, so the sub-section's alias beats the client's
// plain name. Buffer sizes are in units of 1024 bytes: 2097151 gives 2147482624, which fits a
// signed 32-bit integer, and 2097152 gives 2147483648, which does not. The control-character text
// is split because "\x01b" would be read as one escape.
const KeyCase kKeyCases[] = {
    {"negative heartbeat in the sub-section counts as missing", "heartBtInt = 20", "heartBtInt = -1", true, kHeartBtInt, "20"},
    {"sub-section heartbeat wins", "heartBtInt = 20", "heartBtInt = 0", true, kHeartBtInt, "0"},
    {"no heartbeat anywhere", "", "", true, kHeartBtInt, "0"},
    {"cluster type 0 counts as missing", "clusterType = 2", "clusterType = 0", true, kClusterType, "2"},
    {"cluster type 3 is out of range", "clusterType = 3", "", false, kClusterType, ""},
    {"negative cluster type everywhere", "clusterType = -1", "", true, kClusterType, "0"},
    {"client environment 128", "clEnvId = 128", "", false, kHeartBtInt, ""},
    {"set number 256", "targetSetNum = 256", "", false, kHeartBtInt, ""},
    {"heartbeat that is no number", "heartBtInt = abc", "", false, kHeartBtInt, ""},
    {"failing sub-section lookup ends the parse", "heartBtInt = 20", "heartBtInt = x", false, kHeartBtInt, ""},
    {"target alias when the name is absent", "targetCompId.0 = Z", "", true, kTarget, "Z"},
    {"sub-section alias wins over the client name", "targetCompId = C", "targetCompId.0 = S", true, kTarget, "S"},
    {"target kept to 31 characters", "targetCompId = 0123456789012345678901234567890123", "", true, kTarget,
            "0123456789012345678901234567890"},
    {"user name with a blank", "username = my name", "", false, kTarget, ""},
    {"password with a blank", "password = my pass", "", false, kTarget, ""},
    {"address password with a control character", "password.4 = a\x01" "b", "", false, kTarget, ""},
    {"sub-section socket option over the client's", "soRcvbuf = 2048", "soRcvbuf = 64", true, kRcvbuf, "64"},
    {"largest buffer that fits in bytes", "soRcvbuf = 2097151", "", true, kRcvbuf, "2097151"},
    {"buffer whose bytes overflow", "soRcvbuf = 2097152", "", false, kRcvbuf, ""},
    {"send buffer whose bytes overflow", "soSndbuf = 4194304", "", false, kRcvbuf, ""},
    {"negative buffer", "soRcvbuf = -1", "", false, kRcvbuf, ""},
    {"backlog 70000", "soBacklog = 70000", "", false, kRcvbuf, ""},
};

TEST(RemoteCfg, KeyPrecedenceAndRanges) {
    for (const KeyCase &c : kKeyCases) {
        SRemoteCfg cfg;
        // The table's lines have no line ends, so they are added here.
        EXPECT_EQ(parseChannel(channelIni(std::string(c.clientLines) + "\n", std::string(c.subLines) + "\n"), &cfg),
                c.ok ? 1 : 0)
                << c.name;
        if (c.ok) {
            EXPECT_EQ(c.field(cfg), c.expected) << c.name;
        } else {
            // After a failure only the error codes are looked at; the contents of `cfg` are left
            // unchecked.
            EXPECT_EQ(errno, EINVAL) << c.name;
            EXPECT_NE(__SGeneralClient_threadLastError, 0) << c.name;
        }
    }
}

TEST(RemoteCfg, MissingAddressIsAFailureOnlyWhenRequired) {
    // The empty third argument drops the address line, while both sections and the heartbeat stay.
    const std::string ini = channelIni("heartBtInt = 15\n", "", "");
    SRemoteCfg cfg;
    // With the requirement off, a missing list gives a count of 0 and the remaining keys are still
    // read.
    EXPECT_EQ(parseChannel(ini, &cfg, 0), 1);
    EXPECT_EQ(cfg.addrCnt, 0);
    EXPECT_EQ(cfg.heartBtInt, 15);

    LogCapture log;
    EXPECT_EQ(parseChannel(ini, &cfg, 1), 0);
    EXPECT_EQ(__SGeneralClient_threadLastError, EINVAL);
    EXPECT_NE(log.text().find("Must specify at least one server address! addrCnt[0]"), std::string::npos);
}

TEST(RemoteCfg, BadAddressListAndArguments) {
    SRemoteCfg cfg;
    LogCapture log;
    // Host number 10 is refused by the list parser. Its -22 appears in the log, while this call
    // reports a plain 0.
    EXPECT_EQ(parseChannel(channelIni("", "", "ordServer = 10 tcp://127.0.0.1:7001\n"), &cfg), 0);
    LoadedCfg loaded(channelIni("", ""));
    EXPECT_EQ(SGeneralClient_ParseRemoteCfg2(nullptr, "pev_client", "ordServer", &cfg, 1), 0);
    EXPECT_EQ(SGeneralClient_ParseRemoteCfg2(&loaded.cfg, " ", "ordServer", &cfg, 1), 0);
    EXPECT_EQ(SGeneralClient_ParseRemoteCfg2(&loaded.cfg, "pev_client", nullptr, &cfg, 1), 0);
    EXPECT_EQ(SGeneralClient_ParseRemoteCfg2(&loaded.cfg, "pev_client", "ordServer", nullptr, 1), 0);
    // The sub-section name joins both parts with a dot, so it would need 131 characters here.
    EXPECT_EQ(SGeneralClient_ParseRemoteCfg2(&loaded.cfg, std::string(100, 's').c_str(),
                      std::string(30, 'k').c_str(), &cfg, 1),
            0);
    EXPECT_EQ(errno, EINVAL);
    const std::string text = log.text();
    EXPECT_NE(text.find("Parse addr list ([pev_client].ordServer) failure! ret[-22]"), std::string::npos);
    // "(nil)" is how glibc prints a null pointer.
    EXPECT_NE(text.find("Invalid params! pCfgInfo[(nil)], pOutRemoteCfg["), std::string::npos);
    EXPECT_NE(text.find("pSection[pev_client], pAddrKey[NULL]"), std::string::npos);
    EXPECT_NE(text.find("sub-section name too long!"), std::string::npos);
}

TEST(RemoteCfg, BlankCharacterLinesShowUserNamesButNeverPasswords) {
    SRemoteCfg cfg;
    LogCapture log;
    // The three parses write to one capture, so the last check covers them together.
    EXPECT_EQ(parseChannel(channelIni("username = my name\n", ""), &cfg), 0);
    EXPECT_EQ(parseChannel(channelIni("password = my pass\n", ""), &cfg), 0);
    EXPECT_EQ(parseChannel(channelIni("", "password.2 = my pass\n"), &cfg), 0);
    const std::string text = log.text();
    EXPECT_NE(text.find("Invalid configuration ([pev_client].username), contains space or invisible characters! "
                        "value[my name], sourcePath[]"),
            std::string::npos);
    // The password's line keeps the same layout, but its value is left blank, while the user name
    // above is shown in full.
    EXPECT_NE(text.find("Invalid configuration ([pev_client].password), contains space or invisible characters! "
                        "value[], sourcePath[]"),
            std::string::npos);
    EXPECT_NE(text.find("Invalid configuration ([pev_client].password.2), contains space"), std::string::npos);
    EXPECT_EQ(text.find("my pass"), std::string::npos);
}

// ---- Socket options ------------------------------------------------------------------------

TEST(SocketOptionCfg, FirstBadKeyStopsTheParseAndMissingKeysKeepTheirFields) {
    // The keys are read in a fixed order, not the order of the text. soRcvbuf is stored first,
    // soBacklog is refused as 70000 is too large, and connTimeoutMs is not reached, so its field
    // stays 0 although the text sets 500. Values stored before the failure are not rolled back.
    LoadedCfg loaded("[s]\nsoRcvbuf = 16\nsoBacklog = 70000\nconnTimeoutMs = 500\n");
    SSocketOptionCfg opts = {};
    opts.soSndbuf = -1;         // missing key: kept, even though a configured -1 is refused
    LogCapture log;
    EXPECT_EQ(SNet_ParseSocketOptionConfig(&opts, &loaded.cfg, "s"), 0);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(opts.soRcvbuf, 16);
    EXPECT_EQ(opts.soSndbuf, -1);
    EXPECT_EQ(opts.soBacklog, 0);
    EXPECT_EQ(opts.connTimeoutMs, 0);
    EXPECT_NE(log.text().find("Invalid configuration ([s].soBacklog)! ret[0], __lastError[0], __lastValue[70000]"),
            std::string::npos);
}

TEST(SocketOptionCfg, EveryKeyAndTextsKeptTo19Characters) {
    // "1K" is read as 1024. The keepalive values 32767 and 127 are the largest that Linux accepts
    // for those TCP options.
    LoadedCfg loaded("[s]\nsoRcvbuf = 1K\nsoSndbuf = 8\nsoBacklog = 65535\nconnTimeoutMs = 2000\ntcpNodelay = 1\n"
                     "quickAck = 1\nkeepalive = 1\nkeepIdle = 32767\nkeepIntvl = 5\nkeepCnt = 127\n"
                     "localSendingIp = 123456789012345678901\nlocalSendingPort = 65535\nmcastTtlNum = 4\n"
                     "mcastLoopbackDisabled = 1\nmcastInterfaceIp = 127.0.0.1\n");
    SSocketOptionCfg opts = {};
    ASSERT_EQ(SNet_ParseSocketOptionConfig(&opts, &loaded.cfg, "s"), 1);
    EXPECT_EQ(opts.soRcvbuf, 1024);
    EXPECT_EQ(opts.soSndbuf, 8);
    EXPECT_EQ(opts.soBacklog, 65535);
    EXPECT_EQ(opts.connTimeoutMs, 2000);
    EXPECT_EQ(opts.tcpNodelay, 1);
    EXPECT_EQ(opts.quickAck, 1);
    EXPECT_EQ(opts.keepalive, 1);
    EXPECT_EQ(opts.keepIdle, 32767);
    EXPECT_EQ(opts.keepIntvl, 5);
    EXPECT_EQ(opts.keepCnt, 127);
    // The text has 21 digits and is cut to 19. Its form as an address is not checked at this
    // stage.
    EXPECT_STREQ(opts.localSendingIp, "1234567890123456789");
    EXPECT_EQ(opts.localSendingPort, 65535);
    EXPECT_EQ(opts.mcastTtlNum, 4);
    EXPECT_EQ(opts.mcastLoopbackDisabled, 1);
    EXPECT_STREQ(opts.mcastInterfaceIp, "127.0.0.1");
    EXPECT_EQ(SNet_ParseSocketOptionConfig(nullptr, &loaded.cfg, "s"), 0);
}

// ---- Password prefixes ---------------------------------------------------------------------

struct PrefixCase {
    const char *text;
    const char *rest;       // nullptr: NULL expected
    int type;               // 99: left as the caller set it
};

// Prefixes match in either letter case. Blanks before the prefix and right after the colon are
// skipped, but blanks inside the password stay, as in "p w". Text without a known prefix is
// returned from its first non-blank character with the type left alone, so "md5 :x" stays whole
// because the blank breaks the prefix. Blank or null text sets the type to 0.
const PrefixCase kPrefixCases[] = {
    {"MD5:abc", "abc", 1}, {"md5:  abc", "abc", 1}, {"  Plain:p w", "p w", 0}, {"txt:x", "x", 0},
    {"sha:x", "x", 2}, {"DES:x", "x", 16}, {"aes:x", "x", 32}, {"rsa:", "", 64},
    {"md5abc", "md5abc", 99}, {"  secret", "secret", 99}, {"md5 :x", "md5 :x", 99}, {"   ", "", 0},
    {nullptr, nullptr, 0},
};

TEST(PasswordPrefix, Table) {
    for (const PrefixCase &c : kPrefixCases) {
        // No prefix in the table maps to 99, so finding it afterwards means that the call did not
        // write the type.
        uint8_t type = 99;
        const char *rest = SGeneralClient_GetPrefixedPassword(c.text, &type);
        const std::string name = c.text ? c.text : "NULL";
        if (c.rest) {
            ASSERT_NE(rest, nullptr) << name;
            EXPECT_STREQ(rest, c.rest) << name;
            // Compares addresses, not contents: the result is expected to lie at or after the
            // start of the caller's text, as a pointer into it does.
            EXPECT_GE(rest, c.text) << name;
        } else {
            EXPECT_EQ(rest, nullptr) << name;
        }
        EXPECT_EQ(type, c.type) << name;
    }
    // A caller with no interest in the type may pass null for it.
    EXPECT_STREQ(SGeneralClient_GetPrefixedPassword("des:k", nullptr), "k");
}

// ---- Validation ----------------------------------------------------------------------------

TEST(RemoteCfgValidation, Table) {
    struct Case {
        const char *name;
        const char *list;
        int hostNumOverride;    // -1: as parsed
        bool valid;
    };
    // An address without a protocol counts as TCP, so the first row holds one protocol. Mixing TCP
    // with a Unix-domain path is refused, although each address is fine alone. Port 99999 lies
    // above the largest port, 65535.
    const Case cases[] = {
        {"tcp pair", "tcp://127.0.0.1:7001, 2 127.0.0.1:7002", -1, true},
        {"tcp and unix-domain", "tcp://127.0.0.1:7001, ipc:///tmp/pev_cluster.sock", -1, false},
        {"host number 0", "tcp://127.0.0.1:7001", 0, false},
        {"host number 10", "tcp://127.0.0.1:7001", 10, false},
        {"unknown protocol", "foo://127.0.0.1:7001", -1, false},
        {"port that does not resolve", "tcp://127.0.0.1:99999", -1, false},
    };
    for (const Case &c : cases) {
        SRemoteCfg cfg = {};
        cfg.addrCnt = SGeneralClient_ParseAddrListString(c.list, cfg.addrList, 8);
        // The list must parse first, so that a refusal below comes from the validation and not
        // from the parser.
        ASSERT_GT(cfg.addrCnt, 0) << c.name;
        if (c.hostNumOverride >= 0) {
            // The parser itself refuses 0 and 10, so these numbers can be tried only by setting
            // them after the parse.
            cfg.addrList[0].hostNum = static_cast<uint8_t>(c.hostNumOverride);
        }
        const SSocketProtocolInfo *pProtocol = nullptr;
        EXPECT_EQ(SGeneralClient_IsValidRemoteCfg2(&cfg, &pProtocol), c.valid ? 1 : 0) << c.name;
        if (c.valid) {
            // An accepted configuration must also report its protocol, which is read right below.
            ASSERT_NE(pProtocol, nullptr);
            EXPECT_EQ(pProtocol->protocolType, SOCKET_PROTOCOL_TCP) << c.name;
        }
    }

    SRemoteCfg cfg = {};
    EXPECT_EQ(SGeneralClient_IsValidRemoteCfg(nullptr), 0);
    EXPECT_EQ(SGeneralClient_IsValidRemoteCfg(&cfg), 0);
    cfg.addrCnt = 1;
    EXPECT_EQ(SGeneralClient_IsValidRemoteCfg(&cfg), 0);     // empty uri
    // One more than the array holds: the count has to be refused before it is used to walk the
    // entries.
    cfg.addrCnt = SGENERAL_CLIENT_MAX_ADDR_COUNT + 1;
    EXPECT_EQ(SGeneralClient_IsValidRemoteCfg(&cfg), 0);     // beyond the array

    LogCapture log;
    SRemoteCfg mixed = {};
    mixed.addrCnt = SGeneralClient_ParseAddrListString("tcp://127.0.0.1:7001 ipc:///tmp/pev_c.sock", mixed.addrList, 8);
    EXPECT_EQ(SGeneralClient_IsValidRemoteCfg(&mixed), 0);
    // The message names the address that breaks the rule and both protocols, so the order of the
    // list decides which one is called the conflict.
    EXPECT_NE(log.text().find("conflict address protocol! uri[ipc:///tmp/pev_c.sock], protocol[ipc], prevProtocol[tcp]"),
            std::string::npos);
}

// ---- Configuration files -------------------------------------------------------------------

struct ExtProbe {
    // Passed to the hook through its untyped parameter. `result` is what the hook will return, and
    // the other two fields record what it saw.
    int calls = 0;
    int32_t result = 1;
    std::string driverId;
};

// The parser calls this with the loaded configuration so that a client can read keys of its own.
// Its return value decides the outcome: 0 makes the whole parse fail. The value is copied into the
// probe, so the test does not rely on the configuration after the call.
int32_t readDriverId(SCfgInfo *pCfgInfo, const char *pSection, const char *pAddrKey, void *pParams) {
    auto *probe = static_cast<ExtProbe *>(pParams);
    ++probe->calls;
    EXPECT_STREQ(pAddrKey, "ordServer");
    const char *pValue = nullptr;
    SCfg_GetSectionalString(pCfgInfo, pSection, "driverId", "", &pValue);
    probe->driverId = pValue ? pValue : "";
    return probe->result;
}

class CfgFile : public testing::Test {
protected:
    std::string write(const std::string &text) {
        const std::string path = dir_.file("client.conf");
        // The temporary stream is closed at the end of this statement, so the text is in the file
        // before the path is returned. The file name is fixed, and each call replaces the text of
        // the one before.
        std::ofstream(path) << text;
        return path;
    }
    net_test::TempDir dir_;
};

TEST_F(CfgFile, LoadsParsesAndRunsTheHook) {
    const std::string path = write(channelIni("driverId = D-1\n", "heartBtInt = 9\n"));
    SRemoteCfg cfg;
    ExtProbe probe;
    ASSERT_EQ(SGeneralClient_ParseCfgFile(path.c_str(), "pev_client", "ordServer", &cfg, readDriverId, &probe), 1);
    EXPECT_EQ(cfg.addrCnt, 1);
    EXPECT_EQ(cfg.heartBtInt, 9);
    EXPECT_EQ(probe.calls, 1);
    EXPECT_EQ(probe.driverId, "D-1");

    // Nothing in the file changes, so the second parse fails through the hook alone. The call
    // count of 2 shows that the hook did run.
    probe.result = 0;
    errno = 0;
    EXPECT_EQ(SGeneralClient_ParseCfgFile2(path.c_str(), "pev_client", "ordServer", &cfg, 1, readDriverId, &probe), 0);
    EXPECT_EQ(__SGeneralClient_threadLastError, EINVAL);
    EXPECT_EQ(probe.calls, 2);
}

TEST_F(CfgFile, Failures) {
    const std::string path = write(channelIni("", "", ""));
    SRemoteCfg cfg;
    LogCapture log;
    EXPECT_EQ(SGeneralClient_ParseCfgFile(path.c_str(), "pev_client", "ordServer", &cfg, nullptr, nullptr), 0);
    // The same file that failed above is accepted once the address is no longer required.
    EXPECT_EQ(SGeneralClient_ParseCfgFile2(path.c_str(), "pev_client", "ordServer", &cfg, 0, nullptr, nullptr), 1);
    EXPECT_EQ(SGeneralClient_ParseCfgFile(dir_.file("absent.conf").c_str(), "pev_client", "ordServer", &cfg, nullptr,
                      nullptr),
            0);
    EXPECT_EQ(__SGeneralClient_threadLastError, EINVAL);
    EXPECT_EQ(SGeneralClient_ParseCfgFile(" ", "pev_client", "ordServer", &cfg, nullptr, nullptr), 0);
    EXPECT_EQ(SGeneralClient_ParseCfgFile(path.c_str(), "pev_client", "ordServer", nullptr, nullptr, nullptr), 0);
    const std::string text = log.text();
    EXPECT_NE(text.find("Parse remote server config failure! cfgFile[" + path + "], section[pev_client], addrKey[ordServer]"),
            std::string::npos);
    EXPECT_NE(text.find("Parse config file success. cfgFile[" + path + "]"), std::string::npos);
    EXPECT_NE(text.find("Can not found config file! cfgFile[" + dir_.file("absent.conf") + "]"), std::string::npos);
    // The blank file name is refused as a parameter, with a message of its own, unlike an absent
    // file.
    EXPECT_NE(text.find("Invalid params! pCfgFile[ ], pSection[pev_client], pAddrKey[ordServer]"), std::string::npos);
}

// ---- No password in any log line -----------------------------------------------------------

constexpr char kSecret[] = "Pa55-SECRET";

TEST_F(CfgFile, NoPasswordReachesTheLogOnAnyFailingPath) {
    const std::string pw = std::string("password = ") + kSecret + "\n";
    // The blank inside the value makes the password itself the reason for the failure, the case
    // most likely to print it. The address variant below uses a tab.
    const std::string pwBlank = std::string("password = ") + kSecret + " x\n";
    const std::string pwAddr = std::string("password.3 = ") + kSecret + "\tx\n";
    const std::string pwAlias = std::string("password.0 = ") + kSecret + "\n";
    struct Failing {
        std::string client;
        std::string sub;
        std::string addrLine;
    };
    // Each row loads the secret and then fails: on a password, another text or number, a socket
    // option, the address list or its absence. A new key whose failure is logged belongs here as a
    // further row.
    const Failing failing[] = {
        {pwBlank, "", "ordServer = u1\n"},
        {pw, pwAddr, "ordServer = u1\n"},
        {pwAlias, "password = x y\n", "ordServer = u1\n"},
        {pw + "heartBtInt = abc\n", "", "ordServer = u1\n"},
        {pw + "username = a b\n", "", "ordServer = u1\n"},
        {pw + "soRcvbuf = 9999999\n", "", "ordServer = u1\n"},
        {pw, "soBacklog = x\n", "ordServer = u1\n"},
        {pw + "clusterType = 3\n", "", "ordServer = u1\n"},
        {pw, "", "ordServer = 10 u1\n"},
        {pw, pw, ""},
        {pw + "password.1 = " + kSecret + "\n", "localSendingIp = 1.2.3.4\nkeepCnt = 500\n", "ordServer = u1\n"},
    };
    LogCapture log;
    for (const Failing &f : failing) {
        const std::string path = write(channelIni(f.client, f.sub, f.addrLine));
        SRemoteCfg cfg;
        EXPECT_EQ(SGeneralClient_ParseCfgFile(path.c_str(), "pev_client", "ordServer", &cfg, nullptr, nullptr), 0)
                << f.client << f.sub;
        LoadedCfg loaded(channelIni(f.client, f.sub, f.addrLine));
        // The same text goes through the direct call as well, so both entry points write to the
        // captured log.
        EXPECT_EQ(SGeneralClient_ParseRemoteCfg(&loaded.cfg, "pev_client", "ordServer", &cfg), 0);
    }
    const std::string text = log.text();
    // Without this check, a capture that stayed empty would pass the next one and prove nothing.
    EXPECT_NE(text.find("Invalid configuration ([pev_client]"), std::string::npos);
    EXPECT_EQ(text.find(kSecret), std::string::npos) << text;
}

}  // namespace
