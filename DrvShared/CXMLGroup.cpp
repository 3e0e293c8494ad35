/*
 * Logs a group's indented name; its children print themselves separately.
 */
#include "CXMLGroup.h"

#include "common/CLogMsg.h"

int CXMLGroup::PrintValue(const CString& indent)
{
    Log(LOG_NORMAL, "%s", (indent + m_name).GetString());
    return 1;
}
