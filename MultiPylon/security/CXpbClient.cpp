/*
 * Loads the provisioning kit's shared library, opens its server connection and keeps three checked
 * CA chain texts for later requests. AttachDll has to succeed before DoInitOnce can, because
 * start-up calls the kit through the pointers that binding fills in. DoInitOnce raises the ready
 * flag as its last step, and WriteProgrammingRecord calls the kit only while that flag is up.
 * Binding, start-up and release hold m_use exclusively, while record writing shares it, so the
 * library cannot be unloaded during a call.
 */
#include "CXpbClient.h"

#include "common/PathText.h"
#include "common/ReturnCodes.h"
#include "common/platform/MsgBoxHook.h"

#include <cjson/cJSON.h>

#include <cerrno>
#include <cstring>

namespace {
// The identification the kit keeps by pointer for its programming records:
// string literals, alive for the whole process.
constexpr const char* kHandlerName = "H10038";
constexpr const char* kHandlerChip = "TPM SLB9670";
constexpr const char* kHandlerVersion = "PS_V3.1.1";
} // namespace

void CXpbClient::ClearEntryPoints()
{
    getSDKVersion = nullptr;
    setHandlerInfo = nullptr;
    secureConnectInit = nullptr;
    getCACertChain = nullptr;
    verifySHA256 = nullptr;
    writeProgrammingRecord = nullptr;
    getTBSData = nullptr;
    getDeviceCertViaCSR = nullptr;
}

// Takes the lock and leaves the work to ReleaseHeld, since std::shared_mutex is not recursive and
// AttachDll needs the same clean-up while already holding it.
int CXpbClient::Release()
{
    std::unique_lock<std::shared_mutex> use(m_use);
    ReleaseHeld();
    return 1;
}

// The caller must hold m_use exclusively. The device map is left alone, so issued serial numbers
// outlast a rebind.
void CXpbClient::ReleaseHeld()
{
    m_ready = 0;
    for (auto& item : m_caChain) item.clear();
    // The pointers lead into the library, so they are nulled before it is unloaded.
    ClearEntryPoints();
    if (m_module) {
        FreeLibrary(m_module);
        m_module = nullptr;
    }
}

int CXpbClient::AttachDll()
{
    std::unique_lock<std::shared_mutex> use(m_use);
    ReleaseHeld();
    int rtn = rcode::security::kNotBound;
    const CString path = GetAppPath() + "/SecuritySolution/xpb_client_api.so";
    m_module = LoadLibrary(path.GetString());
    // Copied at once, because later calls may overwrite errno before the message shows it.
    const int error = errno;
    if (!m_module) {
        // Nothing is bound: requests need not wait for the operator.
        use.unlock();
        m_log.MsgBox(MB_OK,
                     "load dll failed, the path of  dll is  %s , error code =%d, it's depends on the runtime of "
                     "vc2015,please check",
                     path.GetString(), error);
        m_log.PrintLog(LOG_ERROR, "%s", GetLastLoadError().c_str());
        m_log.PrintLog(LOG_NORMAL, "run AttachDll, Rtn=%d", rtn);
        return rtn;
    }
    // Each entry point is required; the first missing one ends the binding.
    bool bound = (getSDKVersion = GetProc<XpbGetSDKVersionFn>(m_module, "getSDKVersion")) &&
                 (setHandlerInfo = GetProc<XpbSetHandlerInfoFn>(m_module, "setHandlerInfo")) &&
                 (secureConnectInit = GetProc<XpbSecureConnectInitFn>(m_module, "secureConnectInit")) &&
                 (getCACertChain = GetProc<XpbGetCACertChainFn>(m_module, "getCACertChain")) &&
                 (verifySHA256 = GetProc<XpbVerifySHA256Fn>(m_module, "verifySHA256")) &&
                 (writeProgrammingRecord =
                      GetProc<XpbWriteProgrammingRecordFn>(m_module, "writeProgrammingRecord")) &&
                 (getTBSData = GetProc<XpbGetTBSDataFn>(m_module, "getTBSData")) &&
                 (getDeviceCertViaCSR = GetProc<XpbGetDeviceCertViaCSRFn>(m_module, "getDeviceCertViaCSR"));
    // After a missing export, the && chain leaves that pointer and the later ones null, while the
    // library stays loaded until the next ReleaseHeld.
    if (bound) rtn = rcode::security::kBound;
    m_log.PrintLog(LOG_NORMAL, "run AttachDll, Rtn=%d", rtn);
    return rtn;
}

