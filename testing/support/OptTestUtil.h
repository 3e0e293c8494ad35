// Shared pieces of the chip-option tests: the temporary folder, log capture
// and in-memory data buffer of the test support, a builder of
// extended-options databases and a chip record.
#pragma once

#include "LogCapture.h"
#include "MemBuffer.h"
#include "TempDir.h"
#include "project/ChipRecord.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

namespace opttest {
namespace fs = std::filesystem;

using support::LogCapture;
using support::MemBuffer;
using support::TempDir;

inline void Exec(sqlite3* db, const char* sql)
{
    char* err = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
}

// <folder>/extend/OptionExt.db with the tables of the older layout (no
// EraseOpt) or the current one, and the given statements run after.
inline std::string MakeOptionExtDb(const fs::path& folder, bool withEraseOpt, const std::vector<std::string>& rows)
{
    fs::create_directories(folder / "extend");
    std::string path = (folder / "extend" / "OptionExt.db").string();
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    Exec(db, "CREATE TABLE ManuTable (ID INTEGER PRIMARY KEY, Name TEXT)");
    Exec(db, "CREATE TABLE AdapterTable (ID INTEGER PRIMARY KEY, Name TEXT, Sockets INTEGER)");
    Exec(db, withEraseOpt ? "CREATE TABLE OptionExtTable (ID INTEGER PRIMARY KEY, ChipName TEXT, ManuID INTEGER, "
                            "AdapterID INTEGER, HiLoVerify INTEGER, EraseOpt INTEGER DEFAULT 2)"
                          : "CREATE TABLE OptionExtTable (ID INTEGER PRIMARY KEY, ChipName TEXT, ManuID INTEGER, "
                            "AdapterID INTEGER, HiLoVerify INTEGER)");
    for (const auto& r : rows) Exec(db, r.c_str());
    sqlite3_close(db);
    return path;
}

inline ChipRecord MakeChip(uint32_t opCfgMask, const char* algo = "chkbytesum.ko")
{
    ChipRecord c;
    c.name = "W25Q128JVSIQ";
    c.adapter = "ADP-SOP8";
    c.algoFile = algo;
    c.opCfgMask = opCfgMask;
    c.buffSize = 0x1000000;
    c.drvParam = 0x0101;
    return c;
}

} // namespace opttest
