/*
 * Logs a label's name behind the indent its caller chose.
 */
#include "CXMLStatic.h"

#include "common/CLogMsg.h"

int CXMLStatic::PrintValue(const CString& indent)
{
    Log(LOG_NORMAL, "%s", (indent + m_name).GetString());
    return 1;
}
