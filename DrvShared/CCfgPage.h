// The operations of a configuration page, whichever its kind: a chip driver
// library's page object, or the controls of an XML description.
#pragma once

#include "CXMLCtrlContainer.h"
#include "DrvParaApi.h"

class CCfgPage {
public:
    CCfgPage(DrvPara* para, IDrvCfgDlg* page, CXMLCtrlContainer* controls)
        : m_para(para), m_page(page), m_controls(controls) {}

    // Page state into the record; 1 on success.
    int ApplyPage();
    int SelectPage(int state);
    int SelectOppositePage();
    int ResetPage();
    int EnablePage(int state);
    // The configuration dump, framed, into the record's logger.
    int DumpPage();

private:
    DrvPara* m_para;
    IDrvCfgDlg* m_page;
    CXMLCtrlContainer* m_controls;
};
