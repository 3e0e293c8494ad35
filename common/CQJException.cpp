/*
 * Copying starts from a default-constructed base and carries over just two log settings.
 */
#include "CQJException.h"

CQJException::CQJException(const CQJException& other) : CLogMsg()
{
    m_logPath = other.m_logPath;
    m_logFile = other.m_logFile;
}
