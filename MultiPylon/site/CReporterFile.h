// Report lines written into a file, each flushed as it is printed; lines
// printed while no file is open are dropped.
#pragma once

#include "IReportlog.h"

#include "common/platform/CString.h"

#include <cstdio>

class CReporterFile : public IReportlog {
public:
    CReporterFile() = default;
    ~CReporterFile() override;
    CReporterFile(const CReporterFile&) = delete;
    CReporterFile& operator=(const CReporterFile&) = delete;

    // Creates or empties the file for writing: 0, or -1 when it cannot be
    // created.
    int Open(const CString& path);
    bool IsOpen() const { return m_file != nullptr; }

protected:
    void Deliver(const char* line, size_t length) override;

private:
    std::FILE* m_file = nullptr;
};
