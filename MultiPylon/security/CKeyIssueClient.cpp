#include "CKeyIssueClient.h"

#include "common/PathText.h"
#include "common/ReturnCodes.h"
#include "common/platform/MsgBoxHook.h"

#include <cerrno>

void CKeyIssueClient::Release()
{
    m_ready = 0;
    getParentCardInfo = nullptr;
    verifyPIN = nullptr;
    getDefaultScpAuth = nullptr;
    getUpdateScpKey = nullptr;
    getDiversifyScpAuth = nullptr;
    getRootExternalAuthKey = nullptr;
    getRootInternalAuthKey = nullptr;
    getRootTransferKey = nullptr;
    getSubExternalAuthKey = nullptr;
    getSubInternalAuthKey = nullptr;
    getSubTransferKey = nullptr;
    getEncryptFileData = nullptr;
    getDecryptFileData = nullptr;
    getMacData = nullptr;
    if (m_module) {
        FreeLibrary(m_module);
        m_module = nullptr;
    }
}

int CKeyIssueClient::AttachDll()
{
    Release();
    int rtn = rcode::security::kNotBound;
    // Loaded where it lies: the library finds its own files beside itself.
    const CString path = GetAppPath() + "/SecuritySolution/CUS_01/KEYISSUEAPI.so";
    m_module = LoadLibrary(path.GetString());
    const int error = errno;
    if (!m_module) {
        m_log.MsgBox(MB_OK, "load dll failed, the path of  dll is  %s , error code =%d, please check",
                     path.GetString(), error);
        m_log.PrintLog(LOG_ERROR, "%s", GetLastLoadError().c_str());
    } else {
        const HMODULE m = m_module;
        const bool bound =
            (getParentCardInfo = GetProc<KeyIssueGetParentCardInfoFn>(m, "getParentCardInfo")) &&
            (verifyPIN = GetProc<KeyIssueVerifyPINFn>(m, "verifyPIN")) &&
            (getDefaultScpAuth = GetProc<KeyIssueScpFn>(m, "getDefaultScpAuth")) &&
            (getUpdateScpKey = GetProc<KeyIssueChipFn>(m, "getUpdateScpKey")) &&
            (getDiversifyScpAuth = GetProc<KeyIssueScpFn>(m, "getDiversifyScpAuth")) &&
            (getRootExternalAuthKey = GetProc<KeyIssueChipFn>(m, "getRootExternalAuthKey")) &&
            (getRootInternalAuthKey = GetProc<KeyIssueChipFn>(m, "getRootInternalAuthKey")) &&
            (getRootTransferKey = GetProc<KeyIssueChipFn>(m, "getRootTransferKey")) &&
            (getSubExternalAuthKey = GetProc<KeyIssueChipFn>(m, "getSubExternalAuthKey")) &&
            (getSubInternalAuthKey = GetProc<KeyIssueChipFn>(m, "getSubInternalAuthKey")) &&
            (getSubTransferKey = GetProc<KeyIssueChipFn>(m, "getSubTransferKey")) &&
            (getEncryptFileData = GetProc<KeyIssueEncryptFn>(m, "getEncryptFileData")) &&
            (getDecryptFileData = GetProc<KeyIssueDecryptFn>(m, "getDecryptFileData")) &&
            (getMacData = GetProc<KeyIssueMacFn>(m, "getMacData"));
        if (bound) rtn = rcode::security::kBound;
    }
    m_log.PrintLog(LOG_NORMAL, "run AttachDll, Rtn=%d", rtn);
    return rtn;
}
