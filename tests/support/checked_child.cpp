#include "support/checked_child.hpp"

#include <gtest/gtest.h>

#include "support/process_helpers.hpp"

namespace pev_test {

namespace {

// Failures are counted from the ones the parent already had: a child inherits those.
int failedParts() {
    const ::testing::TestInfo *pInfo = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!pInfo) {
        return 0;
    }
    const ::testing::TestResult *pResult = pInfo->result();
    int failed = 0;
    for (int i = 0; i < pResult->total_part_count(); ++i) {
        failed += pResult->GetTestPartResult(i).failed() ? 1 : 0;
    }
    return failed;
}

}  // namespace

int runCheckedInChild(const std::function<void()> &fn) {
    const int before = failedParts();
    return runInChild([&] {
        fn();
        return failedParts() > before ? 1 : 0;
    });
}

}  // namespace pev_test
