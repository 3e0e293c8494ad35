/*
 * Builds the window around the tab control and turns a click on OK or Save into one commit of the
 * pages. The constructor picks the record the pages load from, and OnSave starts its edit from
 * that same one. The result of Commit then decides: below zero the file was not saved, zero means
 * a page refused, and otherwise the language page has its turn before the window closes.
 */
#include "CDlgGlbSetting.h"

#include "CDlgLangSetting.h"
#include "CMyTabCtrl.h"
#include "CSettingsEdit.h"
#include "ISettingsPage.h"
#include "common/platform/MsgBoxHook.h"
#include "ui/ShellMsg.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

CDlgGlbSetting::CDlgGlbSetting(CMultiCfg& settings, QObject* mainWindow, QWidget* parent)
    : CDialog(parent), m_settings(settings), m_mainWindow(mainWindow)
{
    // m_shown exists only while the load stopped. Otherwise it stays null, and the choice between
    // it and m_settings, made below and again in OnSave, falls on the record itself.
    if (m_settings.LoadStop().IsSet()) {
        m_shown = std::make_unique<CMultiCfg>(m_settings);
        m_shown->LoadWhole(CMultiCfg::DefaultPath());
    }
    setObjectName("176");
    setWindowTitle("Settings");
    auto* box = new QVBoxLayout(this);
    m_tabs = new CMyTabCtrl(this);
    box->addWidget(m_tabs, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    m_save = new QPushButton("Save", this);
    m_save->setObjectName("1143");
    m_ok = new QPushButton("OK", this);
    m_ok->setObjectName("1");
    m_ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("2");
    row->addWidget(m_save);
    row->addWidget(m_ok);
    row->addWidget(cancel);
    box->addLayout(row);
    connect(m_save, &QPushButton::clicked, this, [this] { OnSave(); });
    connect(m_ok, &QPushButton::clicked, this, [this] { OnSave(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_tabs->InitPages(m_shown ? *m_shown : m_settings);
    resize(800, 460);
}

int CDlgGlbSetting::OnSave()
{
    CSettingsEdit edit(m_settings, m_shown ? *m_shown : m_settings);
    ISettingsPage* refused = nullptr;
    const int committed = edit.Commit(m_tabs->Pages(), [](CMultiCfg& cfg) { return cfg.Save(); }, &refused);
    if (committed < 0) {
        // The window stays for the operator to try again once the file can
        // be written.
        m_settings.ReportSaveFailed("Settings");
        return 0;
    }
    if (committed == 0) {
        // The page that refused is shown, whichever page the operator was on.
        const auto& pages = m_tabs->Pages();
        // find gives the end when the refusing page is not in the list. The index then equals the
        // page count, no tab is switched to and the page name is logged as empty.
        const int at = int(std::find(pages.begin(), pages.end(), refused) - pages.begin());
        QString tab;
        if (at < int(pages.size())) {
            m_tabs->setCurrentIndex(at);
            // The run log stays English: the page's own name, not its tab's
            // text in the program's language.
            tab = QString::fromUtf8(m_tabs->PageName(at)).replace("&&", "&");
        }
        const QByteArray page = tab.toUtf8();
        const char* why = refused && refused->Refusal() ? refused->Refusal() : "";
        m_settings.PrintLog(LOG_ERROR, "%s: the %s page refused it: %s", CMultiCfg::kSaveFailed, page.constData(),
                            why);
        ShowMessageBox(CMultiCfg::kSaveFailed, "Settings", MB_OK | MB_ICONWARNING);
        return 0;
    }
    // The restart question is asked while the window is still open. The request itself goes out
    // after accept(), and with no main window it is dropped.
    const bool restart = m_tabs->LanguagePage()->AfterCommit(m_settings);
    accept();
    if (restart && m_mainWindow) PostMessage(m_mainWindow, WM_RESTART_REQUEST);
    return 1;
}
