// CrashNotice: shows the fatal message of a program that has crashed, from a
// process of its own. The crash handler starts it and ends the crashed
// program at once, so the box appears whichever thread crashed (the window's
// own included) and stays until the operator closes it, in the language of
// the translation file the crashed program names.
//   CrashNotice <text> [caption [translation file]]
#include "CCrashNotice.h"

#include <QApplication>

#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2) return 2;
    // A display that has gone must not end this program with Qt's fatal
    // error: the screenless platform is the last choice, and on it there is
    // nobody to show the box to (the crashed program has written the text to
    // its standard error already).
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    std::string choices;
    if (platform && *platform) choices = platform;
    else if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland && *wayland) choices = "wayland;xcb";
    else choices = "xcb";
    if (choices.find("offscreen") == std::string::npos) choices += ";offscreen";
    ::setenv("QT_QPA_PLATFORM", choices.c_str(), 1);

    QApplication app(argc, argv);
    if (QGuiApplication::platformName() == "offscreen" || QGuiApplication::platformName() == "minimal") return 1;
    const QString caption = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString("MultiPylon");
    const QString translation = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    CCrashNotice notice(QString::fromLocal8Bit(argv[1]), caption, translation);
    notice.Box().exec();
    return 0;
}
