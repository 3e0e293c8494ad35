/*
 * Shows the connected sites as panels and starts a firmware update on those that m_update accepts.
 * The constructor takes one snapshot of the sites, so a site that connects later gets no panel,
 * and m_sites holds the records because the panels have only plain pointers. Start first checks
 * the request as a whole, then site by site, and each accepted panel does its update by itself.
 */
#include "CDlgFWUpdate.h"
#include "CDlgSiteUpdate.h"
#include "common/platform/MsgBoxHook.h"
#include "devlink/SITEINFO.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CDlgFWUpdate::CDlgFWUpdate(CDevMng& manager, QWidget* parent) : CDialog(parent), m_manager(manager)
{
    setWindowTitle("Firmware Update");
    auto* column = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    m_path = new QLineEdit(this);
    auto* browse = new QPushButton("...", this);
    auto* start = new QPushButton("Start", this);
    top->addWidget(m_path, 1);
    top->addWidget(browse);
    top->addWidget(start);
    column->addLayout(top);
    m_sites = m_manager.SnapshotSites(DEVLIST_CONNECTED);
    for (const SiteRef& s : m_sites) {
        auto* panel = new CDlgSiteUpdate(&m_manager, s.get(), this);
        m_panels.push_back(panel);
        column->addWidget(panel);
    }
    column->addStretch(1);
    // The height grows by 40 pixels a panel: three sites give 80 + 40 * 3 = 200.
    resize(560, 80 + 40 * int(m_panels.size()));
    connect(browse, &QPushButton::clicked, this, &CDlgFWUpdate::OnBrowse);
    connect(start, &QPushButton::clicked, this, &CDlgFWUpdate::OnStart);
}

// Members are destroyed before the QWidget base deletes its children, so without this loop m_sites
// would go before the panels. A deleted child leaves its parent's list, so the base does not
// delete it again.
CDlgFWUpdate::~CDlgFWUpdate()
{
    // The panels stop their workers before the records they use may go.
    for (CDlgSiteUpdate* p : m_panels) delete p;
    m_panels.clear();
}

void CDlgFWUpdate::SetPath(const QString& path)
{
    m_path->setText(path);
}

void CDlgFWUpdate::OnBrowse()
{
    const QString file = QFileDialog::getOpenFileName(
        this, QString(), QString(), "Belmoric Programmer Firmware(*.fwm);;Belmoric MP Firmware(*.bin)");
    // A cancelled file dialog returns an empty name, and the path entered before then stays.
    if (!file.isEmpty()) SetPath(file);
}

void CDlgFWUpdate::OnStart()
{
    const CString path(m_path->text().toStdString());
    const CString refusal = m_update.CheckStart(m_panels.size(), path);
    if (refusal.GetLength()) {
        m_update.MsgBox(MB_OK, "%s", refusal.GetString());
        return;
    }
    // A panel whose site was updated already has no site left to check.
    for (CDlgSiteUpdate* panel : m_panels) {
        if (!panel->Site()) continue;
        // A site turned down here is only skipped; the loop goes on with the others.
        if (!m_update.ShouldStart(panel->SiteSN(), panel->SiteModel(), panel->SiteFwDate())) continue;
        panel->StartUpdate(path);
    }
}

void CDlgFWUpdate::reject()
{
    for (CDlgSiteUpdate* panel : m_panels) {
        // A panel counts as finished until a worker is started on it, so untouched sites raise no
        // question. The first answer other than Yes keeps the dialog open.
        if (panel->IsFinished()) continue;
        if (m_update.MsgBox(MB_YESNO, "%s update not complete, do you want to quit?", panel->SiteSN().GetString()) !=
            IDYES)
            return;
    }
    QDialog::reject();
}
