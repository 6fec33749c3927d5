// The table of forked children that the SIGCHLD handler keeps in step. Every change and walk
// runs with signals blocked in the calling thread, or inside the handler itself, so the table
// needs no lock; what the handler calls allocates nothing and writes no log line.
#ifndef PEV_UTIL_NUV_CHILD_TABLE_HPP
#define PEV_UTIL_NUV_CHILD_TABLE_HPP

#include <cstdint>

namespace pev::proc {

// Capacity of the table: a child beyond it runs untracked.
constexpr int32_t kMaxChildren = 1936;

// Creates the table on first use; false when it cannot be created (children go untracked).
bool childTableEnsure();
// Forgets every entry: a forked child starts with an empty table of its own.
void childTableReset();
// 0, or -28 when the table is full (-22 when it does not exist).
int32_t childTableInsert(int32_t pid);
// Removes the pid when present; an unknown pid is ignored without a log line (signal-safe).
void childTableRemove(int32_t pid);
int32_t childTableCount();
// The pid at a position in insertion order, or 0 past the end.
int32_t childTableAt(int32_t index);

}  // namespace pev::proc

#endif  // PEV_UTIL_NUV_CHILD_TABLE_HPP
