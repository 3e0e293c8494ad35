// "Site Information": what the host knows of one site, read-only, with the
// ways on to its link information, its settings and its boot environment.
// The record stays the device manager's; a null record shows empty fields.
#pragma once

#include "ui/CDialog.h"

struct SITEINFO;
class CDevMng;
class QLineEdit;
class QPushButton;

class CDlgSiteInfo : public CDialog {
    Q_OBJECT
public:
    CDlgSiteInfo(CDevMng& manager, SITEINFO* site, QWidget* parent = nullptr);

    // Copies the record into the fields; "Env Info" shows only for a site
    // whose status is not 0.
    void FillFromSite();
    void OnLinkInfo();
    // The setting dialog, then the fields again, so a new alias shows.
    void OnSetting();
    void OnEnvInfo();

    QString FieldText(int controlId) const;
    QPushButton* EnvInfoButton() const { return m_envInfo; }

private:
    CDevMng& m_manager;
    SITEINFO* m_site;
    QLineEdit* m_fields[12];
    QPushButton* m_envInfo;
};
