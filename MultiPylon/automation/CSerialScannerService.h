// The scanner service of this system: barcode scanners in serial mode,
// listed in [Scanners] of data/ComPorts.ini beside the program as
// Scanner<n>=<COM port number or device> (n from 1), with [Scanners] Baud
// (default 9600, 8 data bits, no parity). Each scanner sends one label per
// line (CR or LF); every label becomes a scan-data event whose XML carries
// the label as "0x%02X" groups in "datalabel". Events come from the
// scanners' reader threads while events are registered.
#pragma once

#include "IScannerService.h"
#include "common/platform/SerialPort.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CSerialScannerService : public IScannerService {
public:
    // The service over the port table beside the program.
    static std::unique_ptr<IScannerService> Create();
    explicit CSerialScannerService(std::string portTable);
    ~CSerialScannerService() override;

    int Open(const int16_t types[8], int16_t count, int32_t* status) override;
    int Close(int32_t* status) override;
    int GetScanners(int16_t* count, std::vector<int16_t>& ids, CString& xml, int32_t* status) override;
    int ExecCommand(int32_t opcode, const CString& inXml, CString& outXml, int32_t* status) override;
    uint32_t Advise(IScannerEventSink* sink) override;
    void Unadvise(uint32_t cookie) override;

    // The scan-data XML of one label.
    static CString ScanDataXml(int scannerId, const std::string& label);
    // A label longer than this without a line end is dropped.
    static constexpr size_t kMaxLabel = 4096;

private:
    struct Scanner {
        int id = 0;
        std::string device;
        CSerialPort port;
        std::thread reader;
    };
    void ReadLoop(Scanner* scanner);
    void Fire(int id, const std::string& label);
    void StopAll();

    std::string m_table;
    std::vector<std::unique_ptr<Scanner>> m_scanners;
    std::mutex m_sinkLock;
    IScannerEventSink* m_sink = nullptr;   // under m_sinkLock
    bool m_events = false;                 // under m_sinkLock
};
