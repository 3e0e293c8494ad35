// The message and progress sink handed to the chip checksum libraries,
// which are loaded at run time and call it by slot: the order of the
// operations and their argument lists are fixed at that boundary. Every
// operation answers a 32-bit value; "text" is a zero-terminated 8-bit string.
#pragma once

#include <cstdint>

class IOutput {
public:
    virtual ~IOutput() = default;
    virtual int Info(const char* text) = 0;
    virtual int Print(int level, const char* text) = 0;
    virtual int Warning(const char* text) = 0;
    virtual int Error(const char* text) = 0;
    virtual int Message(const char* text) = 0;
    virtual int Reserved6(uint32_t arg) = 0;
    virtual int SetProgress(uint32_t total) = 0;
    virtual int SetProgPos(uint32_t position) = 0;
    virtual int Reserved9() = 0;
    virtual int Reserved10() = 0;
    virtual int Message2(const char* text) = 0;
    virtual int Reserved12(uint32_t a, uint32_t b) = 0;
};
