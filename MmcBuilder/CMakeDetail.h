// The builder's state and the make of one master card: settings, the job
// and chip descriptions, the analysis of the input into file records, the
// card programming and verification through the host's programmer record,
// and the image file of what was made. One job at a time.
#pragma once

#include "CDunmereParserAPI.h"
#include "MmcTypes.h"
#include "common/abi/MmcBuilderApi.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct MmcChipRecord {
    std::string name, type, pack, manu, adapter;
    uint32_t version = 0, chipID = 0, skbID = 0;
};

struct MmcSettings {
    int intelMake = 1;
    int eraseEnWhenIntelMakeDisable = 1;
    uint32_t makePos = 1;
    int checksumKind = 1;
    uint8_t fill = 0;
    std::string operation = "Program";
};

class CMakeDetail {
public:
    static constexpr int PLATFORM_SEPARATED = 0, PLATFORM_PACKAGE = 5;

    CMakeDetail();

    void SetLog(MmcLogCallback log, void* param);
    void SetProgress(MmcProgressCallback progress, void* param);
    void SetIProg(const MmcIProg* prog);
    int SetChipInfo(const char* json);
    int MakeMcard(const char* jobJson, const char* imagePath);

    // The folder whose data/eMMCCfg.ini holds the settings; by default the
    // library's own.
    void SetLibraryFolder(const std::string& folder) { m_folder = folder; }
    static std::string OwnFolder();

    static int OnDeviceTag(void* link, void* context, uint32_t tag, uint32_t length, const uint8_t* data);

    // Steps of the make, in their order.
    void LoadSetting(const std::string& folder);
    int ParseJob(const char* json);
    int AnalyseFiles();
    int ProgramExtCSD();
    int ProgramCard();
    int VerifyCard();
    int SaveImage();
    void ReleaseAnalysis();

    int ScanFiles();
    int ListWholeFiles();
    int LoadQJMBNFile(const std::string& path);
    int ProgramSegments();
    int FullMake(uint8_t fill);
    int OperatePartition(uint32_t partition, uint64_t size, uint8_t fill);
    int ProgramPackage();
    int VerifyFiles();
    int VerifyPackage();
    // Writes the image to a temporary file beside the path and renames it
    // over the path; false when the image could not be written.
    bool WriteImageFile();
    // The image bytes as written.
    std::vector<uint8_t> BuildImage(const uint8_t random[19]) const;

    void Log(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    const MmcChipRecord& Chip() const { return m_chip; }
    MmcSettings& Settings() { return m_set; }
    int Platform() const { return m_platform; }
    std::vector<mmc::MakeFileRecord>& Records() { return m_records; }
    const mmc::PartitionSumRow* Sums() const { return m_sums; }
    const uint8_t* CardInfo() const { return m_cardInfo; }
    void SetCardInfo(const uint8_t info[291]);
    CDunmereParserAPI& Package() { return m_package; }
    const std::string& QjmbnPath() const { return m_qjmbn; }
    uint8_t ErasedValue() const { return m_cardInfo[101] ? 0xFF : 0x00; }
    uint64_t PartitionBytes(uint32_t partition) const;

private:
    int Cmd(uint32_t tag, const void* data, uint32_t length);
    int CmdU32(uint32_t tag, uint32_t value);
    void Progress(uint32_t current, uint32_t total);
    void LogSegment(const mmc::VFile& seg, const char* form);
    void LogFileTotals(mmc::MakeFileRecord& rec);
    void LogPartitionSums();
    void LogPartitionPlan(uint32_t partition, uint64_t size, const std::vector<mmc::MakeFileRecord>& plan);
    void AddToSums(const mmc::MakeFileRecord& rec);
    // Writes one segment of an open file (null: filler) in chunks of at
    // most 4 MiB; sum and crc, when given, run over every chunk written.
    int WriteSegment(FILE* file, const mmc::MakeFileRecord& rec, const mmc::VFile& seg, uint8_t fill,
                     uint32_t& written, uint32_t* sum, uint16_t* crc);
    bool Buffer();

    MmcLogCallback m_log = nullptr;
    void* m_logParam = nullptr;
    MmcProgressCallback m_progress = nullptr;
    void* m_progressParam = nullptr;
    MmcIProg m_prog = {nullptr, nullptr, nullptr};
    MmcChipRecord m_chip;
    MmcSettings m_set;
    std::string m_folder;

    int m_platform = PLATFORM_SEPARATED;
    std::vector<mmc::MakeFileRecord> m_records;
    std::string m_qjmbn, m_qjxml, m_bin, m_imagePath;
    bool m_parsed = false;
    bool m_imageWritten = false;
    uint32_t m_allSum = 0;
    uint8_t m_cardInfo[291] = {};
    mmc::PartitionSumRow m_sums[mmc::kPartitions];
    CDunmereParserAPI m_package;
    // Command buffer: 8 bytes of block address and count, then 4 MiB of data.
    std::unique_ptr<uint8_t[]> m_buf;
};

// Local form of a path that may use backslashes.
std::string MmcLocalPath(const std::string& path);
