// dBase III files: a header from a template, records appended, rewritten and read by number.
#include "util/nuv_dbf_helper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include "log/nuv_log.h"
#include "log/nuv_log_time.hpp"
#include "util/char_class.hpp"
#include "util/nuv_app_info.h"
#include "util/nuv_dbf_helper_internal.hpp"
#include "util/nuv_errno.h"
#include "util/result.hpp"

// The records are the file's bytes: numbers are little-endian on disk and in the image.
static_assert(std::endian::native == std::endian::little, "dBase headers are read in place");

namespace {

using pev::fail;

// The fixed header and the end mark of an empty descriptor list.
constexpr int32_t kMinHeaderLen = static_cast<int32_t>(sizeof(DbfFileHead)) + 1;
constexpr int32_t kDescSize = static_cast<int32_t>(sizeof(DbfFieldDesc));
constexpr uint8_t kFileEndMark = DBF_FILE_END_MARK;

int64_t systemClock() {
    return static_cast<int64_t>(time(nullptr));
}

// Both the date stamped into headers and the date files are compared with come from this one
// source, so replacing it shifts them together. It is a plain variable without a lock.
pev::dbf::Clock _clock = systemClock;

const char *orNull(const char *pText) {
    return pText ? pText : "NULL";
}

// Shared exit for rejected arguments: one log line and -EINVAL. The path may be the very argument
// that is NULL, hence orNull before it reaches %s.
int32_t failParams(const char *pFilePath, int32_t headerLen, int32_t recordLen, int32_t fieldCount) {
    SLOG_ERROR("Invalid params! filePath[%s], headerLen[%d], recordLen[%d], fieldCount[%d]", orNull(pFilePath),
            headerLen, recordLen, fieldCount);
    return fail(EINVAL);
}

// Overrides must fit the header's 16-bit lengths and its 64 descriptors.
bool areOverridesValid(int32_t headerLen, int32_t recordLen, int32_t fieldCount) {
    // Zero and negative values pass, because applyOverrides takes them as "keep what the file
    // says".
    return headerLen <= UINT16_MAX && recordLen <= UINT16_MAX && fieldCount <= DBF_MAX_FIELD_COUNT;
}

bool isDateToday(const DbfFileHead &head) {
    // Today's date is stamped into a scratch header and compared byte by byte, so the encoding of
    // the year is defined only in DbfHelper_UpdateHeaderDate.
    DbfHeader today{};
    DbfHelper_UpdateHeaderDate(&today);
    return head.year == today.head.year && head.month == today.head.month && head.day == today.head.day;
}

// Reads up to len bytes, from offset (from the current position when negative), stopping early only
// at the end of the file: the bytes read, or the negative errno.
int32_t readUpTo(int32_t fd, void *pBuf, int32_t len, int64_t offset) {
    auto *pBytes = static_cast<char *>(pBuf);
    int32_t total = 0;
    while (total < len) {
        const size_t want = static_cast<size_t>(len - total);
        // pread leaves the file position alone, so reading the header does not disturb a later
        // sequential read; read moves it, which is what DbfHelper_ReadNextRecord relies on.
        const ssize_t n = offset < 0 ? read(fd, pBytes + total, want)
                : pread(fd, pBytes + total, want, static_cast<off_t>(offset + total));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return __SPlatform_GetNegErrno();
        }
        if (n == 0) {
            break;
        }
        total += static_cast<int32_t>(n);
    }
    return total;
}

// Reads the beginning of an open file into a zeroed image: the bytes read, or the negative errno.
int32_t readImage(int32_t fd, DbfHeader *pImage, int64_t *pFileSize) {
    // A file shorter than the image leaves zeros behind its last byte instead of stack contents,
    // so the checks in finishImage work on defined values.
    memset(pImage, 0, sizeof(*pImage));
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        return __SPlatform_GetNegErrno();
    }
    *pFileSize = static_cast<int64_t>(st.st_size);
    return readUpTo(fd, pImage, DBF_HEADER_IMAGE_SIZE, 0);
}

