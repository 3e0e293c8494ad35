// The tab control of the Settings window: it creates the nine pages in tab
// order, fills them from the settings record and owns them.
#pragma once

#include <QTabWidget>

#include <vector>

class CDlgLangSetting;
class CMultiCfg;
class ISettingsPage;

class CMyTabCtrl : public QTabWidget {
    Q_OBJECT
public:
    static constexpr int kPages = 9;

    explicit CMyTabCtrl(QWidget* parent = nullptr);
    // Creates the pages (once) and fills them from the record; page 0 shown.
    void InitPages(const CMultiCfg& cfg);
    // The pages' saves in tab order into the record, stopping at the first
    // that refuses: 1, or 0.
    int SaveSetting(CMultiCfg& cfg);

    const std::vector<ISettingsPage*>& Pages() const { return m_pages; }
    // The English tab text of page `index` ("Log && Buffer"), whatever
    // language the tab shows; empty for no page.
    const char* PageName(int index) const;
    CDlgLangSetting* LanguagePage() const { return m_language; }

private:
    std::vector<ISettingsPage*> m_pages;
    std::vector<const char*> m_names;
    CDlgLangSetting* m_language = nullptr;
};
