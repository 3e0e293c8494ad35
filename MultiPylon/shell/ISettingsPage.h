// A page of the Settings window: it shows the fields of the settings record
// it owns and writes them back when the window saves.
#pragma once

class CMultiCfg;

class ISettingsPage {
public:
    virtual ~ISettingsPage() = default;
    // Fills the page from the record. 1.
    virtual int LoadSetting(const CMultiCfg& cfg) = 0;
    // Writes the page's fields into the record: 1, or 0 when the page
    // refuses its input (it has told the operator why).
    virtual int SaveSetting(CMultiCfg& cfg) = 0;
};
