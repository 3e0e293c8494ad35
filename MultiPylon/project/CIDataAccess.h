// Read-only access to one chip database (SQLite) for the span of one lookup:
// open, query, close. Every value that comes from a caller is bound as a
// statement parameter; table names come only from a fixed list.
#pragma once

#include "common/CLogMsg.h"
#include "ChipRecord.h"

struct sqlite3;
class HostLinkSetting;

class CIDataAccess : public CLogMsg {
public:
    CIDataAccess() = default;
    ~CIDataAccess() override;
    CIDataAccess(const CIDataAccess&) = delete;
    CIDataAccess& operator=(const CIDataAccess&) = delete;

    // Opens the file read-only; 0 or -16 ("Open DataBase Error: %s").
    int Open(const CString& path);
    void Close();
    bool IsOpen() const { return m_db != nullptr; }

    // Every chip whose name and adapter name equal the filter's, ordered by
    // manufacturer then chip name; 0 or -17.
    int QueryChips(ChipRecordList& out, const ChipRecord& filter);
    // The first adapter row of that name; 0, or -17 when there is none.
    int GetAdapter(const CString& name, AdapterRow& out);
    // The name of the row with that id; empty when there is none or the
    // table is not one of the chip database's name tables.
    CString GetNameById(const char* table, uint32_t id);

private:
    sqlite3* m_db = nullptr;
};

// The one chip row for a chip name and an adapter name in the database of
// the settings' programmer model under its PylonPath. 0 with out filled;
// -302 no database for the model, -16 not opened, -17 statement failed,
// -303 no or several chips. Failures leave out untouched. Messages go to
// log (the device manager's) or, when none is given, to a logger of its own.
int GetChipInfo(const HostLinkSetting& setting, CString chipName, CString adapterName, ChipRecord& out,
                CLogMsg* log = nullptr);
