// The process's one handle on the extended-options database: the open
// connection and the chip and adapter of the project being created. Used
// only from the thread that creates a project, so it has no lock.
#pragma once

#include "COptionExtDB.h"

class COptionExtApp {
public:
    static constexpr const char* kRelPath = "/extend/OptionExt.db";

    COptionExtApp() = default;
    virtual ~COptionExtApp() = default;

    // The database under the folder (the program folder when empty); 1 when
    // open, 0 otherwise. Replaces an earlier connection.
    int Open(const CString& folder);
    void Close();
    int SetChip(const CString& chipName, const CString& adapterName);
    // 0 when not open; otherwise the database's chip lookup.
    int GetChipOption(OptionExtRow& out);
    CString GetErrMsg() const;
    int IsOpened() const { return m_opened; }

    // The database path for a folder, in the local code page.
    static CString MakePath(const CString& folder);

private:
    COptionExtDB m_db;
    int m_opened = 0;
    CString m_chipName;
    CString m_adapterName;
};

COptionExtApp& GOptionExtApp();
