// Frames of the PLC's programming-port protocol, as the PLC control sends
// and reads them. A request is STX, a command, a 4-digit address, a 2-digit
// byte count, for writes the data, ETX, and a 2-digit checksum: the low byte
// of the sum of every byte after STX up to and including ETX. Every number
// is upper-case hexadecimal ASCII; a 16-bit register is two bytes, low byte
// first. A read is answered STX, the data, ETX, checksum; a write ACK; a
// refused request NAK.
#pragma once

#include "common/platform/CString.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class PlcFrame {
public:
    static constexpr uint8_t kSTX = 0x02;
    static constexpr uint8_t kETX = 0x03;
    static constexpr uint8_t kENQ = 0x05;
    static constexpr uint8_t kACK = 0x06;
    static constexpr uint8_t kNAK = 0x15;

    // One kind of device the program reads and writes: names "<prefix><n>"
    // for n in [first, last], byte address base + stride * n, read and
    // written with these commands. The table of them is the one place to
    // correct against a real PLC.
    struct DeviceKind {
        const char* prefix;
        int first;
        int last;
        uint16_t base;
        uint16_t stride;
        const char* readCommand;
        const char* writeCommand;
    };
    // Bytes one frame carries at most (the byte count field is one byte;
    // the PLC takes no more than this in one request).
    static constexpr uint32_t kMaxFrameBytes = 64;
    // Bytes of one register: reads and writes move whole registers.
    static constexpr uint32_t kRegisterBytes = 2;

    // The kind and register number of a device name ("D800"); false for a
    // name outside the table.
    static bool ParseDevice(const CString& device, const DeviceKind** kind, int* number);
    // Byte address of register `number` of the kind.
    static uint16_t Address(const DeviceKind& kind, int number) { return uint16_t(kind.base + kind.stride * number); }

    static std::vector<uint8_t> ReadRequest(const DeviceKind& kind, uint16_t address, uint8_t bytes);
    static std::vector<uint8_t> WriteRequest(const DeviceKind& kind, uint16_t address, const uint8_t* data,
                                             uint8_t bytes);

    enum Answer {
        kComplete = 0,     // a whole answer, checked
        kIncomplete = 1,   // more bytes are needed
        kRefused = -1,     // NAK
        kBadChecksum = -2, // the checksum does not match the bytes
        kMalformed = -3,   // not an answer of this protocol, or not of the size asked
    };
    // An answer to a read of `bytes` bytes as far as it has come; on
    // kComplete the data bytes are in `data`. Reads through a bounds-checked
    // reader: any bytes are taken.
    static int ParseReadAnswer(const uint8_t* answer, size_t length, uint32_t bytes, std::vector<uint8_t>& data);
    // The number of data bytes of a whole read answer that passes its
    // checks (of any size a frame carries); -1 for anything else.
    static int WholeReadAnswerBytes(const uint8_t* answer, size_t length);
    // The answer to a write: kComplete for ACK, kRefused for NAK, kIncomplete
    // for nothing yet, kMalformed for anything else.
    static int ParseWriteAnswer(const uint8_t* answer, size_t length);

    // The low byte of the sum of the bytes.
    static uint8_t Checksum(const uint8_t* bytes, size_t length);
    // Two upper-case hexadecimal digits of a byte, appended.
    static void PutHex(std::vector<uint8_t>& out, uint8_t value);
    // The byte of two hexadecimal digits (either case); false for others.
    static bool GetHex(uint8_t high, uint8_t low, uint8_t* value);
};
