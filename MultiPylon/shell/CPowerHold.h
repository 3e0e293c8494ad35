// Keeps the machine awake while the program runs: a screen-saver inhibitor
// on the session bus (org.freedesktop.ScreenSaver) and a logind
// "sleep:idle" lock on the system bus. Release gives both back (UnInhibit,
// and the lock's file descriptor closed); so does the destructor.
#pragma once

#include <QString>

#include <cstdint>

class CPowerHold {
public:
    CPowerHold() = default;
    ~CPowerHold();
    CPowerHold(const CPowerHold&) = delete;
    CPowerHold& operator=(const CPowerHold&) = delete;

    // Takes both holds (a second call while held changes nothing). The
    // result is empty when both were taken, otherwise one line saying which
    // could not be and why; the program goes on either way.
    QString Hold(const QString& who, const QString& why);
    void Release();

    bool ScreenSaverHeld() const { return m_cookie != 0; }
    bool SleepHeld() const { return m_sleepFd >= 0; }

private:
    uint32_t m_cookie = 0;     // the screen saver's answer to Inhibit
    int m_sleepFd = -1;        // logind's lock: held while this stays open
    QString m_sessionName;     // private connections, closed on release
    QString m_systemName;
    bool m_held = false;
};
