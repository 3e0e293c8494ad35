/*
 * Shows site panels in a scrollable grid, filling the last row with placeholders. CSiteGrid
 * supplies the rectangles, and Place puts each widget on the content widget and grows the scroll
 * size to include it. The operation, its window and the project loader are kept here as well as
 * passed on, so panels added later receive them too. Site records point back to their panels
 * through pDlg, which DeleteSite undoes before a panel is deleted.
 */
#include "CSiteView.h"

#include "CDlgSite.h"
#include "common/CLogMsg.h"
#include "devlink/SITEINFO.h"
#include "common/ReturnCodes.h"
#include "project/CProjInfo.h"
#include "security/CSecuritySolution.h"
#include "security/SecurityPorts.h"

#include <new>

CSiteView::CSiteView(QWidget* parent) : QScrollArea(parent)
{
    setObjectName("CSiteView");
    m_content = new QWidget;
    m_content->setObjectName("CSiteViewContent");
    setWidget(m_content);
    // The content keeps the size given by resize, so a grid larger than the viewport scrolls
    // instead of being squeezed.
    setWidgetResizable(false);
    setFrameShape(QFrame::NoFrame);
    Measure(0);
    m_initialTotal = m_total;
    m_content->resize(m_total.cx, m_total.cy);
}

// Runs before the base class deletes the content widget, which would take the panels along without
// the pDlg step.
CSiteView::~CSiteView() { DeleteSite(); }

// Replaces m_total, so growth from panels placed earlier is lost; measure before placing.
void CSiteView::Measure(int sites)
{
    // The size of a panel as it is built, so that the grid follows the panel.
    CDlgSite probe(m_content);
    m_panelWidth = probe.width();
    m_panelHeight = probe.height();
    m_slotCount = CSiteGrid::SlotCount(sites);
    m_total = CSiteGrid::InitialScrollSize(sites, m_panelWidth, m_panelHeight);
}

void CSiteView::SetOperation(uint32_t code, QWidget* operationWindow)
{
    m_operation = code;
    m_operationWindow = operationWindow;
    for (Entry& e : m_entries) {
        if (!e.panel) continue;
        e.panel->SetOperation(code, operationWindow);
        SITEINFO* record = e.panel->SiteInfo().record;
        // While Start is disabled, the code in the record is left as it is here.
        if (record && e.panel->IsStartEnabled()) {
            record->SetCurOp(code);
            e.panel->RefreshStatistics();
        }
    }
}

void CSiteView::SetPelkorProjectLoader(const PelkorProjectLoader& loader)
{
    m_pelkorLoader = loader;
    for (Entry& e : m_entries)
        if (e.panel) e.panel->SetPelkorProjectLoader(loader);
}

int CSiteView::CalcLayout(int sites)
{
    Measure(sites);
    m_content->resize(m_total.cx, m_total.cy);
    return 1;
}

int CSiteView::CreateSites(const std::vector<ShellSiteInfo>& sites)
{
    for (const ShellSiteInfo& s : sites) AddSite(s);
    int empties = CSiteGrid::PlaceholderCount(int(sites.size()));
    for (int i = 0; i < empties; ++i)
        if (AddEmptySite() != 0) break;
    return 0;
}

