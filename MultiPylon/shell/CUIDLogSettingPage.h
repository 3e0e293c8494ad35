// The UID Log page as a page of the Settings window.
#pragma once

#include "ISettingsPage.h"
#include "serial/ui/CDlgUIDLogSetting.h"

class CUIDLogSettingPage : public CDlgUIDLogSetting, public ISettingsPage {
public:
    using CDlgUIDLogSetting::CDlgUIDLogSetting;
    int LoadSetting(const CMultiCfg& cfg) override { return CDlgUIDLogSetting::LoadSetting(cfg); }
    int SaveSetting(CMultiCfg& cfg) override { return CDlgUIDLogSetting::SaveSetting(cfg); }
};
