// A channel's remote configuration: the server list, the identity it logs on with, the numbers
// the servers expect and the socket options, read from a loaded INI configuration.
#define SLOG_SOURCE_NAME "general_client_env"
#include "net/general_client_env/remote_cfg.h"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>

#include "config/nuv_cfg_getters.h"
#include "config/nuv_cfg_internal.hpp"
#include "log/nuv_log.h"
#include "net/general_client_env/general_client_env_internal.hpp"
#include "util/char_class.hpp"
#include "util/multi_field_string.h"
#include "util/nuv_app_info.h"
#include "util/result.hpp"
#include "util/string_convert.h"
#include "util/string_helpers.h"

namespace {

using pev::cfg::orNull;
using pev::net::session::failFalse;
using pev::net::session::failWith;
using pev::net::session::setLastError;
using pev::net::session::UriText;

constexpr char kParseRemoteCfgName[] = "SGeneralClient_ParseRemoteCfg2";

// ---- Address list ----------------------------------------------------------------------------

constexpr int32_t kListWorkSize = SGENERAL_CLIENT_MAX_ADDR_LIST_LEN + 1;
// Fields a text of the longest accepted length can hold: each takes a character and a delimiter.
constexpr int32_t kMaxListFields = kListWorkSize / 2 + 1;
constexpr size_t kMaxHostNumChars = 4;
constexpr int32_t kMaxUriLen = SGENERAL_CLIENT_URI_SIZE - 1;
// Numbering runs on from the last number given; it stops here instead of wrapping round to 0
// ("not numbered") or to the number of some other server.
constexpr int32_t kMaxRunningHostNum = std::numeric_limits<uint8_t>::max();

size_t trimmedLength(const char *pText) {
    size_t len = strlen(pText);
    while (len > 0 && pev::isBlank(pText[len - 1])) {
        --len;
    }
    return len;
}

// ---- Values as log lines may show them -------------------------------------------------------

// A password never reaches a log line: its value field stays empty.
const char *shownValue(const char *pKey, const char *pValue) {
    return pev::cfg::isSecretKey(pKey) ? "" : orNull(pValue);
}

// The handle's last stored value belongs to its last key, which need not be the key a failing
// get was asked for (a get can fail before its lookup): both must be free of secrets.
const char *shownLastValue(const SCfgInfo *pCfgInfo, const char *pKey) {
    return pev::cfg::isSecretKey(pCfgInfo->__lastKey) ? "" : shownValue(pKey, pCfgInfo->__lastValue);
}

const char *sourcePathOf(const SCfgInfo *pCfgInfo) {
    return pCfgInfo->sources[0].sourcePath;
}

// Copies at most dstSize - 1 characters and a NUL.
void copyKept(char *pDst, size_t dstSize, const char *pText) {
    // strnlen looks at no more than dstSize - 1 characters, so a longer text is cut without an
    // error and the NUL has room. dstSize must be at least 1, or the subtraction wraps round.
    const size_t len = strnlen(pText, dstSize - 1);
    memcpy(pDst, pText, len);
    pDst[len] = '\0';
}

// User names and passwords travel in fixed text fields of the log-on: visible ASCII only.
bool isVisibleText(const char *pText) {
    for (const char *p = pText; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < '!' || c > '~') {
            return false;
        }
    }
    return true;
}

// ---- Channel keys ----------------------------------------------------------------------------

constexpr int32_t kSubSectionSize = 128;
// The longest name built here is "targetCompId." plus a number: 13 characters, at most 11 for an
// int and the NUL make 25, so snprintf cuts none of them.
constexpr int32_t kKeyNameSize = 32;

// The client section and the channel's own sub-section of one parse.
struct ChannelReader {
    SCfgInfo *pCfgInfo;
    const char *pSection;
    char subSection[kSubSectionSize];
};

// Key names of the channel-wide value ("name", else "name.0") or of address n ("name.n").
struct KeyNames {
    char first[kKeyNameSize];
    char alias[kKeyNameSize];
    bool hasAlias;

    static KeyNames channelWide(const char *pName, bool hasAlias) {
        KeyNames names = {};
        snprintf(names.first, sizeof(names.first), "%s", pName);
        snprintf(names.alias, sizeof(names.alias), "%s.%d", pName, 0);
        names.hasAlias = hasAlias;
        return names;
    }
    // Address numbers start at 1, as 0 marks the channel-wide alias. hasAlias stays false from the
    // zeroed struct, so just one name is tried per section.
    static KeyNames ofAddress(const char *pName, int32_t addrNum) {
        KeyNames names = {};
        snprintf(names.first, sizeof(names.first), "%s.%d", pName, addrNum);
        return names;
    }
};

