#ifndef PEV_UTIL_NUV_ERRNO_H
#define PEV_UTIL_NUV_ERRNO_H

#include <stddef.h>
#include <stdint.h>
#include "util/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * One row of an error-message table. A table is walked from row 0 while a row's index equals its
 * position; an all-zero row ends it.
 */
typedef struct SErrMsg {
    int16_t index;          /* the row's position in its table */
    uint8_t module;
    uint8_t code;
    int16_t errCode;        /* module * 100 + code */
    int16_t msgSize;        /* bytes of msg with its NUL */
    char    msg[96];        /* NUL-terminated UTF-8 */
} SErrMsg;
PEV_STATIC_ASSERT(sizeof(SErrMsg) == 104, "SErrMsg layout");
PEV_STATIC_ASSERT(offsetof(SErrMsg, errCode) == 4, "SErrMsg layout");
PEV_STATIC_ASSERT(offsetof(SErrMsg, msgSize) == 6, "SErrMsg layout");
PEV_STATIC_ASSERT(offsetof(SErrMsg, msg) == 8, "SErrMsg layout");

/* The foundation's error messages, consulted by the APIs after their own tables. */
#define NUV_ERRMSG_GLOBAL_ERROR_ROWS    3
PEV_API extern const SErrMsg __NUV_ERRMSG_globalErrors[NUV_ERRMSG_GLOBAL_ERROR_ROWS];

/*
 * Builds the index of the errno texts 0..255 once for the process. 1 when it is ready; 0 with
 * errno ENOMEM when it cannot be allocated. Any thread may call it first.
 */
PEV_API int32_t NuvErrno_InitErrorList(void);

/* The text of an error number, never NULL: the kit's own text for 0..255, else strerror's. */
PEV_API const char *NuvErrno_Strerror(int32_t err);

/* The calling thread's errno; the negative form is -|errno|, or -1 when errno is 0. */
PEV_API int32_t __SPlatform_GetErrno(void);
PEV_API int32_t __SPlatform_GetNegErrno(void);
PEV_API void __SPlatform_SetErrno(int32_t value);

/* 1 when the value is the (positive or negated) error number, 0 otherwise. */
PEV_API int32_t __SPlatform_IsErrEagain(int32_t value);
PEV_API int32_t __SPlatform_IsNegEagain(int32_t value);
PEV_API int32_t __SPlatform_IsErrEconnaborted(int32_t value);
PEV_API int32_t __SPlatform_IsNegEconnaborted(int32_t value);
PEV_API int32_t __SPlatform_IsErrEproto(int32_t value);
PEV_API int32_t __SPlatform_IsNegEproto(int32_t value);
PEV_API int32_t __SPlatform_IsErrEtimeout(int32_t value);
PEV_API int32_t __SPlatform_IsNegEtimeout(int32_t value);
PEV_API int32_t __SPlatform_IsErrEpipe(int32_t value);
PEV_API int32_t __SPlatform_IsNegEpipe(int32_t value);
PEV_API int32_t __SPlatform_IsErrEintr(int32_t value);
PEV_API int32_t __SPlatform_IsNegEintr(int32_t value);
PEV_API int32_t __SPlatform_IsErrEbadmsg(int32_t value);
PEV_API int32_t __SPlatform_IsNegEbadmsg(int32_t value);
PEV_API int32_t __SPlatform_IsErrEinval(int32_t value);
PEV_API int32_t __SPlatform_IsNegEinval(int32_t value);
PEV_API int32_t __SPlatform_IsErrErange(int32_t value);
PEV_API int32_t __SPlatform_IsNegErange(int32_t value);
PEV_API int32_t __SPlatform_IsErrEnospc(int32_t value);
PEV_API int32_t __SPlatform_IsNegEnospc(int32_t value);
PEV_API int32_t __SPlatform_IsErrEnoent(int32_t value);
PEV_API int32_t __SPlatform_IsNegEnoent(int32_t value);
PEV_API int32_t __SPlatform_IsErrEnodata(int32_t value);
PEV_API int32_t __SPlatform_IsNegEnodata(int32_t value);
PEV_API int32_t __SPlatform_IsErrEexist(int32_t value);
PEV_API int32_t __SPlatform_IsNegEexist(int32_t value);

#ifdef __cplusplus
}
#endif
#endif /* PEV_UTIL_NUV_ERRNO_H */
