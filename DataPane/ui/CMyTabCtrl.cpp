/*
 * Builds a page for each buffer, gives tabs to the shown ones, and on a tab change hides the old
 * page's tools and moves focus to the new page's view.
 */
#include "CMyTabCtrl.h"

#include "CDlgBuffer.h"
#include "CHexEditBase.h"

CMyTabCtrl::CMyTabCtrl(CMultiBuf& set, bool chinese, const CString& libFolder, BoxFn box, QWidget* parent)
    : QTabWidget(parent)
{
    setObjectName("9000");
    for (size_t i = 0; i < set.m_buffers.size(); ++i) {
        auto* page = new CDlgBuffer(set, int(i), chinese, libFolder, box, this);
        connect(page, &CDlgBuffer::okPressed, this, &CMyTabCtrl::okPressed);
        // Kept in buffer order, hidden pages included, so an index here is also a buffer index.
        m_pages.push_back(page);
        if (page->Shown())
            addTab(page, QString::fromUtf8(set.m_buffers[i]->Name.GetString()));
        else
            page->hide();
    }
    const int shown = count();
    // The selection counts from 1; anything out of range becomes the first.
    if (set.m_selected <= 0 || set.m_selected > int(set.m_buffers.size())) set.m_selected = 1;
    if (shown > 0) setCurrentIndex(std::min(set.m_selected - 1, shown - 1));
    m_current = currentIndex();
    // Connected last, so filling the tabs does not trigger it.
    connect(this, &QTabWidget::currentChanged, this, [this](int pos) {
        if (CDlgBuffer* old = PageAt(m_current)) old->HideTools();
        m_current = pos;
        if (CDlgBuffer* now = PageAt(pos)) now->View()->setFocus();
    });
}

CDlgBuffer* CMyTabCtrl::PageAt(int position) const
{
    if (position < 0) return nullptr;
    int seen = 0;
    // With buffers 0 and 2 shown, position 1 finds buffer 2.
    for (CDlgBuffer* p : m_pages)
        if (p->Shown() && seen++ == position) return p;
    return size_t(position) < m_pages.size() ? m_pages[size_t(position)] : nullptr;
}
