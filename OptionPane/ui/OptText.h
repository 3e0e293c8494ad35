// A text of the option dialogs in the host program's language. The host
// installs its translation into the application and keeps its texts under
// the context "MultiPylon"; without one the text comes back as it is.
#pragma once

#include <QCoreApplication>
#include <QString>

inline QString OptText(const char* english)
{
    return QCoreApplication::translate("MultiPylon", english);
}
