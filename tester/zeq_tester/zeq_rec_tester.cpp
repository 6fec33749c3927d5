// Options, outputs, start-up and the packet-loss report of the recording sub-commands.
#define SLOG_THIS_MASK      0
#define SLOG_SOURCE_NAME    "zeq_udp_tester"

#include "zeq_tester/zeq_rec_tester.hpp"

#include <fcntl.h>
#include <getopt.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

#include "codec/zeq_csv_parser.h"
#include "common/tester_output.hpp"
#include "common/tester_stop.hpp"
#include "log/nuv_log.h"
#include "net/nuv_socket_io.h"
#include "util/nuv_errno.h"
#include "util/nuv_sub_cmd.h"
#include "util/output_fd.hpp"
#include "util/string_convert.h"
#include "zeq_api/zeq_api_recv.h"
#include "zeq_api/zeq_api_subscribe_records.h"
#include "zeq_api/zeq_api_udp_stats.hpp"
#include "zeq_tester/zeq_tester.hpp"

namespace {

// This list differs from the UDP one by t and Z. A value marked with two colons must be attached:
// -oout.csv names a file, while a separate word after -o is not taken as its value.
const char _tcp_short_options[] = "c:d:Dn:o::O::Q::I:S::t:Z::h";
const char _udp_short_options[] = "c:d:Dn:o::O::Q::I:S::h";

// Holds the long options that both tables share. Those ending in 0 have no short letter and are
// told apart by name in parseLong, so a new one needs a branch there to have an effect.
#define ZEQ_REC_COMMON_LONG_OPTIONS \
    {"concurrent", required_argument, nullptr, 'c'}, \
    {"interval", required_argument, nullptr, 'd'}, \
    {"daemon", no_argument, nullptr, 'D'}, \
    {"msg-count", required_argument, nullptr, 'n'}, \
    {"msg-output", optional_argument, nullptr, 'o'}, \
    {"stats-output", optional_argument, nullptr, 'O'}, \
    {"quit", optional_argument, nullptr, 'Q'}, \
    {"io-queue-size", required_argument, nullptr, 'I'}, \
    {"simplify", optional_argument, nullptr, 'S'}, \
    {"help", no_argument, nullptr, 'h'}, \
    {"disable-io-thread", no_argument, nullptr, 0}, \
    {"binary", no_argument, nullptr, 0}, \
    {"csv", no_argument, nullptr, 0}, \
    {"poc", no_argument, nullptr, 0}, \
    {"json", no_argument, nullptr, 0}, \
    {"none", no_argument, nullptr, 0}, \
    {"stop", no_argument, nullptr, 0}

const struct option _tcp_long_options[] = {
    ZEQ_REC_COMMON_LONG_OPTIONS,
    {"test-req", required_argument, nullptr, 't'},
    {"compressible", optional_argument, nullptr, 'Z'},
    {"source-type", required_argument, nullptr, 0},
    {"driver-id", required_argument, nullptr, 0},
    {"delay-start", optional_argument, nullptr, 0},
    {"disableAutoSubscribe", no_argument, nullptr, 0},
    {"subMode", required_argument, nullptr, 0},
    {"requireInitMd", no_argument, nullptr, 0},
    {"beginTime", required_argument, nullptr, 0},
    {"subCodes", required_argument, nullptr, 0},
    {"tickType", required_argument, nullptr, 0},
    {"dataTypes", required_argument, nullptr, 0},
    {"tickRebuildFlag", required_argument, nullptr, 0},
    {"tickExpireType", required_argument, nullptr, 0},
    {nullptr, 0, nullptr, 0},
};

// Without the subscription options in this table getopt rejects them for UDP, so the branches of
// parseLong that handle them are reached by TCP only.
const struct option _udp_long_options[] = {
    ZEQ_REC_COMMON_LONG_OPTIONS,
    {nullptr, 0, nullptr, 0},
};

// The message types whose CSV columns open a CSV data file, in this order; the last, the
// subscription's answer, only where its lines are written (the simplified file holds none).
const uint8_t kCsvHeaderTypes[] = {10, 11, 12, 13, 14, 20, 21, 22, 23, 28, 24, 25, 26, ZEQ_MSGTYPE_MARKET_DATA_REQUEST};

// Adds a separate message for a missing value to TesterUtil_ParseInt, which then does the range
// check with pBad as its message.
int32_t parseInt(const char *pArg, int64_t min, int64_t max, const char *pMissing, const char *pBad, int32_t *pOut) {
    if (!pArg) {
        fprintf(stderr, "%s", pMissing);
        return -22;
    }
    return TesterUtil_ParseInt(pArg, min, max, pBad, pOut);
}

// An output-path option: no value or "stdout" standard output, "stderr" standard error, else a
// path without its surrounding blanks. A path longer than the room is refused, since a cut one
// would name another file.
int32_t parsePath(const char *pArg, char *pPath, int *pStdFd, const char *pFailure) {
    // Cleared first, so an empty path always goes with a standard stream. The later steps rely on
    // this to tell a file they must open and close from a stream they must leave alone.
    pPath[0] = '\0';
    // 0 from TesterUtil_StdStreamFd means that the text names no standard stream and is a path; 1
    // and 2 are used as descriptors directly.
    const int fd = pArg ? TesterUtil_StdStreamFd(pArg) : 1;
    if (fd != 0) {
        *pStdFd = fd;
        return 0;
    }
    *pStdFd = -1;
    // The room includes the terminator, so pPath must point to at least TESTER_MAX_PATH_LEN + 1
    // bytes.
    if (TesterUtil_ResolvePath(pPath, TESTER_MAX_PATH_LEN + 1, pArg) != 0) {
        fprintf(stderr, pFailure, pArg, ENAMETOOLONG, NuvErrno_Strerror(ENAMETOOLONG));
        return -22;
    }
    return 0;
}

// Both texts are used as format strings in parsePath and in ZeqRec_Prepare, with the path, the
// error number and the error text in that order; a change to the placeholders must be made to fit
// both places.
constexpr char kMsgOpenFailure[] = "ERROR: Open market data output file failure! path[%s], error[%d - %s]\n\n";
constexpr char kStatsOpenFailure[] = "ERROR: Open statistic data output file failure! path[%s], error[%d - %s]\n\n";

// Each value is parsed for the field it ends up in: the mode goes into the request's byte as it
// is, while the API takes the others as int32 and keeps its own range for the tick options.
struct LongIntOption {
    const char *pName;
    // A pointer to member, so the constant table can name the target field before any
    // ZeqRecOptions object exists.
    int32_t ZeqRecOptions::*pField;
    const char *pError;
    int32_t (*fnParse)(const char *pText, int64_t min, int64_t max, const char *pErrMsg, int32_t *pOut);
};
const LongIntOption kSubscribeOptions[] = {
    {"subMode", &ZeqRecOptions::subMode, "ERROR: Invalid subMode params!\n\n",
            TesterUtil_ParseNumber<decltype(ZeqMktDataRequestReq::subMode), int32_t>},
    {"beginTime", &ZeqRecOptions::beginTime, "ERROR: Invalid beginTime params!\n\n", TesterUtil_ParseInt},
    {"tickType", &ZeqRecOptions::tickType, "ERROR: Invalid tickType params!\n\n", TesterUtil_ParseInt},
    {"dataTypes", &ZeqRecOptions::dataTypes, "ERROR: Invalid dataTypes params!\n\n", TesterUtil_ParseInt},
    {"tickRebuildFlag", &ZeqRecOptions::tickRebuildFlag, "ERROR: Invalid tickRebuildFlag params!\n\n",
            TesterUtil_ParseInt},
    {"tickExpireType", &ZeqRecOptions::tickExpireType, "ERROR: Invalid tickExpireType params!\n\n",
            TesterUtil_ParseInt},
};

// Handles the options that have only a long name: first the output formats, then the table of
// subscription values, then the single flags. Names are compared without regard to case. A name
// that matches nothing, such as source-type, is accepted without effect and returns 0.
int32_t parseLong(const char *pName, const char *pArg, ZeqRecOptions &opts, int &statsFd) {
    static const struct {
        const char *pName;
        int32_t format;
    } kFormats[] = {{"json", 1}, {"csv", 2}, {"binary", 3}, {"poc", 4}, {"none", 0}};
    for (const auto &f : kFormats) {
        if (strcasecmp(pName, f.pName) == 0) {
            // A later format option replaces an earlier one: --csv --json leaves 1. The numbers
            // matter elsewhere, as ZeqRec_WriteCsvHeaders tests for 2.
            opts.outputFormat = f.format;
            return 0;
        }
    }
    for (const auto &o : kSubscribeOptions) {
        if (strcasecmp(pName, o.pName) == 0) {
            if (!pArg) {
                fprintf(stderr, "%s", o.pError);
                return -22;
            }
            // The limits given are the widest possible, so a narrower range comes from the row's
            // own parse function, as with the byte-sized subMode.
            return o.fnParse(pArg, INT64_MIN, INT64_MAX, o.pError, &(opts.*o.pField));
        }
    }
    if (strcasecmp(pName, "disable-io-thread") == 0) {
        opts.enableIoThread = 0;
    } else if (strcasecmp(pName, "stop") == 0) {
        opts.isStop = true;
    } else if (strcasecmp(pName, "disableAutoSubscribe") == 0) {
        opts.disableAutoSubscribeOnLogon = 1;
    } else if (strcasecmp(pName, "requireInitMd") == 0) {
        opts.isRequireInitialMktData = 1;
    } else if (strcasecmp(pName, "subCodes") == 0) {
        snprintf(opts.subSecurityCodes, sizeof(opts.subSecurityCodes), "%s", pArg ? pArg : "");
    } else if (strcasecmp(pName, "delay-start") == 0) {
        // The default is set before the value is looked at: --delay-start alone gives 100000, and
        // --delay-start=500 replaces it with 500.
        opts.delayStartUs = 100000;
        return pArg ? parseInt(pArg, INT32_MIN, INT32_MAX, "", "ERROR: Invalid delay-start params!\n\n",
                &opts.delayStartUs) : 0;
    }
    (void) statsFd;
    return 0;
}

// Only 2 selects standard error; other values fall back to standard output.
FILE *statsStream(int fd) {
    return fd == 2 ? stderr : stdout;
}

}  // namespace

