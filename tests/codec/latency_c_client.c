/* A C caller of the statistics and the text codecs: the inline analyses compile as C and count
 * what the CSV decoder gave back; the report and the encoders work through the exported names. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "codec/pev_latency_stats_helper.h"
#include "codec/zeq_csv_parser.h"
#include "codec/zeq_latency_stats_helper.h"
#include "codec/zeq_poc_encoder.h"

/* Takes one CSV record through the C interface: it is decoded, analysed, encoded back by both
   encoders and shown in a report, and the same bytes then go through the order side's analysis.
   Each failed check prints its name to stderr and yields 1, so main adds up the results and turns
   the sum into its exit status. The order matters: statistics are reset before they count, and the
   encoders read the record that the decoder filled. */
static int check(int isOk, const char *pWhat) {
    if (!isOk) {
        fprintf(stderr, "failed: %s\n", pWhat);
    }
    return isOk ? 0 : 1;
}

int main(void) {
    static ZeqLatencyStats zeqStats;
    static PevLatencyStats pevStats;
    static const char kLine[] = "0x0B,1,2,20251217,93000120,0,11,000001, ,99,88,1,2,3,4,5,6,7,3 ";
    const STimespec64 start = {1765935000, 0};
    const STimespec64 end = {1765935060, 0};
    const ZeqTimespec32 recv = {1765935000, 5000000};
    char record[ZEQ_CSV_DECODED_RECORD_MAX_SIZE];
    char text[65536];
    SMsgHead head;
    FILE *fp = tmpfile();
    int failures = 0;
    long n;

    ZeqLatencyStats_ResetTotalLatencyStats(&zeqStats, &start);
    failures += check(ZeqCsvParser_DecodeCsvRecord(kLine, &head, record) == record, "decode");
    failures += check(head.msgId == 11 && head.msgSize == 176, "decoded head");
    failures += check(head.msgSize >= ZeqLatencyStats_LeastBodyLength(head.msgId), "least length");
    failures += check(ZeqLatencyStats_AnalyseMktMsg(&zeqStats, record, head.msgId, &recv) == 0, "analyse");
    failures += check(zeqStats.totalItems[1].l1IndexCount == 1, "counted");

    /* Both encoder calls get the 176-byte body size set afresh, whatever the call before left in
       msgSize. */
    head.msgSize = 176;
    failures += check(ZeqCsvParser_EncodeRsp(&head, record, text, sizeof(text), NULL) == text, "encode");
    /* The encoder writes no message id, so the expected text starts behind the five characters
       "0x0B," of the input line. */
    failures += check(strcmp(text, kLine + 5) == 0, "round trip");
    head.msgSize = 176;
    failures += check(ZeqPocEncoder_EncodeRsp(&head, record, text, sizeof(text), 1, &recv) == text, "poc");

    failures += check(fp != NULL && ZeqLatencyStats_OutputTotalStatsList(&zeqStats, &end, fp, 0) > 0, "report");
    rewind(fp);
    n = (long) fread(text, 1, sizeof(text) - 1, fp);
    /* fread leaves the last byte free, so the terminator fits even when the report fills the
       buffer. */
    text[n > 0 ? n : 0] = '\0';
    failures += check(strstr(text, "TotalCount[1]") != NULL, "report count");

    PevLatencyStats_ResetTotalLatencyStats(&pevStats, &start);
    PevLatencyStats_ResetSpanLatencyStats(&pevStats, &start);
    failures += check(PevLatencyStats_AnalyseMktMsg(&pevStats, record, 0xFA, NULL) == 0, "order side");
    failures += check(pevStats.totalItems[0].heartBtCount == 1, "order side count");
    if (fp) {
        fclose(fp);
    }
    return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
