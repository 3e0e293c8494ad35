// The editor's tabs: one per shown buffer, in list order. A page is made for
// every buffer of the set; pages of buffers whose Show is 0 get no tab.
#pragma once

#include "BufEditText.h"
#include "DataPane/CMultiBuf.h"

#include <QTabWidget>

#include <vector>

class CDlgBuffer;

class CMyTabCtrl : public QTabWidget {
    Q_OBJECT
public:
    CMyTabCtrl(CMultiBuf& set, bool chinese, const CString& libFolder, BoxFn box, QWidget* parent = nullptr);
    // The page of a tab position: the (p + 1)-th shown buffer, or buffer p
    // when there are fewer shown buffers.
    CDlgBuffer* PageAt(int position) const;
    const std::vector<CDlgBuffer*>& Pages() const { return m_pages; }

signals:
    void okPressed();

private:
    std::vector<CDlgBuffer*> m_pages;
    int m_current = -1;
};
