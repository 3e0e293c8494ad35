#include "CChecksumOutput.h"
#include "CLogMsg.h"

int32_t CChecksumOutput::Log(int32_t level, const char* text)
{
    // The library's text is shown as it is, never used as a format.
    if (m_target) m_target->PrintLog(level, "%s", text ? text : "");
    return 0;
}
