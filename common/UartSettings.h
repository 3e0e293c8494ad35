// The serial line of an automatic handler: its settings record and the
// record a line travels in between the port, its listeners and the reply
// slot. Plain data, shared with the handler plug-in.
#pragma once

#include <cstdint>
#include <vector>

struct UartSettings {
    int32_t port = 0;          // COM port number (1 = COM1)
    uint32_t baud = 115200;
    uint16_t parity = 1;       // 0 none, 1 odd, 2 even, 3 mark, 4 space
    uint16_t stopBits = 0;     // 0 one, 1 one and a half, 2 two
    uint16_t dataBits = 8;
    uint16_t handshake = 0;    // 0 none, 1 CTS/RTS, 2 CTS/DTR, 3 DSR/RTS, 4 DSR/DTR, 5 XON/XOFF
    int32_t timeout = 0;       // reply timeout in ms; 0 waits without limit
    int32_t retries = 0;       // repeats after a failed exchange
    int32_t retryWait = 0;     // pause in ms before a repeat
};

constexpr int32_t kUartPackSend = 0x10000;   // data being sent
constexpr int32_t kUartPackRecv = 0x20000;   // line received

struct UartPackage {
    int32_t kind = 0;
    int32_t status = 0;    // 0, or a package error
    std::vector<uint8_t> bytes;
    // A received line: the writes that had begun on the port when the
    // reader took its first byte (a line begun before a request went out
    // cannot be its reply).
    uint64_t writesBefore = 0;
};
