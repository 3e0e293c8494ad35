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
    // file's new text under its path; empty when none came.
    std::string Take();

private:
    std::unique_ptr<TempDir> m_dir;
    std::map<std::string, std::uintmax_t> m_shown;   // bytes of each file already taken
};

} // namespace support