// Fills opts from the command line and opens no files: an output path is only recorded here, and
// ZeqRec_Prepare opens it. A non-zero result comes from the option that was refused or from the
// shared parser.
int32_t ZeqRec_ParseOptions(int32_t argc, char **argv, bool isTcp, ZeqRecOptions &opts, void (*fnUsage)(void)) {
    // Standard output unless -O says otherwise; it is turned into a stream after the loop, because
    // a later -O may still replace it.
    int statsFd = 1;
    int32_t ignored = 0;
    const int32_t ret = ZeqTester_ParseOptions(argc, argv, isTcp ? _tcp_short_options : _udp_short_options,
            isTcp ? _tcp_long_options : _udp_long_options, fnUsage, [&](int c, const char *pArg) -> int32_t {
        switch (c) {
        case 0:
            // The long-only options: the name in pArg, the value in optarg.
            return parseLong(pArg, optarg, opts, statsFd);
        case 'c':
            return TesterUtil_ParseInt(pArg, 1, 5000, "ERROR: Invalid concurrent value!\n\n", &opts.concurCnt);
        case 'd':
            // Zero and negative values are let through here; only the upper end is limited, to
            // 1000000.
            return parseInt(pArg, INT32_MIN, 1000000, "ERROR: Invalid interval params!\n\n",
                    "ERROR: Invalid interval value!\n\n", &opts.timeoutMs);
        case 'D':
            return 0;
        case 'n':
            return parseInt(pArg, INT32_MIN, INT32_MAX, "ERROR: Invalid msg-count params!\n\n",
                    "ERROR: Invalid msg-count value!\n\n", &opts.msgCount);
        case 'o':
            // When several -o are given the last one counts, since parsePath rewrites path and
            // descriptor together; a path leaves the descriptor at -1 until it is opened.
            return parsePath(pArg, opts.msgOutputFilePath, &opts.msgOutputFd, kMsgOpenFailure);
        case 'O':
            return parsePath(pArg, opts.statsOutputFilePath, &statsFd, kStatsOpenFailure);
        case 'Q':
            // The value of -Q is checked and then dropped into a variable that nothing reads.
            return pArg ? TesterUtil_ParseInt(pArg, 0, INT32_MAX, "ERROR: Invalid quit value!\n\n", &ignored) : 0;
        case 'I':
            return parseInt(pArg, 1, 50000000, "ERROR: Invalid io-queue-size params!\n\n",
                    "ERROR: Invalid io-queue-size value!\n\n", &opts.ioQueueSize);
        case 'S': {
            // A bare -S means true; with a value, a negative result of the parser marks text that
            // is not a boolean.
            const int32_t flag = pArg ? SStr_ParseBoolean(pArg) : 1;
            if (flag < 0) {
                fprintf(stderr, "ERROR: Invalid simplify flag!\n\n");
                return -22;
            }
            opts.isSimplify = flag;
            return 0;
        }
        case 't':
            // For UDP the answer is 1, the same as for an unknown letter in the default case.
            return isTcp ? parseInt(pArg, 0, 1000000, "ERROR: Invalid test-req interval params!\n\n",
                    "ERROR: Invalid interval value!\n\n", &opts.testReqInterval) : 1;
        case 'Z':
            if (!isTcp) {
                return 1;
            }
            // Set before the value is parsed, so -Z alone turns it on and -Z0 turns it off.
            opts.isCompressible = 1;
            return pArg ? TesterUtil_ParseInt(pArg, 0, INT32_MAX, "ERROR: Invalid compressible flag!\n\n",
                    &opts.isCompressible) : 0;
        default:
            return 1;
        }
    });
    // With a path the stream is left for ZeqRec_Prepare to open; without one it is settled here as
    // standard output or standard error.
    if (ret == 0 && !opts.statsOutputFilePath[0]) {
        opts.pStatsOutput = statsStream(statsFd);
    }
    return ret;
}

