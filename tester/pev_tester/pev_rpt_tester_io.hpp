// The report sub-command's data output: a ring queue that the receiving thread fills and a
// writer thread that writes each report as a JSON line (or its raw bytes) to the -o file.
#ifndef PEV_TESTER_PEV_TESTER_PEV_RPT_TESTER_IO_HPP
#define PEV_TESTER_PEV_TESTER_PEV_RPT_TESTER_IO_HPP

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "collection/ring_buf/ring_buf.h"
#include "common/tester_util.hpp"
#include "net/general_client_env/general_client_env.h"
#include "net/socket_message/socket_message.h"

// Room of a report's body in a queue slot: the largest order-side report record and its head.
#define PEV_RPT_SLOT_BODY_SIZE      440

// One queue slot: the receive time first, then the message as received (a compressed message
// after its decompression, so its head tells the plain body).
struct PevRptQueueRecord {
    int32_t recvTimeSec;
    int32_t recvTimeNsec;
    SMsgHead head;
    char body[PEV_RPT_SLOT_BODY_SIZE];
};

// Where -o writes: descriptor 1 or 2, or a file of its own.
struct PevRptOutput {
    int fd = -1;
    bool isFile = false;
    char path[TESTER_MAX_PATH_LEN + 1] = "";
    int32_t dataFormat = 1;             // 0 none, 1 JSON, 2 CSV, 3 binary, 4 POC (2 and 4 as JSON)
};

struct PevRptWriter {
    SRingBuf queue;
    pthread_t thread;
    PevRptOutput *pOutput;
    std::atomic<bool> isTerminated;
    std::atomic<bool> isFailed;
    bool isQueueReady;
    bool isThreadStarted;
    int64_t tooLargeCount;              // reports counted but too large for a slot
    int64_t unwrittenCount;             // reports of a lost data output, set by the writer at its end
    bool isNullLogged[256];             // per msgId: the encoder's refusal was logged once
};

// -o's argument: NULL or "stdout", "stderr", or a file created or truncated. -22 after the message.
int32_t PevRptWriter_OpenOutput(PevRptOutput *pOutput, const char *pArg);
void PevRptWriter_CloseOutput(PevRptOutput *pOutput);

// Creates the queue of maxItem slots and starts the writer; 0, or -1 after the failure is logged.
int32_t PevRptWriter_Start(PevRptWriter *pWriter, PevRptOutput *pOutput, int32_t maxItem);
// Queues one message; 0, or -14 when it cannot be queued (the writer stopped on a failure).
int32_t PevRptWriter_Put(PevRptWriter *pWriter, const SMsgHead *pHead, const void *pBody, const STimespec64 &recv);
// Lets the writer drain the queue and flush (a FIFO whose reader lags gets 2 s once the run ends,
// tester_output.hpp), joins it and releases the queue; 0, or -1 when it had stopped on a failure.
int32_t PevRptWriter_Stop(PevRptWriter *pWriter);

#endif  // PEV_TESTER_PEV_TESTER_PEV_RPT_TESTER_IO_HPP
