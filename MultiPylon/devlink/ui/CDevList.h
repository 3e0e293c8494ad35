// A site list of the site manager: one row per site record with a tick box
// in its first column. The device manager fills it through CDevListBase;
// rows mirror records that the device manager owns. Every call runs on the
// GUI thread.
#pragma once

#include "devlink/CDevListBase.h"

#include <QTableWidget>

class CDevMng;

class CDevList : public QTableWidget, public CDevListBase {
    Q_OBJECT
public:
    enum Column { ColSelect = 0, ColSN, ColAlias, ColType, ColStatus, ColSDStatus, ColSDSize, ColCount };

    CDevList(CDevMng& manager, QWidget* parent = nullptr);

    // Columns and styles; kind 1 lists scanned sites, 2 connected ones.
    void Init(int listKind);
    int Kind() const { return m_kind; }

    // Appends a row for the record; 0.
    int AddSite(SITEINFO* site) override;
    // Rewrites the texts of the row from the record; 0.
    int UpdateRow(int row, const SITEINFO* site);
    // Rewrites every row from its record (a site whose programmer was lost
    // says so).
    void UpdateRows();
    // Deletes the row, then releases the records of that serial number from
    // the list's kind: 0 when one was released, else -38.
    int RemoveSite(int row, const CString& sn) override;
    // Deletes every row and releases every record of the list's kind; 0.
    int Clear() override;
    // Ticks or unticks every row; 0.
    int CheckAll(bool tick);

    bool IsChecked(int row) const;
    void SetChecked(int row, bool tick);
    CString RowSN(int row) const;

    // The site information of the row's record, then the row rewritten from
    // it; "Get Site Information Error" when the record is gone. Nothing for
    // a row the list does not have.
    void ShowSiteInfo(int row);

private:
    CDevMng& m_manager;
    int m_kind = 0;
};
