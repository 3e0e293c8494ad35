/*
 * Builds request frames for the PLC's programming port and checks the answers to them. ParseDevice
 * turns a device name into a table entry and a number, from which the caller gets the byte address
 * for ReadRequest or WriteRequest; both put the same head and tail around their content. The
 * parsers keep no state between calls, so after kIncomplete the caller must pass everything
 * received so far again, not just the new bytes.
 */
#include "PlcFrame.h"

#include "common/CQJException.h"
#include "common/CSerial.h"

#include <cstdlib>
#include <cstring>

namespace {

// Data registers D0-D7999: extended read and write, two bytes a register
// from byte address 0x4000.
const PlcFrame::DeviceKind kDevices[] = {
    {"D", 0, 7999, 0x4000, 2, "E00", "E10"},
};

const char kDigits[] = "0123456789ABCDEF";

// STX, command, address, count: the head every request starts with.
std::vector<uint8_t> Head(const char* command, uint16_t address, uint8_t bytes, size_t room)
{
    std::vector<uint8_t> out;
    out.reserve(room);
    out.push_back(PlcFrame::kSTX);
    out.insert(out.end(), command, command + std::strlen(command));
    PlcFrame::PutHex(out, uint8_t(address >> 8));
    PlcFrame::PutHex(out, uint8_t(address));
    PlcFrame::PutHex(out, bytes);
    return out;
}

// ETX and the checksum over everything after STX.
void Tail(std::vector<uint8_t>& out)
{
    out.push_back(PlcFrame::kETX);
    // The sum starts at index 1 to leave out STX and runs after ETX is appended, so that ETX
    // counts.
    PlcFrame::PutHex(out, PlcFrame::Checksum(out.data() + 1, out.size() - 1));
}

} // namespace

bool PlcFrame::ParseDevice(const CString& device, const DeviceKind** kind, int* number)
{
    const std::string name = device.str();
    for (const DeviceKind& k : kDevices) {
        const size_t n = std::strlen(k.prefix);
        // At most five digits may follow the prefix, which keeps value far from overflow. Leading
        // zeros pass: "D0800" is register 800.
        if (name.size() <= n || name.size() > n + 5 || name.compare(0, n, k.prefix) != 0) continue;
        int value = 0;
        for (size_t i = n; i < name.size(); ++i) {
            if (name[i] < '0' || name[i] > '9') return false;
            value = value * 10 + (name[i] - '0');
        }
        if (value < k.first || value > k.last) return false;
        *kind = &k;
        *number = value;
        return true;
    }
    return false;
}

std::vector<uint8_t> PlcFrame::ReadRequest(const DeviceKind& kind, uint16_t address, uint8_t bytes)
{
    // Reading D800, one register, asks for 2 bytes at 0x4000 + 2 * 800 = 0x4640: STX, "E00",
    // "4640", "02", ETX, "D8", 13 bytes in all.
    std::vector<uint8_t> out = Head(kind.readCommand, address, bytes, 16);
    Tail(out);
    return out;
}

std::vector<uint8_t> PlcFrame::WriteRequest(const DeviceKind& kind, uint16_t address, const uint8_t* data,
                                            uint8_t bytes)
{
    std::vector<uint8_t> out = Head(kind.writeCommand, address, bytes, 16 + 2u * bytes);
    // Bytes go out in the order given, so the caller must already have put each register's low
    // byte first.
    for (uint8_t i = 0; i < bytes; ++i) PutHex(out, data[i]);
    Tail(out);
    return out;
}

int PlcFrame::ParseReadAnswer(const uint8_t* answer, size_t length, uint32_t bytes, std::vector<uint8_t>& data)
{
    // Cleared up front, so data stays empty for every result but kComplete.
    data.clear();
    if (!answer || length == 0) return kIncomplete;
    if (answer[0] == kNAK) return length == 1 ? kRefused : kMalformed;
    if (answer[0] != kSTX) return kMalformed;
    // Data digits are never ETX: the first ETX ends the data.
    const void* etx = std::memchr(answer + 1, kETX, length - 1);
    // STX, two digits a byte, ETX and two checksum digits: 8 bytes for a 2-byte read.
    const size_t whole = 1 + 2 * size_t(bytes) + 3;
    // Without an ETX a short answer may still be on its way, but one of full length should have
    // shown it already.
    if (!etx) return length < whole ? kIncomplete : kMalformed;
    const size_t etxAt = size_t(static_cast<const uint8_t*>(etx) - answer);
    if (length < etxAt + 3) return kIncomplete;
    // Fewer or more data digits than asked for, or bytes behind the answer.
    if (etxAt != 1 + 2 * size_t(bytes) || length != whole) return kMalformed;
    try {
        CSerial in(answer, uint32_t(length));
        uint8_t stx = 0, end = 0, high = 0, low = 0, sum = 0;
        in >> stx;
        // Decoded into a local vector, so bytes that fail a later check never reach data.
        std::vector<uint8_t> out(bytes);
        for (uint32_t i = 0; i < bytes; ++i) {
            in >> high >> low;
            if (!GetHex(high, low, &out[i])) return kMalformed;
        }
        in >> end >> high >> low;
        if (!GetHex(high, low, &sum)) return kMalformed;
        // From index 1, etxAt bytes run up to and including ETX, the same span Tail sums.
        if (sum != Checksum(answer + 1, etxAt)) return kBadChecksum;
        data.swap(out);
        return kComplete;
    } catch (const CQJException&) {
        return kMalformed;
    }
}

int PlcFrame::WholeReadAnswerBytes(const uint8_t* answer, size_t length)
{
    if (!answer || length < 4) return -1;
    const void* etx = std::memchr(answer + 1, kETX, length - 1);
    if (!etx) return -1;
    const size_t digits = size_t(static_cast<const uint8_t*>(etx) - answer) - 1;
    // The size is worked out from where ETX stands: at index 9 there are 8 digits, so 4 bytes.
    // ParseReadAnswer then checks the first byte, the total length and the checksum against that
    // size.
    if (digits == 0 || digits % 2 || digits / 2 > kMaxFrameBytes) return -1;
    std::vector<uint8_t> data;
    return ParseReadAnswer(answer, length, uint32_t(digits / 2), data) == kComplete ? int(digits / 2) : -1;
}

int PlcFrame::ParseWriteAnswer(const uint8_t* answer, size_t length)
{
    if (!answer || length == 0) return kIncomplete;
    // Two ACKs in one buffer are malformed, so the caller must pass replies one at a time.
    if (length != 1) return kMalformed;
    if (answer[0] == kACK) return kComplete;
    return answer[0] == kNAK ? kRefused : kMalformed;
}

uint8_t PlcFrame::Checksum(const uint8_t* bytes, size_t length)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < length; ++i) sum += bytes[i];
    // The cast keeps the low eight bits: a sum of 0x1D8 gives 0xD8.
    return uint8_t(sum);
}

void PlcFrame::PutHex(std::vector<uint8_t>& out, uint8_t value)
{
    out.push_back(uint8_t(kDigits[value >> 4]));
    out.push_back(uint8_t(kDigits[value & 15]));
}

bool PlcFrame::GetHex(uint8_t high, uint8_t low, uint8_t* value)
{
    auto digit = [](uint8_t c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    const int h = digit(high), l = digit(low);
    // Both digits are checked before the write, so value is untouched on failure.
    if (h < 0 || l < 0) return false;
    *value = uint8_t(h << 4 | l);
    return true;
}
