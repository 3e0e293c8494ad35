/*
 * Packs and unpacks the fixed header in front of each message payload, with the size written low
 * byte first: 0x200000 becomes 00 00 20 00.
 */
#include "NetProgMessage.h"

#include "common/CSerial.h"

#include <cstring>

std::vector<uint8_t> BuildNetMessage(const std::string& name, const void* payload, uint32_t size)
{
    if (name.size() >= kNetMsgNameSize || std::memchr(name.data(), 0, name.size())) return {};
    std::vector<uint8_t> msg(kNetMsgHeaderSize + size_t(size), 0);
    std::memcpy(msg.data(), name.data(), name.size());
    for (int i = 0; i < 4; ++i) msg[kNetMsgNameSize + i] = uint8_t(size >> (8 * i));
    if (size) std::memcpy(msg.data() + kNetMsgHeaderSize, payload, size);
    return msg;
}

void ParseNetHeader(const uint8_t* header, std::string& name, uint32_t& size)
{
    CSerial in(header, kNetMsgHeaderSize);
    char raw[kNetMsgNameSize];
    in.SerialOutBuff(kNetMsgNameSize, raw);
    in >> size;
    // The limit of 31 ends the name inside raw even when the field holds no zero.
    name.assign(raw, strnlen(raw, kNetMsgNameSize - 1));
}
