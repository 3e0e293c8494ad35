// The MES page as a page of the Settings window.
#pragma once

#include "ISettingsPage.h"
#include "automation/ui/CDlgMESSetting.h"

class CMESSettingPage : public CDlgMESSetting, public ISettingsPage {
public:
    using CDlgMESSetting::CDlgMESSetting;
    int LoadSetting(const CMultiCfg& cfg) override { return CDlgMESSetting::LoadSetting(cfg); }
    int SaveSetting(CMultiCfg& cfg) override { return CDlgMESSetting::SaveSetting(cfg); }
};
