// "Firmware Update": the connected sites as panels, a firmware file, Start.
// Each ticked site that the file fits gets its own worker.
#pragma once

#include "devlink/CFirmwareUpdate.h"
#include "devlink/CDevMng.h"
#include "ui/CDialog.h"

#include <vector>

class CDlgSiteUpdate;
class QLineEdit;

class CDlgFWUpdate : public CDialog {
    Q_OBJECT
public:
    CDlgFWUpdate(CDevMng& manager, QWidget* parent = nullptr);
    ~CDlgFWUpdate() override;

    void SetPath(const QString& path);
    void OnStart();
    void OnBrowse();
    const std::vector<CDlgSiteUpdate*>& Panels() const { return m_panels; }

    void reject() override;

private:
    CDevMng& m_manager;
    SiteList m_sites;  // keeps the records the panels point to
    CFirmwareUpdate m_update;
    std::vector<CDlgSiteUpdate*> m_panels;
    QLineEdit* m_path;
};
