/*
 * Binds the chip-key bridge library, starts it under a batch number the operator gives and passes
 * burn results on under that number. AttachDll must come first, since InitSdk calls the init
 * pointer it binds, and InitSdk raises the ready flag only as its last step. AttachDll itself
 * begins with Release, so a second attach starts from null pointers and needs a new InitSdk. One
 * mutex covers the batch number, the burn report and the freeing of the library.
 */
#include "CChipKeyClient.h"

#include "common/PathText.h"
#include "common/ReturnCodes.h"
#include "SolutionLibrary.h"


void CChipKeyClient::Release()
{
    // Cleared before waiting for the lock, so a request still queued for it finds the client not
    // ready.
    m_ready = 0;
    // Never freed under a running key request or burn report.
    std::lock_guard<std::mutex> l(m_lock);
    if (m_module) {
        // The SDK is stopped while its code is still loaded; the pointer is null if the binding
        // found no such export.
        if (releaseSdk) releaseSdk();
        FreeLibrary(m_module);
        m_module = nullptr;
    }
    releaseSdk = nullptr;
    init = nullptr;
    getSyncChipEncryptKey = nullptr;
    getEncryptKeyCount = nullptr;
    reportKeyBurnResult = nullptr;
    getLastErrorCode = nullptr;
}

int CChipKeyClient::AttachDll()
{
    Release();
    int rtn = rcode::security::kNotBound;
    // Loaded where it lies: the bridge finds the SDK and its configuration
    // beside itself.
    const CString path = GetAppPath() + "/SecuritySolution/CUS_SP_02/ChipKeyBridge.so";
    m_module = LoadSolutionLibrary(m_log, path);
    if (m_module) {
        const HMODULE m = m_module;
        // The chain stops at the first missing export and leaves the later pointers null; the
        // module stays loaded until the next Release.
        const bool bound =
            (releaseSdk = GetProc<ChipKeyReleaseSdkFn>(m, "ChipKeyBridge_ReleaseSdk")) &&
            (getLastErrorCode = GetProc<ChipKeyGetLastErrorCodeFn>(m, "ChipKeyBridge_GetLastErrorCode")) &&
            (getEncryptKeyCount = GetProc<ChipKeyGetEncryptKeyCountFn>(m, "ChipKeyBridge_GetEncryptKeyCount")) &&
            (init = GetProc<ChipKeyInitFn>(m, "ChipKeyBridge_Init")) &&
            (getSyncChipEncryptKey =
                 GetProc<ChipKeyGetSyncChipEncryptKeyFn>(m, "ChipKeyBridge_GetSyncChipEncryptKey")) &&
            (reportKeyBurnResult = GetProc<ChipKeyReportKeyBurnResultFn>(m, "ChipKeyBridge_ReportKeyBurnResult"));
        if (bound) rtn = rcode::security::kBound;
    }
    m_log.PrintLog(LOG_WARNING, "run AttachDll ret =%d", rtn);
    return rtn;
}

int CChipKeyClient::InitSdk()
{
    CString batchNo;
    // A cancelled question stops the start-up: keys would otherwise be
    // drawn under an empty batch number.
    if (!m_asker || !m_asker(batchNo) || batchNo.IsEmpty()) {
        m_log.PrintLog(LOG_ERROR, "The Batch Number Was Not Given, The Chip-Key Solution Is Not Started");
        return rcode::security::kSdkInitFailed;
    }
    {
        // Locked for the store only, not while the operator is being asked.
        std::lock_guard<std::mutex> l(m_lock);
        m_batchNo = batchNo;
    }
    if (!init || init(0) != 0) {
        m_log.PrintLog(LOG_ERROR, "run VRNSdk_init function failed");
        return rcode::security::kSdkInitFailed;
    }
    m_ready = 1;
    return 0;
}

CString CChipKeyClient::BatchNo() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_batchNo;
}

int CChipKeyClient::ReportKeyBurnResult(const CString& siteSN, int slot, int result)
{
    std::lock_guard<std::mutex> l(m_lock);
    if (!reportKeyBurnResult) return 0;
    return reportKeyBurnResult(siteSN.GetString(), slot, m_batchNo.GetString(), result);
}
