/*
 * Holds the configuration and error text that the derived generators share, and a default value
 * check that writes nothing to the output buffer.
 */
#include "CSNGenBase.h"

#include "CSNRuleInfo.h"

#include <cstdarg>

int CSNGenBase::SetCfg(const char* cfg)
{
    m_errMsg.Empty();
    // A null configuration is kept as empty text.
    m_cfg = cfg ? cfg : "";
    return 0;
}

int CSNGenBase::GetSNValue(uintptr_t, uintptr_t, const char* info, uintptr_t, uint8_t*, int)
{
    CSNRuleInfo block(info);
    const CSNRuleInfo::Field uid = block.Find("ID:");
    if (uid.found && uid.value.size() <= 8) return 0;
    return Fail("Can't Find UID");
}

int CSNGenBase::Fail(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    m_errMsg.FormatV(fmt, ap);
    va_end(ap);
    return -1;
}