// Compares with the arguments as given, zeros included: a caller that asks for the length check
// has to pass both lengths. It must run before applyOverrides, which would write the expected
// lengths into the header and hide a mismatch.
bool areLengthsExpected(const DbfFileHead &head, int32_t headerLen, int32_t recordLen) {
    return head.headerLen == static_cast<uint16_t>(headerLen) && head.recordLen == static_cast<uint16_t>(recordLen);
}

// What the descriptor walk found, for the checks against the header's lengths.
struct FieldLayout {
    int32_t count;
    int32_t totalLen;
};

// Walks the descriptors up to the end mark, or through the whole table when there is none, and
// sets each field's offset within a record. Offsets start at 1 because byte 0 of a dBase record is
// its deletion flag. Fields of 10 and 6 bytes get positions 1 and 11 and a total of 16, so a
// record needs at least 17 bytes.
FieldLayout computePositions(DbfHeader *pHeader) {
    FieldLayout layout{0, 0};
    for (DbfFieldDesc &desc : pHeader->fields) {
        if (static_cast<uint8_t>(desc.name[0]) == DBF_DESC_END_MARK) {
            break;
        }
        desc.position = static_cast<uint32_t>(1 + layout.totalLen);
        layout.totalLen += desc.length;
        ++layout.count;
    }
    pHeader->fieldCount = layout.count;
    return layout;
}

// Values of 0 or below leave the header's own. Runs after computePositions, which would otherwise
// replace an overridden field count with the one it counted.
void applyOverrides(DbfHeader *pHeader, int32_t headerLen, int32_t recordLen, int32_t fieldCount) {
    if (headerLen > 0) {
        pHeader->head.headerLen = static_cast<uint16_t>(headerLen);
    }
    if (recordLen > 0) {
        pHeader->head.recordLen = static_cast<uint16_t>(recordLen);
    }
    if (fieldCount > 0) {
        pHeader->fieldCount = fieldCount;
    }
}

// Positions and overrides of an image read from a file, then the checks that make its lengths and
// count safe to use: the descriptors and their end mark lie inside the header, the header inside
// the image and the file, every field inside a record, and a data file holds the records it counts.
// A field count may be lowered but not raised: descriptors behind the end mark have no positions.
bool finishImage(DbfHeader *pImage, const char *pFilePath, int32_t bytesRead, int64_t fileSize, bool isDataFile,
        int32_t headerLen, int32_t recordLen, int32_t fieldCount) {
    // The layout comes from the descriptors alone, so the checks below hold the overridden lengths
    // and count against what the file really describes.
    const FieldLayout layout = computePositions(pImage);
    applyOverrides(pImage, headerLen, recordLen, fieldCount);
    const DbfFileHead &head = pImage->head;
    // Whole records that fit behind the header; the test keeps a zero record length from dividing.
    // A header of 97 bytes, records of 17 and a file of 149 give (149 - 97) / 17 = 3, the end mark
    // falling away in the division. A header count below this passes, so a file whose last append
    // never reached the count still opens.
    const int64_t records = head.recordLen > 0 ? (fileSize - head.headerLen) / head.recordLen : 0;
    // The order of the terms does not matter, as none of them reads through a length. With dBase
    // III's 32-byte head and descriptors, two fields need a header of at least 33 + 2 * 32 = 97
    // bytes.
    const bool isValid = bytesRead >= static_cast<int32_t>(sizeof(DbfFileHead))
            && head.headerLen >= kMinHeaderLen + layout.count * kDescSize
            && head.headerLen <= DBF_HEADER_IMAGE_SIZE && head.headerLen <= fileSize
            && head.recordLen >= 1 + layout.totalLen
            && (!isDataFile || head.recordCount <= records)
            && pImage->fieldCount <= layout.count;
    if (!isValid) {
        SLOG_ERROR("Invalid DBF header! filePath[%s], headerLen[%d], recordLen[%d], fieldCount[%d / %d], "
                "fieldsLen[%d], recordCount[%u], fileSize[%lld]", pFilePath, head.headerLen, head.recordLen,
                layout.count, pImage->fieldCount, layout.totalLen, head.recordCount, static_cast<long long>(fileSize));
    }
    return isValid;
}

