// The text of one recorded market-data message in each output format. The tester's writer
// thread formats its lines here, in one place, so the same lines come out of every recorder.
#ifndef PEV_TESTER_ZEQ_TESTER_ZEQ_TESTER_LINE_HPP
#define PEV_TESTER_ZEQ_TESTER_ZEQ_TESTER_LINE_HPP

#include <cstdint>

#include "net/socket_message/socket_message.h"

// Room an encoder gets for one message's text.
#define ZEQ_TESTER_LINE_ENCODE_ROOM     8192

// What formatting one message left behind.
struct ZeqTesterLine {
    int32_t length;         // bytes appended (0: nothing)
    bool isRefused;         // the encoder has no form for the type (JSON still wrote a null line)
};

// Appends the message at pBuf, which has room for the prefix, ZEQ_TESTER_LINE_ENCODE_ROOM and the
// line end. format 1 JSON, 2 CSV, 3 binary (head and body), 4 POC (*pPocLineNo counts its lines);
// with isSimplify the JSON and CSV lines leave the receive time out and JSON leaves the servers'
// internal keys out. Types of 6 and below under isSimplify are left to the caller.
ZeqTesterLine ZeqTesterLine_Append(char *pBuf, int32_t format, int32_t isSimplify, const SMsgHead &head,
        const void *pBody, int32_t recvSec, int32_t recvNsec, int32_t *pPocLineNo);

#endif  // PEV_TESTER_ZEQ_TESTER_ZEQ_TESTER_LINE_HPP
