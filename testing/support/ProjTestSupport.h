// Helpers of the project tests: a log sink that keeps the lines, a private
// temporary folder per test, small file helpers.
#pragma once

#include "common/CBaseView.h"
#include "common/CLogMsg.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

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
        std::lock_guard<std::mutex> l(m_mx);
        m_lines.emplace_back(level, buf);
    }
    void SetProgress(uint32_t, uint32_t) override {}

    bool Has(const std::string& text, int level = -1) const
    {
        std::lock_guard<std::mutex> l(m_mx);
        for (const auto& [lv, line] : m_lines)
            if (line.find(text) != std::string::npos && (level < 0 || lv == level)) return true;
        return false;
    }
    size_t Count() const
    {
        std::lock_guard<std::mutex> l(m_mx);
        return m_lines.size();
    }
    void Clear()
    {
        std::lock_guard<std::mutex> l(m_mx);
        m_lines.clear();
    }

private:
    mutable std::mutex m_mx;
    std::vector<std::pair<int, std::string>> m_lines;
};

// A program folder of a test gets the buffer library of the build beside it
// (the project's data buffer loads it from there) and the buffer folder.
inline void ProvideBufferLibrary(const std::string& programFolder, const std::string& bufferFolder)
{
    std::error_code ec;
    const char* bin = std::getenv("MP_BIN_DIR");
    std::filesystem::create_symlink(std::string(bin ? bin : "../bin") + "/DataPane.so",
                                    programFolder + "/DataPane.so", ec);
    std::filesystem::create_directories(bufferFolder, ec);
}

class TempDir {
public:
    TempDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "mp_proj_XXXXXX").string();
        if (char* p = ::mkdtemp(tmpl.data())) m_path = p;
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    const std::string& str() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline uint32_t LE32(const std::vector<uint8_t>& b, size_t off)
{
    return uint32_t(b[off]) | uint32_t(b[off + 1]) << 8 | uint32_t(b[off + 2]) << 16 | uint32_t(b[off + 3]) << 24;
}

// The folder the build puts the demo chip databases in: <bin>/../Pylon.
inline std::string DemoPylonDir()
{
    const char* bin = std::getenv("MP_BIN_DIR");
    return std::string(bin ? bin : "../bin") + "/../Pylon";
}
