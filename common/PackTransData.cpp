/*
 * Holds one protocol frame and converts it to and from a byte stream. Set fills the record and
 * Serial writes it with a fresh checksum; UnSerial reads a frame back and keeps it only when
 * CalcChecksum agrees. The fields are public, so length and the payload's size can differ, and the
 * methods that use both guard against that.
 */
#include "PackTransData.h"

#include "CSerial.h"

#include <cstring>
#include <new>

bool PackTransData::Set(uint16_t newTag, uint8_t newPdu, const void* data, uint32_t newLength)
{
    Clear();
    if (newLength && !data) return false;
    try {
        payload.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + newLength);
    } catch (const std::bad_alloc&) {
        Clear();
        return false;
    }
    tag = newTag;
    pdu = newPdu;
    length = newLength;
    return true;
}

uint8_t PackTransData::CalcChecksum() const
{
    // With tag 0x4353, type 3 and no payload the sum is 43+53+03 = 99 hex. Adding the length byte
    // by byte makes the result independent of byte order.
    uint32_t sum = uint32_t(tag >> 8) + uint32_t(tag & 0xFF) + pdu;
    for (int i = 0; i < 4; ++i) sum += (length >> (8 * i)) & 0xFF;
    const size_t n = length < payload.size() ? length : payload.size();
    for (size_t i = 0; i < n; ++i) sum += payload[i];
    return uint8_t(sum);
}

bool PackTransData::Serial(CSerial& stream)
{
    if (length > payload.size()) return false;
    checksum = CalcChecksum();
    stream << uint8_t(tag >> 8) << uint8_t(tag & 0xFF) << pdu << length;
    if (length) stream.SerialInBuff(length, payload.data());
    stream << checksum;
    return true;
}

bool PackTransData::UnSerial(CSerial& stream)
{
    Clear();
    if (stream.GetLength() < kSNFrameOverhead) return false;
    const uint8_t* p = stream.GetData();
    // The length is read in place, taking nothing from the stream. The sum below needs 64 bits: in
    // 32 bits an announced 0xFFFFFFFF plus 8 would wrap to 7 and pass.
    uint32_t announced = uint32_t(p[3]) | uint32_t(p[4]) << 8 | uint32_t(p[5]) << 16 | uint32_t(p[6]) << 24;
    // The length is checked against the bytes there before anything is
    // allocated for it.
    if (uint64_t(announced) + kSNFrameOverhead > stream.GetLength()) return false;
    try {
        uint8_t hi = 0, lo = 0;
        stream >> hi >> lo >> pdu >> length;
        tag = uint16_t(hi << 8 | lo);
        payload.resize(length);
        if (length) stream.SerialOutBuff(length, payload.data());
        stream >> checksum;
    } catch (...) {
        // Takes in a failed resize as well as a failed stream read.
        Clear();
        return false;
    }
    if (checksum != CalcChecksum()) {
        Clear();
        return false;
    }
    return true;
}

void PackTransData::Clear()
{
    tag = 0;
    pdu = 0;
    length = 0;
    checksum = 0;
    // Swapping with an empty vector also releases the memory, which clear() would keep.
    std::vector<uint8_t>().swap(payload);
}

CString PackTransData::PayloadText() const
{
    const size_t n = length < payload.size() ? length : payload.size();
    const void* zero = n ? std::memchr(payload.data(), 0, n) : nullptr;
    size_t len = zero ? size_t(static_cast<const uint8_t*>(zero) - payload.data()) : n;
    return CString(std::string(reinterpret_cast<const char*>(payload.data()), len));
}
