/*
 * Finds one chip by chip and adapter name in a read-only SQLite database. GetChipInfo derives the
 * database path from the settings, opens it and lets QueryChips run the joined statement, which
 * turns each row into a ChipRecord. For each row, QueryChips calls GetAdapter for the adapter's
 * attributes and GetNameById for optional references. These methods share the connection in m_db,
 * so Open must succeed before them; without it they report a failure or an empty name.
 */
#include "CIDataAccess.h"

#include "common/platform/CodePage.h"
#include "HostLinkSetting.h"
#include "ChipDBName.h"
#include "common/ReturnCodes.h"

#include <sqlite3.h>

#include <cstring>
#include <memory>

namespace {
// Finalizes the statement when its owner leaves scope, which covers the early returns between the
// rows.
struct StmtDeleter {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtDeleter>;

// QueryChips reads these columns by position, so a column added or moved here must be matched
// there. The inner joins drop a chip whose manufacturer, adapter, package, type or main file has
// no row. The second and third adapter and the other optional files are therefore selected as bare
// ids and resolved one by one.
const char* const kChipQuery =
    "SELECT chip.id, chip.name, manufacture.name, adapter.name, chip.adapter2id, chip.adapter3id,"
    " package.name, chiptype.name, algofile.name, fpgafile.name, chip.fpgafile2id, appfile.name,"
    " chip.spcfileid, chip.mstkfileid, chip.buffsize, chip.chipinfo, chip.buffinfo, chip.debug,"
    " chip.opcfgmask, chip.version, chip.modifyinfo, chip.devid, chip.drvparam, chip.sectorsize,"
    " chip.helpfileid, chip.progtype"
    " FROM chip"
    " INNER JOIN manufacture ON chip.manuid = manufacture.id"
    " INNER JOIN adapter ON chip.adapterid = adapter.id"
    " INNER JOIN package ON chip.packid = package.id"
    " INNER JOIN chiptype ON chip.typeid = chiptype.id"
    " INNER JOIN algofile ON chip.algofileid = algofile.id"
    " INNER JOIN fpgafile ON chip.fpgafileid = fpgafile.id"
    " INNER JOIN appfile ON chip.appfileid = appfile.id"
    " WHERE chip.name = ?1 AND adapter.name = ?2"
    " ORDER BY manufacture.name ASC, chip.name ASC";

// Names can't be bound as parameters, so only these statements exist.
const char* NameQueryFor(const char* table)
{
    static const struct { const char* table; const char* sql; } kQueries[] = {
        {"manufacture", "SELECT name FROM manufacture WHERE id = ?1"},
        {"adapter", "SELECT name FROM adapter WHERE id = ?1"},
        {"package", "SELECT name FROM package WHERE id = ?1"},
        {"chiptype", "SELECT name FROM chiptype WHERE id = ?1"},
        {"algofile", "SELECT name FROM algofile WHERE id = ?1"},
        {"fpgafile", "SELECT name FROM fpgafile WHERE id = ?1"},
        {"appfile", "SELECT name FROM appfile WHERE id = ?1"},
        {"spcfile", "SELECT name FROM spcfile WHERE id = ?1"},
        {"mstkofile", "SELECT name FROM mstkofile WHERE id = ?1"},
        {"helpfile", "SELECT name FROM helpfile WHERE id = ?1"},
    };
    if (!table) return nullptr;
    for (const auto& q : kQueries)
        if (std::strcmp(q.table, table) == 0) return q.sql;
    return nullptr;
}

void BindText(sqlite3_stmt* s, int index, const CString& text)
{
    // SQLITE_TRANSIENT makes SQLite copy the text, so the binding does not depend on how long the
    // string lives.
    sqlite3_bind_text(s, index, text.GetString(), text.GetLength(), SQLITE_TRANSIENT);
}

void ColumnText(sqlite3_stmt* s, int col, CString& out)
{
    // The text is fetched before its byte count because fetching may convert the value and change
    // its size. A NULL column leaves the output as it was.
    const unsigned char* t = sqlite3_column_text(s, col);
    if (t) out = CString(reinterpret_cast<const char*>(t), sqlite3_column_bytes(s, col));
}

// Integers are the chip database's 32-bit words; NULL reads 0.
uint32_t ColumnU32(sqlite3_stmt* s, int col) { return uint32_t(uint64_t(sqlite3_column_int64(s, col))); }
} // namespace

CIDataAccess::~CIDataAccess() { Close(); }

void CIDataAccess::Close()
{
    // With the v2 call, a connection that still has open statements is released once the last of
    // them is finalized.
    if (m_db) sqlite3_close_v2(m_db);
    m_db = nullptr;
}

int CIDataAccess::Open(const CString& path)
{
    Close();
    std::string utf8;
    // SQLite expects file names in UTF-8; a path that can't be converted is tried as it stands.
    if (!cp::LocalToUtf8(path.str(), utf8)) utf8 = path.str();
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(utf8.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    if (rc != SQLITE_OK) {
        const char* text = sqlite3_errstr(rc);
        PrintLog(LOG_ERROR, "Open DataBase Error: %s", text ? text : "unknown error");
        // SQLite usually hands out a handle even when opening fails, and it has to be closed; it
        // is null only when no memory was left for it.
        if (db) sqlite3_close_v2(db);
        return rcode::chipdb::kOpenFailed;
    }
    m_db = db;
    return rcode::kOk;
}

int CIDataAccess::QueryChips(ChipRecordList& out, const ChipRecord& filter)
{
    out.clear();
    sqlite3_stmt* raw = nullptr;
    if (!m_db || sqlite3_prepare_v2(m_db, kChipQuery, -1, &raw, nullptr) != SQLITE_OK) {
        // Asking for the error text needs a connection, hence the second test of m_db.
        PrintLog(LOG_ERROR, "Get ChipInfo Error: %s", m_db ? sqlite3_errmsg(m_db) : "database not open");
        // Finalizing a null statement does nothing, so both causes can share this path.
        sqlite3_finalize(raw);
        return rcode::chipdb::kQueryFailed;
    }
    // From here on stmt owns the statement and raw is only a view of it.
    Stmt stmt(raw);
    BindText(raw, 1, filter.name);
    BindText(raw, 2, filter.adapter);

    for (;;) {
        int rc = sqlite3_step(raw);
        // No matching row is still a success: the list is just empty, and the caller has to decide
        // what that means.
        if (rc == SQLITE_DONE) break;
        // Rows read before a failure stay in the list, so its content counts only when the result
        // is 0.
        if (rc != SQLITE_ROW) return rcode::chipdb::kQueryFailed;
        ChipRecord r;
        r.id = ColumnU32(raw, 0);
        ColumnText(raw, 1, r.name);
        ColumnText(raw, 2, r.manufacture);
        if (sqlite3_column_type(raw, 3) != SQLITE_NULL) {
            ColumnText(raw, 3, r.adapter);
            AdapterRow a;
            // The attributes come from a second statement on the same connection while the outer
            // one is still stepping. If that lookup fails, the whole query fails.
            if (GetAdapter(r.adapter, a) != 0) return rcode::chipdb::kQueryFailed;
            r.adapterAttr = a.attr;
        }
        // An id of 0 or NULL means no reference and costs no query. An id without a matching row
        // gives an empty name and, unlike the adapter lookup above, does not fail the chip.
        if (uint32_t id = ColumnU32(raw, 4)) r.adapter2 = GetNameById("adapter", id);
        if (uint32_t id = ColumnU32(raw, 5)) r.adapter3 = GetNameById("adapter", id);
        ColumnText(raw, 6, r.package);
        ColumnText(raw, 7, r.chipType);
        ColumnText(raw, 8, r.algoFile);
        ColumnText(raw, 9, r.fpgaFile);
        if (uint32_t id = ColumnU32(raw, 10)) r.fpgaFile2 = GetNameById("fpgafile", id);
        ColumnText(raw, 11, r.appFile);
        if (uint32_t id = ColumnU32(raw, 12)) r.spcFile = GetNameById("spcfile", id);
        if (uint32_t id = ColumnU32(raw, 13)) r.mstkFile = GetNameById("mstkofile", id);
        r.buffSize = ColumnU32(raw, 14);
        ColumnText(raw, 15, r.chipInfo);
        ColumnText(raw, 16, r.buffInfo);
        r.debug = ColumnU32(raw, 17);
        r.opCfgMask = ColumnU32(raw, 18);
        r.version = ColumnU32(raw, 19);
        ColumnText(raw, 20, r.modifyInfo);
        r.devId = ColumnU32(raw, 21);
        r.drvParam = ColumnU32(raw, 22);
        r.sectorSize = ColumnU32(raw, 23);
        if (uint32_t id = ColumnU32(raw, 24)) r.helpFile = GetNameById("helpfile", id);
        r.progType = ColumnU32(raw, 25);
        out.push_back(std::move(r));
    }
    return rcode::kOk;
}

int CIDataAccess::GetAdapter(const CString& name, AdapterRow& out)
{
    sqlite3_stmt* raw = nullptr;
    // The star relies on the table's column order: id, name and attributes must be its first three
    // columns.
    if (!m_db || sqlite3_prepare_v2(m_db, "SELECT * FROM adapter WHERE name = ?1", -1, &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        return rcode::chipdb::kQueryFailed;
    }
    Stmt stmt(raw);
    BindText(raw, 1, name);
    if (sqlite3_step(raw) != SQLITE_ROW || sqlite3_column_count(raw) < 3) return rcode::chipdb::kQueryFailed;
    out.id = ColumnU32(raw, 0);
    ColumnText(raw, 1, out.name);
    out.attr = ColumnU32(raw, 2);
    return rcode::kOk;
}

CString CIDataAccess::GetNameById(const char* table, uint32_t id)
{
    CString name;
    const char* sql = NameQueryFor(table);
    sqlite3_stmt* raw = nullptr;
    // A table that is not in the list has no statement, which gives the same empty name as a
    // missing row.
    if (!m_db || !sql || sqlite3_prepare_v2(m_db, sql, -1, &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        return name;
    }
    Stmt stmt(raw);
    sqlite3_bind_int64(raw, 1, sqlite3_int64(id));
    while (sqlite3_step(raw) == SQLITE_ROW) {
        // ColumnText skips NULL, so without this a NULL in a later row would leave the name of the
        // row before it.
        name.Empty();
        ColumnText(raw, 0, name);
    }
    return name;
}

int GetChipInfo(const HostLinkSetting& setting, CString chipName, CString adapterName, ChipRecord& out, CLogMsg* log)
{
    CLogMsg ownLog;
    // Callers without a logger get a local one, so the code below needs no null checks.
    CLogMsg& msg = log ? *log : ownLog;

    CString dbName = GetChipDBFileName(setting.DevType);
    if (dbName.IsEmpty()) {
        msg.PrintLog(LOG_ERROR, "GetDBName Failed, DevType=%s", setting.DevType.GetString());
        return rcode::chipdb::kNoDatabase;
    }
    CString path;
    path.Format("%s/%s", PylonFolder(setting.PylonPath).GetString(), dbName.GetString());

    CIDataAccess db;
    if (int rc = db.Open(path); rc != 0) return rc;

    ChipRecord filter;
    filter.name = chipName;
    filter.adapter = adapterName;
    ChipRecordList rows;
    if (int rc = db.QueryChips(rows, filter); rc != 0) return rc;

    if (rows.empty()) {
        msg.PrintLog(LOG_ERROR, "Can't find the coordinated chip information");
        msg.PrintLog(LOG_ERROR, "Please check the chip name and adapter first");
        // No match and several matches share one code; only the logged text tells them apart.
        return rcode::chipdb::kNotUnique;
    }
    if (rows.size() > 1) {
        msg.PrintLog(LOG_ERROR, "Find more than one record information");
        msg.PrintLog(LOG_ERROR, "Please check the chip name and adapter first");
        return rcode::chipdb::kNotUnique;
    }
    out = rows.front();
    return rcode::kOk;
}
