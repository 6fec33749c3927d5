// The report sub-command's statistics: counters by report type, the latencies between the
// server's internal stamps and the tester's receive time, and the table printed at the end.
#ifndef PEV_TESTER_PEV_TESTER_PEV_RPT_TESTER_STATS_HPP
#define PEV_TESTER_PEV_TESTER_PEV_RPT_TESTER_STATS_HPP

#include <cstdint>
#include <cstdio>

#include "net/general_client_env/general_client_env.h"
#include "net/socket_message/socket_message.h"

// One latency metric in microseconds; avg is filled when the table is computed.
struct PevRptLatencyMetric {
    double sum;
    double max;
    double min;
    double last;
    double avg;
};

enum PevRptCategory : int32_t {
    PEV_RPT_CAT_ORD_INSERT = 0,
    PEV_RPT_CAT_ORD_REJECT,
    PEV_RPT_CAT_ORD_REPORT,
    PEV_RPT_CAT_TRD_REPORT,
    PEV_RPT_CAT_TEST_REQ,
    PEV_RPT_CAT_COUNT
};

// Metrics per category, in the order of the table's rows.
#define PEV_RPT_ORD_INSERT_METRICS  6
#define PEV_RPT_ORD_REJECT_METRICS  1
#define PEV_RPT_ORD_REPORT_METRICS  13
#define PEV_RPT_TRD_REPORT_METRICS  5
#define PEV_RPT_TEST_REQ_METRICS    4

struct PevRptStats {
    uint32_t ordInsert, ordReject, ordReport, trdReport;
    uint32_t fundTrsfReject, fundTrsfReport, cashAssetVar, stkHoldingVar;
    uint32_t optHoldingVar, optUnderlyingHoldingVar, notifyInfo;
    uint32_t testReq, heartBt, others;
    uint32_t ordReportWithLatency;      // 0x14 with execType 2 or 4
    double groupAFirst, groupALast;     // receive times (us) of OrdInsert and OrdReject
    double groupBFirst, groupBLast;     // receive times (us) of OrdReport and TrdReport
    PevRptLatencyMetric ordInsertLat[PEV_RPT_ORD_INSERT_METRICS];
    PevRptLatencyMetric ordRejectLat[PEV_RPT_ORD_REJECT_METRICS];
    PevRptLatencyMetric ordReportLat[PEV_RPT_ORD_REPORT_METRICS];
    PevRptLatencyMetric trdReportLat[PEV_RPT_TRD_REPORT_METRICS];
    PevRptLatencyMetric testReqLat[PEV_RPT_TEST_REQ_METRICS];
};

// Counts one received message with its latencies; recv is the session's last receive time.
// Bodies shorter than their record read as zeros behind their end. false for a message id that
// no counter takes (logged).
bool PevRptStats_Count(PevRptStats *pStats, const SMsgHead *pHead, const void *pBody, const STimespec64 &recv);

// Writes the table; pMarker is the END or ABORT marker, pStamp the wall-clock stamp of the end.
void PevRptStats_Print(PevRptStats *pStats, FILE *pOut, const char *pMarker, const char *pStamp);

#endif  // PEV_TESTER_PEV_TESTER_PEV_RPT_TESTER_STATS_HPP
