/*
 * Gives error numbers their texts and lets C callers read, set and test errno. The texts start as
 * a sparse list; the first lookup, or an earlier init call, spreads it into a 256-slot pointer
 * array and publishes that through one atomic pointer. Threads arriving together may each build an
 * array, but one is published and the others are deleted. Later lookups cost an atomic load and an
 * array access, and numbers without a text of their own go to strerror. The predicates at the end
 * share no state with the index.
 */
#include "util/nuv_errno.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

#include "log/nuv_log.h"
#include "util/nuv_errno_internal.hpp"
#include "util/result.hpp"

namespace {

struct ErrorText {
    // Need not be contiguous or sorted: 15 and 41, for example, have no row, and lookups for them
    // end in strerror.
    int32_t code;
    const char *pText;
};

// The kit's own texts, so that log lines read the same on every platform and C library.
constexpr ErrorText _nuvErrorList[] = {
    {0, ""},
    {1, "Operation not permitted"},
    {2, "No such file or directory"},
    {3, "No such process"},
    {4, "Interrupted system call"},
    {5, "Input/output error"},
    {6, "No such device or address"},
    {7, "Argument list too long"},
    {8, "Exec format error"},
    {9, "Bad file number"},
    {10, "No child processes"},
    {11, "Try again"},
    {12, "Cannot allocate memory"},
    {13, "Permission denied"},
    {14, "Bad address"},
    {16, "Device or resource busy"},
    {17, "File exists"},
    {18, "Invalid cross-device link"},
    {19, "No such device"},
    {20, "Not a directory"},
    {21, "Is a directory"},
    {22, "Invalid argument"},
    {23, "File table overflow"},
    {24, "Too many open files"},
    {25, "Not a typewriter"},
    {26, "Text file busy"},
    {27, "File too large"},
    {28, "No space left on device"},
    {29, "Illegal seek"},
    {30, "Read-only file system"},
    {31, "Too many links"},
    {32, "Broken pipe"},
    {33, "Math argument out of domain of func"},
    {34, "Math result not representable"},
    {35, "Resource deadlock would occur"},
    {36, "File name too long"},
    {37, "No record locks available"},
    {38, "Function not implemented"},
    {39, "Directory not empty"},
    {40, "Too many symbolic links encountered"},
    {42, "No message of desired type"},
    {43, "Identifier removed"},
    {60, "Device not a stream"},
    {61, "No data available"},
    {62, "Timer expired"},
    {63, "Out of streams resources"},
    {67, "Link has been severed"},
    {71, "Protocol error"},
    {74, "Bad message"},
    {75, "Value too large for defined data type"},
    {84, "Invalid or incomplete multibyte or wide character"},
    {88, "Socket operation on non-socket"},
    {89, "Destination address required"},
    {90, "Message too long"},
    {91, "Protocol wrong type for socket"},
    {92, "Protocol not available"},
    {93, "Protocol not supported"},
    {95, "Operation not supported"},
    {97, "Address family not supported by protocol"},
    {98, "Address already in use"},
    {99, "Cannot assign requested address"},
    {100, "Network is down"},
    {101, "Network is unreachable"},
    {102, "Network dropped connection because of reset"},
    {103, "Software caused connection abort"},
    {104, "Connection reset by peer"},
    {105, "No buffer space available"},
    {106, "Transport endpoint is already connected"},
    {107, "Transport endpoint is not connected"},
    {110, "Connection timed out"},
    {111, "Connection refused"},
    {113, "No route to host"},
    {114, "Operation already in progress"},
    {115, "Operation now in progress"},
    {125, "Operation Canceled"},
    {130, "Owner died"},
    {131, "State not recoverable"},
};

// One slot for each of the codes 0 to 255. The highest code listed is 131, so the upper slots stay
// null.
constexpr uint32_t kIndexSize = 256;

// Published once by compare-and-swap and never changed or freed afterwards, so readers need no lock.
std::atomic<const char **> _ppNuvErrorMsg{nullptr};
std::atomic<pev::ErrnoIndexPublishHook> _publishHook{nullptr};

// The acquire load pairs with the release half of the publishing compare-and-swap: a thread that
// sees the pointer also sees the filled slots.
inline const char **loadIndex() {
    return _ppNuvErrorMsg.load(std::memory_order_acquire);
}

}  // namespace

namespace pev {

// A null hook switches the call off again, since the builder tests the pointer before calling it.
void errnoSetIndexPublishHook(ErrnoIndexPublishHook hook) {
    _publishHook.store(hook, std::memory_order_release);
}

}  // namespace pev

