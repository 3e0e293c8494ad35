/*
 * Writes serial-number rows to SQLite through one handle, m_db. Create opens the file and makes
 * the table, and the private Insert stores one row for both public ways in: CreateAndInsert wraps
 * a batch in a transaction, InsertRow adds a single row. m_ready tells whether the last Create or
 * batch succeeded, while m_db only tells that a file is open.
 */
#include "CSNDB.h"

#include "common/platform/CodePage.h"

#include <sqlite3.h>

namespace {
// There is no IF NOT EXISTS, so a file that already has the table fails. SNT as primary key makes
// SQLite refuse a second row with the same value.
const char* const kCreate =
    "CREATE TABLE SNTable(ProgramIndex INTEGER, SNT INTEGER PRIMARY KEY NOT NULL, SNLocation INTEGER, "
    "SNLen INTEGER, UID TEXT, ProgramStatus INTEGER, ProgramStart TIME, ProgramEnd TIME, VerifyStatus INTEGER, "
    "VerifyStart TIME, VerifyEnd TIME, VerifyPassCnt INTEGER, VerifyFailCnt INTEGER)";
// The values go by position: the thirteen binds in Insert must keep the column order of kCreate.
const char* const kInsert = "INSERT INTO SNTable VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)";

void BindText(sqlite3_stmt* st, int column, const CString& text)
{
    // SQLITE_TRANSIENT makes SQLite copy the text, so the string need not outlive the call.
    sqlite3_bind_text(st, column, text.GetString(), int(text.GetLength()), SQLITE_TRANSIENT);
}
} // namespace

CSNDB::~CSNDB() { Close(); }

void CSNDB::Close()
{
    if (m_db) sqlite3_close(m_db);
    m_db = nullptr;
}

int CSNDB::Create(const CString& path)
{
    Close();
    std::string utf8;
    // SQLite takes the path as UTF-8; a path that cannot be converted is tried with its bytes as
    // they are.
    if (!cp::LocalToUtf8(path.str(), utf8)) utf8 = path.str();
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(utf8.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        const char* text = sqlite3_errstr(rc);
        PrintLog(2, "Open DataBase Fail: %s", text ? text : "unknown error");
        // SQLite can hand out a handle even when opening fails, and it must be closed too.
        if (db) sqlite3_close(db);
        m_ready = 0;
        return -1;
    }
    m_db = db;
    if (sqlite3_exec(m_db, kCreate, nullptr, nullptr, nullptr) != SQLITE_OK) {
        PrintLog(2, "Create Table Fail: %s", sqlite3_errmsg(m_db));
        // The handle stays open here: IsOpen is true while IsReady is 0, until Close or the next
        // Create.
        m_ready = 0;
        return -2;
    }
    m_ready = 1;
    return 0;
}

bool CSNDB::Insert(const SNTableRecord& row)
{
    if (!m_db) return false;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(m_db, kInsert, -1, &st, nullptr) != SQLITE_OK) return false;
    sqlite3_bind_int64(st, 1, sqlite3_int64(row.ProgramIndex));
    // Bound as 64 bits, since a CRC-32 can exceed a signed int: 3000000000 would be stored as
    // -1294967296.
    sqlite3_bind_int64(st, 2, sqlite3_int64(row.SNT));
    sqlite3_bind_int64(st, 3, sqlite3_int64(row.SNLocation));
    sqlite3_bind_int64(st, 4, sqlite3_int64(row.SNLen));
    BindText(st, 5, row.UID);
    sqlite3_bind_int(st, 6, row.ProgramStatus);
    BindText(st, 7, row.ProgramStart);
    BindText(st, 8, row.ProgramEnd);
    sqlite3_bind_int(st, 9, row.VerifyStatus);
    BindText(st, 10, row.VerifyStart);
    BindText(st, 11, row.VerifyEnd);
    sqlite3_bind_int(st, 12, row.VerifyPassCnt);
    sqlite3_bind_int(st, 13, row.VerifyFailCnt);
    const bool ok = sqlite3_step(st) == SQLITE_DONE;
    // Finalized on success and failure alike; sqlite3_close refuses a connection that still has
    // statements.
    sqlite3_finalize(st);
    return ok;
}

int CSNDB::CreateAndInsert(const CString& path, const std::vector<SNTableRecord>& rows)
{
    const int rc = Create(path);
    if (rc != 0) return rc;
    // A row that fails is logged and the others go on; what went in is
    // committed.
    if (sqlite3_exec(m_db, "begin", nullptr, nullptr, nullptr) != SQLITE_OK)
        PrintLog(2, "OpenDB,  Insert Data Fail: %s", sqlite3_errmsg(m_db));
    int result = 0;
    for (const SNTableRecord& row : rows) {
        if (Insert(row)) continue;
        PrintLog(2, "OpenDB,  Insert Data Fail: %s", sqlite3_errmsg(m_db));
        result = -3;
    }
    // If "begin" failed, each row was committed by itself, and this commit fails for want of a
    // transaction, giving -3.
    if (sqlite3_exec(m_db, "commit", nullptr, nullptr, nullptr) != SQLITE_OK) {
        PrintLog(2, "OpenDB,  Insert Data Fail: %s", sqlite3_errmsg(m_db));
        result = -3;
    }
    m_ready = result == 0 ? 1 : 0;
    return result;
}

void CSNDB::InsertRow(const SNTableRecord& row)
{
    if (!Insert(row)) PrintLog(2, "Insert Data Fail: %s", m_db ? sqlite3_errmsg(m_db) : "no database open");
}
