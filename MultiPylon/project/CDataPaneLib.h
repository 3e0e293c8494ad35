// The binding of the buffer library (DataPane), loaded at run time the first
// time the project's data buffer needs it and bound by export name, with the
// library's own calling forms and records (common/abi/DataPaneApi.h). The
// record keeps the library's buffer handle: every call after a build gets
// the address of that field, every build call stores the new handle there.
#pragma once

#include "common/CSerial.h"
#include "common/platform/CString.h"
#include "common/platform/DynLib.h"
#include "common/abi/DataPaneApi.h"
#include "common/abi/IDataBuffer.h"
#include "common/abi/ILogBase.h"

#include <cstdint>

class CDataPaneLib {
public:
    using Handle = HMULTIBUF;

    // The library's read and write take a signed 32-bit count; larger
    // transfers are split into pieces of this size.
    static constexpr uint64_t kMaxPiece = 1ull << 30;
    static constexpr const char* kLibName = "DataPane.dll";
    static constexpr const char* kLoadFailText = "初始化DataPane Dll失败";

    CDataPaneLib() = default;
    ~CDataPaneLib() { Free(); }
    CDataPaneLib(const CDataPaneLib&) = delete;
    CDataPaneLib& operator=(const CDataPaneLib&) = delete;

    // 0, or -1 after the load-failure box; a module whose required export
    // is missing stays loaded until the next Load or Free.
    int Load(const CString& path);
    void Free();
    bool IsLoaded() const { return m_loaded == 1; }
    bool HasBuffer() const { return m_hBuffer != nullptr; }

    // The builds; the chip description goes in the library's record.
    int CreateBuffer(ILogBase* log, const CString& folder, const BufferDesc& desc);
    int CreateBufferAlone(ILogBase* log, const CString& folder, uint64_t size, uint8_t eraseValue);
    int CreateBufferWithXML(ILogBase* log, const CString& folder, const CString& bufferMap, uint8_t eraseValue);
    // The library's check of a chip description: 0 usable (also when the
    // library has no check), otherwise the library's answer.
    int CheckXMLInvalid(ILogBase* log, const BufferDesc& desc);
    // One region of the build, from the library's record; 0 or the
    // library's answer. Only with the library loaded.
    int GetBufferInfo(uint32_t index, BufferInfo& info);
    int GetBufferInfoExt(uint32_t index, BufferInfoExt& info);
    // Appends the library's buffer-map text as one string. 0, or the
    // library's answer (-2 when the text area could not be grown); -1
    // without a build or without the export, nothing appended then.
    int SerialBufferInfo(CSerial& stream);

    // Entry points in binding order; the editor and the last three are
    // optional.
    PFN_CreateBuffer pCreateBuffer = nullptr;
    PFN_CreateBufferAlone pCreateBufferAlone = nullptr;
    PFN_CreateBufferWithXML pCreateBufferWithXML = nullptr;
    PFN_DeleteBuffer pDeleteBuffer = nullptr;
    PFN_WriteBuffer pWriteBuffer = nullptr;
    PFN_ReadBuffer pReadBuffer = nullptr;
    PFN_GetBufferCnt pGetBufferCnt = nullptr;
    PFN_GetBufferInfo pGetBufferInfo = nullptr;
    PFN_GetBufferInfoExt pGetBufferInfoExt = nullptr;
    PFN_ShowBufferEditor pShowBufferEditor = nullptr;
    PFN_CheckXMLInvalid pCheckXMLInvalid = nullptr;
    PFN_SerialBufferInfo pSerialBufferInfo = nullptr;
    PFN_SaveDataToFIZone pSaveDataToFIZone = nullptr;

    // Largest count handed to one read or write call (kMaxPiece).
    uint64_t m_maxPiece = kMaxPiece;
    Handle m_hBuffer = nullptr;
    HMODULE m_hModule = nullptr;
    int m_loaded = 0;
};
