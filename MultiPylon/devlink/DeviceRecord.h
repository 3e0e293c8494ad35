// The packets of the network scan and the 588-byte device record they carry.
//
// Query (16 bytes, u32 words): 0, 2, 0, 0.
// Reply (604 bytes): u32 1, u32 0, u32 588, the device record, 4 bytes.
// Set packet (606 bytes): u32 0, u32 3, u32 590, u8 1, u8 network flag, the
// device record, 4 zero bytes.
//
// Device record: zero-terminated texts in fixed fields - serial number 16,
// alias 64, type 64, enter mode 16; u32 status; firmware version 16,
// firmware date 16, SVN version 16, boot version 16, flash size 16, hardware
// version 64, MAC 32, IP 32, net mask 32, gateway 32, DNS 32, PC IP 32, PC
// name 64; u32 DHCP; the 20-byte settings block.
#pragma once

#include "SITEINFO.h"

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint32_t kDevRecSize = 588;

// Offsets of the device record's fields.
enum : uint32_t {
    DEVREC_SN = 0,
    DEVREC_ALIAS = 16,
    DEVREC_TYPE = 80,
    DEVREC_ENTER_MODE = 144,
    DEVREC_STATUS = 160,
    DEVREC_FW_VERSION = 164,
    DEVREC_FW_DATE = 180,
    DEVREC_SVN = 196,
    DEVREC_BOOT = 212,
    DEVREC_FLASH = 228,
    DEVREC_HW_VERSION = 244,
    DEVREC_MAC = 308,
    DEVREC_IP = 340,
    DEVREC_NETMASK = 372,
    DEVREC_GATEWAY = 404,
    DEVREC_DNS = 436,
    DEVREC_PC_IP = 468,
    DEVREC_PC_NAME = 500,
    DEVREC_DHCP = 564,
    DEVREC_SETTINGS = 568,
};

// True when a received reply is one the scan takes: at least 604 bytes and
// the words 1, 0, 588 in front.
bool IsScanReply(const uint8_t* data, size_t length);
// The device record of an accepted reply.
inline const uint8_t* ScanReplyRecord(const uint8_t* reply) { return reply + 12; }

// Fills the record's fields from a device record (length must be at least
// 588): texts, status, DHCP and the settings block. 0, or -15 when the
// record is short.
int ParseDeviceRecord(const uint8_t* record, size_t length, SITEINFO* site);
// The serial number of a device record (its first field), or empty.
CString DeviceRecordSN(const uint8_t* record, size_t length);
// The device record of a site record. A text longer than its field is cut
// so that the field still ends with a zero.
std::vector<uint8_t> BuildDeviceRecord(const SITEINFO& site);

std::vector<uint8_t> BuildScanQuery();
std::vector<uint8_t> BuildSetPacket(uint8_t netFlag, const uint8_t* record);
