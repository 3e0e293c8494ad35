/*
 * Shows a chip's configuration page, either embedded in a host window or in a modal dialog. An
 * embedded page outlives the call: its view and library are kept, and the later page operations
 * work on them. The modal route is finished on return, with the library's page deleted and the
 * library released.
 */
#include "CDrvSharedApp.h"

#include "CCfgContainer.h"
#include "CCfgView.h"
#include "DrvShared/CCfgPage.h"
#include "DrvShared/DataPaneInfoList.h"

CDrvSharedApp::~CDrvSharedApp()
{
    m_library.Release();
    FreeDataPaneList(m_list);
}

int CDrvSharedApp::EmbedPage(DrvPara* para, IDrvCfgDlg* page)
{
    if (page) {
        m_page = page;
        m_pagePara = para;
        // The page's code lives in the library, so the library has to stay loaded for as long as
        // the embedded page is used.
        m_library.Keep(page, para);
    }
    auto* view = new CCfgView(para->hostWindow);
    m_view = view;
    const int rc = view->FillView(para, page);
    const QRect area = para->hostWindow->rect();
    view->setGeometry(rc == 0 ? area.adjusted(0, 0, -12, -12) : area);
    view->show();
    return rc == 0 ? 1 : 0;
}

// Returns -1 for a null record. A modal dialog gives 1 for OK and 2 for any other way of closing
// it; an embedded page gives 1, or 0 when it could not be filled.
int CDrvSharedApp::ShowDlgConfigContainer(DrvPara* para)
{
    if (!para) return -1;
    para->dataPaneInfo = &m_list;
    FreeDataPaneList(m_list);
    int result;
    const bool xmlPage = para->standAlone != 0 || para->xmlPath[0];
    IDrvCfgDlg* page = nullptr;
    if (!xmlPage && m_library.Load(para)) page = m_library.Create(para);
    if (para->hostWindow) {
        if (xmlPage) {
            m_page = nullptr;
            m_pagePara = para;
        }
        result = EmbedPage(para, page);
    } else {
        CCfgContainer dialog(para, page);
        result = dialog.exec() == QDialog::Accepted ? 1 : 2;
        if (!xmlPage) {
            // The page goes first: its destructor is code inside the library that the next line
            // releases.
            m_library.Delete(para, page);
            m_library.Release();
        }
    }
    FreeDataPaneList(m_list);
    para->dataPaneInfo = nullptr;
    return result;
}

int CDrvSharedApp::GetDlgCfgDefaultValue(DrvPara* para)
{
    if (!para) return 0;
    para->dataPaneInfo = &m_list;
    FreeDataPaneList(m_list);
    // Unlike the dialog call, the record keeps pointing at `m_list`, so the caller can read the
    // entries until a later call empties the list.
    return ComputeDefaults(para, m_defaults, m_library);
}

CCfgPage CDrvSharedApp::EmbeddedPage(DrvPara* para)
{
    // An XML path in the record takes precedence over a driver page embedded earlier.
    return CCfgPage(para, para->xmlPath[0] ? nullptr : m_page, &m_view->Controls());
}

int CDrvSharedApp::DoOk(DrvPara* para)
{
    if (!HasEmbedded(para)) return 0;
    if (para->xmlPath[0]) return m_view->Controls().StoreAll();
    return EmbeddedPage(para).ApplyPage();
}

int CDrvSharedApp::DoReset(DrvPara* para)
{
    return HasEmbedded(para) ? EmbeddedPage(para).ResetPage() : 0;
}

int CDrvSharedApp::DoSelectAll(DrvPara* para, int state)
{
    return HasEmbedded(para) ? EmbeddedPage(para).SelectPage(state) : 0;
}

int CDrvSharedApp::DoSelectOpposite(DrvPara* para)
{
    return HasEmbedded(para) ? EmbeddedPage(para).SelectOppositePage() : 0;
}

int CDrvSharedApp::DoPrint(DrvPara* para)
{
    return HasEmbedded(para) ? EmbeddedPage(para).DumpPage() : 0;
}
