/*
 * Builds the settings pages as tabs and moves values between them and the settings record.
 * InitPages must run before SaveSetting, which otherwise has no pages to ask and returns 1.
 */
#include "CMyTabCtrl.h"

#include "CAutomaticSettingPage.h"
#include "CDlgAdpNotify.h"
#include "CDlgDevMngSetting.h"
#include "CDlgLangSetting.h"
#include "CDlgLogSetting.h"
#include "CDlgSoundSetting.h"
#include "CMESSettingPage.h"
#include "CSNCfgSettingPage.h"
#include "CUIDLogSettingPage.h"

CMyTabCtrl::CMyTabCtrl(QWidget* parent) : QTabWidget(parent) { setObjectName("1132"); }

void CMyTabCtrl::InitPages(const CMultiCfg& cfg)
{
    // A later call keeps the existing pages and only loads the record into them again.
    if (m_pages.empty()) {
        // Adds to the tabs, m_pages and m_names together, so one index fits all three: index 1 is
        // "Log && Buffer", whose doubled ampersand Qt shows as one.
        auto add = [this](QWidget* page, ISettingsPage* settings, const char* tab) {
            addTab(page, tab);
            m_pages.push_back(settings);
            m_names.push_back(tab);
        };
        auto* devices = new CDlgDevMngSetting(this);
        add(devices, devices, "Site Manager");
        auto* log = new CDlgLogSetting(this);
        add(log, log, "Log && Buffer");
        auto* sn = new CSNCfgSettingPage(this);
        add(sn, sn, "Serial Number");
        auto* automatic = new CAutomaticSettingPage(this);
        add(automatic, automatic, "Automatic");
        auto* mes = new CMESSettingPage(this);
        add(mes, mes, "MES");
        auto* sound = new CDlgSoundSetting(this);
        add(sound, sound, "Sound");
        auto* notify = new CDlgAdpNotify(this);
        add(notify, notify, "Notify");
        m_language = new CDlgLangSetting(this);
        add(m_language, m_language, "Language");
        auto* uid = new CUIDLogSettingPage(this);
        add(uid, uid, "UID Log");
    }
    for (ISettingsPage* page : m_pages) page->LoadSetting(cfg);
    setCurrentIndex(0);
}

const char* CMyTabCtrl::PageName(int index) const
{
    return index >= 0 && index < int(m_names.size()) ? m_names[size_t(index)] : "";
}

int CMyTabCtrl::SaveSetting(CMultiCfg& cfg)
{
    // Pages before the refusing one have already been asked to save: if MES at index 4 returns 0,
    // pages 0 to 3 have run and cfg is not rolled back here.
    for (ISettingsPage* page : m_pages)
        if (page->SaveSetting(cfg) == 0) return 0;
    return 1;
}
