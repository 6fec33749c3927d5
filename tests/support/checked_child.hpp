// Runs GoogleTest assertions in a forked child: each scenario then starts from the process's
// initial state, and its failures still fail the calling test.
#ifndef PEV_TESTS_SUPPORT_CHECKED_CHILD_HPP
#define PEV_TESTS_SUPPORT_CHECKED_CHILD_HPP

#include <functional>

namespace pev_test {

// 0 when fn ran in a child without a new failed assertion; 1 when one failed (the child prints
// it), -1 when the child died.
int runCheckedInChild(const std::function<void()> &fn);

}  // namespace pev_test

#endif  // PEV_TESTS_SUPPORT_CHECKED_CHILD_HPP
