// A text for the operator in the program's language. The program's texts are
// written in English and translated where a window shows them, on the GUI
// thread, through the translation the application has installed (none in
// English: the text comes back as it is). A text built from a format that the
// translation lists comes back in the translated format with its values put
// back, so a worker's line ("Start %s") can be made in English, logged as it
// is and shown translated. A text built on the GUI thread translates its
// format before filling it ("Scanned:%1").
#pragma once

#include <QCoreApplication>
#include <QString>

// The context the program's translation keeps every text under.
inline constexpr const char* kUiTextContext = "MultiPylon";

inline QString UiText(const char* english)
{
    return QCoreApplication::translate(kUiTextContext, english);
}

inline QString UiText(const QString& english)
{
    // Texts longer than any the translation holds are not looked up.
    if (english.isEmpty() || english.size() > 2000) return english;
    return QCoreApplication::translate(kUiTextContext, english.toUtf8().constData());
}
