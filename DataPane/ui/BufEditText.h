// The buffer editor's texts in its two languages.
#pragma once

#include <QString>

// The English or the Chinese text, as the editor's language asks.
inline QString LangText(bool chinese, const char* english, const char* chineseText)
{
    return QString::fromUtf8(chinese ? chineseText : english);
}

#include <functional>

// How the editor shows a message box; tests record the texts instead.
using BoxFn = std::function<void(const QString& text)>;
