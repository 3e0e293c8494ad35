/*
 * Writes delivered report lines to a stdio file that the object owns and closes.
 */
#include "CReporterFile.h"

#include "common/ReturnCodes.h"

CReporterFile::~CReporterFile()
{
    if (m_file) std::fclose(m_file);
}

int CReporterFile::Open(const CString& path)
{
    if (m_file) std::fclose(m_file);
    // Binary mode keeps line ends as delivered.
    m_file = std::fopen(path.GetString(), "wbe");
    return m_file ? rcode::kOk : rcode::kFailed;
}

void CReporterFile::Deliver(const char* line, size_t length)
{
    if (!m_file) return;
    std::fwrite(line, 1, length, m_file);
    std::fflush(m_file);
}
