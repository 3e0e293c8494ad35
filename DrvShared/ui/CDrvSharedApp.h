// The library's application object: the loaded chip driver library, the
// page last embedded in a host window, the user-buffer-write list handed to
// the main program, and the controls used to compute defaults.
#pragma once

#include "DrvShared/CDrvLibrary.h"
#include "DrvShared/CXMLCtrlContainer.h"
#include "DrvShared/DrvParaApi.h"

#include "CCfgView.h"

#include <QPointer>


class CDrvSharedApp {
public:
    ~CDrvSharedApp();

    int ShowDlgConfigContainer(DrvPara* para);
    int GetDlgCfgDefaultValue(DrvPara* para);
    // The page operations on the embedded page (0 when there is none).
    int DoOk(DrvPara* para);
    int DoReset(DrvPara* para);
    int DoSelectAll(DrvPara* para, int state);
    int DoSelectOpposite(DrvPara* para);
    int DoPrint(DrvPara* para);

    CCfgView* EmbeddedView() const { return m_view; }

private:
    int EmbedPage(DrvPara* para, IDrvCfgDlg* page);
    bool HasEmbedded(DrvPara* para) const { return para && para->hostWindow && m_view; }
    class CCfgPage EmbeddedPage(DrvPara* para);

    CDrvLibrary m_library;
    QPointer<CCfgView> m_view;
    IDrvCfgDlg* m_page = nullptr;
    DrvPara* m_pagePara = nullptr;
    DataPaneInfoList m_list;
    CXMLCtrlContainer m_defaults;
};
