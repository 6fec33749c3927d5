// Large scratch and table memory that outlives its user: a released mapping is kept for the next
// request of its size, so memory used again and again is neither faulted in nor zeroed anew
// (the allocator returns anything above its mmap threshold to the system at once on free).
#ifndef PEV_UTIL_KEPT_MAPPING_HPP
#define PEV_UTIL_KEPT_MAPPING_HPP

#include <cstddef>

namespace pev::mem {

struct Mapping {
    char    *pBase;
    size_t  bytes;      // whole huge pages
};

// A mapping of at least minBytes on a huge-page boundary, advised to use huge pages: a kept one
// (*pIsReused true, its bytes as the last user left them) or a fresh one (zero). pBase NULL with
// errno set when the system has no memory.
Mapping acquireMapping(size_t minBytes, bool *pIsReused);

// Keeps a mapping from acquireMapping for a later request; the least recently kept of too many
// is returned to the system.
void keepMapping(Mapping mapping);

}  // namespace pev::mem

#endif  // PEV_UTIL_KEPT_MAPPING_HPP
