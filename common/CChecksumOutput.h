// The program's IOutput for calls into a chip checksum library: messages go
// to the target logger when there is one, progress is not shown.
#pragma once

#include "common/abi/IOutput.h"

class CLogMsg;

class CChecksumOutput : public IOutput {
public:
    explicit CChecksumOutput(CLogMsg* target = nullptr) : m_target(target) {}

    int32_t Info(const char* text) override { return Log(0, text); }
    int32_t Print(int32_t level, const char* text) override { return Log(level, text); }
    int32_t Warning(const char* text) override { return Log(1, text); }
    int32_t Error(const char* text) override { return Log(2, text); }
    int32_t Message(const char*) override { return 0; }
    int32_t Reserved6(int32_t) override { return 0; }
    int32_t SetProgress(int32_t) override { return 0; }
    int32_t SetProgPos(int32_t) override { return 0; }
    int32_t Reserved9() override { return 0; }
    int32_t Reserved10() override { return 1; }
    int32_t Message2(const char*) override { return 0; }
    int32_t Reserved12(int32_t, int32_t) override { return 0; }

private:
    int32_t Log(int32_t level, const char* text);

    CLogMsg* m_target;
};
