// "SDCardTest": every connected site as a panel, a loop count and a test
// size; Start tests the ticked sites' SD cards at the same time.
#pragma once

#include "devlink/CDevMng.h"
#include "common/CLogMsg.h"
#include "ui/CDialog.h"

#include <vector>

class CDlgSiteSDTest;
class QSpinBox;

class CDlgSDTestCtrl : public CDialog, public CLogMsg {
    Q_OBJECT
public:
    CDlgSDTestCtrl(CDevMng& manager, QWidget* parent = nullptr);
    ~CDlgSDTestCtrl() override;

    void SetTest(int loops, int sizeMB);
    void OnStart();
    const std::vector<CDlgSiteSDTest*>& Panels() const { return m_panels; }
    void reject() override;

private:
    SiteList m_sites;
    std::vector<CDlgSiteSDTest*> m_panels;
    QSpinBox* m_loops;
    QSpinBox* m_size;
};
