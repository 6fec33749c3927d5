// The sub-commands of pev_tester and what they share.
#ifndef PEV_TESTER_PEV_TESTER_PEV_TESTER_HPP
#define PEV_TESTER_PEV_TESTER_PEV_TESTER_HPP

#include <cstddef>
#include <cstdint>

#include "util/export.h"

// The configuration file every sub-command reads (found under the home, its conf folder, or as named).
#define _TESTER_CFG_FILENAME            "pev_tester.conf"
#define _TESTER_LOG_SECTION             "log"

// msgType of the directives of an input line.
#define PEV_TESTER_MSGTYPE_SLEEP        1001
#define PEV_TESTER_MSGTYPE_PRINT        1002
#define PEV_TESTER_MSG_BODY_SIZE        65536
// Longest print text: the body less its NUL and one byte of slack.
#define PEV_TESTER_MAX_PRINT_LEN        65534

// One parsed input line of the order sub-command.
typedef struct PevTesterMsgItem {
    int32_t     msgType;        /* the request's msgId, or a directive (1001 sleep, 1002 print) */
    int32_t     param;          /* sleep: milliseconds; a cancel from a file: its negative origClSeqNo */
    char        body[PEV_TESTER_MSG_BODY_SIZE];     /* the decoded request, or the print text */
} PevTesterMsgItem;
PEV_STATIC_ASSERT(sizeof(PevTesterMsgItem) == 65544, "input line layout");
PEV_STATIC_ASSERT(offsetof(PevTesterMsgItem, body) == 8, "input line layout");

int32_t PevOrdTester_Start(int32_t argc, char **argv);
void PevOrdTester_StartUsage(void);
int32_t PevCancelTester_Start(int32_t argc, char **argv);
void PevCancelTester_StartUsage(void);
int32_t PevRptTester_Start(int32_t argc, char **argv);
void PevRptTester_StartUsage(void);
int32_t PevQryTester_Start(int32_t argc, char **argv);
void PevQryTester_StartUsage(void);
int32_t PevAsyncOrdTester_Start(int32_t argc, char **argv);
void PevAsyncOrdTester_StartUsage(void);
int32_t PevAsyncRptTester_Start(int32_t argc, char **argv);
void PevAsyncRptTester_StartUsage(void);

// The source and function names the line and file parsers log under: each sub-command that
// reads request lines has its own, so an operator sees which of them refused a line.
struct PevTesterParseNames {
    const char *pSource;
    const char *pParseMsgData;
    const char *pParseMsgBody;
    const char *pParseDataFile;
};
extern const PevTesterParseNames kPevOrdTesterParseNames;
extern const PevTesterParseNames kPevAsyncOrdTesterParseNames;

// Parses one line in place: the item's msgType (> 0), or -22. *ppCursor ends on the body text.
int32_t _PevOrdTester_ParseMsgData(char *pText, char **ppCursor, PevTesterMsgItem *pItem, int32_t isFromFile,
        const PevTesterParseNames &names = kPevOrdTesterParseNames);

// The order side's requests whose texts carry passwords: their texts never reach a log line.
bool PevTester_IsSecretMsgId(int32_t msgId);

#endif  // PEV_TESTER_PEV_TESTER_PEV_TESTER_HPP
