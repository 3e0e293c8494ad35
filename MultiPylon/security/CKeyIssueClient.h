// The key-release part of the security solution "Mirvak": the key-issue
// client library KEYISSUEAPI bound from "<program>/SecuritySolution/CUS_01"
// with its fourteen entry points. The mother-card and PIN check that would
// make the part ready is not part of this program yet, so the part binds
// but never becomes ready and serves no request.
#pragma once

#include "common/CLogMsg.h"
#include "common/abi/KeyIssueApi.h"
#include "common/platform/CString.h"
#include "common/platform/DynLib.h"

#include <atomic>
#include <cstdint>

class CKeyIssueClient {
public:
    explicit CKeyIssueClient(CLogMsg& log) : m_log(log) {}
    ~CKeyIssueClient() { Release(); }
    CKeyIssueClient(const CKeyIssueClient&) = delete;
    CKeyIssueClient& operator=(const CKeyIssueClient&) = delete;

    // 1 bound, 0 not (a library that does not load is shown).
    int AttachDll();
    void Release();
    bool Ready() const { return m_ready.load() != 0; }
    bool Bound() const { return m_module != nullptr && getMacData != nullptr; }

    CString ReleaseId, SerialNumber, Validity;

    KeyIssueGetParentCardInfoFn getParentCardInfo = nullptr;
    KeyIssueVerifyPINFn verifyPIN = nullptr;
    KeyIssueScpFn getDefaultScpAuth = nullptr;
    KeyIssueChipFn getUpdateScpKey = nullptr;
    KeyIssueScpFn getDiversifyScpAuth = nullptr;
    KeyIssueChipFn getRootExternalAuthKey = nullptr;
    KeyIssueChipFn getRootInternalAuthKey = nullptr;
    KeyIssueChipFn getRootTransferKey = nullptr;
    KeyIssueChipFn getSubExternalAuthKey = nullptr;
    KeyIssueChipFn getSubInternalAuthKey = nullptr;
    KeyIssueChipFn getSubTransferKey = nullptr;
    KeyIssueEncryptFn getEncryptFileData = nullptr;
    KeyIssueDecryptFn getDecryptFileData = nullptr;
    KeyIssueMacFn getMacData = nullptr;

private:
    CLogMsg& m_log;
    HMODULE m_module = nullptr;
    std::atomic<uint8_t> m_ready{0};
};
