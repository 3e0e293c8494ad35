// A chip driver library loaded for its configuration page: binds
// "CreateCfgDlg" and "DeleteCfgDlg", and keeps the page object it made for
// an embedded page until the library is released.
#pragma once

#include "DrvParaApi.h"
#include "common/platform/DynLib.h"

class CDrvLibrary {
public:
    CDrvLibrary() = default;
    ~CDrvLibrary() { Release(); }
    CDrvLibrary(const CDrvLibrary&) = delete;
    CDrvLibrary& operator=(const CDrvLibrary&) = delete;

    // Releases a loaded library first; false (logged) when the library or
    // one of its two entries cannot be had.
    bool Load(DrvPara* para);
    // Deletes the kept page object through the library, then frees it.
    void Release();

    IDrvCfgDlg* Create(DrvPara* para) { return m_create ? m_create(para) : nullptr; }
    void Delete(DrvPara* para, IDrvCfgDlg* page)
    {
        if (m_delete && page) m_delete(para, page);
    }
    // The page object shown embedded, and its record.
    void Keep(IDrvCfgDlg* page, DrvPara* para)
    {
        m_page = page;
        m_pagePara = para;
    }
    bool IsLoaded() const { return m_module != nullptr; }

private:
    HMODULE m_module = nullptr;
    PFN_CreateCfgDlg m_create = nullptr;
    PFN_DeleteCfgDlg m_delete = nullptr;
    IDrvCfgDlg* m_page = nullptr;
    DrvPara* m_pagePara = nullptr;
};

// The configuration defaults of a chip without showing anything: the XML
// controls' defaults (with the configuration and buffer-map sums written
// into the record) or the driver library page's. 1 on success.
class CXMLCtrlContainer;
int ComputeDefaults(DrvPara* para, CXMLCtrlContainer& controls, CDrvLibrary& library);
