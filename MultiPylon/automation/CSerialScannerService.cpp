/*
 * Runs serial barcode scanners as a scanner service. Open starts a reader thread for each
 * configured port that opens, and each thread cuts its bytes into labels and hands them to the
 * advised sink. m_sinkLock guards the sink and the events flag, which the threads read while
 * callers change them. The scanner list has no lock, so Open, Close and GetScanners must not
 * overlap.
 */
#include "CSerialScannerService.h"

#include "common/platform/IniFile.h"

#include <cstdio>
#include <cstdlib>

std::unique_ptr<IScannerService> CSerialScannerService::Create()
{
    return std::make_unique<CSerialScannerService>(CSerialPort::DefaultPortTable());
}

CSerialScannerService::CSerialScannerService(std::string portTable) : m_table(std::move(portTable)) {}

CSerialScannerService::~CSerialScannerService() { StopAll(); }

int CSerialScannerService::Open(const int16_t*, int16_t, int32_t* status)
{
    // Opening again starts over: the old threads must end and free their ports before the same
    // devices are opened.
    StopAll();
    const int baud = int(GetPrivateProfileInt("Scanners", "Baud", 9600, m_table.c_str()));
    // Gaps in the numbering are fine: Scanner1 and Scanner4 alone give IDs 1 and 4, as the ID is
    // the key's number, not a position.
    for (int n = 1; n <= 32; ++n) {
        const std::string key = "Scanner" + std::to_string(n);
        char value[512] = {0};
        GetPrivateProfileString("Scanners", key.c_str(), "", value, sizeof value, m_table.c_str());
        std::string device = value;
        if (device.empty()) continue;
        // "COM3" is looked up as port 3 in the port table, "ttyS0" becomes "/dev/ttyS0", and a
        // value starting with '/' is used as it is.
        if (device.compare(0, 3, "COM") == 0)
            device = CSerialPort::DeviceOfPort(std::atoi(device.c_str() + 3), m_table);
        else if (device[0] != '/')
            device = "/dev/" + device;
        auto s = std::make_unique<Scanner>();
        s->id = n;
        s->device = device;
        SerialLineParams line;
        line.baud = uint32_t(baud);
        line.parity = 0;
        if (s->port.Open(device) != 0 || s->port.Apply(line) != 0) continue;   // not attached: not listed
        // Moving the unique_ptr into the list does not move the Scanner, so this pointer holds
        // until StopAll has joined the thread.
        Scanner* raw = s.get();
        s->reader = std::thread([this, raw] { ReadLoop(raw); });
        m_scanners.push_back(std::move(s));
    }
    if (status) *status = 0;
    return 0;
}

void CSerialScannerService::StopAll()
{
    for (auto& s : m_scanners) {
        // Wake gets the reader out of its Read, without which join could wait forever; the port is
        // closed only once the thread no longer uses it.
        s->port.Wake();
        if (s->reader.joinable()) s->reader.join();
        s->port.Close();
    }
    m_scanners.clear();
}

int CSerialScannerService::Close(int32_t* status)
{
    StopAll();
    if (status) *status = 0;
    return 0;
}

int CSerialScannerService::GetScanners(int16_t* count, std::vector<int16_t>& ids, CString& xml, int32_t* status)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<outArgs><arg-xml><scanners>";
    int16_t n = 0;
    for (const auto& s : m_scanners) {
        // Scanners beyond the caller's ID slots are still counted and listed in the XML.
        if (size_t(n) < ids.size()) ids[size_t(n)] = int16_t(s->id);
        ++n;
        out += "<scanner type=\"SSI\"><scannerID>" + std::to_string(s->id) + "</scannerID><serialnumber>" +
               s->device + "</serialnumber><GUID></GUID><VID></VID><PID></PID><modelnumber>SERIAL</modelnumber>"
               "<DoM></DoM><firmware></firmware></scanner>";
    }
    out += "</scanners></arg-xml></outArgs>";
    if (count) *count = n;
    xml = out;
    if (status) *status = 0;
    return 0;
}

int CSerialScannerService::ExecCommand(int32_t opcode, const CString&, CString& outXml, int32_t* status)
{
    outXml = "";
    std::lock_guard<std::mutex> l(m_sinkLock);
    if (opcode == kRegisterEvents || opcode == kUnregisterEvents) {
        // Registration is all or nothing: the event types in the input are not looked at.
        m_events = opcode == kRegisterEvents;
        if (status) *status = 0;
        return 0;
    }
    if (status) *status = 1;
    return 1;   // not a command of this service
}

uint32_t CSerialScannerService::Advise(IScannerEventSink* sink)
{
    std::lock_guard<std::mutex> l(m_sinkLock);
    m_sink = sink;
    return sink ? 1 : 0;
}

void CSerialScannerService::Unadvise(uint32_t cookie)
{
    std::lock_guard<std::mutex> l(m_sinkLock);
    if (cookie == 1) m_sink = nullptr;
}

CString CSerialScannerService::ScanDataXml(int scannerId, const std::string& label)
{
    std::string groups;
    char hex[8];
    // Unsigned, so a byte such as 0xE4 does not turn negative and print as more than two digits.
    // The label "A1" becomes "0x41 0x31".
    for (unsigned char c : label) {
        std::snprintf(hex, sizeof hex, "0x%02X", c);
        if (!groups.empty()) groups += ' ';
        groups += hex;
    }
    return CString("<outArgs><scannerID>" + std::to_string(scannerId) +
                   "</scannerID><arg-xml><scandata><modelnumber>SERIAL</modelnumber><datatype>0</datatype>"
                   "<datalabel>" + groups + "</datalabel></scandata></arg-xml></outArgs>");
}

void CSerialScannerService::Fire(int id, const std::string& label)
{
    // The lock stays held during the callback, so once Unadvise returns no event is still running
    // in the sink. The sink must therefore not call Advise, Unadvise or ExecCommand from its
    // handler, nor Close, which would join the thread it runs on.
    std::lock_guard<std::mutex> l(m_sinkLock);
    if (m_events && m_sink) m_sink->ScanDataEvent(1, ScanDataXml(id, label));
}

void CSerialScannerService::ReadLoop(Scanner* s)
{
    std::string label;
    bool overlong = false;
    char buffer[256];
    for (;;) {
        const int got = s->port.Read(buffer, sizeof buffer, -1);
        if (got < 0) return;
        for (int i = 0; i < got; ++i) {
            const char c = buffer[i];
            // With CR LF the CR sends the label and the LF finds it empty, so one line gives one
            // event.
            if (c == '\r' || c == '\n') {
                if (!label.empty() && !overlong) Fire(s->id, label);
                label.clear();
                overlong = false;
            } else if (label.size() < kMaxLabel) {
                label.push_back(c);
            } else {
                // Marks the whole label for dropping at its line end; a line of 5000 characters
                // sends nothing, not its first 4096.
                overlong = true;
            }
        }
    }
}
