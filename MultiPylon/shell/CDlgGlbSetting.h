// The Settings window: the system settings on nine tab pages. The pages
// edit a copy of the program's settings record; OK and Save both save the
// copy into the record and MultiCfg.ini when every page accepts, and close.
#pragma once

#include "common/CMultiCfg.h"
#include "ui/CDialog.h"

#include <memory>

class CMyTabCtrl;
class QPushButton;

class CDlgGlbSetting : public CDialog {
    Q_OBJECT
public:
    // mainWindow receives the restart request (0x535) after a language change.
    // While the record's load stopped at an empty required key, the pages
    // show the settings file read whole and a save starts from it: the
    // operator fills the key, and the save keeps the settings after it that
    // the load did not read.
    CDlgGlbSetting(CMultiCfg& settings, QObject* mainWindow, QWidget* parent = nullptr);

    // OK and Save: 1 when saved (the window closes), 0 when a page refused
    // (its page is shown and the refusal logged, in English, with
    // CMultiCfg::kSaveFailed) or the settings file could not be written
    // (CMultiCfg::ReportSaveFailed); the window stays open then.
    int OnSave();
    CMyTabCtrl* Tabs() const { return m_tabs; }
    QPushButton* SaveButton() const { return m_save; }
    QPushButton* OkButton() const { return m_ok; }

private:
    CMultiCfg& m_settings;
    // The settings file read whole, while the record's load stopped.
    std::unique_ptr<CMultiCfg> m_shown;
    QObject* m_mainWindow;
    CMyTabCtrl* m_tabs;
    QPushButton* m_ok;
    QPushButton* m_save;
};
