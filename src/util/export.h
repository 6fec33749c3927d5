#ifndef PEV_UTIL_EXPORT_H
#define PEV_UTIL_EXPORT_H

/* Marks a function or object of the kit's exported interface; everything else stays hidden. */
#if defined(_WIN32)
#  if defined(PEV_BUILDING_LIBRARY)
#    define PEV_API __declspec(dllexport)
#  else
#    define PEV_API __declspec(dllimport)
#  endif
#else
#  define PEV_API __attribute__((visibility("default")))
#endif

/* Layout checks of wire, shared-memory and public records, usable from C and C++. */
#ifdef __cplusplus
#  define PEV_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#  define PEV_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#if defined(__GNUC__)
#  define PEV_LIKELY(x)     __builtin_expect(!!(x), 1)
#  define PEV_UNLIKELY(x)   __builtin_expect(!!(x), 0)
#  define PEV_PRINTF(f, a)  __attribute__((format(printf, f, a)))
#else
#  define PEV_LIKELY(x)     (x)
#  define PEV_UNLIKELY(x)   (x)
#  define PEV_PRINTF(f, a)
#endif

/*
 * Thread-local storage of exported per-thread values (the APIs' last errors), in C and C++.
 * __thread needs a constant initialiser and so gives C++ callers direct access without the
 * initialisation wrapper that thread_local would route every read through.
 */
#if defined(_MSC_VER)
#  define PEV_THREAD_LOCAL  __declspec(thread)
#elif defined(__GNUC__)
#  define PEV_THREAD_LOCAL  __thread
#elif defined(__cplusplus)
#  define PEV_THREAD_LOCAL  thread_local
#else
#  define PEV_THREAD_LOCAL  _Thread_local
#endif

/* The validity mark of initialised mutexes, conditions and sessions. */
#define PEV_VALIDITY_MARK   0x11292327

#endif /* PEV_UTIL_EXPORT_H */
