/*
 * Bounds the length of a text before the virtual Emit of the concrete logger writes it.
 */
#include "CPylonLogger.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>

void CPylonLogger::Print(int level, const char* format, ...)
{
    char text[kBufferSize];
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    // vsnprintf returns the length the whole text needs, so a cut text shows up here as a large n;
    // a negative n is a formatting error.
    if (n < 0 || n > kMaxText) return;
    Emit(level, text);
}

void CPylonLogger::PrintText(int level, const char* text, size_t length)
{
    for (size_t done = 0; done < length;) {
        // 2500 characters go out as 1022, 1022 and 456.
        const size_t n = std::min(length - done, size_t(kMaxText));
        Emit(level, std::string(text + done, n).c_str());
        done += n;
    }
}

void CConsoleLogger::Emit(int level, const char* text)
{
    std::fprintf(m_out, "[L%d]%s", level & 0xFFFF, text);
    std::fflush(m_out);
}