// The first non-blank value among the names, the sub-section before the client section
// (*ppValue NULL when none has one). False after logging a failing lookup, which ends the parse
// without trying the client section.
bool readText(ChannelReader &reader, const KeyNames &names, const char **ppValue, const char **ppKey) {
    // With section "client", address key "srv" and the name "username", the order is
    // [client.srv].username, [client.srv].username.0, [client].username, [client].username.0. An
    // alias in the sub-section therefore beats the plain name in the client section.
    for (const char *pSection : {static_cast<const char *>(reader.subSection), reader.pSection}) {
        for (const char *pName : {names.first, names.alias}) {
            // This compares addresses, not text: the list holds pointers to the two arrays in
            // names, so the test recognises the alias whatever it contains.
            if (pName == names.alias && !names.hasAlias) {
                break;
            }
            const char *pValue = nullptr;
            const int32_t ret = SCfg_GetSectionalString(reader.pCfgInfo, pSection, pName, nullptr, &pValue);
            if (ret < 0) {
                PEV_SESSION_LOG(kParseRemoteCfgName, SLOG_LEVEL_ERROR,
                        "Invalid configuration ([%s].%s)! ret[%d], __lastValue[%s], sourcePath[%s]",
                        reader.pSection, pName, ret, shownLastValue(reader.pCfgInfo, pName),
                        sourcePathOf(reader.pCfgInfo));
                setLastError(EINVAL);
                return false;
            }
            // *ppKey points into names, so it lasts only as long as the caller's KeyNames. The
            // temporaries made in readIdentity live until the readTextKey call has returned.
            if (pValue) {
                *ppValue = pValue;
                *ppKey = pName;
                return true;
            }
        }
    }
    *ppValue = nullptr;
    return true;
}

enum class TextRule : uint8_t { kAny, kVisible };

// N comes from the destination array itself, so the copy limit cannot differ from the field's
// size. A longer value is cut to N - 1 characters.
template <size_t N>
bool readTextKey(ChannelReader &reader, const KeyNames &names, TextRule rule, char (&dst)[N]) {
    const char *pValue = nullptr;
    const char *pKey = nullptr;
    if (!readText(reader, names, &pValue, &pKey)) {
        return false;
    }
    if (!pValue) {
        return true;
    }
    if (rule == TextRule::kVisible && !isVisibleText(pValue)) {
        PEV_SESSION_LOG(kParseRemoteCfgName, SLOG_LEVEL_ERROR,
                "Invalid configuration ([%s].%s), contains space or invisible characters! value[%s], "
                "sourcePath[%s]",
                reader.pSection, pKey, shownValue(pKey, pValue), sourcePathOf(reader.pCfgInfo));
        setLastError(EINVAL);
        return false;
    }
    copyKept(dst, N, pValue);
    return true;
}

// The || chain stops at the first key that fails, which has then been logged and has set the
// error. Of the four channel-wide keys only senderCompId has no ".0" alias.
bool readIdentity(ChannelReader &reader, SRemoteCfg *pCfg) {
    if (!readTextKey(reader, KeyNames::channelWide("senderCompId", false), TextRule::kAny, pCfg->senderCompId)
            || !readTextKey(reader, KeyNames::channelWide("targetCompId", true), TextRule::kAny, pCfg->targetCompId)
            || !readTextKey(reader, KeyNames::channelWide("username", true), TextRule::kVisible, pCfg->username)
            || !readTextKey(reader, KeyNames::channelWide("password", true), TextRule::kVisible, pCfg->password)) {
        return false;
    }
    // Every address slot is read, whatever the list holds: a list may be completed elsewhere.
    for (int32_t n = 1; n <= SGENERAL_CLIENT_MAX_ADDR_COUNT; ++n) {
        // Key number n fills slot n - 1: "username.1" goes to addrList[0] and "username.2" to
        // addrList[1]. The number is the position in the list, not the server's host number.
        SAddrInfo &addr = pCfg->addrList[n - 1];
        if (!readTextKey(reader, KeyNames::ofAddress("targetCompId", n), TextRule::kAny, addr.targetCompId)
                || !readTextKey(reader, KeyNames::ofAddress("username", n), TextRule::kVisible, addr.username)
                || !readTextKey(reader, KeyNames::ofAddress("password", n), TextRule::kVisible, addr.password)) {
            return false;
        }
    }
    return true;
}

// A number of the channel: a value below missingBelow counts as not configured (0 is stored).
struct NumberKey {
    const char *pName;
    int32_t missingBelow;
    int32_t maxValue;
    void (*store)(SRemoteCfg &cfg, int32_t value);
};

