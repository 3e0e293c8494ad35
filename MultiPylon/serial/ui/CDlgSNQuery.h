// "SN Query": the serial-number record of one index, as the generator
// gives it with the host's current settings, dumped as text.
#pragma once

#include "common/CLogMsg.h"
#include "ui/CDialog.h"

#include <QString>

class CMultiChipSN;
class CSerial;
class QLineEdit;
class QPlainTextEdit;

class CDlgSNQuery : public CDialog, public CLogMsg {
    Q_OBJECT
public:
    static constexpr const char* kDemoText = "AXXU15050300001(Demo)";

    explicit CDlgSNQuery(CMultiChipSN& host, QWidget* parent = nullptr);

    void OnQuery();
    // 1 shown, 0 failed (told by a box).
    int QueryAndShow(uint32_t index);
    // The record as text lines into out: 0, or -1 when it is shorter than it
    // announces (the lines so far stay).
    static int DumpSNRecord(CSerial& record, QString& out);
    QString Output() const;

private:
    CMultiChipSN& m_host;
    QLineEdit* m_index;
    QLineEdit* m_group;
    QPlainTextEdit* m_output;
};