// Record numbers start at 1, and 0 or less also gives the first record. Record 3 with a header of
// 97 and records of 17 bytes lies at 97 + 17 * 2 = 131. The product is taken in 64 bits, so that
// callers can compare the result with the 32-bit limit before narrowing it.
int64_t recordOffset(int32_t recordNo, int32_t headerLen, int32_t recordLen) {
    return headerLen + static_cast<int64_t>(recordLen) * (recordNo > 0 ? recordNo - 1 : 0);
}

// recordNo is only logged here, since its meaning differs by caller: negative reads on from the
// current position, and appending needs at least 1. On false errno is set and the caller returns
// -EINVAL itself.
bool areRecordParamsValid(const void *pBuf, int32_t recordNo, int32_t headerLen, int32_t recordLen) {
    if (unlikely(!pBuf || headerLen < 0 || recordLen < 1)) {
        SLOG_ERROR("Invalid params! pBuf[%p], recordNo[%d], headerLen[%d], recordLen[%d]", pBuf, recordNo, headerLen,
                recordLen);
        errno = EINVAL;
        return false;
    }
    return true;
}

// Writes every byte or fails: a record cut short must never stand behind a count that calls it whole.
int32_t writeFully(int32_t fd, struct iovec *pIov, int32_t iovCount) {
    while (iovCount > 0) {
        errno = 0;
        ssize_t n = writev(fd, pIov, iovCount);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return __SPlatform_GetNegErrno();
        }
        // Steps over the pieces written whole, then trims the one cut short. For a 17-byte record
        // and its mark, a result of 5 leaves 12 bytes of the record and the mark; a result of 17
        // leaves just the mark. The caller's array is changed on the way, so it cannot be used for
        // a second write.
        while (iovCount > 0 && static_cast<size_t>(n) >= pIov->iov_len) {
            n -= static_cast<ssize_t>(pIov->iov_len);
            ++pIov;
            --iovCount;
        }
        if (iovCount > 0) {
            pIov->iov_base = static_cast<char *>(pIov->iov_base) + n;
            pIov->iov_len -= static_cast<size_t>(n);
        }
    }
    return 0;
}

// Up to one record from the current position: the bytes read, -61 at the end, or the negative errno.
int32_t readRecordHere(int32_t fd, void *pBuf, int32_t recordLen) {
    const int32_t n = readUpTo(fd, pBuf, recordLen, -1);
    // A lone end mark counts as the end of the data, like no bytes at all. Any other short read is
    // returned as its length, so callers must compare the result with recordLen before they use
    // the record as whole.
    if (n == 0 || (n == 1 && *static_cast<const uint8_t *>(pBuf) == kFileEndMark)) {
        return fail(ENODATA);
    }
    return n;
}

// Only for log lines that print the offset with %d; DbfHelper_SeekRecord refuses such large
// offsets itself.
int32_t logOffset(int64_t offset) {
    return offset > INT32_MAX ? INT32_MAX : static_cast<int32_t>(offset);
}

