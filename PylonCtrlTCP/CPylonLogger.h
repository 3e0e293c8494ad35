// The tool's loggers: a text is formatted into 1024 bytes; one longer than
// 1022 characters is dropped whole. The console logger prints "[L<level>]"
// and the text; the result-file logger writes the text unchanged into the
// result file while one is open.
#pragma once

#include <cstdio>

class CPylonLogger {
public:
    static constexpr int kBufferSize = 1024;
    static constexpr int kMaxText = 1022;

    virtual ~CPylonLogger() = default;
    void Print(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // A text of any length, given as it is (not a format), in pieces the
    // logger takes whole: nothing of a long text is dropped.
    void PrintText(int level, const char* text, size_t length);

protected:
    virtual void Emit(int level, const char* text) = 0;
};

class CConsoleLogger : public CPylonLogger {
public:
    explicit CConsoleLogger(FILE* out = stdout) : m_out(out) {}

protected:
    void Emit(int level, const char* text) override;

private:
    FILE* m_out;
};
