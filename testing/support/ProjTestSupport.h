// Helpers of the project tests: the log capture and temporary folder of the
// test support, the buffer library beside a program folder, byte-file helpers.
#pragma once

#include "LogCapture.h"
#include "TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using support::LogCapture;
using support::TempDir;
using support::WriteFile;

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
