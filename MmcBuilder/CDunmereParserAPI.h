// The image package of an outside tool: one data file with the blocks of all
// partitions, and a QJXML partition description saying which data-file
// blocks go to which card blocks of which partition, with a CRC-16 per entry
// and a byte sum per partition. Parsed with TinyXML.
#pragma once

#include "CeMMCImgParserAPI.h"

#include <cstdint>
#include <string>
#include <vector>

class TiXmlDocument;
class TiXmlElement;

struct DunmereSegment {
    uint64_t fileBlock = 0;
    uint32_t cardBlock = 0;
    uint32_t blockCount = 0;
    uint16_t feature = 0;
    uint16_t crc = 0;
};

struct DunmerePartition {
    std::string name;
    uint32_t index = 0;
    uint32_t flag = 1;
    uint64_t startAddr = 0;
    uint64_t size = 0;
    uint64_t endAddr = 0;
    uint32_t byteSum = 0;
    uint32_t entryCount = 0;
    uint32_t endBlock = 0;
    std::vector<DunmereSegment> segs;
};

struct QjxmlPartitionSize {
    std::string name;
    uint32_t sizeKB = 0;
};

struct QjxmlReg {
    std::string addr, value, name;
};

class CDunmereParserAPI : public CeMMCImgParserAPI {
public:
    int MakeDescriptor() override;
    int GetDescriptor(std::string& out) const override;
    int ParseDescriptor(const std::string& text) override;
    int Reset() override;

    // 0 or -1 with Error() set.
    int ParsePartitionXml();
    // The same over a text in memory (tests, fuzzing).
    int ParsePartitionXmlText(const char* text);
    // Turns the partition records into file records; 0 or -1.
    int BuildFileRecords();

    std::string QjxmlFile, BinFile;
    const std::vector<DunmerePartition>& Partitions() const { return m_parts; }
    const std::vector<QjxmlPartitionSize>& PartitionSizes() const { return m_sizes; }
    const std::vector<QjxmlReg>& Registers() const { return m_regs; }
    const std::string& Error() const { return m_error; }
    const std::string& Descriptor() const { return m_descriptor; }

private:
    int ParseDocument(TiXmlDocument& doc);
    int ParseChecksum(TiXmlElement* e);
    int ParsePartitions(TiXmlElement* e);
    int ParseExtCSD(TiXmlElement* e);

    std::vector<DunmerePartition> m_parts;
    std::vector<QjxmlPartitionSize> m_sizes;
    std::vector<QjxmlReg> m_regs;
    std::string m_descriptor;
    std::string m_error;
};

// "0x" and hexadecimal digits (leading blanks allowed, anything after the
// digits ignored); false when nothing converts or the value overflows.
bool ParseHex0x(const char* text, uint64_t& value);
// Index of a QJXML partition name (without case): User 0 ... GPP4 7,
// Enhanced 9; -1 for any other.
int QjxmlPartitionIndex(const char* name);
