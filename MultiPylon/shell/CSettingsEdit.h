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
    explicit CSettingsEdit(CMultiCfg& live) : CSettingsEdit(live, live) {}
    // The copy starts from start instead of the program's record (the
    // settings file read whole, when the start-up's read of it stopped).
    CSettingsEdit(CMultiCfg& live, const CMultiCfg& start) : m_live(live), m_start(start), m_copy(start) {}

    CMultiCfg& Copy() { return m_copy; }
    const CMultiCfg& Live() const { return m_live; }

    // The pages' saves on the copy in order, stopping at the first that
    // refuses (0), which goes to *refusedBy. When all accept, the copy
    // becomes the program's record and is saved: 1, or -1 when the save
    // failed (the record has the settings all the same; the save logged
    // why the file does not).
    int Commit(const std::vector<ISettingsPage*>& pages, const std::function<int(CMultiCfg&)>& save,
               ISettingsPage** refusedBy = nullptr);

private:
    CMultiCfg& m_live;
    const CMultiCfg& m_start;
    CMultiCfg m_copy;
};
