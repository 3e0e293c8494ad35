// A view in front of a data buffer while files are imported: a write whose
// address falls into a region of the chip's data write map lands at the
// region's mapped address instead; for one chip and adapter a fixed
// relocation applies. Reads, builds, maps and region lists pass through.
#pragma once

#include "common/platform/CString.h"
#include "ChipRecord.h"
#include "common/abi/IDataBuffer.h"
#include "common/abi/IOutput.h"

#include <cstdint>
#include <vector>

class TiXmlDocument;

struct RemapRegion {
    CString name;
    uint64_t source = 0;   // covers [source, source + size)
    uint64_t mapped = 0;
    uint64_t size = 0;
};

class CDataBufferRemap : public IDataBuffer {
public:
    CDataBufferRemap() = default;
    ~CDataBufferRemap() override = default;
    CDataBufferRemap(const CDataBufferRemap&) = delete;
    CDataBufferRemap& operator=(const CDataBufferRemap&) = delete;

    uint64_t Read(uint64_t address, void* data, uint64_t length) override;
    uint64_t Write(uint64_t address, const void* data, uint64_t length) override;
    int InitBuffer(uint64_t size, uint32_t flag) override;
    void* GetALVMap(uint32_t blockSize) override;
    uint64_t GetSize() override;
    int GetBufferInfoList(std::list<BufferInfoExt>* list) override;

    // The data write map file; empty: the chip's driver XML.
    void SetMapPath(const CString& path) { m_mapPath = path; }
    // Sets the view up for a chip: the write map of its driver XML for its
    // algorithm id, else the special relocation of its chip and adapter.
    // 0, or -1 for a bad "Algo" list or an unreadable address.
    int SetChip(const ChipRecord& chip);
    int SetChip(const CString& name, const CString& adapter, const CString& algoFile, uint32_t algoId);
    const ChipRecord& GetChip() const { return m_chip; }
    // The project's stored write map (any algorithm). 0, or -1 for a parse
    // error, an unreadable address or no region.
    int LoadFromText(const CString& xml);
    // Back to an empty, inactive view without inner buffer or output.
    void Reset();

    void SetInnerBuffer(IDataBuffer* inner) { m_inner = inner; }
    IDataBuffer* GetInnerBuffer() const { return m_inner; }
    void SetOutput(IOutput* output) { m_output = output; }

    int IsActive() const { return m_active; }
    const std::vector<RemapRegion>& GetRegions() const { return m_regions; }
    const CString& GetChipName() const { return m_chipName; }
    const CString& GetAdapterName() const { return m_adapterName; }
    uint64_t GetRemappedSize();

    using WriteOp = uint64_t (CDataBufferRemap::*)(uint64_t address, const void* data, uint64_t length);
    uint64_t RemapWrite(uint64_t address, const void* data, uint64_t length);
    uint64_t LowerHighAddresses(uint64_t address, const void* data, uint64_t length);

private:
    int LoadRegionsFromChipXml(uint32_t algoId);
    int ParseRegions(TiXmlDocument& doc, uint32_t algoId, bool checkAlgo);
    void Info(const CString& text);
    void Warning(const CString& text);
    void Error(const CString& text);

    CString m_mapPath;
    ChipRecord m_chip;
    CString m_algoFile;
    IDataBuffer* m_inner = nullptr;
    IOutput* m_output = nullptr;
    int m_active = 0;
    CString m_chipName;
    CString m_adapterName;
    WriteOp m_writeOp = nullptr;
    std::vector<RemapRegion> m_regions;
};
