// The program in another language: its translation file and Qt's own for
// the standard dialogs, installed into the application, and one
// application-wide event filter that puts every window's visible texts
// through them as the window is polished, shown, painted or its actions
// change (titles, labels, buttons, check boxes, group boxes, tab texts,
// menus and their actions, table headers, tool tips, place-holder texts,
// the file types a file dialog offers). The English text is the key. Combo
// box items are left as they are: the windows that show values in them add
// them translated (ui/ValueCombo.h). While installed, the program's locale
// is the language's, so that Qt's file dialog names the file types in it;
// the dialog's file sizes and times are written in it too
// (CFileDialogLocale, as Qt's file model writes them in the system's
// locale). Removing the
// object restores English and the earlier locale for what is made
// afterwards.
#pragma once

#include "CTextTranslator.h"

#include "common/platform/CString.h"

#include <QLocale>
#include <QObject>
#include <QTranslator>

#include <memory>
#include <string>

class QAction;
class QWidget;

class CUiTranslator : public QObject {
public:
    CUiTranslator() = default;
    ~CUiTranslator() override;

    // The translation the configured language asks for, installed into the
    // application: only exactly "Chinese" loads "./data/QJChinese.qm" of the
    // program folder. 1 when nothing was to be loaded or it was loaded; 0,
    // after the message box "Load Language Resource Dll Failed", when it
    // cannot be loaded (the program stays English).
    static int LoadForLanguage(const CString& language, const std::string& programDir,
                               std::unique_ptr<CUiTranslator>& out);

    // Loads the program's translation file and Qt's for `locale` ("zh_CN");
    // false when the program's file cannot be loaded (nothing is installed).
    bool Load(const QString& path, const QString& locale);
    // Installs the translations and the filter into the running application.
    void Install();

    // The translation of one text, the text itself when there is none.
    static QString Tr(const QString& text);
    static void TranslateWidget(QWidget* w);
    static void TranslateAction(QAction* a);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CTextTranslator m_program;
    QTranslator m_qt;
    bool m_qtLoaded = false;
    bool m_installed = false;
    QLocale m_locale;           // the language's
    QLocale m_previousLocale;   // the program's before Install
};
