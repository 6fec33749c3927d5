// Turns a failed or overdue log-on into one error line that names the configured servers and the
// settings to look at. TesterLogon_Advise sorts the failure into a Cause from the channel's
// configuration and the error number, then prints the line of that cause. TesterLogon_AdviseKey
// parses the configuration first and hands over to it, while TesterLogon_AdviseRetry gets no error
// to sort by and looks only for a loopback address. Nothing is kept between calls.
#define SLOG_THIS_MASK      0
#define SLOG_SOURCE_NAME    "tester_logon"

#include "common/tester_logon.hpp"

#include <strings.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "log/nuv_log.h"
#include "util/nuv_app_info.h"
#include "util/nuv_errno.h"

namespace {

enum class Cause { kNoAddress, kAccount, kNoServer, kLoopback, kOther };

// The host of a URI ("tcp://HOST:PORT", "tcp://[::1]:PORT").
std::string hostOf(const char *pUri) {
    const char *pStart = strstr(pUri, "://");
    pStart = pStart ? pStart + 3 : pUri;
    if (*pStart == '[') {
        const char *pEnd = strchr(pStart, ']');
        return pEnd ? std::string(pStart + 1, pEnd) : std::string(pStart + 1);
    }
    return std::string(pStart, strcspn(pStart, ":/"));
}

// One loopback address among several is enough for true. The second loop bound limits the walk to
// SGENERAL_CLIENT_MAX_ADDR_COUNT entries, whatever addrCnt says.
bool isLoopback(const SRemoteCfg &cfg) {
    for (int32_t i = 0; i < cfg.addrCnt && i < SGENERAL_CLIENT_MAX_ADDR_COUNT; ++i) {
        const std::string host = hostOf(cfg.addrList[i].uri);
        if (host.compare(0, 4, "127.") == 0 || strcasecmp(host.c_str(), "localhost") == 0 || host == "::1") {
            return true;
        }
    }
    return false;
}

// The errors of a connect that found no server to talk to.
bool isNoServer(int err) {
    switch (err) {
    case ECONNREFUSED:
    case ETIMEDOUT:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ECONNRESET:
    case ECONNABORTED:
    case EADDRNOTAVAIL:
        return true;
    default:
        return false;
    }
}

Cause causeOf(const SRemoteCfg *pCfg, int err) {
    if (!pCfg || pCfg->addrCnt < 1) {
        return Cause::kNoAddress;
    }
    if (err == EACCES || err == EPERM) {
        return Cause::kAccount;
    }
    if (isNoServer(err)) {
        return Cause::kNoServer;
    }
    return isLoopback(*pCfg) ? Cause::kLoopback : Cause::kOther;
}

// The addresses of the key, as configured: "tcp://a:1, tcp://b:2".
std::string serversOf(const SRemoteCfg &cfg) {
    std::string servers;
    for (int32_t i = 0; i < cfg.addrCnt && i < SGENERAL_CLIENT_MAX_ADDR_COUNT; ++i) {
        servers += (i > 0 ? ", " : "") + std::string(cfg.addrList[i].uri);
    }
    return servers;
}

// The file as the lookup finds it, else the name given.
std::string cfgPathOf(const char *pCfgFile) {
    char path[SENV_MAX_PATH_SIZE];
    // The std::string is built from the local buffer before that goes out of scope, so the caller
    // owns its copy.
    return SEnv_GetCfgFilePath(path, pCfgFile) ? path : pCfgFile;
}

// A username set on the first address wins over the one of the whole configuration. The result is
// no copy, so cfg has to outlive it.
const char *usernameOf(const SRemoteCfg &cfg) {
    return cfg.addrList[0].username[0] ? cfg.addrList[0].username : cfg.username;
}

}  // namespace

