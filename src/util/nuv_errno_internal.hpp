// Seams of the errno text index for the kit's own tests.
#ifndef PEV_UTIL_NUV_ERRNO_INTERNAL_HPP
#define PEV_UTIL_NUV_ERRNO_INTERNAL_HPP

namespace pev {

// Called by every thread that has built its own copy of the index, right before it tries to
// publish it; lets a test hold several builders at that point so that they race for real.
using ErrnoIndexPublishHook = void (*)();
void errnoSetIndexPublishHook(ErrnoIndexPublishHook hook);

}  // namespace pev

#endif  // PEV_UTIL_NUV_ERRNO_INTERNAL_HPP
