#ifndef PEV_PEV_API_PEV_API_BASE_RECORDS_H
#define PEV_PEV_API_PEV_API_BASE_RECORDS_H

#include <stddef.h>
#include <stdint.h>
#include "util/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Checks one field's offset of a wire record; used beside every order-side record. */
#define PEV_ASSERT_OFFSET(type, field, offset) \
    PEV_STATIC_ASSERT(offsetof(type, field) == (offset), "wire layout of " #type "." #field)

/*
 * A time stamp inside an order-side record: seconds and nanoseconds of the real-time clock, both
 * 32-bit so that the records keep their wire size. Differences are taken on the 32-bit fields.
 */
typedef struct PevTimespec32 {
    int32_t     tv_sec;
    int32_t     tv_nsec;
} PevTimespec32;
PEV_STATIC_ASSERT(sizeof(PevTimespec32) == 8, "wire layout");
PEV_ASSERT_OFFSET(PevTimespec32, tv_sec, 0);
PEV_ASSERT_OFFSET(PevTimespec32, tv_nsec, 4);

/* Sizes of the text fields shared by several records (each NUL-terminated, so one less usable). */
#define PEV_INV_ACCT_ID_SIZE        16
#define PEV_SECURITY_ID_SIZE        16
#define PEV_CASH_ACCT_ID_SIZE       16
#define PEV_PASSWORD_SIZE           40
#define PEV_USERNAME_SIZE           32
#define PEV_EXCH_ORD_ID_SIZE        17
#define PEV_TEST_REQ_ID_SIZE        32
#define PEV_TEST_REQ_TIME_SIZE      22

#ifdef __cplusplus
}
#endif
#endif /* PEV_PEV_API_PEV_API_BASE_RECORDS_H */
