// The project's data buffer. Until the buffer library binding joins, the
// bytes are kept here in sparse 64 KiB pages of one region of the chip's
// size (so a large card costs only what is written); the names of the
// operations are those the library-backed buffer keeps.
#pragma once

#include "CLogMsg.h"
#include "CSerial.h"
#include "CString.h"
#include "IDataBuffer.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class CProjDataMultiBuffer : public IDataBuffer, public CLogMsg {
public:
    CProjDataMultiBuffer() = default;
    ~CProjDataMultiBuffer() override = default;
    CProjDataMultiBuffer(const CProjDataMultiBuffer&) = delete;
    CProjDataMultiBuffer& operator=(const CProjDataMultiBuffer&) = delete;

    uint64_t Read(uint64_t address, void* data, uint64_t length) override;
    uint64_t Write(uint64_t address, const void* data, uint64_t length) override;
    int InitBuffer(uint64_t size, uint32_t flag) override;
    void* GetALVMap(uint32_t) override { return nullptr; }
    uint64_t GetSize() override { return m_size; }
    int GetBufferInfoList(std::list<BufferInfoExt>* list) override;
    int GetRegionList(std::list<BufferInfo>* list);
    bool HasBuffer() const { return m_size > 0; }

    void SetBufferMap(const CString& text) { m_bufferMap = text; }
    const CString& GetBufferMap() const { return m_bufferMap; }
    void SetBufferDescText(const CString& text) { m_bufferDescText = text; }
    const CString& GetBufferDescText() const { return m_bufferDescText; }

    void SetBufferFolder(const CString& folder) { m_bufferFolder = folder; }
    CString GetBufferFolder() const { return m_bufferFolder; }
    void SetBaseFolder(const CString& folder) { m_baseFolder = folder; }
    CString GetBaseFolder() const { return m_baseFolder; }

    // Imported-files records and the kept valid-data map.
    int ReadMultiFilesInfo(CSerial&) { return 1; }
    int ReadFileInfo(CSerial&) { return 1; }
    void LoadALVBuff(CSerial& stream);
    const CSerial& GetKeptALVMap() const { return m_keptMap; }
    // Appends the valid-data map for the block size (nothing when there is
    // none); 0, or -1 when the stream fails.
    int SerialALVBuff(CSerial& out, uint32_t blockSize)
    {
        (void)blockSize;
        try {
            if (m_keptMap.GetLength()) out.SerialInBuff(m_keptMap.GetLength(), m_keptMap.GetData());
        } catch (...) {
            return -1;
        }
        return 0;
    }
    int PrintMultiFilesInfo(CLogMsg*) const { return 1; }
    int PrintFilesInfo(CLogMsg*) const { return 1; }

    // The single imported file's name; empty when there are several or none.
    CString GetImportFileName() const { return m_importFileName; }
    CString GetImportedFilesText() const { return m_importedFilesText; }
    void Reset();

private:
    static constexpr uint64_t kPage = 65536;

    std::mutex m_mx;
    std::map<uint64_t, std::unique_ptr<uint8_t[]>> m_pages;
    uint64_t m_size = 0;
    uint8_t m_eraseValue = 0xFF;
    CString m_bufferMap;
    CString m_bufferDescText;
    CString m_bufferFolder;
    CString m_baseFolder;
    CString m_importFileName;
    CString m_importedFilesText;
    CSerial m_keptMap;
};
