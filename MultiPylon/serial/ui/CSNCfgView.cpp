/*
 * Gives the generator's window a canvas to live in, then sizes that canvas from the host's context
 * so the scroll bars fit it.
 */
#include "CSNCfgView.h"

#include "serial/CMultiChipSN.h"

#include <QPalette>

CSNCfgView::CSNCfgView(QWidget* parent) : QScrollArea(parent), m_canvas(new QWidget)
{
    setObjectName("1145");
    setFrameShape(QFrame::Box);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_canvas->setObjectName("SNCfgCanvas");
    m_canvas->setAutoFillBackground(true);
    m_canvas->setBackgroundRole(QPalette::Button);
    m_canvas->resize(100, 100);
    setWidget(m_canvas);
    // With resizing off the canvas keeps the size set by resize, which is what makes the view
    // scroll.
    setWidgetResizable(false);
}

int CSNCfgView::AttachGenerator(CMultiChipSN& host)
{
    SNPlugCtx& ctx = host.Context();
    const int shown = host.AttachWindow(m_canvas);
    if (shown == 0) {
        PrintLog(2, "Create SN generator window failed");
        return 0;
    }
    // Read after the attach, and done for -1 and -2 too; a reported size of 0 becomes 1.
    m_canvas->resize(std::max<int>(ctx.Width, 1), std::max<int>(ctx.Height, 1));
    if (shown == -1) PrintLog(2, "Init SN generator controls value failed");
    if (shown == -2) PrintLog(2, "Show SN generator window failed");
    return shown == 1 ? 1 : 0;
}
