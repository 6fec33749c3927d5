#ifndef PEV_UTIL_NUV_DBF_HELPER_H
#define PEV_UTIL_NUV_DBF_HELPER_H

#include <stddef.h>
#include <stdint.h>
#include "util/export.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DBF_MAX_FIELD_COUNT     64
#define DBF_HEADER_IMAGE_SIZE   2080    /* the file header and room for 64 descriptors */
#define DBF_DESC_END_MARK       0x0D    /* behind the last field descriptor */
#define DBF_FILE_END_MARK       0x1A    /* behind the last record */

/* One field descriptor as the file holds it (numbers little-endian). */
typedef struct DbfFieldDesc {
    char        name[11];
    char        type;                   /* not interpreted */
    uint32_t    position;               /* offset in a record: 1 (the delete flag) + earlier fields' lengths */
    uint8_t     length;
    uint8_t     decimalCount;           /* not interpreted */
    uint8_t     reserved[14];
} DbfFieldDesc;
PEV_STATIC_ASSERT(sizeof(DbfFieldDesc) == 32, "DbfFieldDesc layout");
PEV_STATIC_ASSERT(offsetof(DbfFieldDesc, position) == 12, "DbfFieldDesc layout");
PEV_STATIC_ASSERT(offsetof(DbfFieldDesc, length) == 16, "DbfFieldDesc layout");

/* The first 32 bytes of a dBase III file. */
typedef struct DbfFileHead {
    uint8_t     version;                /* taken from the template, not interpreted */
    uint8_t     year;                   /* date of the last update: year - 1900 */
    uint8_t     month;                  /* 1..12 */
    uint8_t     day;                    /* 1..31 */
    uint32_t    recordCount;
    uint16_t    headerLen;              /* offset of the first record */
    uint16_t    recordLen;              /* including the delete-flag byte */
    uint8_t     reserved[20];
} DbfFileHead;
PEV_STATIC_ASSERT(sizeof(DbfFileHead) == 32, "DbfFileHead layout");
PEV_STATIC_ASSERT(offsetof(DbfFileHead, recordCount) == 4, "DbfFileHead layout");
PEV_STATIC_ASSERT(offsetof(DbfFileHead, headerLen) == 8, "DbfFileHead layout");

/*
 * The caller's image of a file's header: the file's first 2080 bytes, then the number of
 * descriptors before the end mark. A header of up to 63 fields with its end mark fits whole;
 * larger headers are refused.
 */
typedef struct DbfHeader {
    DbfFileHead     head;
    DbfFieldDesc    fields[DBF_MAX_FIELD_COUNT];
    int32_t         fieldCount;
    int32_t         __spare;
} DbfHeader;
PEV_STATIC_ASSERT(sizeof(DbfHeader) == 2088, "DbfHeader layout");
PEV_STATIC_ASSERT(offsetof(DbfHeader, fieldCount) == DBF_HEADER_IMAGE_SIZE, "DbfHeader layout");

/*
 * Opening. headerLen, recordLen and fieldCount above 0 override what the file or template says (in
 * the image only; fieldCount no more than the descriptors found); with isCheckLen the file's
 * lengths must equal them. A header is refused (-22, or
 * 0 for a template) unless its lengths and counts agree with the file: the header and every field
 * fit in their lengths, the header fits in the image and in the file, records are at least one byte
 * long, and a data file holds the records its count claims.
 *
 * LoadTemplateFile: 1 when the template (found like a configuration file) is in *pDbfHeader with
 * today's date, count 0 and the field positions; 0 on failure.
 * OpenForWrite: reuses an existing file, unless isCheckDate finds it dated other than today or it is
 * empty; then it is created anew (truncated) with the template's header, if a template is named.
 * Returns a descriptor, or -22 or the negative errno.
 * OpenForRead: a read-only descriptor; -17 when the file does not exist, -22 or the negative errno.
 */
PEV_API int32_t DbfHelper_LoadTemplateFile(DbfHeader *pDbfHeader, const char *pTemplateFile, int32_t headerLen,
        int32_t recordLen, int32_t fieldCount, int32_t isCheckLen);
PEV_API int32_t DbfHelper_OpenForWrite(DbfHeader *pDbfHeader, const char *pFilePath, const char *pTemplateFile,
        int32_t headerLen, int32_t recordLen, int32_t fieldCount, int32_t isCheckLen, int32_t isCheckDate);
PEV_API int32_t DbfHelper_OpenForRead(DbfHeader *pDbfHeader, const char *pFilePath, int32_t headerLen,
        int32_t recordLen, int32_t fieldCount, int32_t isCheckLen);
/* Today's date (UTC+8) into the header's date bytes. */
PEV_API void DbfHelper_UpdateHeaderDate(DbfHeader *pDbfHeader);

/*
 * Records are numbered from 1 (0 or less: the first record's position) and lie at headerLen +
 * recordLen * (recordNo - 1); positions beyond 2 GiB are refused (-27). Results are negative
 * error numbers on failure (-1 when the system gave none), -22 for a record length below 1.
 *
 * SeekRecord: the offset moved to. SeekLastRecord: the number of whole records, positioned at the
 * last one (0 when empty). Reads: the bytes read into a buffer of recordLen bytes (a short last
 * record gives fewer), -61 at the end; a negative recordNo reads at the current position.
 * AppendRecord writes the record and the end mark, then the count recordNo: 0, and on failure the
 * count is not changed. UpdateRecord rewrites one record in place: 0. UpdateRecordCnt: the write's
 * result (4).
 */
PEV_API int32_t DbfHelper_SeekRecord(int32_t fd, int32_t recordNo, int32_t headerLen, int32_t recordLen);
PEV_API int32_t DbfHelper_SeekLastRecord(int32_t fd, int32_t headerLen, int32_t recordLen);
PEV_API int32_t DbfHelper_ReadRecord(int32_t fd, void *pBuf, int32_t recordNo, int32_t headerLen, int32_t recordLen);
PEV_API int32_t DbfHelper_ReadFirstRecord(int32_t fd, void *pBuf, int32_t headerLen, int32_t recordLen);
PEV_API int32_t DbfHelper_ReadNextRecord(int32_t fd, void *pBuf, int32_t headerLen, int32_t recordLen);
PEV_API int32_t DbfHelper_AppendRecord(int32_t fd, const void *pRecord, int32_t recordNo, int32_t headerLen,
        int32_t recordLen);
PEV_API int32_t DbfHelper_UpdateRecord(int32_t fd, const void *pRecord, int32_t recordNo, int32_t headerLen,
        int32_t recordLen);
PEV_API int32_t DbfHelper_UpdateRecordCnt(int32_t fd, uint32_t recordCount);

#ifdef __cplusplus
}
#endif
#endif /* PEV_UTIL_NUV_DBF_HELPER_H */