// Returns true when the run may go on. On false *pOutRet is the final result of the sub-command,
// which covers a finished --stop as well as an error, so the caller must not start recording.
bool ZeqRec_Prepare(const char *pSubsys, ZeqRecOptions &opts, int32_t *pOutRet) {
    *pOutRet = TesterStop_InitSubsysEnv(pSubsys);
    if (*pOutRet != 0) {
        return false;
    }
    // Handled before the running mark and the outputs, so a --stop call neither marks itself as an
    // instance nor truncates the files of the run it ends.
    if (opts.isStop) {
        *pOutRet = TesterStop_StopInstance(pSubsys);
        return false;
    }
    // Marked before the outputs open: a FIFO's open waits for its reader, and --stop must find
    // the run that waits.
    TesterStop_MarkRunning(pSubsys);
    // The common way out once the instance is marked: it removes the mark and passes on the
    // result. It closes nothing; outputs already opened stay in opts, where ZeqRec_CloseOutputs
    // finds them.
    const auto fail = [&](int32_t ret) {
        TesterStop_ClearRunning(pSubsys);
        *pOutRet = ret;
        return false;
    };
    if (opts.msgOutputFilePath[0]) {
        opts.msgOutputFd = TesterUtil_OpenOutputFd(opts.msgOutputFilePath, O_TRUNC, 0664);
        if (opts.msgOutputFd < 0) {
            const int err = errno;
            // An open ended by a stop request is not reported as an error on the terminal, but the
            // run is still given up with -22.
            if (!TesterUtil_IsOpenStopped(err)) {
                fprintf(stderr, kMsgOpenFailure, opts.msgOutputFilePath, err, NuvErrno_Strerror(err));
            }
            return fail(-22);
        }
    }
    if (opts.statsOutputFilePath[0]) {
        opts.pStatsOutput = TesterUtil_OpenOutputStream(opts.statsOutputFilePath, "w");
        if (!opts.pStatsOutput) {
            const int err = errno;
            if (!TesterUtil_IsOpenStopped(err)) {
                fprintf(stderr, kStatsOpenFailure, opts.statsOutputFilePath, err, NuvErrno_Strerror(err));
            }
            // Stream and path are put back together: a path left in place would make
            // ZeqRec_CloseOutputs treat stdout as a file of its own and close it.
            opts.pStatsOutput = stdout;
            opts.statsOutputFilePath[0] = '\0';
            return fail(-22);
        }
    }
    SIo_CloseStdioBuffer(opts.pStatsOutput);
    // Looks at the value of -c before it is reset to 1 below, so -c 3 still creates the second
    // statistics output although one instance runs.
    if (opts.concurCnt > 1 && opts.enableIoThread) {
        // Without a statistics file both pointers share one stream, and ZeqRec_CloseOutputs
        // compares them so as not to close it twice.
        opts.pSyncedStatsOutput = opts.pStatsOutput;
        if (opts.statsOutputFilePath[0]) {
            // ".others" and its terminator take 8 bytes, so the name always fits here; the limit
            // is the length test below. A path of TESTER_MAX_PATH_LEN - 7 characters gives exactly
            // the maximum and is accepted, and one character more is refused.
            char path[TESTER_MAX_PATH_LEN + 8];
            const int n = snprintf(path, sizeof(path), "%s.others", opts.statsOutputFilePath);
            // A name cut to the room would be another file: it is refused like a failed open.
            errno = ENAMETOOLONG;
            opts.pSyncedStatsOutput = n > TESTER_MAX_PATH_LEN ? nullptr : TesterUtil_OpenOutputStream(path, "w");
            if (!opts.pSyncedStatsOutput) {
                const int err = errno;
                SLOG_ERROR("Open other concurrent statistic data output file failure! path[%s], error[%d - %s]", path,
                        err, NuvErrno_Strerror(err));
                return fail(-22);
            }
            SIo_CloseStdioBuffer(opts.pSyncedStatsOutput);
        }
    }
    // One instance runs whatever -c asked for.
    opts.concurCnt = 1;
    return true;
}

