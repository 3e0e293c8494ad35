// The network programmer's messages: a 36-byte header (the command name,
// ASCII, zero-padded to 32 bytes with at most 31 characters; the payload
// size, u32 little-endian) followed by the payload.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kNetMsgHeaderSize = 36;
constexpr uint32_t kNetMsgNameSize = 32;
// A device message announcing more than this is refused before anything is
// allocated for it: no answer of the programmer comes near it.
constexpr uint32_t kNetMsgMaxPayload = 64u << 20;
// Project data goes in WriteData messages of at most this many bytes.
constexpr uint32_t kNetWriteChunk = 0x200000;

// Header and payload in one block; empty when the name does not fit.
std::vector<uint8_t> BuildNetMessage(const std::string& name, const void* payload, uint32_t size);
// The name (up to its first zero, never beyond 31 characters) and the
// payload size of a 36-byte header.
void ParseNetHeader(const uint8_t* header, std::string& name, uint32_t& size);
