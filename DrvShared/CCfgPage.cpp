/*
 * Carries out each page operation on the driver library's page object if there is one, otherwise
 * on the XML controls, and returns 0 when there is neither. With a page object, UpdatePage(1)
 * comes before its state is read and UpdatePage(0) after the state has changed.
 */
#include "CCfgPage.h"

#include "DrvLog.h"
#include "common/CLogMsg.h"

namespace {
constexpr const char* kStars = "*********************************************************************";
}

int CCfgPage::ApplyPage()
{
    if (!m_para) return 0;
    if (m_page) {
        if (!m_page->UpdatePage(1)) {
            DrvLog(m_para, LOG_ERROR, "Update Config Data Error");
            return 0;
        }
        return m_page->GetPara(m_para);
    }
    // The controls are stored only when the record names an XML description.
    if (m_para->xmlPath[0] && m_controls) return m_controls->StoreAll();
    return 0;
}

int CCfgPage::SelectPage(int state)
{
    if (m_page) {
        if (m_page->SelectAllPara(m_para, state) != 1) return 0;
        m_page->UpdatePage(0);
        return 1;
    }
    return m_controls ? m_controls->SelectAll(state) : 0;
}

int CCfgPage::SelectOppositePage()
{
    if (m_page) {
        // Takes in the present state first, so that the inversion starts from it.
        m_page->UpdatePage(1);
        if (m_page->SelectOppositePara(m_para) != 1) return 0;
        m_page->UpdatePage(0);
        return 1;
    }
    return m_controls ? m_controls->SelectOpposite() : 0;
}

int CCfgPage::ResetPage()
{
    if (m_page) {
        if (m_page->LoadDefaultPara(m_para) != 1) return 0;
        m_page->ShowPara(m_para);
        m_page->UpdatePage(0);
        return 1;
    }
    return m_controls ? m_controls->LoadDefaults(true) : 0;
}

int CCfgPage::EnablePage(int state)
{
    if (m_page) return m_page->EnableEdit(m_para, state) == 1 ? 1 : 0;
    return m_controls ? m_controls->EnableAll(state) : 0;
}

int CCfgPage::DumpPage()
{
    if (!m_para) return 0;
    DrvLog(m_para, LOG_NORMAL, "%s", kStars);
    DrvLog(m_para, LOG_NORMAL, "******************    Config Dump    ********************************");
    DrvLog(m_para, LOG_NORMAL, "%s", kStars);
    // Time stamps are off for the dump's own lines only. The logger is shared, so do not return
    // before they are switched on again below.
    if (m_para->logger) m_para->logger->EnableTimeStamp(0);
    int rc = 1;
    if (m_page)
        m_page->DumpPara(m_para);
    else
        rc = m_controls ? m_controls->DumpAll() : 0;
    if (m_para->logger) m_para->logger->EnableTimeStamp(1);
    DrvLog(m_para, LOG_NORMAL, "%s", kStars);
    DrvLog(m_para, LOG_NORMAL, "******************         End       ********************************");
    DrvLog(m_para, LOG_NORMAL, "%s", kStars);
    return rc;
}