int CXpbClient::DoInitOnce()
{
    std::unique_lock<std::shared_mutex> use(m_use);
    int rtn = 0;
    cJSON* doc = nullptr;
    // Runs once; each break skips to the shared clean-up and log line below.
    do {
        char version[128] = {};
        if (getSDKVersion) getSDKVersion(version);
        if (setHandlerInfo) setHandlerInfo(kHandlerName, kHandlerChip, kHandlerVersion);
        const int connect = secureConnectInit ? secureConnectInit(0, 0) : -1;
        m_log.PrintLog(LOG_NORMAL, "run secureConnectInit, Ret =%d", connect);
        if (connect != 0) {
            rtn = rcode::security::kConnectFailed;
            break;
        }
        char* chain = nullptr;
        char* checksum = nullptr;
        const int got = getCACertChain ? getCACertChain(1, &chain, &checksum) : -1;
        m_log.PrintLog(LOG_NORMAL, "run getCACertChain, Ret =%d", got);
        if (got != 0 || !chain) {
            rtn = rcode::security::kChainFailed;
            break;
        }
        // The checksum is tested before the text is parsed; a missing function or checksum counts
        // as a mismatch. The length excludes the terminating zero.
        if (!verifySHA256 || !checksum || verifySHA256(&chain, unsigned(std::strlen(chain)), &checksum) != 0) {
            m_log.PrintLog(LOG_ERROR, "run verifySHA256 failed");
            rtn = rcode::security::kChainChecksum;
            break;
        }
        doc = cJSON_Parse(chain);
        if (!doc) {
            m_log.PrintLog(LOG_ERROR, "parse CACertChain failed");
            rtn = rcode::security::kChainFormat;
            break;
        }
        // Further elements are ignored: of five, items 0 to 2 are kept.
        if (!cJSON_IsArray(doc) || cJSON_GetArraySize(doc) < 3) {
            m_log.PrintLog(LOG_ERROR, "the count of CACertChainJSONArray is not correct");
            rtn = rcode::security::kChainFormat;
            break;
        }
        for (int i = 0; i < 3 && rtn == 0; ++i) {
            const cJSON* item = cJSON_GetArrayItem(doc, i);
            const char* text = cJSON_GetStringValue(item);
            // The item keeps a 16-bit length with its terminating zero.
            if (!text || std::strlen(text) + 1 > 0xFFFF) {
                // A text of 65534 characters still fits (65535 with its zero), one of 65535 does
                // not. A non-string element gives null and is refused here too.
                rtn = rcode::security::kChainFormat;
                break;
            }
            // Copied because the text belongs to doc, which is deleted below; "AB" is stored as 3
            // bytes.
            m_caChain[size_t(i)].assign(text, text + std::strlen(text) + 1);
        }
        if (rtn == 0) m_ready = 1;
    } while (false);
    if (doc) cJSON_Delete(doc);
    m_log.PrintLog(LOG_NORMAL, "run DoInitOnce, Ret =%d", rtn);
    return rtn;
}

int CXpbClient::WriteProgrammingRecord(int result, const CString& siteSN, const CString& socket)
{
    int rtn = -1;
    // Taken before the ready test, so that the flag and pointer stay valid until the call returns.
    // Sharing lets several sockets report at once.
    std::shared_lock<std::shared_mutex> use(m_use);
    if (Ready() && writeProgrammingRecord)
        rtn = writeProgrammingRecord(result, siteSN.GetString(), socket.GetString());
    m_log.PrintLog(LOG_NORMAL, "run writeProgrammingRecord, Ret =%d", rtn);
    return rtn;
}
