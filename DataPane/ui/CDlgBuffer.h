// One page of the buffer editor: the hex view of one buffer and the buttons
// that go to an address, enable editing, clear, swap, find, fill, switch the
// 16-bit view and compute or fix a standard checksum.
#pragma once

#include "BufEditText.h"
#include "DataPane/CBufOps.h"

#include <QWidget>

class CDlgFillSetting;
class CDlgFind;
class CHexEditBase;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

class CDlgBuffer : public QWidget {
    Q_OBJECT
public:
    // `libFolder` is the folder of the DataPane library: data/ChkCfg.xml and
    // stdchk/ are found there.
    CDlgBuffer(CMultiBuf& set, int index, bool chinese, const CString& libFolder, BoxFn box,
               QWidget* parent = nullptr);

    void OnGoto();
    void OnEditEnable();
    void OnClear();
    void OnSwap();
    void OnFind();
    void OnFill();
    void On8Bits16Bits();
    void OnChecksum();
    void OnFixChecksum();
    void HideTools();

    bool Shown() const { return m_shown; }
    int Index() const { return m_index; }
    CHexEditBase* View() const { return m_view; }
    CDlgFind* FindDlg() const { return m_find; }
    CDlgFillSetting* FillDlg() const { return m_fill; }
    QGroupBox* Group() const { return m_group; }
    QPushButton* EditButton() const { return m_edit; }
    QLineEdit* RangeText() const { return m_range; }
    QLineEdit* ChecksumResult() const { return m_result; }
    QLabel* ChecksumLabel() const { return m_label; }
    QProgressBar* Progress() const { return m_progress; }

signals:
    void okPressed();

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    CMultiBuf& m_set;
    tBufInfo& m_buf;
    int m_index;
    bool m_shown;
    bool m_chinese;
    CString m_folder;
    BoxFn m_box;
    CBufOps m_ops;
    bool m_editEnabled = false;
    CHexEditBase* m_view;
    QGroupBox* m_group;
    QPushButton* m_edit;
    QLineEdit* m_range;
    QLineEdit* m_result;
    QLabel* m_label;
    QProgressBar* m_progress;
    CDlgFind* m_find;
    CDlgFillSetting* m_fill;
    // Checksum state of the page.
    CString m_chkKind;
    uint64_t m_chkStart, m_chkEnd;
};