// Writes one record at its position, with the end mark behind it when appending: 0, or the
// negative errno with the record's bytes possibly written in part but no count changed.
int32_t writeRecordAt(int32_t fd, const void *pRecord, int32_t recordNo, int32_t headerLen, int32_t recordLen,
        bool isAppend) {
    // The seek also rejects offsets beyond 32 bits, so nothing is written for a record number that
    // is too large.
    int32_t ret = DbfHelper_SeekRecord(fd, recordNo, headerLen, recordLen);
    if (ret < 0) {
        if (isAppend) {
            SLOG_ERROR("SeekRecord failure! recordNo[%d], headerLen[%d], recordLen[%d] ret[%d]", recordNo, headerLen,
                    recordLen, ret);
        } else {
            SLOG_ERROR("SeekRecord failure! recordNo[%d], headerLen[%d], recordLen[%d], ret[%d]", recordNo, headerLen,
                    recordLen, ret);
        }
        return ret;
    }
    uint8_t endMark = kFileEndMark;
    // writev takes a non-const pointer but only reads from it, so the caller's record stays
    // unchanged. Record and mark go out together, and the next append starts on the mark: with a
    // header of 97 and records of 17 bytes, record 3 fills 131 to 147 and puts the mark at 148,
    // where record 4 begins. A plain update must leave the mark out, as it would overwrite the
    // first byte of the following record.
    struct iovec iov[2] = {{const_cast<void *>(pRecord), static_cast<size_t>(recordLen)}, {&endMark, 1}};
    if ((ret = writeFully(fd, iov, isAppend ? 2 : 1)) < 0) {
        SLOG_ERROR("write file failure! error[%d]", -ret);
        return ret;
    }
    return 0;
}

// Creates the file or empties an existing one, so callers come here only once they have decided
// that the old contents may go. With a template the header is written and the position ends up
// behind it; without one the file stays empty and the caller's header is not touched. The
// descriptor is write-only, unlike the read-write one for a file that is kept.
int32_t createFile(DbfHeader *pDbfHeader, const char *pFilePath, bool hasTemplate) {
    const int32_t fd = open(pFilePath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0664);
    if (fd < 0) {
        const int32_t ret = __SPlatform_GetNegErrno();
        SLOG_ERROR("打开文件失败! filePath[%s]; error[%d]", pFilePath, -ret);
        return ret;
    }
    if (hasTemplate) {
        // headerLen is within the image, since the template passed finishImage before it was
        // copied to the caller.
        struct iovec iov = {pDbfHeader, pDbfHeader->head.headerLen};
        const int32_t ret = writeFully(fd, &iov, 1);
        if (ret < 0) {
            SLOG_ERROR("写DBF文件头数据到输出文件失败! filePath[%s]; error[%d]", pFilePath, -ret);
            close(fd);
            return ret;
        }
    }
    SLOG_DEBUG("open file [%s] for write.", pFilePath);
    return fd;
}

}  // namespace

namespace pev::dbf {

void setClock(Clock clock) {
    // NULL brings the system clock back, so _clock can be called without a test.
    _clock = clock ? clock : systemClock;
}

}  // namespace pev::dbf

