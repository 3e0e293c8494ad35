/*
 * Fills a scroll area from one of two sources: a driver page object when one is passed in,
 * otherwise the controls of the record's XML description. Both are placed on `m_content`, which
 * keeps its own size and scrolls. Either kind of page starts with editing disabled, and the
 * visible size does not exceed 800 x 500.
 */
#include "CCfgView.h"

#include "DrvShared/DrvLog.h"
#include "common/CLogMsg.h"

#include <QPalette>

#include <algorithm>

CCfgView::CCfgView(QWidget* parent)
    : QScrollArea(parent), m_content(new QWidget), m_factory(m_content), m_controls(nullptr, &m_factory)
{
    setObjectName("CfgView");
    QPalette pal = m_content->palette();
    pal.setColor(QPalette::Window, QColor(240, 240, 240));
    m_content->setPalette(pal);
    m_content->setAutoFillBackground(true);
    m_content->resize(800, 500);
    setFrameShape(QFrame::StyledPanel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidget(m_content);
    setWidgetResizable(false);
}

CCfgView::~CCfgView()
{
    // The controls' widgets go before the page that holds them.
    m_controls.Clear();
}

// The page is created before it is measured, then moved to the corner of the content. A rectangle
// from (10, 20) to (610, 720) gives a content of 600 x 700, of which 600 x 500 is visible.
int CCfgView::PlaceDriverPage(DrvPara* para, IDrvCfgDlg* page)
{
    if (page->CreatePage(page->m_pageWord, m_content) != 1) {
        DrvLog(para, LOG_ERROR, "Create Config Dialog Error");
        return -1;
    }
    PageRect r{};
    page->GetPageRect(&r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    PageRect at{0, 0, w, h};
    page->EnableEdit(para, 0);
    page->MovePage(&at, 1);
    page->ShowPara(para);
    page->UpdatePage(0);
    page->ShowPage(1);
    m_content->resize(std::max(w, 1), std::max(h, 1));
    m_visible = QSize(std::min(w, 800), std::min(h, 500));
    return 0;
}

int CCfgView::FillView(DrvPara* para, IDrvCfgDlg* page)
{
    if (page) return PlaceDriverPage(para, page);
    if (!para || !para->xmlPath[0]) {
        DrvLog(para, LOG_ERROR, "Show Config Dialog Error, pDlgBase=NULL, XMLPath Is Empty");
        return -1;
    }
    m_controls.SetPara(para);
    // Drops the controls of an earlier fill, so that filling twice does not mix two descriptions.
    m_controls.Clear();
    if (m_controls.LoadDescription(para->xmlPath) != 0 || m_controls.CreatePage() != 1) {
        m_content->resize(800, 500);
        return -1;
    }
    m_controls.EnableAll(0);
    // Leaves a margin of 5 pixels beyond the outermost control.
    m_content->resize(m_controls.MaxRight() + 5, m_controls.MaxBottom() + 5);
    m_visible = QSize(800, 500);
    return 0;
}