// The lambdas capture nothing and so convert to the plain function pointers of store. A limit may
// be tighter than the cast needs: businessType 200 is refused although a uint8_t could hold it,
// while targetSetNum 200 passes.
constexpr NumberKey kNumberKeys[] = {
    {"heartBtInt", 0, std::numeric_limits<int32_t>::max(), [](SRemoteCfg &c, int32_t v) { c.heartBtInt = v; }},
    {"clEnvId", 0, 127, [](SRemoteCfg &c, int32_t v) { c.clEnvId = static_cast<int8_t>(v); }},
    {"businessType", 0, 127, [](SRemoteCfg &c, int32_t v) { c.businessType = static_cast<uint8_t>(v); }},
    {"targetSetNum", 0, 255, [](SRemoteCfg &c, int32_t v) { c.targetSetNum = static_cast<uint8_t>(v); }},
    {"clusterType", SCLUSTER_TYPE_REPLICA_SET, SCLUSTER_TYPE_PEER_NODES,
            [](SRemoteCfg &c, int32_t v) { c.clusterType = static_cast<uint8_t>(v); }},
};

bool readNumberKey(ChannelReader &reader, const NumberKey &key, SRemoteCfg *pCfg) {
    int32_t value = -1;
    // A value below missingBelow in the sub-section, such as heartBtInt = -1, falls through to the
    // client section. heartBtInt = 0 counts as configured: it stops the search and hides the
    // client section's value.
    for (const char *pSection : {static_cast<const char *>(reader.subSection), reader.pSection}) {
        const int32_t ret = SCfg_GetSectionalInt(reader.pCfgInfo, pSection, key.pName, -1, &value);
        if (ret < 0) {
            PEV_SESSION_LOG(kParseRemoteCfgName, SLOG_LEVEL_ERROR,
                    "Invalid configuration ([%s].%s)! ret[%d], sourcePath[%s]", reader.pSection, key.pName, ret,
                    sourcePathOf(reader.pCfgInfo));
            setLastError(EINVAL);
            return false;
        }
        if (value >= key.missingBelow) {
            break;
        }
    }
    if (value < key.missingBelow) {
        return true;
    }
    // Tested after the loop, so a number too large in the sub-section, such as targetSetNum = 300,
    // ends the parse and is not replaced by the client section's value.
    if (value > key.maxValue) {
        PEV_SESSION_LOG(kParseRemoteCfgName, SLOG_LEVEL_ERROR,
                "Invalid configuration ([%s].%s), [%d] out of range! ret[%d], sourcePath[%s]", reader.pSection,
                key.pName, value, 0, sourcePathOf(reader.pCfgInfo));
        setLastError(EINVAL);
        return false;
    }
    key.store(*pCfg, value);
    return true;
}

// The list is looked up in the client section alone, under the key that also names the
// sub-section. Entries go straight into pCfg->addrList, but addrCnt is set only once the entire
// list was accepted.
bool readAddrList(ChannelReader &reader, const char *pAddrKey, SRemoteCfg *pCfg) {
    const char *pList = nullptr;
    const int32_t ret = SCfg_GetSectionalString(reader.pCfgInfo, reader.pSection, pAddrKey, nullptr, &pList);
    if (ret < 0) {
        PEV_SESSION_LOG(kParseRemoteCfgName, SLOG_LEVEL_ERROR,
                "Invalid configuration ([%s].%s)! ret[%d], __lastValue[%s], sourcePath[%s]", reader.pSection,
                pAddrKey, ret, shownLastValue(reader.pCfgInfo, pAddrKey), sourcePathOf(reader.pCfgInfo));
        setLastError(EINVAL);
        return false;
    }
    // A missing list is accepted here with addrCnt left at 0; SGeneralClient_ParseRemoteCfg2
    // decides at its end whether an address is required.
    if (!pList || !*pList) {
        return true;
    }
    const int32_t count = SGeneralClient_ParseAddrListString(pList, pCfg->addrList, SGENERAL_CLIENT_MAX_ADDR_COUNT);
    if (count < 0) {
        PEV_SESSION_LOG(kParseRemoteCfgName, SLOG_LEVEL_ERROR, "Parse addr list ([%s].%s) failure! ret[%d]",
                reader.pSection, pAddrKey, count);
        return false;
    }
    pCfg->addrCnt = count;
    return true;
}

bool isBlankText(const char *pText) {
    return !pText || pev::isOnlyBlanks(pText);
}

// ---- Socket options --------------------------------------------------------------------------

// The buffer sizes are KiB and go to the socket in bytes, an int: the product must fit.
constexpr int32_t kMaxBufferKib = static_cast<int32_t>(int64_t{std::numeric_limits<int32_t>::max()} / 1024);
constexpr int32_t kMaxUint16 = 65535;
constexpr int32_t kMaxInt16 = 32767;
constexpr int32_t kMaxInt8 = 127;

