// Large areas taken straight from the system and handed straight back: a released table or text
// must not stay resident in a process that read its configuration once and goes on for days.
#ifndef PEV_UTIL_LARGE_MAPPING_HPP
#define PEV_UTIL_LARGE_MAPPING_HPP

#include <cstddef>

namespace pev::mem {

struct Mapping {
    char    *pBase;
    size_t  bytes;      // at least the bytes asked for; the mapping itself is of whole huge pages
};

// A fresh mapping of at least minBytes, zero, on a huge-page boundary and advised to use huge
// pages. pBase NULL with errno set when the system has no memory.
Mapping mapLarge(size_t minBytes);

// Returns a mapping from mapLarge to the system, given as mapLarge gave it or with the bytes that
// were asked for; a NULL one is ignored.
void unmapLarge(Mapping mapping);

}  // namespace pev::mem

#endif  // PEV_UTIL_LARGE_MAPPING_HPP