CDlgSite* CSiteView::AddSite(const ShellSiteInfo& site)
{
    int index = int(m_entries.size());
    CDlgSite* panel = nullptr;
    GridRect rect;
    // A site that has a panel already keeps it, with its place.
    for (const Entry& e : m_entries) {
        const ShellSiteInfo& known = e.panel->SiteInfo();
        // With a record, the record or its pDlg decides; without one, the serial number does.
        // Empty serial numbers never match, so such sites each get their own panel.
        bool same = site.record ? (known.record == site.record || site.record->pDlg == e.panel->Host())
                                : (!site.sn.IsEmpty() && known.sn == site.sn);
        if (same) {
            panel = e.panel;
            rect = e.rect;
        }
    }
    if (!panel) {
        panel = new (std::nothrow) CDlgSite(m_content);
        if (!panel) return nullptr;
        panel->SetReaper(m_reaper);
        rect = CSiteGrid::SlotRect(index, panel->width(), panel->height());
    }
    panel->SetIndex(index);
    panel->SetRect(rect);
    panel->SetSiteInfo(site);
    panel->SetOperation(m_operation, m_operationWindow);
    panel->SetPelkorProjectLoader(m_pelkorLoader);
    if (site.record) {
        // Set before the detection is posted and the automatic start triggered below.
        site.record->pDlg = panel->Host();
        site.record->SetCurOp(m_operation);
    }
    m_entries.push_back({rect, panel});
    Place(panel, rect);
    // A started provisioning kit keeps a certificate record per programmer.
    CSecuritySolution* security = ProjectSecuritySolution(GProjInfo());
    if (security && security->Ready() && security->Xpb().Ready()) security->AddDevice(site.sn);
    panel->RefreshSiteInfo();
    // The chip detection goes to the panel's worker: the grid does not wait
    // for the programmer.
    panel->Job().PostICDetect();
    panel->TriggerAutoStart();
    return panel;
}

int CSiteView::AddEmptySite()
{
    // Placeholders continue after the sites: with 5 sites and none placed yet the index is 5, the
    // second slot of the second row.
    int index = int(m_entries.size() + m_placeholders.size());
    GridRect rect = CSiteGrid::SlotRect(index, m_panelWidth, m_panelHeight);
    auto* empty = new (std::nothrow) CDlgEmptySite(m_brandName, m_content);
    if (!empty) return rcode::siteui::kNoMemory;
    m_placeholders.push_back(empty);
    Place(empty, rect);
    return 0;
}

// The explicit show is needed because Qt keeps a child hidden when it is added to a parent already
// visible.
void CSiteView::Place(QWidget* panel, const GridRect& rect)
{
    m_total = CSiteGrid::Grow(m_total, rect);
    m_content->resize(m_total.cx, m_total.cy);
    panel->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    panel->show();
}

int CSiteView::DeleteSite()
{
    for (Entry& e : m_entries) {
        if (!e.panel) continue;
        // The same panel may stand in more than one entry after a re-add.
        CDlgSite* p = e.panel;
        // This clears the current entry too; the outer loop then skips the nulls, so a shared
        // panel is deleted once.
        for (Entry& other : m_entries)
            if (other.panel == p) other.panel = nullptr;
        // The link stops reaching the panel before the panel goes.
        if (SITEINFO* record = p->SiteInfo().record) {
            CDlgSiteBase* own = p->Host();
            // Cleared only if the record still names this panel; a different host stored there
            // stays.
            record->pDlg.compare_exchange_strong(own, nullptr);
        }
        delete p;
        DebugPrint("CSiteView::DeleteSite=======\n");
    }
    m_entries.clear();
    for (CDlgEmptySite* p : m_placeholders) delete p;
    m_placeholders.clear();
    return 0;
}

int CSiteView::StopAllSites()
{
    for (Entry& e : m_entries) e.panel->EnableAutoWorker(0);
    return 0;
}

// Each panel is refreshed first, so the count returned reflects the state now shown.
int CSiteView::RefreshLinkStates()
{
    int lost = 0;
    for (Entry& e : m_entries) {
        if (!e.panel) continue;
        e.panel->RefreshLinkState();
        if (e.panel->IsLinkLostShown()) ++lost;
    }
    return lost;
}

// One disabled Start button is enough for 0; a grid without sites counts as idle.
int CSiteView::AreAllSitesIdle() const
{
    for (const Entry& e : m_entries)
        if (!e.panel->IsStartEnabled()) return 0;
    return 1;
}

int CSiteView::ResetAllCounters()
{
    for (Entry& e : m_entries) e.panel->ResetCounter();
    return 1;
}
