// The main of every test program: each test starts, and leaves, with the
// process-wide state of a fresh process, so the tests pass in any order. In
// a sanitizer build a report of a program that a test started fails that
// test, shown in its output.
#include "ChildSanitizerReports.h"
#include "ProcessReset.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
class ResetListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { support::ResetProcessState(); }
    void OnTestEnd(const ::testing::TestInfo&) override { support::ResetProcessState(); }
};

// Appended before ResetListener, so that its OnTestEnd comes after the
// reset (which ends what a test left running) and before the result is
// printed.
class ChildReportListener : public ::testing::EmptyTestEventListener {
public:
    explicit ChildReportListener(support::ChildSanitizerReports& reports) : m_reports(reports) {}

private:
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        const std::string reports = m_reports.Take();
        if (!reports.empty()) ADD_FAILURE() << "A program this test started wrote a sanitizer report:\n" << reports;
    }
    support::ChildSanitizerReports& m_reports;
};
} // namespace

int main(int argc, char** argv)
{
    // A window made or shown off the GUI thread stops the test program (and
    // every program it starts) where it happens, in this build too.
    ::setenv("MP_GUI_THREAD_CHECK", "1", 0);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--gtest_internal_run_death_test", 31) == 0)
            support::ChildSanitizerReports::OwnReportsToStandardError();
    support::ChildSanitizerReports childReports;
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
    if (childReports.Active()) listeners.Append(new ChildReportListener(childReports));
    listeners.Append(new ResetListener);
    int rc = RUN_ALL_TESTS();
    // What a program wrote after the test that started it had ended.
    const std::string late = childReports.Take(true);
    if (!late.empty()) {
        std::fprintf(stderr, "A program a test started wrote a sanitizer report after its test:\n%s", late.c_str());
        rc = 1;
    }
    return rc;
}
