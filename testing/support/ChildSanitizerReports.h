// The sanitizer reports of the programs that tests start. Such a program
// writes its reports to its standard error, which a test sends to a file of
// its temporary folder or drops, and few tests look at its exit code; so in
// a sanitizer build the test program gives every program it starts a
// log_path in a folder of its own (through the sanitizer options of the
// environment, which the children inherit), and the report files that
// appear there are taken after each test and fail it.
#pragma once

#include "TempDir.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace support {

class ChildSanitizerReports {
public:
    // Sets the options for every program started from now on. Does nothing
    // in a build without a sanitizer, or when the caller's options already
    // name a log_path: the caller then collects the reports (and the hit
    // counts of print_suppressions) of every program itself.
    ChildSanitizerReports();

    bool Active() const { return m_dir != nullptr; }
    // For a death test's child (the test program run again): its own report
    // is the death its parent expects and reads from its standard error, so
    // it goes there, not among the reports that fail a test.
    static void OwnReportsToStandardError();
    // What the started programs reported since the last call: each report
    // file's new text under its path; empty when none came. Only reports
    // count: the table of suppressions used that a sanitizer writes at the
    // exit of a program whose findings were all suppressed is no report. A
    // line still being written waits for the next call, unless it is the
    // last (whole), after which nothing more is awaited.
    std::string Take(bool last = false);

    // The reports in a text a sanitizer wrote, without its tables of
    // suppressions used; state (0 at a file's start) carries where the text
    // before ended, so a table may go on in the next text.
    static std::string ReportsIn(const std::string& text, int& state);

private:
    struct File {
        std::uintmax_t shown = 0;   // bytes already taken
        int table = 0;              // where the text taken ended (ReportsIn)
    };
    std::unique_ptr<TempDir> m_dir;
    std::map<std::string, File> m_files;
};

} // namespace support
