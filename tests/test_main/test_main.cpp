#include <gtest/gtest.h>

namespace
{
    // CTest's SKIP_RETURN_CODE for the test programs (cmake/DiscoverTests.cmake writes it): one CTest
    // test runs a whole suite, and a suite whose every test was skipped (no sound device here, running
    // as root) must show as skipped, not passed. A suite where some tests ran keeps exit code 0; its
    // output lists the skipped ones.
    constexpr int kAllSkippedExitCode = 77;
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    const testing::UnitTest& run = *testing::UnitTest::GetInstance();
    if (result == 0 && run.skipped_test_count() > 0 && run.successful_test_count() == 0)
        return kAllSkippedExitCode;
    return result;
}
