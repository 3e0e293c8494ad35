// A scripted PLC behind the PLC communication control: data registers
// "D<n>" that the test sets and reads, open and exchange results it can
// script, and a record of every call the program makes.
#pragma once

#include "devlink/IPlcControl.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace plcsim {

struct Access {
    enum Kind { Port, Baud, Timeout, Close, Open, Read, Write } kind;
    std::string device;          // "D826" for reads and writes
    long count = 0;
    std::vector<long> values;    // read: what was given; write: what was taken
    long setting = 0;            // Port, Baud, Timeout
};

class PlcSim : public IPlcControl {
public:
    void SetActPortNumber(long port) override;
    void SetActBaudRate(long baud) override;
    void SetActTimeOut(long timeoutMs) override;
    long Close() override;
    long Open() override;
    long ReadDeviceBlock(const CString& device, long count, long* values) override;
    long WriteDeviceBlock(const CString& device, long count, const long* values) override;

    // Scripting.
    void SetD(int reg, long value);
    long D(int reg);
    void SetOpenResult(long result);
    // The next reads of this register give this result and no values.
    void FailReadOf(int reg, long result);

    std::vector<Access> Accesses();
    // Reads and writes that touched register reg.
    int ReadsOf(int reg);
    int WritesOf(int reg);
    void ClearRecord();

private:
    // First register of a "D<n>" name, -1 for any other.
    static int RegOf(const CString& device);
    bool Touches(const Access& a, int reg) const;

    std::mutex m_mx;
    std::map<int, long> m_d;
    std::map<int, long> m_readFailures;
    long m_openResult = 0;
    std::vector<Access> m_record;
};

} // namespace plcsim