extern "C" {

void DbfHelper_UpdateHeaderDate(DbfHeader *pDbfHeader) {
    if (!pDbfHeader) {
        return;
    }
    // The day is taken through toUtc8 and not from the process's local time, so writers and the
    // date check agree on when a day begins.
    const pev::log::CivilTime today = pev::log::toUtc8(_clock());
    // The header keeps the year in one byte as years since 1900: 2024 is stored as 124.
    pDbfHeader->head.year = static_cast<uint8_t>(today.year - 1900);
    pDbfHeader->head.month = static_cast<uint8_t>(today.month);
    pDbfHeader->head.day = static_cast<uint8_t>(today.day);
}

// Returns 1 or 0, not a negative errno like the open functions. All work is done on a local image
// that is copied out at the end, so the caller's header is unchanged on failure.
int32_t DbfHelper_LoadTemplateFile(DbfHeader *pDbfHeader, const char *pTemplateFile, int32_t headerLen,
        int32_t recordLen, int32_t fieldCount, int32_t isCheckLen) {
    if (unlikely(!pDbfHeader || !areOverridesValid(headerLen, recordLen, fieldCount))) {
        failParams(pTemplateFile, headerLen, recordLen, fieldCount);
        return 0;
    }
    char path[SENV_MAX_PATH_SIZE];
    if (!pTemplateFile || !SEnv_GetCfgFilePath(path, pTemplateFile)) {
        SLOG_ERROR("未找到DBF模版文件! filePath[%s]", orNull(pTemplateFile));
        return 0;
    }
    DbfHeader image;
    int64_t fileSize = 0;
    const int32_t fd = open(path, O_RDONLY | O_CLOEXEC);
    // The error is captured before close, which may change errno. An empty file gives 0 and is
    // refused below together with the failures.
    const int32_t ret = fd < 0 ? __SPlatform_GetNegErrno() : readImage(fd, &image, &fileSize);
    if (fd >= 0) {
        close(fd);
    }
    if (ret <= 0) {
        SLOG_ERROR("加载DBF模版文件失败! filePath[%s], ret[%d]", path, ret);
        return 0;
    }
    if (isCheckLen && !areLengthsExpected(image.head, headerLen, recordLen)) {
        SLOG_ERROR("DBF模版文件不匹配! filePath[%s], headerLen[%hu / %d], recordLen[%hu / %d]", path,
                image.head.headerLen, headerLen, image.head.recordLen, recordLen);
        return 0;
    }
    // A template is not checked as a data file: the record count it carries does not matter,
    // because it is reset to 0 below.
    if (!finishImage(&image, path, ret, fileSize, false, headerLen, recordLen, fieldCount)) {
        return 0;
    }
    DbfHelper_UpdateHeaderDate(&image);
    image.head.recordCount = 0;
    *pDbfHeader = image;
    return 1;
}

// The template is loaded first, so a bad one fails before the data file is opened or emptied. An
// existing file that passes the checks then replaces the template's header in pDbfHeader with its
// own. When a later step fails, pDbfHeader may still hold the template.
int32_t DbfHelper_OpenForWrite(DbfHeader *pDbfHeader, const char *pFilePath, const char *pTemplateFile,
        int32_t headerLen, int32_t recordLen, int32_t fieldCount, int32_t isCheckLen, int32_t isCheckDate) {
    if (unlikely(!pDbfHeader || !pFilePath || pev::isOnlyBlanks(pFilePath)
            || !areOverridesValid(headerLen, recordLen, fieldCount))) {
        return failParams(pFilePath, headerLen, recordLen, fieldCount);
    }
    const bool hasTemplate = pTemplateFile && !pev::isOnlyBlanks(pTemplateFile);
    if (hasTemplate
            && !DbfHelper_LoadTemplateFile(pDbfHeader, pTemplateFile, headerLen, recordLen, fieldCount, isCheckLen)) {
        SLOG_ERROR("加载DBF模版文件失败! filePath[%s]", pTemplateFile);
        return fail(EINVAL);
    }
    const int32_t fd = open(pFilePath, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        // Only a missing file is created here. Other failures, such as denied access, are returned
        // to the caller.
        if (errno == ENOENT) {
            return createFile(pDbfHeader, pFilePath, hasTemplate);
        }
        const int32_t ret = __SPlatform_GetNegErrno();
        SLOG_ERROR("打开文件失败! filePath[%s]; error[%d]", pFilePath, -ret);
        return ret;
    }
    DbfHeader image;
    int64_t fileSize = 0;
    const int32_t ret = readImage(fd, &image, &fileSize);
    // An empty file is built anew like a missing one, and so is one whose header cannot be read.
    if (ret <= 0) {
        SLOG_ERROR("加载DBF文件失败, 将尝试创建之! filePath[%s], ret[%d]", pFilePath, ret);
        close(fd);
        return createFile(pDbfHeader, pFilePath, hasTemplate);
    }
    // Stands before the date check on purpose of order: a file with other lengths is refused and
    // kept, even when its date is old, instead of being emptied below.
    if (isCheckLen && !areLengthsExpected(image.head, headerLen, recordLen)) {
        SLOG_ERROR("DBF文件不匹配! filePath[%s], headerLen[%hu / %d], recordLen[%hu / %d]", pFilePath,
                image.head.headerLen, headerLen, image.head.recordLen, recordLen);
        close(fd);
        return fail(EINVAL);
    }
    // An old file is emptied without passing finishImage, as none of its contents are used any
    // more. With isCheckDate 0 records are added to it whatever its date.
    if (isCheckDate && !isDateToday(image.head)) {
        SLOG_WARN("文件日期不匹配，将截断并创建新的DBF文件! filePath[%s]", pFilePath);
        close(fd);
        return createFile(pDbfHeader, pFilePath, hasTemplate);
    }
    if (!finishImage(&image, pFilePath, ret, fileSize, true, headerLen, recordLen, fieldCount)) {
        close(fd);
        return fail(EINVAL);
    }
    *pDbfHeader = image;
    SLOG_DEBUG("open file [%s] for write.", pFilePath);
    return fd;
}

// On success the position is still at the start of the file, because the header is read with
// pread. Callers therefore seek or read by number before they use DbfHelper_ReadNextRecord.
int32_t DbfHelper_OpenForRead(DbfHeader *pDbfHeader, const char *pFilePath, int32_t headerLen, int32_t recordLen,
        int32_t fieldCount, int32_t isCheckLen) {
    if (unlikely(!pDbfHeader || !pFilePath || !areOverridesValid(headerLen, recordLen, fieldCount))) {
        return failParams(pFilePath, headerLen, recordLen, fieldCount);
    }
    // Opened before the header is read, so that the header checked is the one of the file read.
    const int32_t fd = open(pFilePath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            SLOG_WARN("文件不存在! filePath[%s]", pFilePath);
            // A missing file is reported as -EEXIST and logged only as a warning, which lets
            // callers tell it from a damaged one, reported as -EINVAL.
            return fail(EEXIST);
        }
        const int32_t ret = __SPlatform_GetNegErrno();
        SLOG_ERROR("打开文件失败! filePath[%s]; error[%d]", pFilePath, -ret);
        return ret;
    }
    DbfHeader image;
    int64_t fileSize = 0;
    const int32_t ret = readImage(fd, &image, &fileSize);
    bool isValid = ret > 0;
    if (!isValid) {
        SLOG_ERROR("加载DBF文件失败! filePath[%s], ret[%d]", pFilePath, ret);
    } else if (isCheckLen && !areLengthsExpected(image.head, headerLen, recordLen)) {
        SLOG_ERROR("DBF模版文件不匹配! filePath[%s], headerLen[%hu / %d], recordLen[%hu / %d]", pFilePath,
                image.head.headerLen, headerLen, image.head.recordLen, recordLen);
        isValid = false;
    } else {
        isValid = finishImage(&image, pFilePath, ret, fileSize, true, headerLen, recordLen, fieldCount);
    }
    // Read failures and failed checks all end here with -EINVAL; the exact cause is found only in
    // the log.
    if (!isValid) {
        close(fd);
        return fail(EINVAL);
    }
    *pDbfHeader = image;
    SLOG_DEBUG("open file [%s] for read.", pFilePath);
    return fd;
}