extern "C" {

// errCode 25501 is 255 * 100 + 1, which still fits int16_t, and msgSize 8 is seven letters plus
// the NUL. The last row stops a walk because its index 0 differs from its position 2.
const SErrMsg __NUV_ERRMSG_globalErrors[NUV_ERRMSG_GLOBAL_ERROR_ROWS] = {
    {0, 0, 0, 0, 8, "Success"},
    {1, 255, 1, 25501, 8, "Failure"},
    {0, 0, 0, 0, 0, ""},
};

int32_t NuvErrno_InitErrorList(void) {
    if (loadIndex()) {
        return 1;
    }
    // The trailing parentheses zero the slots; both the fill loop and the lookup read null as "no
    // text here".
    auto **ppLocal = new (std::nothrow) const char *[kIndexSize]();
    if (!ppLocal) {
        errno = ENOMEM;
        return 0;
    }
    for (const ErrorText &row : _nuvErrorList) {
        // The unsigned cast turns a negative code into a huge number, so one comparison checks
        // both ends of the range. If a code were listed twice, its first row would win.
        if (static_cast<uint32_t>(row.code) < kIndexSize && !ppLocal[row.code]) {
            ppLocal[row.code] = row.pText;
        }
    }
    if (const pev::ErrnoIndexPublishHook hook = _publishHook.load(std::memory_order_acquire)) {
        hook();
    }
    const char **ppExpected = nullptr;
    // Only one thread can swap the null pointer out. A loser deletes just its own array, which no
    // other thread has seen, and still reports 1 because the winner's index is ready.
    if (!_ppNuvErrorMsg.compare_exchange_strong(ppExpected, ppLocal, std::memory_order_acq_rel,
            std::memory_order_acquire)) {
        SLOG_DEBUG("The error list already exists, release local copy!");
        delete[] ppLocal;
    }
    return 1;
}

// The kit's texts are string literals, so a caller must not free them. Code 0 yields the empty
// literal, which is a non-null slot and therefore does not reach strerror.
const char *NuvErrno_Strerror(int32_t err) {
    const char **ppIndex = loadIndex();
    if (unlikely(!ppIndex)) {
        if (!NuvErrno_InitErrorList()) {
            SLOG_ERROR("Init error list failure!");
            // Without memory for the index the caller still gets a text; the next call tries the
            // build again.
            return strerror(err);
        }
        ppIndex = loadIndex();
    }
    // An err of -1 becomes 4294967295 here, fails the range test and goes to strerror.
    const uint32_t slot = static_cast<uint32_t>(err);
    if (slot < kIndexSize && ppIndex[slot]) {
        return ppIndex[slot];
    }
    return strerror(err);
}

int32_t __SPlatform_GetErrno(void) {
    return errno;
}

// The result is below zero for ordinary error numbers and for 0: 11 gives -11, an already negative
// -11 stays, and 0 gives -1, so a failure never looks like success.
int32_t __SPlatform_GetNegErrno(void) {
    const int32_t err = errno;
    if (err == 0) {
        return -1;
    }
    return err < 0 ? err : -err;
}

void __SPlatform_SetErrno(int32_t value) {
    errno = value;
}

// The values are Linux's error numbers on every platform: callers compare results of the kit's
// own functions, which always report in these numbers.
#define PEV_ERRNO_PREDICATES(name, value, linuxName)                                  \
    static_assert(value == linuxName, "Linux error number of " #linuxName);          \
    int32_t __SPlatform_IsErr##name(int32_t v) { return v == (value); }              \
    int32_t __SPlatform_IsNeg##name(int32_t v) { return v == -(value); }

// For this row the Err form is 1 only for 11 and the Neg form only for -11. The build stops if the
// platform's EAGAIN has another value.
PEV_ERRNO_PREDICATES(Eagain, 11, EAGAIN)
PEV_ERRNO_PREDICATES(Econnaborted, 103, ECONNABORTED)
PEV_ERRNO_PREDICATES(Eproto, 71, EPROTO)
PEV_ERRNO_PREDICATES(Etimeout, 110, ETIMEDOUT)
PEV_ERRNO_PREDICATES(Epipe, 32, EPIPE)
PEV_ERRNO_PREDICATES(Eintr, 4, EINTR)
PEV_ERRNO_PREDICATES(Ebadmsg, 74, EBADMSG)
PEV_ERRNO_PREDICATES(Einval, 22, EINVAL)
PEV_ERRNO_PREDICATES(Erange, 34, ERANGE)
PEV_ERRNO_PREDICATES(Enospc, 28, ENOSPC)
PEV_ERRNO_PREDICATES(Enoent, 2, ENOENT)
PEV_ERRNO_PREDICATES(Enodata, 61, ENODATA)
PEV_ERRNO_PREDICATES(Eexist, 17, EEXIST)

#undef PEV_ERRNO_PREDICATES

}  // extern "C"
