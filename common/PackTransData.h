// One frame of the serial-number server protocol in memory. On the wire a
// frame is: tag high byte, tag low byte, message type, payload length (u32
// little-endian), the payload, and an 8-bit sum of everything before it.
// The client tags its frames 0x4353 ("CS"), the server 0x5343 ("SC");
// neither end tests the tag of what it receives. A frame is at most 4096
// bytes, so a payload at most 4088.
#pragma once

#include "common/platform/CString.h"

#include <cstdint>
#include <vector>

class CSerial;

// Message types.
enum : uint8_t {
    REQUEST_CHECH_SN_C2S = 0x01,
    SEND_SN_CHECK_RET_S2C = 0x02,
    MSG_HEART_BEAT = 0x03,
    REQUEST_CHECK_SN_BY_UID_C2S = 0x04,
    SN_CHECK_Ret_BY_UID_S2C = 0x05,
    CHECK_REPEAT_UID_C2S = 0x06,
    CHECK_REPEAT_UID_S2C = 0x07,
    SERVER_INSERT_DB_RESULT_S2C = 0x08,
    GET_PARA_C2S = 0x30,
    SEND_PARA_S2C = 0x31,
    CREATE_SN_FILE_C2S = 0x40,
    INSERT_DB_C2S = 0x41,
};

constexpr uint16_t kSNClientTag = 0x4353;
constexpr uint16_t kSNServerTag = 0x5343;
constexpr uint32_t kSNFrameMax = 4096;
constexpr uint32_t kSNFrameOverhead = 8;
constexpr uint32_t kSNPayloadMax = kSNFrameMax - kSNFrameOverhead;

class PackTransData {
public:
    uint16_t tag = 0;
    uint8_t pdu = 0;
    uint32_t length = 0;
    std::vector<uint8_t> payload;
    uint8_t checksum = 0;

    // Replaces the record by a new frame; false when the copy cannot be had.
    bool Set(uint16_t newTag, uint8_t newPdu, const void* data, uint32_t newLength);
    // The sum of the seven header bytes and the payload, modulo 256.
    uint8_t CalcChecksum() const;
    // Stores the checksum and appends the frame to the stream; false when the
    // length announces bytes that the record does not hold.
    bool Serial(CSerial& stream);
    // Reads one frame from the stream: true when it is whole and its
    // checksum matches. Otherwise the record is left cleared.
    bool UnSerial(CSerial& stream);
    void Clear();
    // The payload as text: its bytes up to the first zero or its end.
    CString PayloadText() const;
};
