/*
 * Owns one stdio file whose null handle means closed; Open first closes an earlier file, and Close
 * can be repeated without effect.
 */
#include "CResultFileLogger.h"

#include <cstring>

bool CResultFileLogger::Open(const std::string& path, bool append)
{
    Close();
    m_file = std::fopen(path.c_str(), append ? "ab" : "wb");
    return m_file != nullptr;
}

void CResultFileLogger::Close()
{
    if (!m_file) return;
    std::fflush(m_file);
    std::fclose(m_file);
    m_file = nullptr;
}

void CResultFileLogger::Emit(int, const char* text)
{
    if (m_file) std::fwrite(text, 1, std::strlen(text), m_file);
}
