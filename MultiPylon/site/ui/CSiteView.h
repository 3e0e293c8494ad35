// The scrolling grid of site panels: one panel per connected site in four
// columns, the last row filled with placeholders.
#pragma once

#include "CSiteGrid.h"
#include "CSitePanelPorts.h"
#include "IShellDevices.h"

#include <QScrollArea>

#include <vector>

class CDlgSite;
class CDlgEmptySite;
class CJobReaper;

class CSiteView : public QScrollArea {
    Q_OBJECT
public:
    explicit CSiteView(QWidget* parent = nullptr);
    ~CSiteView() override;

    void SetBrandName(const QString& name) { m_brandName = name; }
    // The operation the panels run and the window that holds them; panels
    // shown already take it too (those running a job keep their site's
    // current operation until the job ends).
    void SetOperation(uint32_t code, QWidget* operationWindow);
    uint32_t Operation() const { return m_operation; }
    // Where the panels' jobs have a project loaded that the Pelkor MES
    // chose for the next product; panels shown already take it too.
    void SetPelkorProjectLoader(const PelkorProjectLoader& loader);

    // Panel size and scroll size for n connected sites; 1.
    int CalcLayout(int sites);
    // Panels of all the given sites and the placeholders; 0.
    int CreateSites(const std::vector<ShellSiteInfo>& sites);
    CDlgSite* AddSite(const ShellSiteInfo& site);
    // 0, or -13 when no placeholder could be made.
    int AddEmptySite();
    // Deletes every panel and placeholder; 0.
    int DeleteSite();
    // The automatic starts of every panel off; returns at once (a poll under
    // way ends by itself). 0.
    int StopAllSites();
    // Where the panels' workers end when a panel goes while they still wait
    // for a programmer (see CJobReaper); none: a panel waits for them. Not
    // owned; panels made from now on take it.
    void SetReaper(CJobReaper* reaper) { m_reaper = reaper; }
    // Every panel shows anew whether its programmer is lost; the number of
    // panels showing a lost one.
    int RefreshLinkStates();
    // 1 when no panel runs a job (also with no panel), else 0.
    int AreAllSitesIdle() const;
    int ResetAllCounters();

    int SiteCount() const { return int(m_entries.size()); }
    int PlaceholderCount() const { return int(m_placeholders.size()); }
    CDlgSite* Site(int i) const { return m_entries.at(size_t(i)).panel; }
    CDlgEmptySite* Placeholder(int i) const { return m_placeholders.at(size_t(i)); }
    GridSize TotalSize() const { return m_total; }
    int SlotCount() const { return m_slotCount; }
    int PanelWidth() const { return m_panelWidth; }
    int PanelHeight() const { return m_panelHeight; }

private:
    struct Entry {
        GridRect rect;
        CDlgSite* panel;
    };
    void Measure(int sites);
    void Place(QWidget* panel, const GridRect& rect);

    QWidget* m_content;
    GridSize m_total;
    GridSize m_initialTotal;
    int m_panelWidth = 0;
    int m_panelHeight = 0;
    int m_slotCount = 4;
    uint32_t m_operation = 0;
    QWidget* m_operationWindow = nullptr;
    PelkorProjectLoader m_pelkorLoader;
    QString m_brandName = "Belmoric";
    CJobReaper* m_reaper = nullptr;
    std::vector<Entry> m_entries;
    std::vector<CDlgEmptySite*> m_placeholders;
};