// Returns the offset it moved to, not 0, so success is any result that is not negative. The record
// need not exist: the offset is computed from the arguments, and moving past the end of a file is
// allowed, which appending depends on.
int32_t DbfHelper_SeekRecord(int32_t fd, int32_t recordNo, int32_t headerLen, int32_t recordLen) {
    if (unlikely(headerLen < 0 || recordLen < 1)) {
        SLOG_ERROR("Invalid params! recordNo[%d], headerLen[%d], recordLen[%d]", recordNo, headerLen, recordLen);
        return fail(EINVAL);
    }
    // The result is the offset as a 32-bit number, as a dBase III file's size is.
    const int64_t offset = recordOffset(recordNo, headerLen, recordLen);
    // With a header of 97 and records of 1000 bytes, record 2147484 at offset 2147483097 is the
    // last that can be reached.
    if (unlikely(offset > INT32_MAX)) {
        SLOG_ERROR("Record offset out of range! recordNo[%d], headerLen[%d], recordLen[%d]", recordNo, headerLen,
                recordLen);
        return fail(EFBIG);
    }
    if (lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
        const int32_t ret = __SPlatform_GetNegErrno();
        SLOG_ERROR("lseek file failure! recordNo[%d], offset[%d], error[%d]", recordNo, static_cast<int32_t>(offset),
                -ret);
        return ret;
    }
    return static_cast<int32_t>(offset);
}

