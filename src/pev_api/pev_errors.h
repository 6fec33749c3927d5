#ifndef PEV_PEV_API_PEV_ERRORS_H
#define PEV_PEV_API_PEV_ERRORS_H

#include <stdint.h>
#include "util/export.h"
#include "util/nuv_errno.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Rows of the order side's error table, not counting its all-zero end row. */
#define PEV_API_ERROR_COUNT     150

/*
 * The order side's error numbers (status x 100 + detail status of a rejected response) and their
 * texts. Groups: 10 message, session and logon errors; 11 back-office counter errors; 12 business
 * errors of orders, fund transfers and accounts. Each group runs without gaps from detail 1.
 */
PEV_API extern const SErrMsg __ERRS_pevApiErrors[PEV_API_ERROR_COUNT + 1];

#ifdef __cplusplus
}
#endif
#endif /* PEV_PEV_API_PEV_ERRORS_H */