// Closes only what was opened from a path; standard streams are left open. The fields are reset
// afterwards, so the message descriptor is not closed again by a second call.
void ZeqRec_CloseOutputs(ZeqRecOptions &opts) {
    if (opts.msgOutputFilePath[0] && opts.msgOutputFd >= 0) {
        close(opts.msgOutputFd);
    }
    opts.msgOutputFd = -1;
    // Comes before the main stream is closed and reset, because the comparison needs the old
    // pStatsOutput to recognise a shared stream.
    if (opts.pSyncedStatsOutput && opts.pSyncedStatsOutput != opts.pStatsOutput) {
        TesterUtil_CloseOutput(opts.pSyncedStatsOutput);
    }
    opts.pSyncedStatsOutput = nullptr;
    if (opts.statsOutputFilePath[0]) {
        TesterUtil_CloseOutput(opts.pStatsOutput);
    }
    opts.pStatsOutput = stdout;
}

void ZeqRec_FormatLimit(char *pBuf, size_t bufSize, uint64_t limit) {
    // 2147483647, the largest int32 value, and anything above it print as Unlimited; 2147483646 is
    // the largest limit shown as a number.
    if (limit > 2147483646ULL) {
        snprintf(pBuf, bufSize, "Unlimited");
    } else {
        snprintf(pBuf, bufSize, "%llu", static_cast<unsigned long long>(limit));
    }
}

