// dBase files of any bytes: the file is opened for reading and for writing, its records read and
// one appended. A header that passes an open must keep every field inside a record.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "util/nuv_dbf_helper.h"

namespace {

// Each run rewrites one scratch file with the input, then takes it through the DBF helper twice,
// first to read records and then to append one. Both opens fill the same header, and after either
// one succeeds the fields are checked before recordLen sizes a buffer. The path is made on the
// first run and kept until exit.
std::string _dir;
std::string _path;

void removeScratch() {
    // The file goes first because rmdir removes only an empty directory.
    unlink(_path.c_str());
    rmdir(_dir.c_str());
}

const std::string &scratchPath() {
    if (_path.empty()) {
        std::string dir = pev_fuzz::tempTemplate("pev_fuzz_dbf_XXXXXX");
        // mkdtemp replaces the X's in place, so dir holds the real name only after this call.
        if (!mkdtemp(dir.data())) {
            abort();
        }
        _dir = dir;
        _path = _dir + "/in.dbf";
        atexit(removeScratch);
    }
    return _path;
}

void checkFields(const DbfHeader &header) {
    for (int32_t i = 0; i < header.fieldCount; ++i) {
        // A field may end exactly at the record's end: position 10 with length 5 passes when
        // recordLen is 15 and aborts at 14.
        if (header.fields[i].position + header.fields[i].length > header.head.recordLen) {
            abort();
        }
    }
}

void readAll(const DbfHeader &header, int32_t fd) {
    std::vector<char> record(header.head.recordLen);
    DbfHelper_SeekLastRecord(fd, header.head.headerLen, header.head.recordLen);
    int32_t ret = DbfHelper_ReadFirstRecord(fd, record.data(), header.head.headerLen, header.head.recordLen);
    // The cap bounds the time spent on one input; a zero or negative result ends the walk sooner.
    for (int32_t i = 0; i < 64 && ret > 0; ++i) {
        if (ret > header.head.recordLen) {
            abort();
        }
        ret = DbfHelper_ReadNextRecord(fd, record.data(), header.head.headerLen, header.head.recordLen);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t size) {
    const std::string &path = scratchPath();
    // O_TRUNC matters because the path is reused: a shorter input would otherwise keep the tail of
    // the previous one.
    int32_t fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return 0;
    }
    const bool isWritten = write(fd, pData, size) == static_cast<ssize_t>(size);
    close(fd);
    if (!isWritten) {
        return 0;
    }
    DbfHeader header;
    memset(&header, 0, sizeof(header));
    if ((fd = DbfHelper_OpenForRead(&header, path.c_str(), 0, 0, 0, 0)) >= 0) {
        checkFields(header);
        readAll(header, fd);
        close(fd);
    }
    if ((fd = DbfHelper_OpenForWrite(&header, path.c_str(), nullptr, 0, 0, 0, 0, 0)) >= 0) {
        checkFields(header);
        const std::vector<char> record(header.head.recordLen, 'r');
        // The record number is one past the header's count, so a count of 3 appends as 4.
        DbfHelper_AppendRecord(fd, record.data(), static_cast<int32_t>(header.head.recordCount) + 1,
                header.head.headerLen, header.head.recordLen);
        close(fd);
    }
    return 0;
}
