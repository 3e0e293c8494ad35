/*
 * Loads a chip driver library, binds its two entry points, and computes a chip's default
 * configuration from either the XML description or that library. A page object is made and deleted
 * by the library's own code, so it has to be gone before the library is unloaded.
 */
#include "CDrvLibrary.h"

#include "CXMLCtrlContainer.h"
#include "DataPaneInfoList.h"
#include "DrvLog.h"
#include "common/CLogMsg.h"

#include <cerrno>

bool CDrvLibrary::Load(DrvPara* para)
{
    Release();
    m_module = LoadLibrary(para->driverPath);
    if (!m_module) {
        DrvLog(para, LOG_ERROR, "Open Dll Failed : %s , ErroNo=%d", para->driverPath, errno);
        DrvLog(para, LOG_ERROR, "%s", GetLastLoadError().c_str());
        m_create = nullptr;
        m_delete = nullptr;
        return false;
    }
    m_create = GetProc<PFN_CreateCfgDlg>(m_module, "CreateCfgDlg");
    m_delete = GetProc<PFN_DeleteCfgDlg>(m_module, "DeleteCfgDlg");
    if (!m_create || !m_delete) {
        DrvLog(para, LOG_ERROR, "Get Dll Func Addr Error: %s", !m_create ? "CreateCfgDlg" : "DeleteCfgDlg");
        m_create = nullptr;
        m_delete = nullptr;
        return false;
    }
    return true;
}

void CDrvLibrary::Release()
{
    // The order matters: m_delete points into the module, so it must run before FreeLibrary, and
    // with the record the page was kept with.
    if (m_page && m_delete) m_delete(m_pagePara, m_page);
    m_page = nullptr;
    m_pagePara = nullptr;
    if (m_module) FreeLibrary(m_module);
    m_module = nullptr;
    m_create = nullptr;
    m_delete = nullptr;
}

int ComputeDefaults(DrvPara* para, CXMLCtrlContainer& controls, CDrvLibrary& library)
{
    if (!para) return 0;
    if (para->xmlPath[0]) {
        controls.SetPara(para);
        controls.SetFactory(nullptr);
        controls.Clear();
        if (controls.LoadDescription(para->xmlPath) != 0) return 0;
        if (controls.LoadDefaults(false) != 1) return 0;
        // Adds the area as little-endian 32-bit words, wrapping on overflow; bytes 01 02 00 00 add
        // 0x201.
        uint32_t sum = 0;
        for (int i = 0; i < 1024; i += 4)
            sum += uint32_t(para->config[i]) | uint32_t(para->config[i + 1]) << 8 |
                   uint32_t(para->config[i + 2]) << 16 | uint32_t(para->config[i + 3]) << 24;
        para->configSum = sum;
        para->bufferMapSum = para->dataPaneInfo ? DataPaneListSum(*para->dataPaneInfo) : 0;
        return 1;
    }
    if (!library.Load(para)) return 0;
    IDrvCfgDlg* page = library.Create(para);
    int rc = 0;
    if (page) {
        rc = page->LoadDefaultPara(para);
        // This page was never passed to Keep(), so Release() would not delete it.
        library.Delete(para, page);
    }
    library.Release();
    return rc;
}