// Writes the column lines at the head of a CSV data file and does nothing for other formats or
// without an output. Returns -1 when a line could not be written whole; the output is then given
// up and msgOutputFd is -1.
int32_t ZeqRec_WriteCsvHeaders(ZeqRecOptions &opts) {
    if (opts.msgOutputFd < 0 || opts.outputFormat != 2) {
        return 0;
    }
    char fields[8192];
    // Larger than fields by the room for the prefix: "#0x0A, clRecvTime, " has 19 characters, so
    // with 8191 characters of fields and the line break a line needs 8211.
    char line[8300];
    for (const uint8_t type : kCsvHeaderTypes) {
        if (opts.isSimplify && type <= kZeqRecSimplifyMaxType) {
            continue;
        }
        // Emptied for each type, so columns of the type before cannot show up under the next
        // number.
        fields[0] = '\0';
        ZeqCsvParser_GetRspFields(type, fields, sizeof(fields));
        const int n = opts.isSimplify ? snprintf(line, sizeof(line), "#0x%02X, %s\n", type, fields)
                : snprintf(line, sizeof(line), "#0x%02X, clRecvTime, %s\n", type, fields);
        // snprintf returns the length it wanted, not the length it wrote, so a cut line is counted
        // as 8299 bytes and a format error as none.
        const int32_t len = n < 0 ? 0 : n >= static_cast<int>(sizeof(line)) ? static_cast<int32_t>(sizeof(line)) - 1 : n;
        // A FIFO's reader may not read yet: its room is waited for, until a stop.
        const ssize_t w = pev::writeOutputFd(opts.msgOutputFd, line, static_cast<size_t>(len),
                [] { return TesterStop_IsRequested(); });
        // A short write counts as a failure too. It sets no errno of its own, so EIO is reported
        // for it.
        if (w != len) {
            const int err = w < 0 ? errno : EIO;
            SLOG_ERROR("write file failure! fd[%d], ret[%d], error[%d - %s]", opts.msgOutputFd, static_cast<int32_t>(w),
                    err, NuvErrno_Strerror(err));
            if (opts.msgOutputFilePath[0]) {
                close(opts.msgOutputFd);
                // The descriptor is already closed, so the path is cleared with it to show that no
                // file is owned any more.
                opts.msgOutputFilePath[0] = '\0';
            }
            opts.msgOutputFd = -1;
            return -1;
        }
    }
    return 0;
}

