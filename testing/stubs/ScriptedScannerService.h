// A scripted barcode-scanner service: answers from its fields, records the
// calls, and fires events on the test's thread.
#pragma once

#include "automation/IScannerService.h"

#include <memory>
#include <string>
#include <vector>

namespace stubs {

// Kept apart from the service because the factory gives the service away; the test still reads the
// calls and the sink here. It must outlive every service made from it.
struct ScannerScript {
    int openResult = 0;
    int listResult = 0;
    int commandResult = 0;
    std::string listXml;
    std::vector<std::string> calls;
    IScannerEventSink* sink = nullptr;
};

class ScriptedScannerService : public IScannerService {
public:
    explicit ScriptedScannerService(ScannerScript* script) : m_s(script) {}
    int Open(const int16_t types[8], int16_t count, int32_t* status) override
    {
        // Logs the first type only and reads it whatever count says, so types must not be null.
        m_s->calls.push_back("Open " + std::to_string(types[0]) + " " + std::to_string(count));
        *status = 0;
        return m_s->openResult;
    }
    int Close(int32_t* status) override
    {
        m_s->calls.push_back("Close");
        *status = 0;
        return 0;
    }
    int GetScanners(int16_t* count, std::vector<int16_t>& ids, CString& xml, int32_t* status) override
    {
        // Logs the size of the list as the caller passed it in; ids itself stays unchanged and
        // count is reported as 0.
        m_s->calls.push_back("List " + std::to_string(ids.size()));
        *count = 0;
        xml = m_s->listXml;
        *status = 0;
        return m_s->listResult;
    }
    int ExecCommand(int32_t opcode, const CString& in, CString&, int32_t* status) override
    {
        m_s->calls.push_back("Command " + std::to_string(opcode) + " " + in.str());
        *status = 0;
        return m_s->commandResult;
    }
    uint32_t Advise(IScannerEventSink* sink) override
    {
        m_s->calls.push_back("Advise");
        m_s->sink = sink;
        // A fixed cookie, so a correct release shows up in the calls as "Unadvise 7".
        return 7;
    }
    void Unadvise(uint32_t cookie) override
    {
        m_s->calls.push_back("Unadvise " + std::to_string(cookie));
        // Cleared whatever the cookie, so a test checks sink for null before it fires an event.
        m_s->sink = nullptr;
    }

private:
    ScannerScript* m_s;
};

inline ScannerServiceFactory ScriptedScannerFactory(ScannerScript* script)
{
    // Each call makes a new service on the same script, so the calls of successive services land
    // in one list.
    return [script] { return std::unique_ptr<IScannerService>(new ScriptedScannerService(script)); };
}

} // namespace stubs
