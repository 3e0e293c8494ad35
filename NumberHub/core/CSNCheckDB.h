// NumberHub's view of the serial-number database: an existing SQLite file
// with the table SNTable, opened for reading and writing, never created.
// One check request is checked and marked in one transaction and the
// answers stand only once it committed, so an answer of 1 survives a crash
// of the server that gave it.
#pragma once

#include "common/platform/CString.h"

#include <cstdint>
#include <optional>
#include <vector>

struct sqlite3;

class CSNCheckDB {
public:
    // Check results, as the reply carries them.
    enum : int { kMarked = 1, kVerifiedBefore = -2, kUnknown = 0, kFailed = -1 };

    CSNCheckDB() = default;
    ~CSNCheckDB();
    CSNCheckDB(const CSNCheckDB&) = delete;
    CSNCheckDB& operator=(const CSNCheckDB&) = delete;

    // 0, or -1 when the file does not exist or cannot be opened.
    int Open(const CString& path);
    void Close();
    bool IsOpen() const { return m_db != nullptr; }

    // One result per entry, in order: an entry without a number answers
    // kUnknown without a query; without a database every number answers
    // kFailed; a number seen twice answers kMarked, then kVerifiedBefore.
    // When the transaction cannot commit, every kMarked becomes kFailed.
    std::vector<int> CheckAndMark(const std::vector<std::optional<uint32_t>>& numbers);

private:
    sqlite3* m_db = nullptr;
};