// One key of the socket options, named like its field: a number of 0..maxValue or a text.
struct SocketOptionKey {
    // Each key has one of two forms: a number has load and store and a null pText, a text has
    // pText and null load and store, which readSocketOption must then not call.
    const char *pName;
    int32_t maxValue;
    int32_t (*load)(const SSocketOptionCfg &opts);
    void (*store)(SSocketOptionCfg &opts, int32_t value);
    // The pointer type carries the array length of localSendingIp, so a text field added to the
    // table must have that same length or the table does not compile.
    char (SSocketOptionCfg::*pText)[sizeof(SSocketOptionCfg::localSendingIp)];
};

// #field turns the field's name into the key's name, so renaming a field of SSocketOptionCfg also
// renames the key in the configuration. store casts to the field's type without a check, so
// maxValue has to fit it.
#define PEV_SOCKET_NUMBER_KEY(field, maxValue)                                                        \
    {#field, (maxValue), [](const SSocketOptionCfg &o) -> int32_t { return o.field; },                \
            [](SSocketOptionCfg &o, int32_t v) { o.field = static_cast<decltype(o.field)>(v); }, nullptr}
#define PEV_SOCKET_TEXT_KEY(field) {#field, 0, nullptr, nullptr, &SSocketOptionCfg::field}

// Read in this order; the first key that fails ends the parse.
constexpr SocketOptionKey kSocketOptionKeys[] = {
    PEV_SOCKET_NUMBER_KEY(soRcvbuf, kMaxBufferKib),
    PEV_SOCKET_NUMBER_KEY(soSndbuf, kMaxBufferKib),
    PEV_SOCKET_NUMBER_KEY(soBacklog, kMaxUint16),
    PEV_SOCKET_NUMBER_KEY(connTimeoutMs, kMaxUint16),
    PEV_SOCKET_NUMBER_KEY(tcpNodelay, kMaxInt8),
    PEV_SOCKET_NUMBER_KEY(quickAck, kMaxInt8),
    PEV_SOCKET_NUMBER_KEY(keepalive, kMaxInt8),
    PEV_SOCKET_NUMBER_KEY(keepIdle, kMaxInt16),
    PEV_SOCKET_NUMBER_KEY(keepIntvl, kMaxInt16),
    PEV_SOCKET_NUMBER_KEY(keepCnt, kMaxInt8),
    PEV_SOCKET_TEXT_KEY(localSendingIp),
    PEV_SOCKET_NUMBER_KEY(localSendingPort, kMaxUint16),
    PEV_SOCKET_NUMBER_KEY(mcastTtlNum, kMaxInt8),
    PEV_SOCKET_NUMBER_KEY(mcastLoopbackDisabled, kMaxInt8),
    PEV_SOCKET_TEXT_KEY(mcastInterfaceIp),
};
#undef PEV_SOCKET_NUMBER_KEY
#undef PEV_SOCKET_TEXT_KEY

// The getter's result (0 for an accepted value, also 0 for a value out of range with *pInRange
// false). A missing key keeps the field: its current value is the default, and is not judged.
int32_t readSocketOption(SCfgInfo *pCfgInfo, const char *pSection, const SocketOptionKey &key,
        SSocketOptionCfg *pOpts, bool *pInRange) {
    *pInRange = true;
    if (key.pText) {
        const char *pValue = nullptr;
        const int32_t ret = SCfg_GetSectionalString(pCfgInfo, pSection, key.pName, nullptr, &pValue);
        if (ret == 0 && pValue) {
            copyKept(pOpts->*key.pText, sizeof(pOpts->*key.pText), pValue);
        }
        return ret;
    }
    int32_t value = 0;
    // The field's current value goes in as the default, which lets a second section build on the
    // first: a key missing there comes back with the value the earlier pass stored.
    const int32_t ret = SCfg_GetSectionalInt(pCfgInfo, pSection, key.pName, key.load(*pOpts), &value);
    if (ret < 0) {
        return ret;
    }
    // A default handed back for a missing key skips the range test through __lastError. soRcvbuf =
    // 2097151 passes, as 2097151 * 1024 = 2147482624 fits an int, while 2097152 would give
    // 2147483648 and is out of range.
    if (pCfgInfo->__lastError == 0 && (value < 0 || value > key.maxValue)) {
        *pInRange = false;
        return 0;
    }
    key.store(*pOpts, value);
    return 0;
}

}  // namespace

