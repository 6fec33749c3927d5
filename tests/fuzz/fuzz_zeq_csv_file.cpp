// The CSV data-file reader on random file contents (written to a temporary file): every record
// handed to the callback lies within the record area, and the callback's stop is honoured.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "codec/zeq_csv_parser.h"
#include "fuzz_support.hpp"

namespace {

int32_t onRecord(SSessionInfo *, SMsgHead *pHead, void *, void *pParams) {
    if (pHead->msgSize < 0 || pHead->msgSize > ZEQ_CSV_DECODED_RECORD_MAX_SIZE) {
        abort();
    }
    int &count = *static_cast<int *>(pParams);
    return ++count >= 1000 ? -1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t size) {
    std::string path = pev_fuzz::tempTemplate("fuzz_zeq_csv_XXXXXX");
    const int fd = mkstemp(path.data());
    if (fd < 0) {
        return 0;
    }
    size_t written = 0;
    while (written < size) {
        const ssize_t n = write(fd, pData + written, size - written);
        if (n <= 0) {
            break;
        }
        written += static_cast<size_t>(n);
    }
    close(fd);
    int count = 0;
    const int32_t rc = ZeqCsvParser_ParseCsvFile(path.c_str(), onRecord, &count);
    unlink(path.c_str());
    if (rc >= 0 && rc != count) {
        abort();
    }
    return 0;
}
