// Reader of eMMC image files (".emimg"): a 32-byte header ("MIF", section
// count, scramble seed, version 2, CRC-16), a table of 16-byte section
// entries and the sections, each with its own CRC-16/XMODEM. The program
// takes the ExtCSD configuration, the RPMB key, the partition and file
// lists and the partition verify records out of it.
//
// Every length is checked against the file before anything is allocated
// or read; the reader logs nothing (the key and the seed never reach a log).
#pragma once

#include "CBinFile.h"
#include "eMMCImageTypes.h"

#include <cstdint>

class CSerial;

class CImgFile {
public:
    static constexpr uint32_t kHeaderSize = 32;
    static constexpr uint32_t kEntrySize = 16;
    static constexpr uint32_t kMaxSections = 9;
    static constexpr uint32_t kSection7Size = eMMCExtCSDConfig::kSize + eMMCMakeConfig::kRegisters;   // 723
    static constexpr uint32_t kVerifySize = 56;

    CImgFile() = default;
    // false when the file cannot be opened.
    bool Open(const CString& path);
    // 0; -1700 short read, bad section table, bad section length or no
    // verify section; -1701 bad magic; -1703 CRC mismatch; -1704 version
    // not 2; -12 no memory. Sections read before a failure stay in the outputs.
    int ReadImage(eMMCBaseConfig& base, eMMCMakeConfig& make, eMMCImgPartitionList& partitions, CSerial& verify);
    // The same over bytes in memory (tests, fuzzing).
    static int ReadImage(const uint8_t* data, size_t length, eMMCBaseConfig& base, eMMCMakeConfig& make,
                         eMMCImgPartitionList& partitions, CSerial& verify);

    // output[i] = input[i] XOR NOT seed[i mod 8]; its own inverse.
    static void DescrambleKey(const uint8_t seed[8], const uint8_t in[32], uint8_t out[32]);
    // Appends the partitions of a section 5; 0 or -1700.
    static int ReadPartitionList(CSerial& section, eMMCImgPartitionList& partitions);

    const uint8_t* Header() const { return m_header; }

private:
    CBinFile m_file;
    uint8_t m_header[kHeaderSize] = {};
};

void ClearPartitionList(eMMCImgPartitionList& partitions);
// The file records of the EMMCOPTION payload: u32 count, then 28 bytes per
// file entry in partition and entry order; 1.
int BuildFileRecords(const eMMCImgPartitionList& partitions, CSerial& out);
