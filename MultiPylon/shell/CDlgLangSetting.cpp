/*
 * Tracks the language choice through a save made in two steps. LoadSetting remembers the choice in
 * m_loaded, SaveSetting writes CurLang and sets m_changed when the choice differs, and AfterCommit
 * uses up that flag once the record is saved.
 */
#include "CDlgLangSetting.h"

#include "common/CMultiCfg.h"
#include "common/platform/MsgBoxHook.h"

#include <QRadioButton>
#include <QVBoxLayout>

CDlgLangSetting::CDlgLangSetting(QWidget* parent) : QWidget(parent)
{
    setObjectName("214");
    auto* box = new QVBoxLayout(this);
    m_english = new QRadioButton("English", this);
    m_english->setObjectName("1300");
    m_chinese = new QRadioButton(QString::fromUtf8("简体中文"), this);
    m_chinese->setObjectName("1301");
    box->addWidget(m_english);
    box->addWidget(m_chinese);
    box->addStretch(1);
}

int CDlgLangSetting::ChoiceOf(const CString& curLang) { return curLang == "Chinese" ? 1 : 0; }

int CDlgLangSetting::LoadSetting(const CMultiCfg& cfg)
{
    m_loaded = ChoiceOf(cfg.CurLang);
    (m_loaded == 1 ? m_chinese : m_english)->setChecked(true);
    m_changed = false;
    return 1;
}

int CDlgLangSetting::SaveSetting(CMultiCfg& cfg)
{
    m_changed = false;
    int choice;
    if (m_english->isChecked()) choice = 0;
    else if (m_chinese->isChecked()) choice = 1;
    else return 1;
    // An unchanged choice leaves CurLang alone. A stored "French" loads as choice 0, and saving
    // with English still checked keeps "French".
    if (choice == m_loaded) return 1;
    cfg.CurLang = choice == 1 ? "Chinese" : "English";
    m_changed = true;
    return 1;
}

bool CDlgLangSetting::AfterCommit(const CMultiCfg& saved)
{
    if (!m_changed) return false;
    m_changed = false;
    // The saved language becomes the new starting point for the comparison in SaveSetting.
    m_loaded = ChoiceOf(saved.CurLang);
    SetCurLanguage(saved.CurLang);
    return ShowMessageBox(kRestartQuestion, "Settings", MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
}
