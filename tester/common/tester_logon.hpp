// What a log-on that failed most likely needs, in one line of the tester's own after the API's
// lines (which stay as they are): the configuration key and the server addresses it names, and the
// fix that the error points at: an empty key, a server that does not answer at the address, an
// account the server refused, or a server on loopback, where the log-on cannot report its
// client's address. The account's password never reaches the line.
#ifndef PEV_TESTER_COMMON_TESTER_LOGON_HPP
#define PEV_TESTER_COMMON_TESTER_LOGON_HPP

#include <cstdint>

#include "net/general_client_env/remote_cfg.h"

// One channel's server as the configuration file gives it.
struct TesterLogonServer {
    const char *pCfgFile;               // the file name the tester passes to the API
    const char *pSection;               // "pev_client", "zeq_client"
    const char *pAddrKey;               // "ordServer", "tcpServer", a channel's tag ...
    const SRemoteCfg *pRemoteCfg;       // the channel's configuration; NULL: none could be read
};

// An API's reader of one channel's keys (its ParseConfigFromFile2 without a subscription, the
// addresses not required): TRUE or FALSE.
typedef int32_t (*F_TESTER_PARSE_REMOTE_T)(const char *pCfgFile, const char *pSection, const char *pAddrKey,
        SRemoteCfg *pOutRemoteCfg);

// After a log-on that failed with err (errno after the API's call).
void TesterLogon_Advise(const TesterLogonServer &server, int err);
// The same for a channel whose configuration the tester has not read: fnParse reads the key first.
void TesterLogon_AdviseKey(const char *pCfgFile, const char *pSection, const char *pAddrKey, int err,
        F_TESTER_PARSE_REMOTE_T fnParse);
// An asynchronous context's channel that has not logged on after waitedMs while its context keeps
// retrying (the error of each try stays in the context's own lines).
void TesterLogon_AdviseRetry(const TesterLogonServer &server, int64_t waitedMs);

#endif  // PEV_TESTER_COMMON_TESTER_LOGON_HPP