void TesterLogon_Advise(const TesterLogonServer &s, int err) {
    const std::string cfgPath = cfgPathOf(s.pCfgFile);
    const Cause cause = causeOf(s.pRemoteCfg, err);
    if (cause == Cause::kNoAddress) {
        SLOG_ERROR("No server address to log on to! key[%s], section[%s], cfgFile[%s]. Put the server's address "
                "(tcp://HOST:PORT) in %s of [%s].", s.pAddrKey, s.pSection, cfgPath.c_str(), s.pAddrKey, s.pSection);
        return;
    }
    // pRemoteCfg is not null from here on, since causeOf maps a null one to kNoAddress, which has
    // returned above.
    const std::string servers = serversOf(*s.pRemoteCfg);
    const char *pErrText = NuvErrno_Strerror(err);
    switch (cause) {
    case Cause::kAccount:
        SLOG_ERROR("Logon refused by the server! server[%s], username[%s], error[%d - %s]. Check username and "
                "password of [%s] in %s.", servers.c_str(), usernameOf(*s.pRemoteCfg), err, pErrText, s.pSection,
                cfgPath.c_str());
        break;
    case Cause::kNoServer:
        SLOG_ERROR("No server answers the logon! server[%s], key[%s], error[%d - %s]. Is a server listening at that "
                "address? Check %s of [%s] in %s.", servers.c_str(), s.pAddrKey, err, pErrText, s.pAddrKey,
                s.pSection, cfgPath.c_str());
        break;
    case Cause::kLoopback:
        SLOG_ERROR("Logon over loopback failure! server[%s], key[%s], error[%d - %s]. A logon reports the local "
                "address of its connection, and a loopback one names no machine: run the server on one of the "
                "machine's own addresses (the simulators with host=ADDRESS, as the README shows) and put that "
                "address in %s of [%s] in %s.", servers.c_str(), s.pAddrKey, err, pErrText, s.pAddrKey, s.pSection,
                cfgPath.c_str());
        break;
    default:
        SLOG_ERROR("Logon failure! server[%s], key[%s], error[%d - %s]. Check %s (the server's address), username "
                "and password of [%s] in %s.", servers.c_str(), s.pAddrKey, err, pErrText, s.pAddrKey, s.pSection,
                cfgPath.c_str());
        break;
    }
}

// err is taken by value before fnParse runs, so a parse that changes errno does not alter the
// reported cause.
void TesterLogon_AdviseKey(const char *pCfgFile, const char *pSection, const char *pAddrKey, int err,
        F_TESTER_PARSE_REMOTE_T fnParse) {
    SRemoteCfg cfg = {};
    const bool isParsed = fnParse(pCfgFile, pSection, pAddrKey, &cfg) != 0;
    // A failed parse is passed on as a null configuration and so ends in the line about a missing
    // address, whatever err is.
    TesterLogon_Advise({pCfgFile, pSection, pAddrKey, isParsed ? &cfg : nullptr}, err);
}

void TesterLogon_AdviseRetry(const TesterLogonServer &s, int64_t waitedMs) {
    const std::string cfgPath = cfgPathOf(s.pCfgFile);
    const std::string servers = s.pRemoteCfg ? serversOf(*s.pRemoteCfg) : "";
    // Whole seconds, rounded down: 2999 ms is shown as 2.
    const int seconds = static_cast<int>(waitedMs / 1000);
    if (s.pRemoteCfg && isLoopback(*s.pRemoteCfg)) {
        SLOG_ERROR("Channel not logged on, the context keeps retrying! channelTag[%s], server[%s], waited[%d s]. A "
                "logon reports the local address of its connection, and a loopback one names no machine: run the "
                "server on one of the machine's own addresses (the simulators with host=ADDRESS, as the README "
                "shows) and put that address in [%s] of %s.", s.pAddrKey, servers.c_str(), seconds, s.pSection,
                cfgPath.c_str());
        return;
    }
    SLOG_ERROR("Channel not logged on, the context keeps retrying! channelTag[%s], server[%s], waited[%d s]. Is a "
            "server listening at that address? Check it, and username and password of [%s] in %s.", s.pAddrKey,
            servers.c_str(), seconds, s.pSection, cfgPath.c_str());
}
