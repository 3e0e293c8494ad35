// Recording stand-ins of the ports a programmer link reaches the report
// model and the security solution through: each call is kept for the test.
#pragma once

#include "devlink/ISecureCommit.h"
#include "devlink/ISiteReport.h"

#include <mutex>
#include <string>
#include <vector>

class RecordingSiteReport : public ISiteReport {
public:
    struct Call {
        std::string sn;
        std::vector<uint32_t> codes;
        std::vector<AdapterRecord> adapters;
        int count;
    };
    int UpdateSite(const CString& siteSN, const uint32_t* codes, const AdapterRecord* adapters, int count) override
    {
        std::lock_guard<std::mutex> l(mx);
        calls.push_back({siteSN.str(), std::vector<uint32_t>(codes, codes + count),
                         std::vector<AdapterRecord>(adapters, adapters + count), count});
        return result;
    }
    std::vector<Call> Calls() const
    {
        std::lock_guard<std::mutex> l(mx);
        return calls;
    }
    int result = 0;
    mutable std::mutex mx;
    std::vector<Call> calls;
};

class RecordingSecureCommit : public ISecureCommit {
public:
    struct Record {
        std::string kind;   // "record" (programming record) or "keyburn"
        std::string id;
        std::string socket; // socket name, or the slot as a number
        int result;
    };
    bool LoadAndInitIsOK() override { return loaded; }
    bool GetInitIsOK(SecureSolution) override { return ready; }
    int WriteProgrammingRecord(const CString& siteSN, int result, const CString& socketName) override
    {
        std::lock_guard<std::mutex> l(mx);
        records.push_back({"record", siteSN.str(), socketName.str(), result});
        return 0;
    }
    int ReportKeyBurnResult(const CString& id, int slot, int result) override
    {
        std::lock_guard<std::mutex> l(mx);
        records.push_back({"keyburn", id.str(), std::to_string(slot), result});
        return 0;
    }
    bool loaded = true;
    bool ready = true;
    std::mutex mx;
    std::vector<Record> records;
};
