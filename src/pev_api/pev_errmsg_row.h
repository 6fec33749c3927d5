#ifndef PEV_PEV_API_PEV_ERRMSG_ROW_H
#define PEV_PEV_API_PEV_ERRMSG_ROW_H

/*
 * The row type of the error tables belongs to the foundation's errno header. Until that header is
 * part of the tree this stand-in keeps the order side's table building; it is the same record.
 */
#if defined(__has_include)
#  if __has_include("util/nuv_errno.h")
#    include "util/nuv_errno.h"
#    define PEV_PEV_API_ERRMSG_ROW_FROM_FOUNDATION 1
#  endif
#endif

#ifndef PEV_PEV_API_ERRMSG_ROW_FROM_FOUNDATION
#include <stdint.h>
#include "util/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One row of an error table; a table ends with an all-zero row. */
typedef struct SErrMsg {
    int16_t     index;          /* the row's position, counted from 0 */
    uint8_t     module;         /* status part of the error number */
    uint8_t     code;           /* detail part of the error number */
    int16_t     errCode;        /* module x 100 + code */
    int16_t     msgSize;        /* length of msg including its NUL */
    char        msg[96];        /* UTF-8 text */
} SErrMsg;
PEV_STATIC_ASSERT(sizeof(SErrMsg) == 104, "error table row layout");

#ifdef __cplusplus
}
#endif
#endif /* !PEV_PEV_API_ERRMSG_ROW_FROM_FOUNDATION */
#endif /* PEV_PEV_API_PEV_ERRMSG_ROW_H */
