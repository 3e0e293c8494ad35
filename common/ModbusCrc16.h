// CRC-16/MODBUS (reflected polynomial 0xA001, initial 0xFFFF, no final XOR).
#pragma once

#include <cstddef>
#include <cstdint>

// The CRC with its low byte in the high half: writing the result high byte
// first gives the Modbus order on the line (CRC low byte first). At most 255
// bytes are taken.
uint16_t ModbusCrc16(const uint8_t* data, size_t length);
