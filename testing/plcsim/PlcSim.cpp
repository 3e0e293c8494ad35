/*
 * Imitates the PLC control with a map of registers: reads copy values out, writes store them, and
 * each call through the control's interface is added to a record the test looks at afterwards.
 * Results scripted by the test decide what Open and a failing read return. One mutex covers
 * registers, scripts and record, so program and test may use separate threads.
 */
#include "PlcSim.h"

#include <cstdlib>

namespace plcsim {

// "D826" gives 826, while "D" and "W10" give -1. The digits end at the first other character.
int PlcSim::RegOf(const CString& device)
{
    const char* s = device.GetString();
    if (s[0] != 'D' || s[1] < '0' || s[1] > '9') return -1;
    return std::atoi(s + 1);
}

void PlcSim::SetActPortNumber(long port)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_record.push_back({Access::Port, {}, 0, {}, port});
}

void PlcSim::SetActBaudRate(long baud)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_record.push_back({Access::Baud, {}, 0, {}, baud});
}

void PlcSim::SetActTimeOut(long timeoutMs)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_record.push_back({Access::Timeout, {}, 0, {}, timeoutMs});
}

long PlcSim::Close()
{
    std::lock_guard<std::mutex> l(m_mx);
    m_record.push_back({Access::Close, {}, 0, {}, 0});
    return 0;
}

long PlcSim::Open()
{
    std::lock_guard<std::mutex> l(m_mx);
    m_record.push_back({Access::Open, {}, 0, {}, 0});
    return m_openResult;
}

long PlcSim::ReadDeviceBlock(const CString& device, long count, long* values)
{
    std::lock_guard<std::mutex> l(m_mx);
    Access a{Access::Read, device.GetString(), count, {}, 0};
    const int first = RegOf(device);
    // Failures are found by the first register of a block: one set for 826 meets a read starting
    // at D826, but not a read from D820 that passes over it.
    const auto fail = m_readFailures.find(first);
    if (first < 0 || count < 0) {
        // A refused call is recorded without values, and the caller's buffer stays as it was.
        m_record.push_back(a);
        return -1;
    }
    if (fail != m_readFailures.end()) {
        m_record.push_back(a);
        return fail->second;
    }
    for (long i = 0; i < count; ++i) {
        const auto it = m_d.find(first + int(i));
        values[i] = it == m_d.end() ? 0 : it->second;
        a.values.push_back(values[i]);
    }
    m_record.push_back(a);
    return 0;
}

long PlcSim::WriteDeviceBlock(const CString& device, long count, const long* values)
{
    std::lock_guard<std::mutex> l(m_mx);
    Access a{Access::Write, device.GetString(), count, {}, 0};
    const int first = RegOf(device);
    if (first < 0 || count < 0) {
        m_record.push_back(a);
        return -1;
    }
    for (long i = 0; i < count; ++i) {
        // A register holds 16 bits.
        m_d[first + int(i)] = values[i] & 0xFFFF;
        // The record keeps the value as it was passed: after 65537 the register holds 1 and the
        // record 65537.
        a.values.push_back(values[i]);
    }
    m_record.push_back(a);
    return 0;
}

void PlcSim::SetD(int reg, long value)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_d[reg] = value & 0xFFFF;
}

long PlcSim::D(int reg)
{
    std::lock_guard<std::mutex> l(m_mx);
    const auto it = m_d.find(reg);
    return it == m_d.end() ? 0 : it->second;
}

void PlcSim::SetOpenResult(long result)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_openResult = result;
}

void PlcSim::FailReadOf(int reg, long result)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_readFailures[reg] = result;
}

std::vector<Access> PlcSim::Accesses()
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_record;
}

bool PlcSim::Touches(const Access& a, int reg) const
{
    if (a.kind != Access::Read && a.kind != Access::Write) return false;
    const int first = RegOf(CString(a.device.c_str()));
    // A block of 3 from D10 touches 10, 11 and 12. Refused and failed calls count too, as they are
    // recorded.
    return first >= 0 && reg >= first && reg < first + int(a.count);
}

int PlcSim::ReadsOf(int reg)
{
    std::lock_guard<std::mutex> l(m_mx);
    int n = 0;
    for (const Access& a : m_record) n += a.kind == Access::Read && Touches(a, reg);
    return n;
}

int PlcSim::WritesOf(int reg)
{
    std::lock_guard<std::mutex> l(m_mx);
    int n = 0;
    for (const Access& a : m_record) n += a.kind == Access::Write && Touches(a, reg);
    return n;
}

void PlcSim::ClearRecord()
{
    std::lock_guard<std::mutex> l(m_mx);
    m_record.clear();
}

} // namespace plcsim
