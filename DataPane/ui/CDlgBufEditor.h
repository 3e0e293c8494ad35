// "Buffer Editor": the modal editor of a buffer set, one tab per shown buffer.
#pragma once

#include "BufEditText.h"
#include "DataPane/CMultiBuf.h"

#include <QDialog>

class CMyTabCtrl;

class CDlgBufEditor : public QDialog {
    Q_OBJECT
public:
    // `language` "Chinese" selects the Chinese texts. Without a set or with
    // an empty one the editor shows the error and stays empty.
    CDlgBufEditor(CMultiBuf* set, const CString& language, const CString& libFolder, BoxFn box = {},
                  QWidget* parent = nullptr);
    CMyTabCtrl* Tabs() const { return m_tabs; }
    // An editor left empty by its error is not shown: it would be a window
    // of no size that holds its owner modal. Rejected at once.
    int exec() override;

private:
    CMyTabCtrl* m_tabs = nullptr;
};
