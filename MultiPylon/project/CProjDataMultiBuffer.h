// The loaded project's data buffer. It holds no data itself: the bytes lie in
// the named, address-ordered regions of the buffer library (DataPane), which
// builds them from the chip driver's XML description, from a buffer-map text
// or as one region of a fixed size. Reads are pre-filled with the erase
// value, every write marks the buffer modified and widens the written range.
// It also carries the imported-files records and the valid-data map kept
// from the project file.
#pragma once

#include "CDataBufLog.h"
#include "CDataPaneLib.h"
#include "CImportFilesInfo.h"
#include "common/CLogMsg.h"
#include "common/CSerial.h"
#include "common/platform/CString.h"
#include "common/abi/IDataBuffer.h"

#include <atomic>
#include <cstdint>
#include <list>

class CProjDataMultiBuffer : public IDataBuffer, public CLogMsg {
public:
    CProjDataMultiBuffer();
    ~CProjDataMultiBuffer() override;
    CProjDataMultiBuffer(const CProjDataMultiBuffer&) = delete;
    CProjDataMultiBuffer& operator=(const CProjDataMultiBuffer&) = delete;

    // Transfers of any length; the library's 32-bit counts are hidden by
    // splitting, never by cutting the length.
    uint64_t Read(uint64_t address, void* data, uint64_t length) override;
    uint64_t Write(uint64_t address, const void* data, uint64_t length) override;
    int InitBuffer(uint64_t size, uint32_t flag) override;
    void* GetALVMap(uint32_t blockSize) override;
    uint64_t GetSize() override { return m_size; }
    int GetBufferInfoList(std::list<BufferInfoExt>* list) override;
    virtual int GetModifiedAndClear();

    void SetCreateDesc(uint32_t algoId, const CString& xmlPath, const CString& secondText, uint8_t eraseValue);
    const BufferDesc& GetCreateDesc() const { return m_desc; }
    uint8_t GetEraseValue() const { return m_eraseValue; }
    // A buffer-map text (as the buffer library writes it) that the next
    // build uses before anything else; empty after Reset.
    void SetBufferMap(const CString& text) { m_bufferMap = text; }
    const CString& GetBufferMap() const { return m_bufferMap; }
    // The buffer description text a project stores; kept, not built from.
    void SetBufferDescText(const CString& text) { m_bufferDescText = text; }
    const CString& GetBufferDescText() const { return m_bufferDescText; }

    // The buffer library's modal editor on this buffer ("Chinese" selects its
    // Chinese texts); -1 when the library is not loaded or has no editor.
    int ShowEditor(const CString& language);

    int GetRegionList(std::list<BufferInfo>* list);
    uint64_t GetRegionsTotalSize();
    // Fills every region below the limit with its own initial value.
    static int ResetBuffer(CProjDataMultiBuffer* buffer, uint64_t limit);
    int ResetBuffer(uint64_t limit) { return ResetBuffer(this, limit); }
    void Reset();

    // True once a build has given the buffer its size.
    bool HasBuffer() const { return m_size > 0 && m_lib.HasBuffer(); }

    // The written range: lowest address and the end after the last byte.
    void SetWrittenRange(uint64_t low, uint64_t end)
    {
        m_writtenLow = low;
        m_writtenEnd = end;
    }
    uint64_t GetWrittenLow() const { return m_writtenLow; }
    uint64_t GetWrittenEnd() const { return m_writtenEnd; }

    void SetBufferFolder(const CString& folder) { m_bufferFolder = folder; }
    CString GetBufferFolder() const { return m_bufferFolder; }
    void SetBaseFolder(const CString& folder) { m_baseFolder = folder; }
    CString GetBaseFolder() const { return m_baseFolder; }

    // Imported-files records and the kept valid-data map.
    int ReadMultiFilesInfo(CSerial& stream) { return m_files.ReadMultiFilesInfo(stream); }
    int ReadFileInfo(CSerial& stream) { return m_files.ReadFileInfo(stream); }
    // Keeps the project's stored map; a map that is not well formed is
    // dropped (logged), and the map is then built from the buffer.
    void LoadALVBuff(CSerial& stream);
    // The kept map, else a map built now; nothing when there is none.
    int SerialALVBuff(CSerial& out, uint32_t blockSize);
    const CSerial& GetKeptALVMap() const { return m_keptMap; }
    CString GetImportFileName() const { return m_files.GetImportFileName(); }
    int GetImportFileCount() const { return m_files.GetImportFileCount(); }
    CString GetImportFilesText() const { return m_files.GetImportFilesText(); }
    CString GetImportedFilesText() const { return GetImportFilesText(); }
    int PrintMultiFilesInfo(CLogMsg* log) const { return m_files.PrintMultiFilesInfo(log); }
    int PrintFilesInfo(CLogMsg* log) const { return m_files.PrintFilesInfo(log); }
    int GetMultiFilesInfoHtml(CString& html) const { return m_files.GetMultiFilesInfoHtml(html); }
    int GetFilesInfoHtml(CString& html) const { return m_files.GetFilesInfoHtml(html); }
    int GetMultiFilesInfoHtml(CHtmlLogWriter* writer) const { return m_files.GetMultiFilesInfoHtml(writer); }
    int GetFilesInfoHtml(CHtmlLogWriter* writer) const { return m_files.GetFilesInfoHtml(writer); }
    int GetMultiFilesInfoJson(Json::Value& value) const { return m_files.GetMultiFilesInfoJson(value); }
    int IsMultiFilesInfoPresent() const { return m_files.m_multi.present; }
    void ResetImportInfo() { m_files.ResetImportInfo(); }
    CImportFilesInfo& GetImportFilesInfo() { return m_files; }

    CDataPaneLib& GetDataPaneLib() { return m_lib; }

    // The buffer folder [Buffer] BuffPath names; the one beside the program
    // when it names none or a Windows drive.
    CString GetBuffPath();
    // Makes the folder with its parents when it is missing and checks that
    // it takes files; one that cannot be made, or takes no file, is logged
    // and shown in a message box naming it (and the system's reason for a
    // folder that takes no file): -1.
    int MakeBuffFolder(const CString& folder);
    int EnsureDataPane();

private:
    int CreateWithSize(const CString& folder, uint64_t size, uint8_t eraseValue);
    int CreateWithDesc(const CString& folder);
    int CreateWithMapFile(const CString& folder, const CString& bufferMap, uint8_t eraseValue);
    uint64_t CalcBufferSize();
    // Region count of the current build, 0 without one.
    uint32_t RegionCount();

    CString m_bufferMap;
    CString m_bufferDescText;
    uint64_t m_writtenLow = 0;
    uint64_t m_writtenEnd = 0;
    uint64_t m_size = 0;
    CDataPaneLib m_lib;
    CDataBufLog m_logSink;
    std::atomic<int> m_modified{0};
    CString m_bufferFolder;
    CString m_baseFolder;
    CImportFilesInfo m_files;
    CSerial m_keptMap;
    BufferDesc m_desc;
    uint8_t m_eraseValue = 0xFF;
};
