/*
 * Recognises scan replies, converts device records to and from SITEINFO, and builds the scan query
 * and set packets. One table of text fields drives both directions: parsing reads the record front
 * to back as a stream, while building writes each text at its offset in a zeroed buffer. The
 * status, DHCP and settings fields are handled outside the table.
 */
#include "DeviceRecord.h"
#include "common/CSerial.h"
#include "common/ReturnCodes.h"

#include <cstring>

namespace {
struct TextField {
    uint32_t offset;
    uint32_t size;
    CString SITEINFO::*field;
};

// Keep the rows in record order: parsing takes them one after another and uses only the sizes, so
// a swapped row would fill the wrong members. No size may exceed 64, the length of the parser's
// field buffer.
const TextField kTexts[] = {
    {DEVREC_SN, 16, &SITEINFO::strSN},
    {DEVREC_ALIAS, 64, &SITEINFO::strAlias},
    {DEVREC_TYPE, 64, &SITEINFO::strType},
    {DEVREC_ENTER_MODE, 16, &SITEINFO::strEnterMode},
    {DEVREC_FW_VERSION, 16, &SITEINFO::strFwVersion},
    {DEVREC_FW_DATE, 16, &SITEINFO::strFwDate},
    {DEVREC_SVN, 16, &SITEINFO::strSvnVersion},
    {DEVREC_BOOT, 16, &SITEINFO::strBootVersion},
    {DEVREC_FLASH, 16, &SITEINFO::strFlashSize},
    {DEVREC_HW_VERSION, 64, &SITEINFO::strHwVersion},
    {DEVREC_MAC, 32, &SITEINFO::strMAC},
    {DEVREC_IP, 32, &SITEINFO::strIP},
    {DEVREC_NETMASK, 32, &SITEINFO::strNetMask},
    {DEVREC_GATEWAY, 32, &SITEINFO::strGateway},
    {DEVREC_DNS, 32, &SITEINFO::strDNS},
    {DEVREC_PC_IP, 32, &SITEINFO::strPCIP},
    {DEVREC_PC_NAME, 64, &SITEINFO::strPCName},
};

// A fixed text field: up to its first zero, or the whole field when the
// peer left no zero in it.
CString FieldText(const uint8_t* field, uint32_t size)
{
    const void* end = std::memchr(field, 0, size);
    const size_t n = end ? size_t(static_cast<const uint8_t*>(end) - field) : size;
    return CString(std::string(reinterpret_cast<const char*>(field), n));
}

// Stores the low byte first, so 590 becomes 4E 02 00 00. The buffer must already reach four bytes
// past the offset.
void PutWord(std::vector<uint8_t>& out, uint32_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out[at + uint32_t(i)] = uint8_t(v >> (8 * i));
}
} // namespace

bool IsScanReply(const uint8_t* data, size_t length)
{
    // 604 is 12 header bytes, the 588-byte record and 4 more, so an accepted reply holds a whole
    // record.
    if (!data || length < 604) return false;
    CSerial s(data, 12);
    uint32_t a = 0, b = 0, c = 0;
    s >> a >> b >> c;
    return a == 1 && b == 0 && c == kDevRecSize;
}

int ParseDeviceRecord(const uint8_t* record, size_t length, SITEINFO* site)
{
    if (!record || !site || length < kDevRecSize) return rcode::link::kSerialFailed;
    try {
        // The whole record through the bounds-checked stream, one field
        // after the other.
        CSerial s(record, kDevRecSize);
        // The fields lie back to back; the status word sits between the
        // enter mode and the firmware version.
        uint8_t field[64];
        for (const auto& t : kTexts) {
            // The enter mode ends at 144 + 16 = 160, so the four status bytes must be consumed
            // before the firmware version at 164.
            if (t.offset == DEVREC_FW_VERSION) {
                uint32_t status = 0;
                s >> status;
                site->SetStatus(status);
            }
            s.SerialOutBuff(t.size, field);
            site->*(t.field) = FieldText(field, t.size);
        }
        s >> site->dwDHCP;
        uint8_t block[sizeof(SiteSettingBlock)];
        s.SerialOutBuff(sizeof block, block);
        std::memcpy(&site->settings, block, sizeof block);
    } catch (const CQJException&) {
        return rcode::link::kSerialFailed;
    }
    return rcode::kOk;
}

CString DeviceRecordSN(const uint8_t* record, size_t length)
{
    // Needs only the first field, so a buffer too short for a full parse still yields the serial
    // number.
    if (!record || length < 16) return CString();
    return FieldText(record, 16);
}

std::vector<uint8_t> BuildDeviceRecord(const SITEINFO& site)
{
    std::vector<uint8_t> out(kDevRecSize, 0);
    for (const auto& t : kTexts) {
        const CString& v = site.*(t.field);
        // One byte is kept for the zero already in the buffer: a 20-character serial number goes
        // out as 15 characters and a zero.
        const size_t n = std::min<size_t>(size_t(v.GetLength()), t.size - 1);
        std::memcpy(out.data() + t.offset, v.GetString(), n);
    }
    PutWord(out, DEVREC_STATUS, site.Status());
    PutWord(out, DEVREC_DHCP, site.dwDHCP);
    std::memcpy(out.data() + DEVREC_SETTINGS, &site.settings, sizeof site.settings);
    return out;
}

std::vector<uint8_t> BuildScanQuery()
{
    std::vector<uint8_t> out(16, 0);
    PutWord(out, 4, 2);
    return out;
}

std::vector<uint8_t> BuildSetPacket(uint8_t netFlag, const uint8_t* record)
{
    std::vector<uint8_t> out(606, 0);
    PutWord(out, 4, 3);
    // 590 counts the two flag bytes and the 588-byte record. The record runs from 14 to 602,
    // leaving four zero bytes; a null record leaves its area zero.
    PutWord(out, 8, 590);
    out[12] = 1;
    out[13] = netFlag;
    if (record) std::memcpy(out.data() + 14, record, kDevRecSize);
    return out;
}
