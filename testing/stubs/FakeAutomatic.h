// A scripted automation link for the device manager's tests: every slot
// answers from its fields and the calls are recorded.
#pragma once

#include "devlink/IAutomatic.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace stubs {

// The mutex guards the call list only. The result fields, told and json are plain members, so a
// test sets or reads them while no other thread is inside a call.
class FakeAutomatic : public IAutomatic {
public:
    // Gives openResult but leaves open as it was and records nothing; a test that needs IsOpen to
    // change after Open sets open itself.
    int Open(int, const void*) override { return openResult; }
    int Close() override
    {
        Record("Close");
        // IsOpen gives 0 from here on, even when closeResult is scripted as a failure.
        open = 0;
        return closeResult;
    }
    int IsOpen() override { return open; }
    int Reserved(int, int) override { return 0; }
    int GetICReadySiteWithICStatus(int index, uint8_t* ready, uint8_t* status) override
    {
        // Logged under another word than the plain query below, so a test can tell which of the
        // two the caller chose.
        Record("ReadyExt " + std::to_string(index));
        *ready = readyByte;
        *status = chipStatus;
        return readyResult;
    }
    int GetICReadySite(int index, uint8_t* ready) override
    {
        Record("Ready " + std::to_string(index));
        *ready = readyByte;
        return readyResult;
    }
    int FillReadSite(uint32_t* mask, int) override
    {
        *mask = fillMask;
        return fillResult;
    }
    int RemoveReadyFlag(int index) override
    {
        Record("RemoveReadyFlag " + std::to_string(index));
        return 0;
    }
    int GetSiteIdxByAlias(const CString& name) override
    {
        if (name.IsEmpty()) return -1;
        const char c = name.GetString()[0];
        // Only the first character counts. With indexBase 55, 'A' (65) gives 10 and 'Z' (90) gives
        // 35; a lower-case letter or a digit gives -1.
        return c >= 'A' && c <= 'Z' ? c - indexBase : -1;
    }
    int GetAliasBySiteIdx(CString& name, int index) override
    {
        // The inverse of GetSiteIdxByAlias: 10 + 55 = 65, which is 'A'. The index is not
        // range-checked, so 9 gives '@', a name the other direction answers with -1.
        name.Format("%c", char(index + indexBase));
        return 0;
    }
    int SetDoneSite(int index, uint32_t pass, uint32_t active) override
    {
        Record("SetDoneSite " + std::to_string(index) + " " + std::to_string(pass) + " " + std::to_string(active));
        return 0;
    }
    int PostMsgToAutomatic(int, int, const uint8_t*) override { return 0; }
    int QuerySiteEn() override
    {
        Record("QuerySiteEn");
        return querySiteEnResult;
    }
    int TellDevReady(const CString& text) override
    {
        told.push_back(text.str());
        CString out;
        // The site-info callback runs inside this call, on the caller's thread, and what it writes
        // replaces json; with no callback set json becomes empty.
        if (m_siteInfoFn) m_siteInfoFn(m_siteInfoContext, out);
        json = out.str();
        return tellResult;
    }
    int GetAutoName(int, CString& name) override
    {
        name = "Unknown";
        return 0;
    }
    int GetProtocalVersion() override { return 0; }
    int SetTask(const CString& task) override
    {
        Record("SetTask " + task.str());
        return setTaskResult;
    }

    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> l(m_mx);
        // The copy is made under the lock, so the caller can walk it while other threads go on
        // recording.
        return m_calls;
    }

    int open = 1;
    int indexBase = 55;   // 'A' = 10 as the handler names its modules; 64 gives 'A' = 1
    int openResult = 0, closeResult = 0, readyResult = 0, fillResult = 0, querySiteEnResult = 0;
    int tellResult = 0, setTaskResult = 0;
    uint8_t readyByte = 0, chipStatus = 0;
    uint32_t fillMask = 0;
    std::vector<std::string> told;
    std::string json;

private:
    void Record(const std::string& call)
    {
        std::lock_guard<std::mutex> l(m_mx);
        m_calls.push_back(call);
    }
    std::mutex m_mx;
    std::vector<std::string> m_calls;
};

} // namespace stubs
