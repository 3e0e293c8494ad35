// A page of the Settings window: it shows the fields of the settings record
// it owns and writes them back when the window saves.
#pragma once

#include "common/platform/MsgBoxHook.h"

class CMultiCfg;

class ISettingsPage {
public:
    virtual ~ISettingsPage() = default;
    // Fills the page from the record. 1.
    virtual int LoadSetting(const CMultiCfg& cfg) = 0;
    // Writes the page's fields into the record: 1, or 0 when the page
    // refuses its input (it has told the operator why).
    virtual int SaveSetting(CMultiCfg& cfg) = 0;
    // What the page's last refusal told the operator; none before one.
    virtual const char* Refusal() const { return m_refusal; }

protected:
    // A refusal of SaveSetting: the operator is told the text, which the
    // window also logs. 0.
    int Refuse(const char* text)
    {
        m_refusal = text;
        ShowMessageBox(text, "Settings", MB_OK | MB_ICONWARNING);
        return 0;
    }

private:
    const char* m_refusal = nullptr;
};
