// The Language page of the Settings window. A new language takes effect at
// the next start: once the settings are saved the page writes it to
// MultiCfg.ini at once and offers to restart the program.
#pragma once

#include "ISettingsPage.h"
#include "common/platform/CString.h"

#include <QWidget>

class QRadioButton;

class CDlgLangSetting : public QWidget, public ISettingsPage {
    Q_OBJECT
public:
    static constexpr const char* kRestartQuestion = "Language had been changed, The software should be restarted.";

    explicit CDlgLangSetting(QWidget* parent = nullptr);
    // 0 English, 1 Chinese: "Chinese" exactly, every other text English.
    static int ChoiceOf(const CString& curLang);

    int LoadSetting(const CMultiCfg& cfg) override;
    int SaveSetting(CMultiCfg& cfg) override;
    // After the settings were saved: when the language changed, [Language]
    // CurLang is written and the operator asked about a restart. True when
    // the program is to restart now.
    bool AfterCommit(const CMultiCfg& saved);

private:
    QRadioButton* m_english;
    QRadioButton* m_chinese;
    int m_loaded = 0;
    bool m_changed = false;
};