// True when nothing has arrived for more than factor heartbeat intervals, in whole seconds. With
// heartBtInt 10 and factor 2, 20 idle seconds are still in time and 21 are not. A heartbeat of 0
// or less switches the check off. The product is taken in 64 bits so that it cannot overflow.
bool ZeqRec_IsSessionTimedOut(const SSessionInfo *pSession, int32_t factor) {
    const int64_t idle = TesterUtil_Now().tv_sec - pSession->lastRecvTime.tv_sec;
    if (pSession->heartBtInt <= 0 || idle <= static_cast<int64_t>(factor) * pSession->heartBtInt) {
        return false;
    }
    SLOG_WARN("会话已超时! server: [%s:%d]lastRecvTime: [%lld], lastSendTime: [%lld], heartBtInt: [%d], "
            "recvInterval: [%lld]", pSession->channelInfo.remoteAddr, pSession->channelInfo.remotePort,
            static_cast<long long>(pSession->lastRecvTime.tv_sec), static_cast<long long>(pSession->lastSendTime.tv_sec),
            pSession->heartBtInt, static_cast<long long>(idle));
    return true;
}

// Reports the messages that did not reach the output: first those above the size limit, if there
// were some, then the unwritten count.
void ZeqRec_OutputUnwritten(const ZeqRecIo &io) {
    if (io.oversizedCount > 0 && io.pOpts->pStatsOutput) {
        fprintf(io.pOpts->pStatsOutput, "#------ [ OVERSIZED ] messages above %d bytes, counted out of the output: "
                "[%lld]\n", ZEQ_TESTER_MAX_BODY_SIZE, static_cast<long long>(io.oversizedCount));
    }
    TesterOutput_PrintUnwritten(io.pOpts->pStatsOutput, io.unwrittenCount);
}