// Counts by the file's size, not by the header's count, and returns that number. The position is
// the start of the last whole record, not behind it: with a header of 97, records of 17 and 149
// bytes in all, it returns 3 and stands at 131. Without records it returns 0 and stands right
// behind the header.
int32_t DbfHelper_SeekLastRecord(int32_t fd, int32_t headerLen, int32_t recordLen) {
    if (unlikely(headerLen < 0 || recordLen < 1)) {
        SLOG_ERROR("Invalid params! headerLen[%d], recordLen[%d]", headerLen, recordLen);
        return fail(EINVAL);
    }
    const off_t end = lseek(fd, 0, SEEK_END);
    if (end < 0) {
        const int32_t ret = __SPlatform_GetNegErrno();
        SLOG_ERROR("lseek file end failure! error[%d]", -ret);
        return ret;
    }
    // Integer division: the end mark behind the last record is not a record.
    int64_t count = (static_cast<int64_t>(end) - headerLen) / recordLen;
    // A file shorter than its header can give a negative quotient, which means no records; the
    // upper bound keeps the cast below in range.
    count = count < 0 ? 0 : (count > INT32_MAX ? INT32_MAX : count);
    const int32_t ret = DbfHelper_SeekRecord(fd, static_cast<int32_t>(count), headerLen, recordLen);
    if (ret < 0) {
        SLOG_ERROR("SeekRecord failure! ret[%d]", ret);
        return ret;
    }
    return static_cast<int32_t>(count);
}

// Returns the bytes read, which may be fewer than recordLen, or -ENODATA at the end. A recordNo of
// 0 reads the first record just as 1 does.
int32_t DbfHelper_ReadRecord(int32_t fd, void *pBuf, int32_t recordNo, int32_t headerLen, int32_t recordLen) {
    if (!areRecordParamsValid(pBuf, recordNo, headerLen, recordLen)) {
        return -EINVAL;
    }
    const int64_t offset = recordOffset(recordNo, headerLen, recordLen);
    // A negative number skips the seek and reads on from wherever the last call on this descriptor
    // left the position; the offset computed above then serves only the log.
    if (recordNo >= 0) {
        const int32_t ret = DbfHelper_SeekRecord(fd, recordNo, headerLen, recordLen);
        if (ret < 0) {
            SLOG_ERROR("SeekRecord failure! recordNo[%d], offset[%d], ret[%d]", recordNo, logOffset(offset), ret);
            return ret;
        }
    }
    const int32_t ret = readRecordHere(fd, pBuf, recordLen);
    // Reaching the end is an ordinary result for a reader that follows a growing file, so it is
    // returned without an error line.
    if (ret < 0 && ret != -ENODATA) {
        SLOG_ERROR("read record failure! recordNo[%d], offset[%d], error[%d]", recordNo, logOffset(offset), -ret);
    }
    return ret;
}

