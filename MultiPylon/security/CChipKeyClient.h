// The chip-key part of the security solution "QUARVEN_MET": the bridge
// library ChipKeyBridge bound from "<program>/SecuritySolution/CUS_SP_02",
// started with the batch number the operator types, and the key-burn result
// of each socket after a Program job. Lock() serialises every call into the
// library (a key request holds it throughout) and its release.
#pragma once

#include "common/CLogMsg.h"
#include "common/abi/ChipKeyBridgeApi.h"
#include "common/platform/CString.h"
#include "common/platform/DynLib.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

// Asks the operator for the batch number: false when the question was
// cancelled. The GUI installs a dialog; without one the question counts as
// cancelled.
using BatchNoAsker = std::function<bool(CString& batchNo)>;

class CChipKeyClient {
public:
    explicit CChipKeyClient(CLogMsg& log) : m_log(log) {}
    ~CChipKeyClient() { Release(); }
    CChipKeyClient(const CChipKeyClient&) = delete;
    CChipKeyClient& operator=(const CChipKeyClient&) = delete;

    // 1 bound, 0 not (a library that does not load is shown).
    int AttachDll();
    // Asks the batch number and starts the library: 0 started, -1 not.
    int InitSdk();
    // Stops the library's SDK and frees the library; clears the ready flag.
    void Release();
    // One socket's burn result (0 pass, 1 fail) under the batch number: the
    // library's result, 0 when not bound.
    int ReportKeyBurnResult(const CString& siteSN, int slot, int result);

    bool Ready() const { return m_ready.load() != 0; }
    void SetBatchNoAsker(BatchNoAsker asker) { m_asker = std::move(asker); }
    CString BatchNo() const;
    // The batch number while the caller holds Lock().
    const CString& BatchNoLocked() const { return m_batchNo; }
    std::mutex& Lock() { return m_lock; }

    ChipKeyReleaseSdkFn releaseSdk = nullptr;
    ChipKeyInitFn init = nullptr;
    ChipKeyGetSyncChipEncryptKeyFn getSyncChipEncryptKey = nullptr;
    ChipKeyGetEncryptKeyCountFn getEncryptKeyCount = nullptr;
    ChipKeyReportKeyBurnResultFn reportKeyBurnResult = nullptr;
    ChipKeyGetLastErrorCodeFn getLastErrorCode = nullptr;

private:
    CLogMsg& m_log;
    HMODULE m_module = nullptr;
    std::atomic<uint8_t> m_ready{0};
    BatchNoAsker m_asker;
    mutable std::mutex m_lock;
    CString m_batchNo;
};
