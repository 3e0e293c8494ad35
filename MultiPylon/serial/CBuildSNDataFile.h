// The incremental builder of the project's serial-number data file: made
// (with its database beside it) when the serial-number settings close with
// a generator chosen and the serial-number server client connected, then one
// record and one database row appended for every socket programmed
// successfully. Site workers of several sites append at once: one lock
// serialises the append, the header rewrite and the database insert.
#pragma once

#include "CSNDB.h"
#include "SNBinHeader.h"
#include "SNDataItem.h"

#include "common/CLogMsg.h"
#include "project/ISNHost.h"

#include <cstdint>
#include <mutex>

class CMultiChipSN;

class CBuildSNDataFile : public CLogMsg {
public:
    explicit CBuildSNDataFile(CMultiChipSN& host);
    ~CBuildSNDataFile() override;
    CBuildSNDataFile(const CBuildSNDataFile&) = delete;
    CBuildSNDataFile& operator=(const CBuildSNDataFile&) = delete;

    // [UID] UIDEn of the main configuration, written into the info JSON.
    void SetUIDEnable(int on) { m_uidEn = on; }

    // Makes "<PathName>.bin" and "<PathName>.db" (both replaced when they
    // exist): 1 when both hold header and info, else 0.
    int CreateDestFile(SNDataFileDesc desc);
    // Appends the item's record and its row; the item's row gets the SNT,
    // location and length the database row holds.
    // Nothing happens while no data file is open. Always 0.
    int BuildSNData(SNDataItem& item);
    // The info JSON and the record length from the record of the host's
    // program index: 0, or -2 when that record cannot be had.
    int BuildSNInfo();
    void UpdateHeader(uint32_t size);

    bool IsOpen() const { return m_fd >= 0; }
    const CString& InfoText() const { return m_info; }
    uint64_t RowBase() const { return m_rowBase; }
    void Close();

private:
    bool WriteAt(uint64_t offset, const void* data, size_t length);

    CMultiChipSN& m_host;
    int m_fd = -1;
    CString m_binPath;
    CSNDB m_db;
    std::mutex m_lock;
    SNBinHeader m_header;
    CString m_info;
    uint32_t m_dataTotal = 0;
    uint32_t m_groups = 0;
    uint64_t m_appended = 0;
    uint64_t m_rowBase = 0;
    int m_uidEn = 0;
};