// Leaves the position at the second record when a whole one was read, so DbfHelper_ReadNextRecord
// can carry on from there.
int32_t DbfHelper_ReadFirstRecord(int32_t fd, void *pBuf, int32_t headerLen, int32_t recordLen) {
    if (!areRecordParamsValid(pBuf, 1, headerLen, recordLen)) {
        return -EINVAL;
    }
    int32_t ret = DbfHelper_SeekRecord(fd, 1, headerLen, recordLen);
    if (ret < 0) {
        SLOG_ERROR("SeekRecord failure! ret[%d]", ret);
        return ret;
    }
    ret = readRecordHere(fd, pBuf, recordLen);
    if (ret < 0 && ret != -ENODATA) {
        SLOG_ERROR("read record failure! recordNo[%d], error[%d]", 0, -ret);
    }
    return ret;
}

int32_t DbfHelper_ReadNextRecord(int32_t fd, void *pBuf, int32_t headerLen, int32_t recordLen) {
    // The -1 selects reading without a seek; headerLen is checked but does not affect where the
    // read starts.
    return DbfHelper_ReadRecord(fd, pBuf, -1, headerLen, recordLen);
}

// recordNo should be the present number of records plus one. It is not compared with the file: a
// larger number leaves a gap that the count then covers, and a smaller one overwrites a record and
// lowers the count.
int32_t DbfHelper_AppendRecord(int32_t fd, const void *pRecord, int32_t recordNo, int32_t headerLen,
        int32_t recordLen) {
    // The number becomes the count: below 1 it would claim no records, or four billion.
    if (!areRecordParamsValid(recordNo < 1 ? nullptr : pRecord, recordNo, headerLen, recordLen)) {
        return -EINVAL;
    }
    // The record goes first and the count second, so a reader that goes by the count does not look
    // for a record not yet written. If the count fails, the record is already in the file but not
    // counted, and appending again with the same number overwrites it.
    int32_t ret = writeRecordAt(fd, pRecord, recordNo, headerLen, recordLen, true);
    if (ret < 0) {
        return ret;
    }
    if ((ret = DbfHelper_UpdateRecordCnt(fd, static_cast<uint32_t>(recordNo))) < 0) {
        SLOG_ERROR("UpdateRecordCnt failure! recordNo[%u], error[%d]", static_cast<uint32_t>(recordNo), -ret);
        return ret;
    }
    return 0;
}

// Rewrites a record in place and changes neither the count nor the end mark. Whether the record
// exists is not checked, and a recordNo of 0 or less writes to the first one.
int32_t DbfHelper_UpdateRecord(int32_t fd, const void *pRecord, int32_t recordNo, int32_t headerLen,
        int32_t recordLen) {
    if (!areRecordParamsValid(pRecord, recordNo, headerLen, recordLen)) {
        return -EINVAL;
    }
    return writeRecordAt(fd, pRecord, recordNo, headerLen, recordLen, false);
}

int32_t DbfHelper_UpdateRecordCnt(int32_t fd, uint32_t recordCount) {
    uint8_t bytes[sizeof(recordCount)];
    // The bytes are copied in memory order, which is the file's order only on a little-endian
    // machine, as asserted at the top. A count of 3 is written as 03 00 00 00.
    memcpy(bytes, &recordCount, sizeof(bytes));
    size_t done = 0;
    while (done < sizeof(bytes)) {
        errno = 0;
        // pwrite keeps the file position, so updating the count does not move a sequential reader
        // or writer. The descriptor must not be in append mode, where Linux writes at the end
        // whatever the offset says.
        const ssize_t n = pwrite(fd, bytes + done, sizeof(bytes) - done,
                static_cast<off_t>(offsetof(DbfFileHead, recordCount) + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return __SPlatform_GetNegErrno();
        }
        done += static_cast<size_t>(n);
    }
    // Success is 4, the size of the count, and not 0; DbfHelper_AppendRecord turns it into 0 for
    // its own callers.
    return static_cast<int32_t>(done);
}

}  // extern "C"
