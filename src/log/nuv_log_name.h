#ifndef PEV_LOG_NUV_LOG_NAME_H
#define PEV_LOG_NUV_LOG_NAME_H

#include "util/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The names every log line carries. Setters keep at most 63 characters from the first one on
 * (leading blanks included); a NULL or blank name makes the system name "undefined" and clears
 * the thread's name. Both are serialised with the building of the log instance.
 */
PEV_API void SLog_SetLogSystemName(const char *pName);
PEV_API void SLog_SetThreadLogName(const char *pName);

/* The calling thread's log name, else the log system name, else the run-time system name. */
PEV_API const char *SLog_GetLogSystemName(void);

#ifdef __cplusplus
}
#endif
#endif /* PEV_LOG_NUV_LOG_NAME_H */
