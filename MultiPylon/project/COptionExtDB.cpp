/*
 * Looks up a chip's extra options in an SQLite file. Open checks that the file is a database and
 * lets Upgrade add a missing column; GetChipOption then turns the adapter name into its ID with
 * GetNamedRow and passes chip and ID to ListChips. Texts are converted to UTF-8 on the way in and
 * to the local code page on the way out. The methods share one connection and one error text,
 * which keeps its last message after a later success.
 */
#include "COptionExtDB.h"

#include "common/platform/CodePage.h"
#include "common/ReturnCodes.h"

#include <sqlite3.h>

#include <cstring>
#include <string>

namespace {

// Finalises a statement on every way out.
struct Stmt {
    sqlite3_stmt* s = nullptr;
    // Finalising null does nothing, so a failed prepare needs no special case. Statements must be
    // gone before Close, since sqlite3_close refuses a connection that still has some.
    ~Stmt() { sqlite3_finalize(s); }
};

CString ColumnText(sqlite3_stmt* s, int col)
{
    const unsigned char* t = sqlite3_column_text(s, col);
    // The text is fetched before its byte count, so that the count belongs to the UTF-8 form; a
    // NULL column becomes an empty text.
    return t ? CString(reinterpret_cast<const char*>(t), sqlite3_column_bytes(s, col)) : CString();
}

uint32_t ColumnU32(sqlite3_stmt* s, int col)
{
    // A NULL column reads as 0, not as the default in OptionExtRow.
    return uint32_t(sqlite3_column_int64(s, col));
}

// Texts are kept in the local code page; the database holds UTF-8.
std::string ToDb(const CString& text)
{
    std::string out;
    // A text that cannot be converted is used unchanged, and FromDb does the same the other way.
    return cp::LocalToUtf8(text.str(), out) ? out : text.str();
}

CString FromDb(const CString& text)
{
    std::string out;
    return cp::Utf8ToLocal(text.str(), out) ? CString(out) : text;
}

int BindText(sqlite3_stmt* s, int index, const CString& text)
{
    std::string v = ToDb(text);
    // SQLITE_TRANSIENT makes SQLite copy the bytes; v is gone before the statement is stepped.
    return sqlite3_bind_text(s, index, v.data(), int(v.size()), SQLITE_TRANSIENT);
}

} // namespace

COptionExtDB::~COptionExtDB()
{
    Close();
}

void COptionExtDB::Close()
{
    if (m_db) sqlite3_close(m_db);
    m_db = nullptr;
}

void COptionExtDB::SetSqlError()
{
    // SQLite keeps only the message of the connection's latest call, so this has to run before
    // another call on it.
    m_errMsg = FromDb(CString(m_db ? sqlite3_errmsg(m_db) : "database not open"));
}

int COptionExtDB::Open(const CString& path)
{
    // The earlier connection is dropped first, so a failed open leaves none.
    Close();
    std::string utf8 = ToDb(path);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(utf8.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and it must be closed too.
        sqlite3_close(db);
        return rcode::kFailed;
    }
    // SQLite opens any file lazily; reading the schema is what shows whether
    // the file is a database at all.
    if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return rcode::kFailed;
    }
    m_db = db;
    return Upgrade();
}

int COptionExtDB::Upgrade()
{
    if (!m_db) return rcode::optdb::kNotOpen;
    Stmt probe;
    if (sqlite3_prepare_v2(m_db, "SELECT count(OptionExtTable.EraseOpt) FROM OptionExtTable", -1, &probe.s,
                           nullptr) == SQLITE_OK) {
        // An aggregate gives one row even for an empty table, so the column's presence is what
        // decides.
        int rc = sqlite3_step(probe.s);
        if (rc == SQLITE_ROW || rc == SQLITE_DONE) return rcode::kOk;
    }
    SetSqlError();
    // Only a missing column leads to the ALTER. Other errors return 0 as well, with their text
    // left in m_errMsg.
    if (std::strstr(sqlite3_errmsg(m_db), "no such column") == nullptr) return rcode::kOk;
    if (sqlite3_exec(m_db, "ALTER TABLE OptionExtTable Add EraseOpt INTEGER DEFAULT 2", nullptr, nullptr,
                     nullptr) != SQLITE_OK) {
        SetSqlError();
        return rcode::optdb::kUpgradeFailed;
    }
    return rcode::kOk;
}

