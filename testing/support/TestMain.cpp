// The main of every test program: each test starts, and leaves, with the
// process-wide state of a fresh process, so the tests pass in any order.
#include "ProcessReset.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {
class ResetListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { support::ResetProcessState(); }
    void OnTestEnd(const ::testing::TestInfo&) override { support::ResetProcessState(); }
};
} // namespace

int main(int argc, char** argv)
{
    // A window made or shown off the GUI thread stops the test program (and
    // every program it starts) where it happens, in this build too.
    ::setenv("MP_GUI_THREAD_CHECK", "1", 0);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetListener);
    return RUN_ALL_TESTS();
}
