// "Checksum Setting": the kind and the range of a standard checksum.
#pragma once

#include "DataPane/CChkCfg.h"

#include <QDialog>

class CHexEdit;
class QComboBox;

class CDlgChksumSetting : public QDialog {
    Q_OBJECT
public:
    CDlgChksumSetting(const std::vector<tChksumCfg>& kinds, const CString& chosen, uint64_t start, uint64_t end,
                      QWidget* parent = nullptr);
    CString Chosen() const { return m_chosen; }
    uint64_t Start() const;
    uint64_t End() const;

    QComboBox* m_kinds;
    CHexEdit* m_start;
    CHexEdit* m_end;

private:
    CString m_chosen;
};
