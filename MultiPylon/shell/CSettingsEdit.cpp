#include "CSettingsEdit.h"

#include "ISettingsPage.h"

int CSettingsEdit::Commit(const std::vector<ISettingsPage*>& pages, const std::function<int(CMultiCfg&)>& save,
                          ISettingsPage** refusedBy)
{
    if (refusedBy) *refusedBy = nullptr;
    // Every attempt starts afresh: what a refused attempt wrote into the
    // copy does not linger.
    m_copy = m_start;
    for (ISettingsPage* page : pages) {
        if (page && page->SaveSetting(m_copy) == 0) {
            if (refusedBy) *refusedBy = page;
            return 0;
        }
    }
    // Not stored in the file: kept as the program has it now.
    m_copy.ServerWindowShown = m_live.ServerWindowShown;
    m_live = m_copy;
    if (save && save(m_live) != 0) return -1;
    return 1;
}
