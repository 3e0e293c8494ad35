// A parser of an eMMC image package format: it owns the file records (and
// their segments) that the package describes, and a descriptor text that
// names the package's files.
#pragma once

#include "MmcTypes.h"

#include <string>
#include <vector>

class CeMMCImgParserAPI {
public:
    virtual ~CeMMCImgParserAPI() = default;
    virtual int MakeDescriptor() = 0;
    // 1 with the text copied out; 0 when the format has none.
    virtual int GetDescriptor(std::string& out) const
    {
        (void)out;
        return 0;
    }
    // 1 when the text describes this format, else 0.
    virtual int ParseDescriptor(const std::string& text) = 0;
    virtual int Reset()
    {
        m_records.clear();
        return 0;
    }

    std::vector<mmc::MakeFileRecord>& Records() { return m_records; }
    const std::vector<mmc::MakeFileRecord>& Records() const { return m_records; }

protected:
    std::vector<mmc::MakeFileRecord> m_records;
};
