// The project's eMMC options: how the card is programmed (a list of file
// blocks or whole partitions), the ExtCSD register configuration, the RPMB
// authentication key, per-partition checksums and the driver parameter
// block. Filled from the EMMCOPTION tag (and the ExtCSD configuration copy
// from its own tag), serialised for the programmer at every site download.
// It also keeps the per-card CID and command/response logs that the
// programmer feeds and prints the checksum report of a loaded project.
//
// The records are kept as byte images of their stored layout (little-endian,
// packed) and read or written field by field through the byte stream, so
// nothing depends on the compiler's packing.
#pragma once

#include "common/CLogMsg.h"
#include "common/CSerial.h"
#include "common/platform/CString.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <vector>

// Partition indexes.
enum : int {
    EMMC_PART_USER = 0,
    EMMC_PART_BOOT1 = 1,
    EMMC_PART_BOOT2 = 2,
    EMMC_PART_RPMB = 3,
    EMMC_PART_GPP1 = 4,
    EMMC_PART_GPP4 = 7,
    EMMC_PART_EXTCSD = 8,
    EMMC_PART_ENHANCED = 9,
    EMMC_PART_UNDEFINED = 4096,
};

struct eMMCPartitionEntry {
    static constexpr uint32_t kSize = 20;
    uint32_t flags = 0;          // only bit 0 goes to the programmer
    uint64_t first = 0;
    uint64_t second = 0;
};

// 28 bytes as the image's file entry gives them; the last byte is the
// partition index, the word at 12 enters the file checksum word.
struct eMMCFileRecord {
    static constexpr uint32_t kSize = 28;
    uint8_t bytes[kSize] = {};

    uint32_t GetStartBlock() const;
    void SetStartBlock(uint32_t block);
    uint16_t GetWord12() const { return uint16_t(bytes[12] | bytes[13] << 8); }
    void SetWord12(uint16_t w)
    {
        bytes[12] = uint8_t(w);
        bytes[13] = uint8_t(w >> 8);
    }
    uint8_t GetPartition() const { return bytes[27]; }
    void SetPartition(uint8_t p) { bytes[27] = p; }
};

struct eMMCVerifyRecord {
    static constexpr uint32_t kSize = 7;
    static constexpr uint8_t kKindByteSum = 0x80;
    static constexpr uint8_t kKindQJDSum = 0x81;
    uint8_t partIndex = 0;
    uint8_t VerifyEn = 0;
    uint8_t kind = 0;
    uint32_t checksum = 0;

    void SerialIn(CSerial& in);
    void Serial(CSerial& out) const;
};

struct eMMCDriverParam {
    static constexpr uint32_t kSize = 256;
    uint8_t bytes[kSize] = {};
};

// ExtCSD register bytes from the highest register index down; multi-byte
// registers low byte first. Only the listed positions are read or written
// by the program, the others are carried.
struct eMMCExtCSDConfig {
    static constexpr uint32_t kSize = 211;
    enum : uint32_t {
        BOOT_SIZE_MULT = 35,
        HC_ERASE_GRP_SIZE = 37,
        HC_WP_GRP_SIZE = 40,
        PARTITION_CONFIG = 70,
        BOOT_CONFIG_PROT = 71,
        BOOT_BUS_CONDITIONS = 72,
        ERASE_GROUP_DEF = 73,
        BOOT_WP = 75,
        USER_WP = 76,
        FW_CONFIG = 77,
        RPMB_SIZE_MULT = 78,
        WR_REL_SET = 79,
        WR_REL_PARAM = 80,
        BKOPS_EN = 83,
        RST_n_FUNCTION = 84,
        PARTITIONS_ATTRIBUTE = 90,
        PARTITION_SETTING_COMPLETED = 91,
        GP_SIZE_MULT = 92,         // 3 bytes per GPP, GPP1 first
        ENH_SIZE_MULT = 104,       // 3 bytes
        ENH_START_ADDR = 107,      // 4 bytes
        SEC_BAD_BLK_MGMNT = 111,
        EXT_PARTITIONS_ATTRIBUTE = 189,   // 2 bytes
    };
    uint8_t bytes[kSize] = {};

    // Little-endian value of n bytes at the position.
    uint32_t GetMulti(uint32_t offset, int n) const;
    void SetMulti(uint32_t offset, int n, uint32_t value);
};

class CeMMCOption : public CLogMsg {
public:
    // Custom tags of the programmer's eMMC requests and of the download.
    static constexpr uint32_t TAG_OPTION = 0x10000100;
    static constexpr uint32_t TAG_DRIVERPARAM = 0x10000118;
    static constexpr uint32_t TAG_VERIFY = 0x1000011C;
    static constexpr uint32_t TAG_CID = 0x1000011D;
    static constexpr uint32_t TAG_CMDRESP = 0x10000121;

    static constexpr int kPartitions = 8;
    static constexpr uint32_t kSeedSize = 16;
    static constexpr uint32_t kKeySize = 32;
    static constexpr uint32_t kImageSize = 512;

    CeMMCOption();
    ~CeMMCOption() override;
    CeMMCOption(const CeMMCOption&) = delete;
    CeMMCOption& operator=(const CeMMCOption&) = delete;

