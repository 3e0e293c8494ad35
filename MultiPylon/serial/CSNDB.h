// The writer of a serial-number database: an SQLite file with the one table
// SNTable, one row per serial number of a batch, keyed by SNT (the CRC-32
// of the record). Rows go in all at once in one transaction, or one by one
// beside the serial-number data file. No lock of its own: its users
// serialise their calls.
#pragma once

#include "SNTableRecord.h"

#include "common/CLogMsg.h"
#include "common/platform/CString.h"

#include <vector>

struct sqlite3;

class CSNDB : public CLogMsg {
public:
    CSNDB() = default;
    ~CSNDB() override;
    CSNDB(const CSNDB&) = delete;
    CSNDB& operator=(const CSNDB&) = delete;

    // Opens (creating when missing) and creates SNTable: 0; -1 the file
    // cannot be opened; -2 the table cannot be created (one exists).
    int Create(const CString& path);
    // Create, then every row in one transaction: 0 all went in, -3 one or
    // more failed (logged; the others stay), or Create's error.
    int CreateAndInsert(const CString& path, const std::vector<SNTableRecord>& rows);
    // One row into the open database; a failure is logged only.
    void InsertRow(const SNTableRecord& row);
    // Closes the open database (none: nothing).
    void Close();
    bool IsOpen() const { return m_db != nullptr; }
    int IsReady() const { return m_ready; }

private:
    bool Insert(const SNTableRecord& row);

    sqlite3* m_db = nullptr;
    int m_ready = 0;
};
