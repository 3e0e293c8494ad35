// The Serial Number page as a page of the Settings window.
#pragma once

#include "ISettingsPage.h"
#include "serial/ui/CDlgSNCfgSetting.h"

class CSNCfgSettingPage : public CDlgSNCfgSetting, public ISettingsPage {
public:
    using CDlgSNCfgSetting::CDlgSNCfgSetting;
    int LoadSetting(const CMultiCfg& cfg) override { return CDlgSNCfgSetting::LoadSetting(cfg); }
    int SaveSetting(CMultiCfg& cfg) override { return CDlgSNCfgSetting::SaveSetting(cfg); }
};
