// Reads a serial-number data file (".snbin", "tmp.bin") by the offsets of its
// layout, without the writer's code: the 256-byte header, the info JSON
// text and the data area. JsonKeys lists the member names of a JSON text in
// the order they are written, for tests of the order readers rely on.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace support {

struct SNDataFile {
    bool ok = false;              // header whole, "QJSN", info and data inside the file
    uint32_t headerSize = 0;      // offset 0
    uint32_t version = 0;         // offset 8
    uint32_t recordLength = 0;    // offset 12
    uint64_t infoOffset = 0;      // offset 16
    uint64_t infoLength = 0;      // offset 24
    uint64_t dataOffset = 0;      // offset 32
    uint64_t dataBytes = 0;       // offset 40
    std::string info;
    std::vector<uint8_t> data;    // from the data offset to the end of the file
};

inline uint64_t LittleEndian(const uint8_t* p, int bytes)
{
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

inline SNDataFile ReadSNDataFile(const std::vector<uint8_t>& bytes)
{
    SNDataFile f;
    if (bytes.size() < 256) return f;
    const uint8_t* p = bytes.data();
    f.headerSize = uint32_t(LittleEndian(p, 4));
    f.version = uint32_t(LittleEndian(p + 8, 4));
    f.recordLength = uint32_t(LittleEndian(p + 12, 4));
    f.infoOffset = LittleEndian(p + 16, 8);
    f.infoLength = LittleEndian(p + 24, 8);
    f.dataOffset = LittleEndian(p + 32, 8);
    f.dataBytes = LittleEndian(p + 40, 8);
    if (std::memcmp(p + 4, "QJSN", 4) != 0 || f.infoOffset > bytes.size() ||
        f.infoLength > bytes.size() - f.infoOffset || f.dataOffset > bytes.size())
        return f;
    f.info.assign(reinterpret_cast<const char*>(p + f.infoOffset), size_t(f.infoLength));
    f.data.assign(bytes.begin() + long(f.dataOffset), bytes.end());
    f.ok = true;
    return f;
}

// Every member name of the text in written order, nested ones included: a
// quoted string followed, after blanks, by a colon.
inline std::vector<std::string> JsonKeys(const std::string& text)
{
    std::vector<std::string> keys;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '"') continue;
        std::string s;
        size_t j = i + 1;
        for (; j < text.size() && text[j] != '"'; ++j) {
            if (text[j] == '\\' && j + 1 < text.size()) ++j;
            s += text[j];
        }
        size_t k = j + 1;
        while (k < text.size() && (text[k] == ' ' || text[k] == '\t' || text[k] == '\r' || text[k] == '\n')) ++k;
        if (k < text.size() && text[k] == ':') keys.push_back(s);
        i = j;
    }
    return keys;
}

} // namespace support
