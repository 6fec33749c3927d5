// A fixed array in insertion order: no allocation, so the SIGCHLD handler may change it.
#include "util/nuv_child_table.hpp"

#include <cerrno>

namespace pev::proc {
namespace {

// Static storage starts zeroed, so the table is empty and not initialized. Only the first count
// entries are live.
struct ChildTable {
    bool initialized;
    int32_t count;
    int32_t pids[kMaxChildren];
};

ChildTable table;

}  // namespace

// Keeps existing entries, so repeated calls are harmless.
bool childTableEnsure() {
    table.initialized = true;
    return true;
}

void childTableReset() {
    table.count = 0;
    table.initialized = true;
}

int32_t childTableInsert(int32_t pid) {
    if (!table.initialized) {
        return -EINVAL;
    }
    if (table.count >= kMaxChildren) {
        return -ENOSPC;
    }
    // Duplicates are not looked for.
    table.pids[table.count++] = pid;
    return 0;
}

void childTableRemove(int32_t pid) {
    for (int32_t i = 0; i < table.count; ++i) {
        if (table.pids[i] == pid) {
            // Shifting keeps insertion order: removing 12 from 11, 12, 13 leaves 11, 13. Later
            // positions move down by one.
            for (int32_t j = i + 1; j < table.count; ++j) {
                table.pids[j - 1] = table.pids[j];
            }
            --table.count;
            return;
        }
    }
}

int32_t childTableCount() {
    return table.initialized ? table.count : 0;
}

int32_t childTableAt(int32_t index) {
    return index >= 0 && index < childTableCount() ? table.pids[index] : 0;
}

}  // namespace pev::proc