// Callback for one channel of the group: it takes the next free entry of items, fills it from the
// session's counters and adds to the totals in pParams.
int32_t _ZeqUdpTester_CalcPacketLossRatio(SSessionInfo *pSession, void *pParams) {
    auto *pStats = static_cast<ZeqPktLossStats *>(pParams);
    const int32_t i = pStats->channelCount;
    // A channel beyond the table is refused with -34 before anything is added, so the totals cover
    // exactly the channels listed in items.
    if (i >= ZEQ_PKT_LOSS_MAX_CHANNELS) {
        return -34;
    }
    ZeqPktLossStatsItem &item = pStats->items[i];
    item.channelIndex = i;
    item.port = pSession->channelInfo.remotePort;
    item.captured = static_cast<int64_t>(pSession->totalInMsgCount);
    pStats->totalCaptured = pev::zeqUdpAddCount(pStats->totalCaptured, item.captured);
    // Duplicates and a restarted stream must not make the loss negative.
    const pev::ZeqUdpLoss loss = pev::zeqUdpLoss(pSession->firstInMsgSeq, pSession->lastInMsgSeq, item.captured);
    item.lossed = loss.loss;
    item.lossRatio = loss.lossRatio;
    if (loss.loss > 0) {
        pStats->totalLossed = pev::zeqUdpAddCount(pStats->totalLossed, loss.loss);
        pStats->totalLossRatio = pev::zeqUdpLossRatio(pStats->totalLossed, pStats->totalCaptured);
    }
    // Raised last, so channelCount covers only entries that are completely filled.
    pStats->channelCount = i + 1;
    return 0;
}

void ZeqRec_CollectPacketLoss(SChannelGroup *pGroup, ZeqPktLossStats *pOut) {
    // Cleared first, because the callback uses channelCount as its next index and adds to the
    // totals. Without a group the result is therefore an empty report.
    memset(pOut, 0, sizeof(*pOut));
    if (pGroup) {
        ZeqApi_ForeachInChannelGroup(pGroup, _ZeqUdpTester_CalcPacketLossRatio, pOut);
    }
}

void _ZeqUdpTester_OutputPacketLossInfo(const ZeqPktLossStats &stats, FILE *pStream) {
    static const char kRule[] = "#===============================================================================";
    char text[8192];
    char stamp[TESTER_STAMP_SIZE];
    size_t len = 0;
    // Moves len on by what snprintf wanted to write, but not past the terminator. At len 8000 a
    // piece of 300 would give 8300 and is held at 8191; later pieces then have one byte of room
    // and add nothing, so a long report is cut instead of overrunning text.
    auto append = [&](int n) {
        if (n > 0) {
            len = std::min(len + static_cast<size_t>(n), sizeof(text) - 1);
        }
    };
    append(snprintf(text + len, sizeof(text) - len, "\n%s\n#------ PktLoss [(%02d) %s] totalCaptured[%lld], "
            "totalLossed[%lld], totalLossRatio[%.2f%%]\n", kRule, 0, TesterUtil_FormatStamp(stamp, nullptr),
            static_cast<long long>(stats.totalCaptured), static_cast<long long>(stats.totalLossed),
            stats.totalLossRatio));
    for (int32_t i = 0; i < stats.channelCount && i < ZEQ_PKT_LOSS_MAX_CHANNELS; ++i) {
        const ZeqPktLossStatsItem &item = stats.items[i];
        append(snprintf(text + len, sizeof(text) - len, "#[%04d]         >>>     captured[ %-9lld],    lossed[ "
                "%-9lld], lossRatio[ %7.2f%% ]\n", item.port, static_cast<long long>(item.captured),
                static_cast<long long>(item.lossed), item.lossRatio));
    }
    append(snprintf(text + len, sizeof(text) - len, "%s\n\n", kRule));
    if (pStream) {
        // The whole report goes out in one call and not line by line.
        fputs(text, pStream);
    } else {
        // The report contains percent signs from the ratios, so it is passed as an argument and
        // not as the format.
        SLOG_INFO("%s", text);
    }
}
