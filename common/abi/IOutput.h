// Message and progress sink handed to the chip checksum libraries, which are
// loaded at run time: its slot order and argument lists are fixed at that
// library boundary, so new operations go at the end, never in between.
#pragma once

#include <cstdint>

class IOutput {
public:
    virtual ~IOutput() = default;
    virtual int32_t Info(const char* text) = 0;                 // level 0
    virtual int32_t Print(int32_t level, const char* text) = 0;
    virtual int32_t Warning(const char* text) = 0;              // level 1
    virtual int32_t Error(const char* text) = 0;                // level 2
    virtual int32_t Message(const char* text) = 0;
    virtual int32_t Reserved6(int32_t arg) = 0;
    virtual int32_t SetProgress(int32_t total) = 0;             // range of what follows
    virtual int32_t SetProgPos(int32_t position) = 0;
    virtual int32_t Reserved9() = 0;
    virtual int32_t Reserved10() = 0;
    virtual int32_t Message2(const char* text) = 0;
    virtual int32_t Reserved12(int32_t a, int32_t b) = 0;
};
