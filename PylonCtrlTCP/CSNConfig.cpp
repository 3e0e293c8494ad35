/*
 * Reads serial numbers for a set of chips from a JSON file and packs them into one binary payload.
 * ParseFile loads the text and hands it to ParseText, which checks each member before storing it
 * in m_chips and sets m_adapterCnt last. BuildPayload then writes the first m_adapterCnt chips and
 * compares the outcome with PayloadLength. Parsing must therefore have succeeded before a payload
 * is built.
 */
#include "CSNConfig.h"

#include "common/CSerial.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>

namespace {

// The integer bits of a JSON number; a number outside the 64-bit range
// (or not finite) counts as 0.
uint64_t NumberBits(const cJSON* item)
{
    const double d = item->valuedouble;
    // Converting a double that does not fit the integer type is undefined, so the limits lie
    // slightly inside the ranges of int64_t and uint64_t.
    if (!std::isfinite(d) || d <= -9.2e18 || d >= 1.8e19) return 0;
    // A negative value goes through int64_t to keep its two's complement bits: -1 gives 64 one
    // bits. Fractions are cut, 2.9 gives 2.
    return d < 0 ? uint64_t(int64_t(d)) : uint64_t(d);
}

// A hexadecimal text of at most 64 bits, optionally with 0x; false when it
// holds anything else.
bool HexNumber(const char* text, uint64_t max, uint64_t& out)
{
    const char* p = text;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    // Refuses an empty text and a bare "0x".
    if (!*p) return false;
    uint64_t v = 0;
    for (; *p; ++p) {
        int d;
        if (*p >= '0' && *p <= '9') d = *p - '0';
        else if (*p >= 'a' && *p <= 'f') d = *p - 'a' + 10;
        else if (*p >= 'A' && *p <= 'F') d = *p - 'A' + 10;
        else return false;
        // Tested before the shift so that v cannot exceed max, which must consist of one bits
        // only. For 0xFFFFFFFF the limit is 0x0FFFFFFF: that value may take one more digit,
        // 0x10000000 may not. Leading zeros do not count.
        if (v > (max >> 4)) return false;
        v = v << 4 | uint64_t(d);
    }
    // Written only on success; a refused text leaves out untouched.
    out = v;
    return true;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Lets unique_ptr free the whole tree on every return from ParseText. Node pointers and
// valuestring die with it, so the chips hold copies.
struct JsonFree {
    void operator()(cJSON* j) const { cJSON_Delete(j); }
};

} // namespace

// Also drops the chips read so far, so that no partial list remains, and returns -1 for the caller
// to pass straight on.
int CSNConfig::Missing(const char* member)
{
    m_log.Print(0, "解析Json格式错误: 找不到\"%s\"\r\n", member);
    m_chips.clear();
    return -1;
}

// For a member that is present with the right JSON type but whose content cannot be used.
int CSNConfig::BadMember(const char* member)
{
    m_log.Print(0, "解析Json格式错误: \"%s\"解析错误\r\n", member);
    m_chips.clear();
    return -1;
}

int CSNConfig::ParseFile(const std::string& path)
{
    m_chips.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        m_log.Print(0, "打开文件失败:%s\r\n", path.c_str());
        return -1;
    }
    // Covers the containers filled in ParseText as well as the text itself, so running out of
    // memory there also ends in -1.
    try {
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) return -1;
        return ParseText(text.data(), text.size());
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

int CSNConfig::ParseText(const char* text, size_t length)
{
    m_chips.clear();
    // Stays 0 until the whole text has been accepted.
    m_adapterCnt = 0;
    std::unique_ptr<cJSON, JsonFree> root(cJSON_ParseWithLength(text, length));
    if (!root || !cJSON_IsObject(root.get())) {
        m_log.Print(0, "解析Json格式错误，请确认档案内容是否符合Json规范\r\n");
        return -1;
    }
    const cJSON* adapterCnt = cJSON_GetObjectItemCaseSensitive(root.get(), "AdapterCnt");
    if (!cJSON_IsNumber(adapterCnt)) return Missing("AdapterCnt");
    const cJSON* snGroup = cJSON_GetObjectItemCaseSensitive(root.get(), "SNGroup");
    if (!cJSON_IsNumber(snGroup)) return Missing("SNGroup");
    const cJSON* snInfo = cJSON_GetObjectItemCaseSensitive(root.get(), "SNInfo");
    if (!cJSON_IsArray(snInfo)) return Missing("SNInfo数组");
    const uint8_t count = uint8_t(NumberBits(adapterCnt));
    const uint64_t groups = NumberBits(snGroup);
    // groupCount is filled from a 32-bit cast, so a larger number is refused here instead of being
    // cut.
    if (groups > 0xFFFFFFFFu) return BadMember("SNGroup");

    uint32_t number = 0;
    for (const cJSON* info = snInfo->child; info; info = info->next) {
        Chip chip;
        // Counts from 1 in file order, independent of SKTIdx.
        chip.chipNumber = ++number;
        chip.groupCount = uint32_t(groups);
        const cJSON* idx = cJSON_GetObjectItemCaseSensitive(info, "SKTIdx");
        if (!cJSON_IsNumber(idx)) return Missing("SKTIdx");
        chip.socketIndex = uint8_t(NumberBits(idx));
        const cJSON* sn = cJSON_GetObjectItemCaseSensitive(info, "SN");
        if (!cJSON_IsArray(sn)) {
            m_log.Print(0, "解析Json格式错误: 找不到\"SN\"数组\r\n");
            m_chips.clear();
            return -1;
        }
        const cJSON* item = sn->child;
        // SNGroup decides how many entries are read: with 2, a third entry is ignored. The step to
        // item->next is reached only after the body has found item non-null.
        for (uint64_t j = 0; j < groups; ++j, item = item->next) {
            // Fewer groups than SNGroup: the next one's members are missing.
            if (!item) return Missing("Addr");
            const cJSON* addr = cJSON_GetObjectItemCaseSensitive(item, "Addr");
            if (!cJSON_IsString(addr)) return Missing("Addr");
            Group g;
            if (!HexNumber(addr->valuestring, UINT64_MAX, g.address)) return BadMember("Addr");
            const cJSON* size = cJSON_GetObjectItemCaseSensitive(item, "Size");
            if (!cJSON_IsString(size)) return Missing("Size");
            uint64_t sz = 0;
            // Size is hexadecimal even without a prefix: "10" means 16 bytes and so needs 32
            // digits in Value.
            if (!HexNumber(size->valuestring, 0xFFFFFFFFu, sz)) return BadMember("Size");
            g.size = uint32_t(sz);
            const cJSON* value = cJSON_GetObjectItemCaseSensitive(item, "Value");
            if (!cJSON_IsString(value)) return Missing("Value");
            // Two digits per byte, exactly Size bytes: checked before the
            // bytes are allocated, so a lying Size costs nothing.
            const std::string hex = value->valuestring;
            // The product is taken in 64 bits; in 32 bits a Size of 0x80000000 would wrap to 0 and
            // match an empty Value.
            if (hex.size() != 2 * uint64_t(g.size)) return BadMember("Value");
            try {
                g.data.resize(g.size);
            } catch (const std::bad_alloc&) {
                m_log.Print(0, "分配SNOneGroup失败\r\n");
                m_chips.clear();
                return -1;
            }
            for (uint32_t b = 0; b < g.size; ++b) {
                const int hi = HexDigit(hex[2 * b]), lo = HexDigit(hex[2 * b + 1]);
                if (hi < 0 || lo < 0) return BadMember("Value");
                // Digits are taken in text order, high half first: "A5" gives 10 << 4 | 5 = 0xA5,
                // and the first pair becomes data[0].
                g.data[b] = uint8_t(hi << 4 | lo);
            }
            chip.groups.push_back(std::move(g));
        }
        m_chips.push_back(std::move(chip));
    }
    // The payload announces AdapterCnt chips: the file must describe them.
    if (count > m_chips.size()) return BadMember("AdapterCnt");
    // May be smaller than the number of chips described; the surplus stays in m_chips but is left
    // out of the payload.
    m_adapterCnt = count;
    return 0;
}

// Must mirror BuildPayload: 1 byte for the count, 9 per chip for socket index, chip number and
// group count, 12 per group for address and size, then the data. One chip with one group of 4
// bytes gives 1 + 9 + 12 + 4 = 26.
uint64_t CSNConfig::PayloadLength() const
{
    uint64_t len = 1;
    for (size_t c = 0; c < m_adapterCnt && c < m_chips.size(); ++c) {
        len += 9;
        for (const Group& g : m_chips[c].groups) len += 12 + uint64_t(g.size);
    }
    return len;
}

// An empty vector means failure; it cannot be mistaken for a payload, which holds at least the
// count byte.
std::vector<uint8_t> CSNConfig::BuildPayload() const
{
    const uint64_t length = PayloadLength();
    m_log.Print(0, "SN数据总长度:0x%llX\r\n", static_cast<unsigned long long>(length));
    if (length > 0xFFFFFFFFu - 36) return {};
    CSerial out;
    try {
        out << m_adapterCnt;
        for (size_t c = 0; c < m_adapterCnt && c < m_chips.size(); ++c) {
            const Chip& chip = m_chips[c];
            // The file's socket 1 is sent as 0. The cast is needed because the subtraction yields
            // an int, while the length counts a single byte here.
            out << uint8_t(chip.socketIndex - 1) << chip.chipNumber << chip.groupCount;
            for (const Group& g : chip.groups) {
                out << g.address << g.size;
                // A group of size 0 has no data to point at, so only its address and size are
                // written.
                if (g.size) out.SerialInBuff(g.size, g.data.data());
            }
        }
    } catch (...) {
        return {};
    }
    // Catches a field whose written width no longer agrees with PayloadLength; a change to one
    // needs the same change in the other.
    if (out.GetLength() != length) {
        m_log.Print(0, "SN数据总长度:0x%llX,Offset:0x%X\r\n", static_cast<unsigned long long>(length),
                    out.GetLength());
        return {};
    }
    return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetLength());
}