int COptionExtDB::ListChips(const OptionExtFilter& filter, OptionExtRowList& out)
{
    out.clear();
    if (!m_db) return rcode::optdb::kNotOpen;
    // The inner joins drop a row whose manufacturer or adapter ID has no entry in its name table.
    std::string sql =
        "SELECT OptionExtTable.ID, OptionExtTable.ChipName, AdapterTable.Name, ManuTable.Name, "
        "OptionExtTable.HiLoVerify, OptionExtTable.EraseOpt FROM OptionExtTable "
        "INNER JOIN ManuTable ON ManuTable.ID = OptionExtTable.ManuID "
        "INNER JOIN AdapterTable ON AdapterTable.ID = OptionExtTable.AdapterID";
    // The numbered parameters keep chip at 1 and adapter at 2 in every combination, so the binding
    // below need not know which clause was chosen.
    if (filter.byChip && filter.byAdapter)
        sql += " WHERE OptionExtTable.ChipName = ?1 AND OptionExtTable.AdapterID = ?2";
    else if (filter.byChip)
        sql += " WHERE OptionExtTable.ChipName = ?1";
    else if (filter.byAdapter)
        sql += " WHERE OptionExtTable.AdapterID = ?2";
    sql += " ORDER BY ManuTable.Name ASC, OptionExtTable.ChipName ASC";

    Stmt st;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st.s, nullptr) != SQLITE_OK) {
        SetSqlError();
        return rcode::kFailed;
    }
    if (filter.byChip && BindText(st.s, 1, filter.chipName) != SQLITE_OK) {
        SetSqlError();
        return rcode::kFailed;
    }
    if (filter.byAdapter && sqlite3_bind_int64(st.s, 2, filter.adapterId) != SQLITE_OK) {
        SetSqlError();
        return rcode::kFailed;
    }
    int rc;
    while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
        OptionExtRow row;
        row.ID = ColumnU32(st.s, 0);
        row.ChipName = FromDb(ColumnText(st.s, 1));
        row.AdapterName = FromDb(ColumnText(st.s, 2));
        row.ManuName = FromDb(ColumnText(st.s, 3));
        row.HiLoVerify = ColumnU32(st.s, 4);
        row.EraseOpt = ColumnU32(st.s, 5);
        out.push_back(std::move(row));
    }
    // The loop also ends on an error; out then keeps the rows read so far.
    if (rc != SQLITE_DONE) {
        SetSqlError();
        return rcode::kFailed;
    }
    return rcode::kOk;
}

int COptionExtDB::GetNamedRow(const char* table, const CString& name, NamedRow& out)
{
    if (!m_db) return rcode::optdb::kNotOpen;
    // The table name goes into the statement text, so only the fixed names pass.
    if (!table || (std::strcmp(table, kAdapterTable) != 0 && std::strcmp(table, kManuTable) != 0)) {
        m_errMsg.Format("Unknown name table %s", table ? table : "");
        return rcode::kFailed;
    }
    std::string sql = std::string("SELECT ID, Name FROM ") + table + " WHERE Name = ?1";
    Stmt st;
    if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st.s, nullptr) != SQLITE_OK || BindText(st.s, 1, name) != SQLITE_OK) {
        SetSqlError();
        return rcode::kFailed;
    }
    int count = 0;
    int rc;
    while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
        out.ID = ColumnU32(st.s, 0);
        out.Name = FromDb(ColumnText(st.s, 1));
        ++count;
    }
    if (rc != SQLITE_DONE) {
        SetSqlError();
        return rcode::kFailed;
    }
    // With several matches out already holds the last one read.
    if (count > 1) {
        std::string fmt;
        if (!cp::Utf8ToLocal("出现了%d个相同的项 %s", fmt)) fmt = "出现了%d个相同的项 %s";
        m_errMsg.Format(fmt.c_str(), count, name.GetString());
        return rcode::optdb::kDuplicate;
    }
    return rcode::kOk;
}

int COptionExtDB::GetChipOption(const CString& chipName, const CString& adapterName, OptionExtRow& out)
{
    NamedRow adapter;
    // Any failure, a duplicate name or a closed database included, becomes kAdapterMissing. A name
    // without a row is no failure: adapter.ID stays 0 and the search goes on with that.
    if (GetNamedRow(kAdapterTable, adapterName, adapter) != 0) {
        m_errMsg.Format("Find AdapterName=%s Failed", adapterName.GetString());
        return rcode::optdb::kAdapterMissing;
    }
    OptionExtFilter filter;
    filter.byChip = true;
    filter.chipName = chipName;
    filter.byAdapter = true;
    filter.adapterId = adapter.ID;
    OptionExtRowList rows;
    int ret = ListChips(filter, rows);
    if (ret != 0) return ret;
    if (rows.size() > 1) {
        m_errMsg.Format("ChipItem To Be Searched Has More Than One, Find Count=%d", int(rows.size()));
        return rcode::optdb::kDuplicate;
    }
    if (rows.size() == 1) {
        out = rows.front();
        return 1;
    }
    // Clears what the caller had in out: HiLoVerify becomes 0 and EraseOpt 2. The error returns
    // above leave out alone.
    out = OptionExtRow();
    return 0;
}
