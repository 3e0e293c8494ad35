/*
 * Starts SD card tests on several connected sites with one common loop count and size. The
 * constructor snapshots the sites into m_sites, which holds the records while the panels point to
 * them. Start reads both spin boxes, lets CheckSDTestStart refuse the request as a whole, and then
 * hands the values to the panels.
 */
#include "CDlgSDTestCtrl.h"
#include "CDlgSiteSDTest.h"
#include "common/platform/MsgBoxHook.h"
#include "devlink/SDCardTest.h"

#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

CDlgSDTestCtrl::CDlgSDTestCtrl(CDevMng& manager, QWidget* parent) : CDialog(parent)
{
    setWindowTitle("SDCardTest");
    auto* column = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_loops = new QSpinBox(this);
    m_loops->setRange(1, 10);
    m_size = new QSpinBox(this);
    m_size->setRange(1, 3072);
    auto* start = new QPushButton("Start", this);
    form->addRow("Loop Count:", m_loops);
    form->addRow("Test Size(MB):", m_size);
    column->addLayout(form);
    column->addWidget(start);
    m_sites = manager.SnapshotSites(DEVLIST_CONNECTED);
    for (const SiteRef& s : m_sites) {
        auto* panel = new CDlgSiteSDTest(s.get(), this);
        m_panels.push_back(panel);
        column->addWidget(panel);
    }
    column->addStretch(1);
    resize(560, 120 + 40 * int(m_panels.size()));
    connect(start, &QPushButton::clicked, this, &CDlgSDTestCtrl::OnStart);
}

// The panels go first, while m_sites still holds their records; the base class would delete them
// only after the members were gone.
CDlgSDTestCtrl::~CDlgSDTestCtrl()
{
    for (CDlgSiteSDTest* p : m_panels) delete p;
    m_panels.clear();
}

void CDlgSDTestCtrl::SetTest(int loops, int sizeMB)
{
    m_loops->setValue(loops);
    // The spin boxes clamp to their ranges: SetTest(20, 5000) leaves 10 loops and 3072 MB.
    m_size->setValue(sizeMB);
}

void CDlgSDTestCtrl::OnStart()
{
    const uint32_t loops = uint32_t(m_loops->value());
    const uint32_t size = uint32_t(m_size->value());
    const CString refusal = CheckSDTestStart(loops, m_panels.size());
    if (refusal.GetLength()) {
        MsgBox(MB_OK, "%s", refusal.GetString());
        return;
    }
    for (CDlgSiteSDTest* panel : m_panels) {
        // Unticked panels receive the values too, but only ticked ones start.
        panel->SetTest(loops, size);
        if (panel->IsSelected()) panel->StartTest();
    }
}

void CDlgSDTestCtrl::reject()
{
    for (CDlgSiteSDTest* panel : m_panels) {
        // Each unfinished test is asked about by its serial number, and one answer other than Yes
        // stops the closing.
        if (panel->IsFinished()) continue;
        if (MsgBox(MB_YESNO, "%s SD test not complete, do you want to quit?", panel->SiteSN().GetString()) != IDYES)
            return;
    }
    QDialog::reject();
}
