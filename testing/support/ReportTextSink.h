// The lines a report writer prints (each ending in "\r\n"), kept as one
// text: a test reads the text report or Show Status from it.
#pragma once

#include "site/IReportlog.h"

#include <string>

struct ReportTextSink : IReportlog {
    std::string text;
    void Deliver(const char* line, size_t length) override { text.append(line, length); }
};