    // Log capture: while capture is on a line goes to the capture text
    // (with CR LF) and nowhere else.
    void PrintLog(int level, const char* fmt, ...) override __attribute__((format(printf, 3, 4)));

    // Every field back to its value in a new object (the verification
    // records included); open CID and response logs stay open.
    void Reset();

    // The EMMCOPTION payload: 1; 0 for an unsupported CopySel (the tail is
    // not read); -1 when the payload ends before its fields (logged; what was
    // read before stays, the loaded flag is set).
    int SerialIn(CSerial& in);
    // Builds the payload an automatic eMMC project stores (the inverse of
    // SerialIn for CopySel 0 and 1); 0, or -38 on a stream failure.
    int Serial(CSerial& out) const;
    // The ExtCSD configuration copy (its own tag); 0.
    int SetExtCSDConfig(const uint8_t* data, uint32_t length);
    // The programmer's eMMC option payload: 0; -3 unsupported Operation or
    // CopySel; -46 an all-zero RPMB key that is to be programmed and was not
    // confirmed; -38 a stream failure.
    int SerialToDevice(CSerial& out);
    // Appends the ExtCSD configuration text (the copy, else data/ExtCSD.cfg
    // of the program data folder plus a zero byte, else nothing); 0 or -1.
    int GetExtCSDData(CSerial& out);

    // CID and command/response logs of one download: 0 (also when the eMMC
    // settings file is missing and no log is opened) or -1.
    int OpenCIDLog(const CString& projectName);
    void CloseCIDLog();
    // Handler bodies of the programmer's CID and command-response requests; 0.
    int LogCID(const uint8_t* data, uint32_t length);
    int LogCmdResp(const uint8_t* data, uint32_t length);
    CString GetCIDLogPath() const { return m_cidPath; }
    CString GetRespLogPath() const { return m_respPath; }

    void PrintChecksumReport();
    void SetCapture(bool on) { m_capture = on ? 1 : 0; }
    void ClearCapture() { m_captured.Empty(); }
    CString GetCaptured() const { return m_captured; }

    // Fields, in their order.
    uint8_t m_seed[kSeedSize] = {};
    uint32_t m_operation = 0;
    uint32_t m_flags = 0;              // bit 3: program the RPMB key
    uint32_t m_copySel = 0;            // 0 file list, 1 whole partitions
    uint32_t m_fileListWord = 0;
    uint32_t m_fileCount = 0;
    std::vector<eMMCFileRecord> m_files;
    CString m_imageText;
    eMMCPartitionEntry m_partitions[kPartitions];
    uint8_t m_extCSDImage[kImageSize] = {};
    eMMCExtCSDConfig m_extCSD;
    uint8_t m_authKey[kKeySize] = {};  // in clear; never logged
    eMMCDriverParam m_driverParam;
    uint32_t m_loaded = 0;
    uint16_t m_fileChecksum = 0;
    eMMCVerifyRecord m_verify[kPartitions];
    uint32_t m_verifyPresent = 0;
    CSerial m_extCSDCopy;
    eMMCVerifyRecord m_extCSDVerify;
    eMMCVerifyRecord m_totalVerify;
    CString m_filesImports;

    static constexpr uint32_t FLAG_RPMB_KEY = 0x8;

private:
    // A line into an open log file, whole, under the file's lock.
    void WriteLogLine(std::FILE* fp, const CString& line);
    CString FormatCID(const uint8_t* cid, uint32_t length, uint32_t counter) const;
    int ConfirmZeroKey();

    std::mutex m_logLock;
    std::FILE* m_cidLog = nullptr;
    std::FILE* m_respLog = nullptr;
    CString m_cidPath;
    CString m_respPath;
    uint32_t m_cidCounter = 1;
    uint32_t m_respCounter = 1;
    int m_msbFirst = 1;
    int m_delimiterSpace = 1;
    int m_psnOnly = 1;
    int m_capture = 0;
    CString m_captured;
};

// "User", "Boot1", "Boot2", "RPMB", "GPP1"-"GPP4", "Enhanced" (no case): 0, or -1.
int eMMCPartitionNameToIndex(const CString& name, uint8_t& index);
// 1 with the name of a known index, else "USER" and 0.
int eMMCPartitionIndexToName(int index, CString& name);
// out[i] = in[i] XOR NOT seed[i mod 8]: scrambles and descrambles alike.
void ScrambleAuthKey(const uint8_t seed[8], const uint8_t in[32], uint8_t out[32]);
// Zone sizes into ExtCSD size multipliers: 1 set, 0 refused (with the reason).
int SetBootZoneSize(eMMCExtCSDConfig& cfg, uint32_t sizeKB, CString& reason);
int SetRPMBZoneSize(eMMCExtCSDConfig& cfg, uint32_t sizeKB, CString& reason);
int SetGPPZoneSize(eMMCExtCSDConfig& cfg, int partition, uint32_t sizeMB);
// The program data folder ([Config] PylonPath of the host-link settings).
CString GetPylonPath();
// Logs the imported files of an eMMC image's JSON text; 1.
int PrintFilesImportsInfo(const CString& json, CLogMsg* log);