extern "C" {

// Splits the text at commas, semicolons, spaces and tabs and reads the fields in order: a short
// number belongs to the address after it, and an address closes its entry. Returns the number of
// addresses, or failWith's result. A failure part-way leaves the entries written so far in
// pOutAddrList, so its content counts only on success.
int32_t SGeneralClient_ParseAddrListString(const char *pUriList, SAddrInfo *pOutAddrList, int32_t addrListLength) {
    if (unlikely(!pUriList || !pOutAddrList || addrListLength <= 0)) {
        SLOG_ERROR("Invalid params! pUriList[%p], pOutAddrList[%p], addrListLength[%d]",
                static_cast<const void *>(pUriList), static_cast<void *>(pOutAddrList), addrListLength);
        return failWith(EINVAL);
    }
    // The loop below relies on this: hostNum 0 means that the entry has not been numbered yet.
    memset(pOutAddrList, 0, sizeof(SAddrInfo) * static_cast<size_t>(addrListLength));

    // A list cut short could end inside an address and so name another server ("…:61010"
    // becoming "…:610"): text that does not fit is refused whole.
    const char *pFrom = pev::skipBlanks(pUriList);
    // Blanks around the list do not count towards the limit. The check that follows keeps listLen
    // + 1 within kListWorkSize, which the copy into work needs.
    const size_t listLen = trimmedLength(pFrom);
    if (unlikely(listLen > SGENERAL_CLIENT_MAX_ADDR_LIST_LEN)) {
        SLOG_ERROR("Invalid addr list string, too long! length[%lld], maxLength[%d]",
                static_cast<long long>(listLen), SGENERAL_CLIENT_MAX_ADDR_LIST_LEN);
        return failWith(EINVAL);
    }
    // The splitter takes a writable buffer, so it works on a copy and pUriList stays whole for the
    // log lines below.
    char work[kListWorkSize];
    memcpy(work, pFrom, listLen);
    work[listLen] = '\0';

    // One host number and one address per entry, and one field more to see a list too long.
    std::array<char *, kMaxListFields> fields = {};
    // With room for 2 addresses this is 5 fields: in "1 a 2 b 3 c" the fifth begins at "3",
    // arrives with count at 2 and gets the list refused. The product is formed in 64 bits because
    // 2 * addrListLength could overflow an int32_t.
    const auto maxFields = static_cast<int32_t>(std::min<int64_t>(int64_t{2} * addrListLength + 1, kMaxListFields));
    const int32_t fieldCnt = SStr_ParseMFStringToArray(fields.data(), maxFields, work, ",; \t");
    if (fieldCnt <= 0) {
        SLOG_ERROR("Invalid addr list string! ret[%d], uriList[%s]", fieldCnt, pUriList);
        return failWith(EINVAL);
    }

    int32_t count = 0;
    int32_t lastHostNum = 0;
    for (int32_t i = 0; i < fieldCnt; ++i) {
        const char *pField = fields[static_cast<size_t>(i)];
        if (!pField || !*pField) {
            continue;
        }
        if (count >= addrListLength) {
            SLOG_ERROR("Invalid addr list, too many! uriList[%s], addrCnt[%d], maxAddrCount[%d]", pUriList, count,
                    addrListLength);
            return failWith(EINVAL);
        }
        SAddrInfo &entry = pOutAddrList[count];
        const size_t fieldLen = strlen(pField);
        if (pev::isDigit(pField[0]) && fieldLen <= kMaxHostNumChars) {
            int32_t hostNum = 0;
            if (SStr_Strtoi(pField, &hostNum) != 0 || hostNum < 1 || hostNum > SGENERAL_CLIENT_MAX_HOST_NUM) {
                SLOG_ERROR("Invalid addr list, invalid HostNum (%d: '%s')!", count, pField);
                return failWith(EINVAL);
            }
            lastHostNum = hostNum;
            // The slot has a number but no address yet, so two numbers stand in a row, as in "1 2
            // a".
            if (entry.hostNum != 0) {
                SLOG_ERROR("Invalid addr list, repeated HostNum (%d: '%s')!", count, pField);
                return failWith(EINVAL);
            }
            entry.hostNum = static_cast<uint8_t>(hostNum);
            // count stays as it is, so the next address lands in this same entry and finds its
            // number there. A number with no address after it adds no entry.
            continue;
        }
        if (unlikely(fieldLen > static_cast<size_t>(kMaxUriLen))) {
            SLOG_ERROR("Invalid addr list, uri too long (%d: '%s')! length[%lld], maxLength[%d]", count, pField,
                    static_cast<long long>(fieldLen), kMaxUriLen);
            return failWith(EINVAL);
        }
        // An unnumbered address takes the last number plus one: "2 a, b, 9 c, d" gives 2, 3, 9 and
        // 10, and a list without numbers starts at 1. Once at 255 the running number stays there.
        if (entry.hostNum == 0) {
            lastHostNum = std::min(lastHostNum + 1, kMaxRunningHostNum);
            entry.hostNum = static_cast<uint8_t>(lastHostNum);
        }
        memcpy(entry.uri, pField, fieldLen + 1);
        ++count;
    }
    setLastError(0);
    return count;
}

// Fills the record in steps: list, identity, numbers, socket options, then the check that an
// address is present. Returns 1, or 0 with the last error set at the first step that fails; the
// record then still holds what the steps before it stored.
int32_t SGeneralClient_ParseRemoteCfg2(SCfgInfo *pCfgInfo, const char *pSection, const char *pAddrKey,
        SRemoteCfg *pOutRemoteCfg, int32_t isRequireAddr) {
    if (unlikely(!pCfgInfo || !pOutRemoteCfg || isBlankText(pSection) || isBlankText(pAddrKey))) {
        SLOG_ERROR("Invalid params! pCfgInfo[%p], pOutRemoteCfg[%p], pSection[%s], pAddrKey[%s]",
                static_cast<void *>(pCfgInfo), static_cast<void *>(pOutRemoteCfg), orNull(pSection),
                orNull(pAddrKey));
        return failFalse(EINVAL);
    }
    memset(pOutRemoteCfg, 0, sizeof(*pOutRemoteCfg));

    ChannelReader reader = {pCfgInfo, pSection, {}};
    // A cut name would read the keys of some other section: refused instead.
    const int n = snprintf(reader.subSection, sizeof(reader.subSection), "%s.%s", pSection, pAddrKey);
    // snprintf returns the length the full name needs, so 128 or more means it was cut; 127
    // characters are the longest accepted.
    if (unlikely(n < 0 || n >= kSubSectionSize)) {
        SLOG_ERROR("Invalid params, sub-section name too long! pSection[%s], pAddrKey[%s], maxLength[%d]", pSection,
                pAddrKey, kSubSectionSize - 1);
        return failFalse(EINVAL);
    }

    // The list must come first: parsing it clears all of addrList, which would wipe the
    // per-address names and passwords that readIdentity puts there.
    if (!readAddrList(reader, pAddrKey, pOutRemoteCfg) || !readIdentity(reader, pOutRemoteCfg)) {
        return 0;
    }
    for (const NumberKey &key : kNumberKeys) {
        if (!readNumberKey(reader, key, pOutRemoteCfg)) {
            return 0;
        }
    }
    // The sections come in the reverse order of the other keys, because here the last one read
    // wins. With soRcvbuf = 512 in the client section and 1024 in the sub-section, the second pass
    // overwrites 512; if the sub-section has no such key, 512 stays.
    for (const char *pOptSection : {pSection, static_cast<const char *>(reader.subSection)}) {
        if (!SNet_ParseSocketOptionConfig(&pOutRemoteCfg->socketOptions, pCfgInfo, pOptSection)) {
            SLOG_ERROR("Parse socket option config failure! section[%s]", pOptSection);
            return failFalse(errno);
        }
    }
    // Checked last, so an error in a key is reported before a missing list. Without isRequireAddr
    // the record is accepted with addrCnt 0.
    if (pOutRemoteCfg->addrCnt < 1 && isRequireAddr) {
        SLOG_ERROR("Must specify at least one server address! addrCnt[%d], sourcePath[%s]", pOutRemoteCfg->addrCnt,
                sourcePathOf(pCfgInfo));
        return failFalse(EINVAL);
    }
    setLastError(0);
    return 1;
}

int32_t SGeneralClient_ParseRemoteCfg(SCfgInfo *pCfgInfo, const char *pSection, const char *pAddrKey,
        SRemoteCfg *pOutRemoteCfg) {
    return SGeneralClient_ParseRemoteCfg2(pCfgInfo, pSection, pAddrKey, pOutRemoteCfg, 1);
}

// Owns the configuration handle for the length of one parse: finds and loads the file, fills the
// record, then lends the handle to the optional hook. The hook must not keep the handle, which is
// released and freed before this returns.
int32_t SGeneralClient_ParseCfgFile2(const char *pCfgFile, const char *pSection, const char *pAddrKey,
        SRemoteCfg *pOutRemoteCfg, int32_t isRequireAddr, SParseExtCfgCallback fnParseExtCfg, void *pExtCfgParams) {
    setLastError(0);
    if (unlikely(isBlankText(pCfgFile) || isBlankText(pSection) || isBlankText(pAddrKey) || !pOutRemoteCfg)) {
        SLOG_ERROR("Invalid params! pCfgFile[%s], pSection[%s], pAddrKey[%s], pOutRemoteCfg[%p]", orNull(pCfgFile),
                orNull(pSection), orNull(pAddrKey), static_cast<void *>(pOutRemoteCfg));
        return failFalse(EINVAL);
    }
    char path[SENV_MAX_PATH_SIZE];
    if (!SEnv_GetCfgFilePath(path, pCfgFile)) {
        SLOG_ERROR("Can not found config file! cfgFile[%s], APP_HOME[%s]", pCfgFile, orNull(SEnv_GetHome()));
        return failFalse(EINVAL);
    }

    // The handle holds several KiB of buffers: too much for the stack of a caller's thread.
    auto pCfgInfo = std::make_unique<SCfgInfo>();
    SCfg_SetSectionDelimiter(pCfgInfo.get(), '.');
    const int32_t ret = SCfg_Initialize(pCfgInfo.get(), path, SCFG_SOURCE_INI_FILE);
    if (ret < 0) {
        const int32_t err = errno;
        SLOG_ERROR("Load config file failure! cfgFile[%s], ret[%d], error[%d]", path, ret, err);
        return failFalse(-ret);
    }

    int32_t isOk = 1;
    if (!SGeneralClient_ParseRemoteCfg2(pCfgInfo.get(), pSection, pAddrKey, pOutRemoteCfg, isRequireAddr)) {
        SLOG_ERROR("Parse remote server config failure! cfgFile[%s], section[%s], addrKey[%s]", path, pSection,
                pAddrKey);
        isOk = 0;
    } else if (fnParseExtCfg && !fnParseExtCfg(pCfgInfo.get(), pSection, pAddrKey, pExtCfgParams)) {
        // The hook runs only after the record was parsed, and refuses by returning 0. Its errno is
        // saved before logging can change it.
        const int32_t err = errno;
        SLOG_ERROR("Parse extended config failure! cfgFile[%s], section[%s], addrKey[%s]", path, pSection, pAddrKey);
        // A hook that fails without a reason must not leave the success of the parse before it.
        setLastError(err > 0 ? err : EINVAL);
        isOk = 0;
    } else {
        SLOG_DEBUG("Parse config file success. cfgFile[%s], pSection[%s], pAddrKey[%s]", path, pSection, pAddrKey);
    }
    // Releasing may change errno, so the value left by the parse or the hook is carried over it.
    // Success and both failures above all pass through here, which gets the handle released in
    // each case.
    const int32_t err = errno;
    SCfg_Release(pCfgInfo.get());
    errno = err;
    return isOk;
}

int32_t SGeneralClient_ParseCfgFile(const char *pCfgFile, const char *pSection, const char *pAddrKey,
        SRemoteCfg *pOutRemoteCfg, SParseExtCfgCallback fnParseExtCfg, void *pExtCfgParams) {
    return SGeneralClient_ParseCfgFile2(pCfgFile, pSection, pAddrKey, pOutRemoteCfg, 1, fnParseExtCfg,
            pExtCfgParams);
}

// Returns a pointer into pPassword, not a copy, so the result lives no longer than the caller's
// string. "md5: abc" gives "abc" and SPASSWORD_ENCRYPT_MD5.
const char *SGeneralClient_GetPrefixedPassword(const char *pPassword, uint8_t *pOutEncryptType) {
    struct Scheme {
        const char *pWord;
        uint8_t encryptType;
    };
    static constexpr Scheme kSchemes[] = {
        {"txt", SPASSWORD_ENCRYPT_PLAIN}, {"plain", SPASSWORD_ENCRYPT_PLAIN}, {"md5", SPASSWORD_ENCRYPT_MD5},
        {"sha", SPASSWORD_ENCRYPT_SHA}, {"des", SPASSWORD_ENCRYPT_DES}, {"aes", SPASSWORD_ENCRYPT_AES},
        {"rsa", SPASSWORD_ENCRYPT_RSA},
    };
    if (!pPassword) {
        if (pOutEncryptType) {
            *pOutEncryptType = SPASSWORD_ENCRYPT_PLAIN;
        }
        return nullptr;
    }
    const char *pText = pev::skipBlanks(pPassword);
    if (!*pText) {
        if (pOutEncryptType) {
            *pOutEncryptType = SPASSWORD_ENCRYPT_PLAIN;
        }
        return pText;
    }
    for (const Scheme &scheme : kSchemes) {
        char *pRest = nullptr;
        if (SStr_IsIgnoreCaseStartWith2(pText, scheme.pWord, ":", -1, &pRest) && pRest) {
            if (pOutEncryptType) {
                *pOutEncryptType = scheme.encryptType;
            }
            return pev::skipBlanks(pRest);
        }
    }
    // Without a known prefix the text is returned from its first non-blank character on, and
    // *pOutEncryptType is not written: the caller's earlier value stands.
    return pText;
}

// Accepts a record only if each of its addrCnt entries has a URI that parses, a host number in
// range and an address that resolves, and all share one protocol type. It stops at the first entry
// that fails, and *ppOutProtocol is written only on success.
int32_t SGeneralClient_IsValidRemoteCfg2(const SRemoteCfg *pRemoteCfg, const SSocketProtocolInfo **ppOutProtocol) {
    // A count beyond the array would walk off the record.
    if (!pRemoteCfg || pRemoteCfg->addrCnt <= 0 || pRemoteCfg->addrCnt > SGENERAL_CLIENT_MAX_ADDR_COUNT) {
        SLOG_DEBUG("invalid params! pRemoteCfg[%p], addrCnt[%d]", static_cast<const void *>(pRemoteCfg),
                pRemoteCfg ? pRemoteCfg->addrCnt : 0);
        return 0;
    }
    // Comparing each entry with just the one before is enough: if every neighbouring pair agrees,
    // all entries agree.
    const SSocketProtocolInfo *pPrevProtocol = nullptr;
    for (int32_t i = 0; i < pRemoteCfg->addrCnt; ++i) {
        const SAddrInfo &entry = pRemoteCfg->addrList[i];
        const UriText uri(entry);
        if (pev::isOnlyBlanks(uri.text)) {
            SLOG_DEBUG("uri is empty! uri[%s]", uri.text);
            return 0;
        }
        if (entry.hostNum < 1 || entry.hostNum > SGENERAL_CLIENT_MAX_HOST_NUM) {
            SLOG_DEBUG("invalid host-num (range[1-%d])! hostNum[%hhu], uri[%s]", SGENERAL_CLIENT_MAX_HOST_NUM,
                    entry.hostNum, uri.text);
            return 0;
        }
        char address[SGENERAL_CLIENT_URI_SIZE];
        const SSocketProtocolInfo *pProtocol = SNet_ParseUri(uri.text, address, sizeof(address));
        if (!pProtocol) {
            SLOG_DEBUG("parse uri failure! uri[%s]", uri.text);
            return 0;
        }
        struct sockaddr_storage socketAddr = {};
        // A protocol without a resolver counts as a failed resolve through -EINVAL. The resolved
        // socketAddr is dropped; only the result matters here.
        const int32_t ret = pProtocol->fnResolveAddr ? pProtocol->fnResolveAddr(&socketAddr, address, 1) : -EINVAL;
        if (ret < 0) {
            SLOG_DEBUG("resolve address failure! uri[%s], address[%s], ret[%d]", uri.text, address, ret);
            return 0;
        }
        if (pPrevProtocol && pPrevProtocol->protocolType != pProtocol->protocolType) {
            SLOG_DEBUG("conflict address protocol! uri[%s], protocol[%s], prevProtocol[%s]", uri.text,
                    pProtocol->protocolName, pPrevProtocol->protocolName);
            return 0;
        }
        pPrevProtocol = pProtocol;
    }
    if (ppOutProtocol) {
        *ppOutProtocol = pPrevProtocol;
    }
    return 1;
}

int32_t SGeneralClient_IsValidRemoteCfg(const SRemoteCfg *pRemoteCfg) {
    return SGeneralClient_IsValidRemoteCfg2(pRemoteCfg, nullptr);
}

// pOutSocketOpts is input as well as output: its values are the defaults for missing keys, so the
// caller must have initialised it. On a failure, the keys read before the failing one have already
// been stored.
int32_t SNet_ParseSocketOptionConfig(SSocketOptionCfg *pOutSocketOpts, SCfgInfo *pCfgInfo, const char *pSection) {
    if (unlikely(!pOutSocketOpts || !pCfgInfo || !pSection)) {
        SLOG_ERROR("Invalid params! pOutSocketOpts[%p], pCfgInfo[%p], pSection[%s]",
                static_cast<void *>(pOutSocketOpts), static_cast<void *>(pCfgInfo), orNull(pSection));
        errno = EINVAL;
        return 0;
    }
    for (const SocketOptionKey &key : kSocketOptionKeys) {
        bool isInRange = true;
        const int32_t ret = readSocketOption(pCfgInfo, pSection, key, pOutSocketOpts, &isInRange);
        if (ret < 0 || !isInRange) {
            SLOG_ERROR("Invalid configuration ([%s].%s)! ret[%d], __lastError[%d], __lastValue[%s]", pSection,
                    key.pName, ret, pCfgInfo->__lastError, shownLastValue(pCfgInfo, key.pName));
            errno = EINVAL;
            return 0;
        }
    }
    errno = 0;
    return 1;
}

}  // extern "C"
