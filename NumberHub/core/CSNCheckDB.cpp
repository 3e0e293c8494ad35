/*
 * Answers lists of serial numbers from an SQLite table and sets VerifyStatus to 1 on those found
 * not yet verified. Open sets up the one connection that CheckAndMark works on until Close. The
 * class has no lock of its own, so the caller must let in one call at a time.
 */
#include "CSNCheckDB.h"

#include <sqlite3.h>

#include <sys/stat.h>

CSNCheckDB::~CSNCheckDB() { Close(); }

int CSNCheckDB::Open(const CString& path)
{
    Close();
    struct stat st;
    if (path.IsEmpty() || ::stat(path.GetString(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.GetString(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        // A failed open can still hand back a handle, which must be closed; closing null does
        // nothing.
        sqlite3_close(db);
        return -1;
    }
    // Another program reading the file holds the lock only briefly.
    sqlite3_busy_timeout(db, 5000);
    m_db = db;
    return 0;
}

void CSNCheckDB::Close()
{
    if (m_db) sqlite3_close(m_db);
    m_db = nullptr;
}

std::vector<int> CSNCheckDB::CheckAndMark(const std::vector<std::optional<uint32_t>>& numbers)
{
    std::vector<int> results(numbers.size(), kUnknown);
    bool any = false;
    for (size_t i = 0; i < numbers.size(); ++i)
        if (numbers[i]) {
            results[i] = kFailed;
            any = true;
        }
    if (!m_db || !any) return results;

    sqlite3_stmt* select = nullptr;
    sqlite3_stmt* update = nullptr;
    // Takes the write lock before the first SELECT, so no other writer can change a status between
    // its reading and its marking. If the lock cannot be had, the numbers stay kFailed.
    if (sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return results;
    bool prepared = sqlite3_prepare_v2(m_db, "SELECT VerifyStatus FROM SNTable WHERE SNT = ?", -1, &select,
                                       nullptr) == SQLITE_OK &&
                    sqlite3_prepare_v2(m_db, "UPDATE SNTable SET VerifyStatus = 1 WHERE SNT = ?", -1, &update,
                                       nullptr) == SQLITE_OK;
    for (size_t i = 0; prepared && i < numbers.size(); ++i) {
        if (!numbers[i]) continue;
        const sqlite3_int64 key = sqlite3_int64(*numbers[i]);
        // A statement that has been stepped must be reset before it takes a new value.
        sqlite3_reset(select);
        sqlite3_bind_int64(select, 1, key);
        int rc = sqlite3_step(select);
        if (rc == SQLITE_DONE) {
            results[i] = kUnknown;
        } else if (rc == SQLITE_ROW) {
            if (sqlite3_column_int(select, 0) == 1) {
                results[i] = kVerifiedBefore;
            } else {
                sqlite3_reset(update);
                sqlite3_bind_int64(update, 1, key);
                results[i] = sqlite3_step(update) == SQLITE_DONE ? kMarked : kFailed;
            }
        }
    }
    sqlite3_finalize(select);
    sqlite3_finalize(update);
    if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        // A mark that did not last must not be reported: results 1, 0 become -1, 0.
        for (int& r : results)
            if (r == kMarked) r = kFailed;
    }
    return results;
}
