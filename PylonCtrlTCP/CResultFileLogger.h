// The result sink of a run given a result file: texts go into the file
// unchanged while it is open, and nowhere otherwise.
#pragma once

#include "CPylonLogger.h"

#include <string>

class CResultFileLogger : public CPylonLogger {
public:
    ~CResultFileLogger() override { Close(); }
    // Created or emptied, or with append created when missing and written at
    // its end; false when it cannot be opened (the texts are then lost).
    bool Open(const std::string& path, bool append);
    // Flushes and closes an open file.
    void Close();
    bool IsOpen() const { return m_file != nullptr; }

protected:
    void Emit(int level, const char* text) override;

private:
    FILE* m_file = nullptr;
};
