// The Automatic page as a page of the Settings window.
#pragma once

#include "ISettingsPage.h"
#include "automation/ui/CDlgAutomaticSetting.h"

// Joins the Automatic dialog to the settings interface by passing each call to the dialog's own
// method; without the class name in front, each override would call itself without end.
class CAutomaticSettingPage : public CDlgAutomaticSetting, public ISettingsPage {
public:
    using CDlgAutomaticSetting::CDlgAutomaticSetting;
    int LoadSetting(const CMultiCfg& cfg) override { return CDlgAutomaticSetting::LoadSetting(cfg); }
    int SaveSetting(CMultiCfg& cfg) override { return CDlgAutomaticSetting::SaveSetting(cfg); }
    const char* Refusal() const override { return CDlgAutomaticSetting::Refusal(); }
};
