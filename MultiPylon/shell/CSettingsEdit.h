// One editing of the settings: the pages work on a copy of the program's
// settings record, and the copy replaces the record (and is written to
// MultiCfg.ini) only when every page has accepted its input. A page that
// refuses leaves the program's record exactly as it was.
#pragma once

#include "common/CMultiCfg.h"

#include <functional>
#include <vector>

class ISettingsPage;

class CSettingsEdit {
public:
    explicit CSettingsEdit(CMultiCfg& live) : m_live(live), m_copy(live) {}

    CMultiCfg& Copy() { return m_copy; }
    const CMultiCfg& Live() const { return m_live; }

    // The pages' saves on the copy in order, stopping at the first that
    // refuses (0). When all accept, the copy becomes the program's record and
    // is saved (the save's result is not a refusal). 1, or 0 when a page refused.
    int Commit(const std::vector<ISettingsPage*>& pages, const std::function<int(CMultiCfg&)>& save);

private:
    CMultiCfg& m_live;
    CMultiCfg m_copy;
};
