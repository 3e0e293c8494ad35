// The extended-options database: per chip and adapter, whether verification
// runs at high and/or low supply voltage and which erase step Program uses.
// A shipped SQLite file; the program reads it and adds the EraseOpt column
// to files of the older layout.
//
// Every value of a statement is bound as a parameter; the only names put
// into statement text are the fixed table names below.
#pragma once

#include "common/platform/CString.h"

#include <cstdint>
#include <vector>

struct sqlite3;

struct OptionExtRow {
    uint32_t ID = 0;
    CString ChipName;
    CString AdapterName;
    CString ManuName;
    uint32_t HiLoVerify = 0;   // 0 none, 1 high, 2 low, 3 both
    uint32_t EraseOpt = 2;     // erase step of Program; 2 when the chip has no row
};
using OptionExtRowList = std::vector<OptionExtRow>;

struct NamedRow {
    uint32_t ID = 0;
    CString Name;
};

// Which rows a listing returns; an empty filter lists every row.
struct OptionExtFilter {
    bool byChip = false;
    CString chipName;
    bool byAdapter = false;
    uint32_t adapterId = 0;
};

class COptionExtDB {
public:
    static constexpr const char* kAdapterTable = "AdapterTable";
    static constexpr const char* kManuTable = "ManuTable";

    COptionExtDB() = default;
    virtual ~COptionExtDB();
    COptionExtDB(const COptionExtDB&) = delete;
    COptionExtDB& operator=(const COptionExtDB&) = delete;

    // Opens an existing file for reading and writing (never creates one) and
    // brings its layout up to date: -1 when it cannot be opened or is no
    // database, else the result of Upgrade.
    int Open(const CString& path);
    void Close();
    bool IsOpen() const { return m_db != nullptr; }

    // 0, or -8 when the missing EraseOpt column cannot be added.
    int Upgrade();
    // The rows in manufacturer-name then chip-name order (list cleared
    // first); 0, -1 statement failed, -2 not open.
    int ListChips(const OptionExtFilter& filter, OptionExtRowList& out);
    // The row of a name table (AdapterTable or ManuTable) with that name:
    // 0 (row untouched when none), -1 statement failed or unknown table,
    // -6 the name occurs more than once, -2 not open.
    int GetNamedRow(const char* table, const CString& name, NamedRow& out);
    // 1 found, 0 not found (defaults written), -7 adapter lookup failed,
    // -6 several rows, -1 or -2 as ListChips.
    int GetChipOption(const CString& chipName, const CString& adapterName, OptionExtRow& out);

    CString GetErrMsg() const { return m_errMsg; }

private:
    void SetSqlError();

    sqlite3* m_db = nullptr;
    CString m_errMsg;
};
