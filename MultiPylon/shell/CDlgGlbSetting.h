// The Settings window: the system settings on nine tab pages. The pages
// edit a copy of the program's settings record; OK and Save both save the
// copy into the record and MultiCfg.ini when every page accepts, and close.
#pragma once

#include "ui/CDialog.h"

class CMultiCfg;
class CMyTabCtrl;
class QPushButton;

class CDlgGlbSetting : public CDialog {
    Q_OBJECT
public:
    static constexpr const char* kSaveFailed = "Save setting failed";

    // mainWindow receives the restart request (0x535) after a language change.
    CDlgGlbSetting(CMultiCfg& settings, QObject* mainWindow, QWidget* parent = nullptr);

    // OK and Save: 1 when saved (the window closes), 0 when a page refused.
    int OnSave();
    CMyTabCtrl* Tabs() const { return m_tabs; }
    QPushButton* SaveButton() const { return m_save; }
    QPushButton* OkButton() const { return m_ok; }

private:
    CMultiCfg& m_settings;
    QObject* m_mainWindow;
    CMyTabCtrl* m_tabs;
    QPushButton* m_ok;
    QPushButton* m_save;
};
