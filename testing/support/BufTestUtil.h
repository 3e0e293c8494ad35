// Shared pieces of the data-buffer tests: a private program folder holding
// the buffer library (the real one when built, else the stand-in) and the
// buffer folder setting, log capture and an in-memory data buffer.
#pragma once

#include "common/platform/AppDir.h"
#include "common/CLogMsg.h"
#include "project/CProjDataMultiBuffer.h"
#include "common/abi/IDataBuffer.h"
#include "common/platform/IniFile.h"
#include "common/platform/MsgBoxHook.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace buftest {

namespace fs = std::filesystem;

inline std::string PlugDir() { return MP_TEST_PLUG_DIR; }

// The real library when the build made it, so the tests exercise it; the
// stand-in otherwise.
inline std::string DataPaneLibrary()
{
    if (const char* bin = std::getenv("MP_BIN_DIR")) {
        std::string p = std::string(bin) + "/DataPane.so";
        if (fs::exists(p)) return p;
    }
    return PlugDir() + "/FakeDataPane.so";
}

struct LogLine {
    int level;
    std::string text;
};

// Every line the object logs, as the log would receive it.
template <class Base> class Captured : public Base {
public:
    using Base::Base;
    __attribute__((format(printf, 3, 4))) void PrintLog(int level, const char* fmt, ...) override
    {
        char buf[4096];
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        lines.push_back({level, buf});
    }
    bool Has(const std::string& text) const
    {
        for (const auto& l : lines)
            if (l.text.find(text) != std::string::npos) return true;
        return false;
    }
    std::vector<LogLine> lines;
};
using CapturedLog = Captured<CLogMsg>;
using TestBuffer = Captured<CProjDataMultiBuffer>;

// A unique program folder with the library linked in as DataPane.so, a
// buffer folder and the setting that points at it. Message boxes are
// answered and recorded.
class ProgramFolder {
public:
    explicit ProgramFolder(const std::string& library = DataPaneLibrary())
    {
        char tmpl[] = "/tmp/mp-databuf-XXXXXX";
        root = ::mkdtemp(tmpl);
        fs::create_symlink(library, root + "/DataPane.so");
        fs::create_directory(root + "/buf");
        CIniFile ini;
        ini.Set("Buffer", "BuffPath", root + "/buf");
        ini.Save(root + "/MultiCfg.ini");
        m_oldDir = AppDir();
        SetAppDir(root);
        SetMsgBoxHook([this](const std::string& text, const std::string&, unsigned) {
            boxes.push_back(text);
            return IDOK;
        });
    }
    ~ProgramFolder()
    {
        SetMsgBoxHook(nullptr);
        SetAppDir(m_oldDir);
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::string WriteFile(const std::string& name, const std::string& text) const
    {
        std::string p = root + "/" + name;
        fs::create_directories(fs::path(p).parent_path());
        FILE* f = std::fopen(p.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        return p;
    }

    std::string root;
    std::vector<std::string> boxes;

private:
    std::string m_oldDir;
};

// A data buffer in memory with fixed regions, for the code that only needs
// the interface. Records every write it is given.
class MemBuffer : public IDataBuffer {
public:
    struct WriteCall {
        uint64_t address;
        std::vector<uint8_t> bytes;
    };
    MemBuffer(uint64_t size = 0, uint8_t erase = 0xFF) : m_size(size), m_erase(erase) {}

    void AddRegion(const char* name, uint64_t start, uint64_t end, uint8_t init = 0xFF)
    {
        BufferInfoExt r;
        r.name = name;
        r.start = start;
        r.end = end;
        r.initValue = init;
        regions.push_back(r);
    }
    uint64_t Read(uint64_t address, void* data, uint64_t length) override
    {
        auto* p = static_cast<uint8_t*>(data);
        std::memset(p, m_erase, length);
        if (length == 0) return 0;
        uint64_t last = address + length - 1, n = 0;
        if (regions.empty()) {
            n = address < m_size ? std::min(last, m_size - 1) - address + 1 : 0;
        } else {
            for (const auto& r : regions) {
                uint64_t from = std::max(address, r.start), to = std::min(last, r.end);
                if (from <= to) n += to - from + 1;
            }
        }
        for (auto it = bytes.lower_bound(address); it != bytes.end() && it->first <= last; ++it)
            if (InRegion(it->first)) p[it->first - address] = it->second;
        return n;
    }
    uint64_t Write(uint64_t address, const void* data, uint64_t length) override
    {
        auto* p = static_cast<const uint8_t*>(data);
        writes.push_back({address, std::vector<uint8_t>(p, p + length)});
        if (failWritesFrom && writes.size() >= failWritesFrom) return 0;
        uint64_t n = 0;
        for (uint64_t i = 0; i < length; ++i) {
            if (regions.empty() || InRegion(address + i)) {
                bytes[address + i] = p[i];
                ++n;
            }
        }
        return n;
    }
    int InitBuffer(uint64_t, uint32_t) override { return 0; }
    void* GetALVMap(uint32_t) override { return nullptr; }
    uint64_t GetSize() override { return m_size; }
    int GetBufferInfoList(std::list<BufferInfoExt>* list) override
    {
        if (failList) return -1;
        for (const auto& r : regions) list->push_back(r);
        return 0;
    }
    bool InRegion(uint64_t a) const
    {
        for (const auto& r : regions)
            if (a >= r.start && a <= r.end) return true;
        return regions.empty() && a < m_size;
    }
    std::vector<BufferInfo> Regions() const
    {
        std::vector<BufferInfo> v;
        for (const auto& r : regions) v.push_back({r.name, r.start, r.end});
        return v;
    }

    uint64_t m_size;
    uint8_t m_erase;
    std::vector<BufferInfoExt> regions;
    std::map<uint64_t, uint8_t> bytes;
    std::vector<WriteCall> writes;
    size_t failWritesFrom = 0;   // 1-based write call from which writes fail
    bool failList = false;
};

} // namespace buftest
