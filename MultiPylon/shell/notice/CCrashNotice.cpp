#include "CCrashNotice.h"

#include "ui/UiText.h"

#include <QCoreApplication>
#include <QLibraryInfo>

CCrashNotice::CCrashNotice(const QString& text, const QString& caption, const QString& translationFile)
{
    // Installed before the box is made: its button takes its text then.
    if (!translationFile.isEmpty() && m_program.load(translationFile)) {
        m_programInstalled = QCoreApplication::installTranslator(&m_program);
        if (!m_program.language().isEmpty() &&
            m_qt.load("qtbase_" + m_program.language(), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            m_qtInstalled = QCoreApplication::installTranslator(&m_qt);
    }
    m_box = new QMessageBox(QMessageBox::Critical, UiText(caption), UiText(text), QMessageBox::Ok);
    // Over the windows that were the program's neighbours, where the operator looks.
    m_box->setWindowFlag(Qt::WindowStaysOnTopHint);
}

CCrashNotice::~CCrashNotice()
{
    delete m_box;
    if (m_qtInstalled) QCoreApplication::removeTranslator(&m_qt);
    if (m_programInstalled) QCoreApplication::removeTranslator(&m_program);
}
