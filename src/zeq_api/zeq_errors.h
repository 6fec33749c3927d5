#ifndef PEV_ZEQ_API_ZEQ_ERRORS_H
#define PEV_ZEQ_API_ZEQ_ERRORS_H

#include <stdint.h>
#include "util/export.h"
#include "util/nuv_errno.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Rows of the market-data side's error table, not counting its all-zero end row. */
#define ZEQ_API_ERROR_COUNT     60

/*
 * The market-data side's error numbers (status x 100 + detail status of a rejected answer) and
 * their texts: status 10 (session, logon and queries) holds rows 0 to 39 with the numbers 1001 to
 * 1040, status 13 (subscription) rows 40 to 59 with 1301 to 1320.
 */
PEV_API extern const SErrMsg __ERRS_zeqApiErrors[ZEQ_API_ERROR_COUNT + 1];

#ifdef __cplusplus
}
#endif
#endif /* PEV_ZEQ_API_ZEQ_ERRORS_H */
