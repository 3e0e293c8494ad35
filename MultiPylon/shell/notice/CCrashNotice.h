// The box of the crash notice: the crashed program's fatal message under its
// caption, with an OK button, over every other window. Given the program's
// translation file, the box speaks the program's language, its button
// included (Qt's own translation of the file's language); without one, or
// with one that cannot be read, it stays English. The translations are the
// application's while the object lives.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QTranslator>

class CCrashNotice {
public:
    CCrashNotice(const QString& text, const QString& caption, const QString& translationFile);
    ~CCrashNotice();
    CCrashNotice(const CCrashNotice&) = delete;
    CCrashNotice& operator=(const CCrashNotice&) = delete;

    QMessageBox& Box() { return *m_box; }

private:
    QTranslator m_program;
    QTranslator m_qt;
    bool m_programInstalled = false;
    bool m_qtInstalled = false;
    QMessageBox* m_box = nullptr;
};
