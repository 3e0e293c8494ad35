#include "CProjInfo.h"

#include <cstdarg>
#include <cstdio>

CProjInfo::CProjInfo() = default;
CProjInfo::~CProjInfo() = default;

int CProjInfo::PrintLog(int level, const char* fmt, ...)
{
    char text[2048];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(text, sizeof text, fmt ? fmt : "", ap);
    va_end(ap);
    if (n < 0) return n;
    if (n > 2046) return n;
    m_log.PrintLog(level, "%s", text);
    return 0;
}

void CProjInfo::ReplacePathVars(CString& text) const
{
    std::lock_guard<std::mutex> l(m_varLock);
    for (const auto& [name, value] : m_pathVars) text.Replace(name, value);
}

CString CProjInfo::GetPathVarValue(const CString& name) const
{
    std::lock_guard<std::mutex> l(m_varLock);
    auto it = m_pathVars.find(name);
    return it == m_pathVars.end() ? CString() : it->second;
}

void CProjInfo::SetPathVar(const CString& name, const CString& value)
{
    std::lock_guard<std::mutex> l(m_varLock);
    m_pathVars[name] = value;
}

void CProjInfo::ClearPathVars()
{
    std::lock_guard<std::mutex> l(m_varLock);
    m_pathVars.clear();
}

CProjInfo& GProjInfo()
{
    static CProjInfo instance;
    return instance;
}
