// The MES page as a page of the Settings window. Its "Standard MES" setting
// is the HostLink setting dialog, told the configured brand by the settings
// record the page was loaded from.
#pragma once

#include "ISettingsPage.h"
#include "automation/ui/CDlgHostLinkSetting.h"
#include "automation/ui/CDlgMESSetting.h"

class CMESSettingPage : public CDlgMESSetting, public ISettingsPage {
public:
    explicit CMESSettingPage(QWidget* parent = nullptr) : CDlgMESSetting(parent)
    {
        SetTypeSetting("Standard MES", [this](QWidget* owner, MESCfg&) {
            CDlgHostLinkSetting dialog(m_cfg, owner);
            dialog.exec();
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
