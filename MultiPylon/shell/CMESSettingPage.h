// The MES page as a page of the Settings window. Its "Standard MES" setting
// is the HostLink setting dialog, told the configured brand by the settings
// record the page was loaded from; its "Pelkor" setting edits the running
// Pelkor connector (without one the dialog shows defaults and saves nothing).
#pragma once

#include "ISettingsPage.h"
#include "automation/CMESPelkor.h"
#include "automation/ui/CDlgHostLinkSetting.h"
#include "automation/ui/CDlgMESSetting.h"
#include "automation/ui/CDlgPelkorSetting.h"
#include "devlink/CDevMng.h"

class CMESSettingPage : public CDlgMESSetting, public ISettingsPage {
public:
    explicit CMESSettingPage(QWidget* parent = nullptr) : CDlgMESSetting(parent)
    {
        SetTypeSetting("Standard MES", [this](QWidget* owner, MESCfg&) {
            CDlgHostLinkSetting dialog(m_cfg, owner);
            if (dialog.exec() == QDialog::Accepted) dialog.SaveSetting();
        });
        SetTypeSetting("Pelkor", [](QWidget* owner, MESCfg&) {
            CDlgPelkorSetting dialog(dynamic_cast<CMESPelkor*>(GDevMng().m_pMESWeb), owner);
            if (dialog.exec() == QDialog::Accepted) dialog.SaveSetting();
        });
    }
    int LoadSetting(const CMultiCfg& cfg) override
    {
        m_cfg = &cfg;
        return CDlgMESSetting::LoadSetting(cfg);
    }
    int SaveSetting(CMultiCfg& cfg) override { return CDlgMESSetting::SaveSetting(cfg); }

private:
    const CMultiCfg* m_cfg = nullptr;   // the record the page was loaded from
};
