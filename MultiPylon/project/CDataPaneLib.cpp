/*
 * Loads the buffer library at run time, resolves its exports into function pointers and forwards
 * buffer calls through them. A successful Load sets m_loaded, which the build, check and serialise
 * wrappers test before they call out. A build passes the address of m_hBuffer for the library to
 * store its handle in, and later queries pass that same address back. Chip descriptions are turned
 * into the library's record on the way in, and region records into the program's own types on the
 * way out. Free and a repeated Load both drop the module and its handle together.
 */
#include "CDataPaneLib.h"

#include "common/CLogMsg.h"
#include "common/platform/MsgBoxHook.h"
#include "common/ReturnCodes.h"

#include <cstdlib>
#include <cstring>

namespace {
// The buffer handle points into the library's own data: it dies with the
// module, so it is dropped whenever the module goes.
void Unload(HMODULE& module, CDataPaneLib::Handle& handle)
{
    if (!module) return;
    FreeLibrary(module);
    module = nullptr;
    handle = nullptr;
}
} // namespace

int CDataPaneLib::Load(const CString& path)
{
    // The flag falls before anything can fail, so a Load that ends at the failure box leaves the
    // guarded wrappers refusing calls even if an earlier library had been working.
    m_loaded = 0;
    Unload(m_hModule, m_hBuffer);

    bool ok = false;
    m_hModule = LoadLibrary(path);
    if (m_hModule) {
        // Required entry points stop the binding at the first one missing.
#define MP_BIND_REQUIRED(name)                                                                               \
    p##name = GetProc<PFN_##name>(m_hModule, #name);                                                          \
    if (!p##name) goto done;
        MP_BIND_REQUIRED(CreateBuffer)
        MP_BIND_REQUIRED(CreateBufferAlone)
        MP_BIND_REQUIRED(CreateBufferWithXML)
        MP_BIND_REQUIRED(DeleteBuffer)
        MP_BIND_REQUIRED(WriteBuffer)
        MP_BIND_REQUIRED(ReadBuffer)
        MP_BIND_REQUIRED(GetBufferCnt)
        MP_BIND_REQUIRED(GetBufferInfo)
        MP_BIND_REQUIRED(GetBufferInfoExt)
#undef MP_BIND_REQUIRED
        // The program never opens the editor through this binding; a library
        // built without the editor still holds every buffer.
        pShowBufferEditor = GetProc<PFN_ShowBufferEditor>(m_hModule, "ShowBufferEditor");
        // A null result is accepted for these exports and does not fail the load. The wrappers for
        // the check and the serialisation therefore test their pointer as well as m_loaded.
        pCheckXMLInvalid = GetProc<PFN_CheckXMLInvalid>(m_hModule, "CheckXMLInvalid");
        pSerialBufferInfo = GetProc<PFN_SerialBufferInfo>(m_hModule, "SerialBufferInfo");
        pSaveDataToFIZone = GetProc<PFN_SaveDataToFIZone>(m_hModule, "SaveDataToFIZone");
        ok = true;
    }
done:
    if (!ok) {
        DebugPrint("DataPane: %s\n", GetLastLoadError().c_str());
        ShowMessageBox(kLoadFailText, "MultiPylon", MB_OK);
        return rcode::kFailed;
    }
    m_loaded = 1;
    return rcode::kOk;
}

void CDataPaneLib::Free()
{
    m_loaded = 0;
    Unload(m_hModule, m_hBuffer);
}

namespace {
tBufCreateInfo CreateInfoOf(const BufferDesc& desc)
{
    tBufCreateInfo info;
    info.xmlPath = desc.xmlPath;
    info.algo = desc.algoId;
    info.fillValue = desc.eraseValue;
    return info;
}
} // namespace

int CDataPaneLib::CreateBuffer(ILogBase* log, const CString& folder, const BufferDesc& desc)
{
    if (!m_loaded) return rcode::kFailed;
    // The record is a local whose address goes to the library, so it is valid for the length of
    // this call and no longer.
    tBufCreateInfo info = CreateInfoOf(desc);
    return pCreateBuffer(log, folder, &info, &m_hBuffer);
}

int CDataPaneLib::CheckXMLInvalid(ILogBase* log, const BufferDesc& desc)
{
    if (!m_loaded || !pCheckXMLInvalid) return 0;
    tBufCreateInfo info = CreateInfoOf(desc);
    return pCheckXMLInvalid(log, &info);
}

int CDataPaneLib::GetBufferInfo(uint32_t index, BufferInfo& info)
{
    // Load must have succeeded before this point, because the pointer is called without a test.
    // The library fills a local record, and the caller's info is assigned on answer 0 alone, so it
    // keeps its old content on failure.
    tBufRange range;
    const int r = pGetBufferInfo(&m_hBuffer, index, &range);
    if (r == 0) info = BufferInfo{range.Name, range.start, range.end};
    return r;
}

int CDataPaneLib::GetBufferInfoExt(uint32_t index, BufferInfoExt& info)
{
    tBufRangeExt range;
    const int r = pGetBufferInfoExt(&m_hBuffer, index, &range);
    if (r == 0) {
        info.name = range.Name;
        info.start = range.start;
        info.end = range.end;
        info.initValue = range.OrgValue;
    }
    return r;
}

int CDataPaneLib::CreateBufferAlone(ILogBase* log, const CString& folder, uint64_t size, uint8_t eraseValue)
{
    if (!m_loaded) return rcode::kFailed;
    return pCreateBufferAlone(log, folder, size, eraseValue, &m_hBuffer);
}

int CDataPaneLib::CreateBufferWithXML(ILogBase* log, const CString& folder, const CString& bufferMap,
                                      uint8_t eraseValue)
{
    if (!m_loaded) return rcode::kFailed;
    return pCreateBufferWithXML(log, folder, bufferMap, eraseValue, &m_hBuffer);
}

int CDataPaneLib::SerialBufferInfo(CSerial& stream)
{
    // Without a build the library would leave the area as it found it.
    if (!m_loaded || !pSerialBufferInfo || !m_hBuffer) return rcode::kFailed;
    int size = 512;
    char* area = static_cast<char*>(std::calloc(size_t(size), 1));
    if (!area) return 0;
    int r = pSerialBufferInfo(&m_hBuffer, area, size);
    // The needed size is not known beforehand, so the area grows by 512 bytes and the call is
    // repeated while the library finds it too small. Sizes run 512, 1024, 1536 and so on;
    // 16,777,216 does not exceed the limit, so one last try is made with 16,777,728 bytes before
    // giving up.
    while (r == rcode::datapane::kBufferTooSmall) {
        std::free(area);
        if (size > (16 << 20)) return rcode::datapane::kBufferTooSmall;
        size += 512;
        area = static_cast<char*>(std::calloc(size_t(size), 1));
        if (!area) return rcode::datapane::kBufferTooSmall;
        r = pSerialBufferInfo(&m_hBuffer, area, size);
    }
    if (r != 0) {
        std::free(area);
        return r;
    }
    // The library promises a terminating zero; the last byte makes sure.
    area[size - 1] = '\0';
    // Building the string or appending it may throw. Catching here frees the area and turns the
    // exception into a return code.
    try {
        stream << CString(area);
    } catch (...) {
        std::free(area);
        return rcode::kFailed;
    }
    std::free(area);
    return rcode::kOk;
}
