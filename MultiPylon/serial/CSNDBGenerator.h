// The work behind "SNDB Save": every serial number of a batch taken from the
// generator in advance (Prepare, on a worker), then written as the data file
// "<path>.snbin" and the database "<path>.db" that NumberHub serves
// (Generate). Both files are written under temporary names and renamed only
// when both succeeded, so a failure leaves no half batch behind.
//
// Prepare refuses a record above 307,200 bytes, an image above 15,360,000
// bytes and two indexes with the same SNT (the same record, or records whose
// CRC-32 collide): the database could not tell them apart.
#pragma once

#include "SNTableRecord.h"

#include "common/CLogMsg.h"
#include "common/platform/CString.h"

#include <atomic>
#include <cstdint>
#include <vector>

class CMultiChipSN;

class CSNDBGenerator : public CLogMsg {
public:
    static constexpr uint32_t kRecordLimit = 307200;
    static constexpr uint32_t kImageLimit = 15360000;
    static constexpr const char* kScanDemoText = "AXXU15050300001(Demo)";

    CSNDBGenerator(CMultiChipSN& host, uint32_t lastIndex) : m_host(host), m_lastIndex(lastIndex) {}

    // -1 preparing (or not yet prepared), 1 prepared, 0 failed.
    int State() const { return m_state.load(); }
    // Queries every index from the generator's start to the last index.
    // Returns the new state (1 or 0); the reason of a failure is logged and
    // kept as the error text.
    int Prepare();
    CString Error() const { return m_error; }

    // Writes both files: 0, or -1 with the error text. Refused (-1) unless
    // prepared. sizeWarning is set when a record's size differs from the
    // size its groups give.
    int Generate(const CString& path, int uidEnable, bool* sizeWarning = nullptr);

    const std::vector<SNTableRecord>& Rows() const { return m_rows; }
    const std::vector<uint8_t>& Image() const { return m_image; }
    uint32_t RecordLength() const { return m_recordLength; }
    // The info JSON of the data file, built from the first record.
    CString BuildInfo(int uidEnable, bool* sizeWarning = nullptr) const;

private:
    int Fail(const CString& text);

    CMultiChipSN& m_host;
    uint32_t m_lastIndex;
    std::atomic<int> m_state{-1};
    CString m_error;
    std::vector<uint8_t> m_image;
    std::vector<uint8_t> m_first;
    std::vector<SNTableRecord> m_rows;
    uint32_t m_recordLength = 0;
};
