// Shared pieces of the chip-option tests: a temporary folder, a log sink
// that records lines, an in-memory data buffer and a builder of
// extended-options databases.
#pragma once

#include "common/CBaseView.h"
#include "common/CLogMsg.h"
#include "project/ChipRecord.h"
#include "common/abi/IDataBuffer.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace opttest {
namespace fs = std::filesystem;

struct TempDir {
    fs::path path;
    TempDir()
    {
        char tmpl[] = "/tmp/mp_opt_XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string str() const { return path.string(); }
};

class LogCapture : public CBaseView {
public:
    LogCapture() { CLogMsg::SetSink(this); }
    ~LogCapture() override { CLogMsg::SetSink(nullptr); }
    void Print(int level, const char* fmt, ...) override
    {
        char buf[4096];
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        lines.push_back({level, buf});
    }
    void SetProgress(uint32_t, uint32_t) override {}
    bool Has(const std::string& text, int level) const
    {
        for (const auto& l : lines)
            if (l.level == level && l.text.find(text) != std::string::npos) return true;
        return false;
    }
    struct Line {
        int level;
        std::string text;
    };
    std::vector<Line> lines;
};

// A data buffer of the given bytes; or, with a size and a fill byte, a
// large buffer that holds nothing but answers every read with the byte.
class MemBuffer : public IDataBuffer {
public:
    explicit MemBuffer(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)), m_size(m_bytes.size()) {}
    MemBuffer(uint64_t size, uint8_t fill) : m_size(size), m_fill(fill), m_virtual(true) {}

    uint64_t Read(uint64_t address, void* data, uint64_t length) override
    {
        if (address >= m_size) return 0;
        uint64_t n = length < m_size - address ? length : m_size - address;
        if (m_virtual)
            std::memset(data, m_fill, size_t(n));
        else
            std::memcpy(data, m_bytes.data() + address, size_t(n));
        ++reads;
        return n;
    }
    uint64_t Write(uint64_t, const void*, uint64_t) override { return 0; }
    int InitBuffer(uint64_t, uint32_t) override { return 0; }
    void* GetALVMap(uint32_t) override { return nullptr; }
    uint64_t GetSize() override { return m_size; }
    int GetBufferInfoList(std::list<BufferInfoExt>*) override { return 0; }

    int reads = 0;

private:
    std::vector<uint8_t> m_bytes;
    uint64_t m_size = 0;
    uint8_t m_fill = 0;
    bool m_virtual = false;
};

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
